#!/usr/bin/env python3
"""Chromium's side of the audio graph benchmark: N looping buffer sources → gain → panner →
biquad → destination (and 1023 such chains plus one without the biquad: 4096 nodes), 10 s rendered by an
OfflineAudioContext(2, 480000, 48000) in headless Chromium. Prints the real-time factor
(audio seconds / wall seconds), the figure bench_audio's BM_GraphChains and BM_Graph4096 give.

    bench/audio/chromium.py [N ...]   (default: 16 64 256 1023)
"""
import http.server
import json
import shutil
import subprocess
import sys
import tempfile
import threading

PAGE = r"""<!doctype html><script>
(async () => {
  const N = %d, SHORT = %d, ctx = new OfflineAudioContext(2, 480000, 48000);
  const buf = ctx.createBuffer(2, 44100, 44100);
  for (let c = 0; c < 2; c++) buf.getChannelData(c).fill(0.0078125);
  for (let i = 0; i < N + SHORT; i++) {
    const s = ctx.createBufferSource(), g = ctx.createGain(), p = ctx.createPanner();
    s.buffer = buf; s.loop = true; p.panningModel = "equalpower"; p.positionX.value = (i %% 7) - 3;
    s.connect(g); g.connect(p);
    if (i < N) { const b = ctx.createBiquadFilter(); p.connect(b); b.connect(ctx.destination); }
    else p.connect(ctx.destination);
    s.start();
  }
  const t0 = performance.now();
  await ctx.startRendering();
  await fetch("/result", { method: "POST", body: JSON.stringify({ ms: performance.now() - t0 }) });
})();
</script>"""


def run(n):
    """Serves the page on a loopback port and waits for the page to post its timing."""
    result = {}
    done = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = (PAGE % (n, 1 if n == 1023 else 0)).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            result.update(json.loads(self.rfile.read(int(self.headers["Content-Length"]))))
            self.send_response(204)
            self.end_headers()
            done.set()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    browser = shutil.which("chromium") or shutil.which("google-chrome")
    # The browser may still be writing its profile as it dies: leftovers are not an error.
    tmp = tempfile.mkdtemp()
    try:
        proc = subprocess.Popen([browser, "--headless", "--no-sandbox", "--disable-gpu", f"--user-data-dir={tmp}/p",
                                 "--remote-debugging-port=0", f"http://127.0.0.1:{server.server_address[1]}/bench.html"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finished = done.wait(900)
        proc.kill()
        proc.wait()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    server.shutdown()
    if not finished:
        sys.exit(f"chromium.py: {n} chains: no result")
    ms = result["ms"]
    label = f"{n} chains" + (" + 1 short (4096 nodes)" if n == 1023 else "")
    print(f"{label}: {ms:.0f} ms for 10 s, real-time factor {10000 / ms:.2f}")


for n in [int(a) for a in sys.argv[1:]] or [16, 64, 256, 1023]:
    run(n)
