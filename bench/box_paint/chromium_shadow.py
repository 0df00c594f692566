#!/usr/bin/env python3
"""Times Chromium's 2D canvas shadowBlur on the card of bench_box_paint (686 x 240 px, offset
8 px down, blur 4, 20 and 40, rgba(0, 0, 0, 0.31)), software canvas, one draw at a time with a
one-pixel read forcing each draw to finish. Prints milliseconds per draw for each blur; compare
with bench_box_paint's shadow/cold lines.

Usage: chromium_shadow.py
"""
import re
import subprocess
import tempfile
import pathlib

PAGE = """<!DOCTYPE html><html><body><canvas id="c" width="900" height="480"></canvas><script>
const ctx = document.getElementById('c').getContext('2d', { willReadFrequently: true });
const out = [];
for (const blur of [4, 20, 40]) {
  ctx.shadowColor = 'rgba(0,0,0,0.31)'; ctx.shadowOffsetY = 8; ctx.shadowBlur = blur;
  ctx.fillStyle = '#fff';
  const draw = () => { ctx.beginPath(); ctx.roundRect(100, 100, 686, 240, 16); ctx.fill(); ctx.getImageData(450, 420, 1, 1); };
  for (let i = 0; i < 5; ++i) draw();
  const n = 60; const t0 = performance.now();
  for (let i = 0; i < n; ++i) draw();
  out.push(blur + ':' + ((performance.now() - t0) / n).toFixed(3));
}
document.body.innerHTML = '<pre id="zrv-out">' + out.join(' ') + '</pre>';
</script></body></html>"""


def main():
    with tempfile.TemporaryDirectory() as tmp:
        page = pathlib.Path(tmp) / "shadow.html"
        page.write_text(PAGE)
        cmd = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--user-data-dir=" + str(pathlib.Path(tmp) / "profile"), "--dump-dom", page.as_uri()]
        res = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        m = re.search(r'<pre id="zrv-out">(.*?)</pre>', res.stdout, re.S)
        if not m:
            raise SystemExit("no output from chromium: " + res.stderr[-2000:])
        for item in m.group(1).split():
            blur, ms = item.split(":")
            print("chromium shadowBlur %s: %s ms per draw" % (blur, ms))


if __name__ == "__main__":
    main()
