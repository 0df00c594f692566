#!/usr/bin/env python3
"""Records the reference renders of the WebAudio fixtures in headless Chromium.

Each fixture (tests/fixtures/webaudio/<name>.json) lists WebAudio calls in the form the
engine's render harness takes. This script turns the same calls into an
OfflineAudioContext(2, frames, 48000) program, runs it in headless Chromium and writes
<name>.f32 (interleaved stereo floats) and <name>.answers.json (the data of "analyser" and
"freqResponse" calls) next to the fixture. The references are committed, so the tests need
no browser.

    tests/audio_recorder/record.py [fixture names...]   (default: all)
"""
import base64
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures" / "webaudio"

PAGE = r"""<!doctype html><meta charset="utf-8"><pre id="out"></pre><script>
const FX = %s;
function noise(seed, count) {
  const out = new Float32Array(count); let x = (seed || 1) >>> 0;
  for (let i = 0; i < count; i++) {
    x ^= (x << 13) >>> 0; x >>>= 0; x ^= x >>> 17; x ^= (x << 5) >>> 0; x >>>= 0;
    out[i] = Math.fround(x / 4294967296 - 0.5);
  }
  return out;
}
function floatsOf(op) {
  if (op.f32) return Float32Array.from(op.f32);
  if (op.noise) return noise(op.noise.seed, op.noise.count);
  return null;
}
(async () => {
  let ctx = null; const nodes = {}; const bufs = {}; let nextNode = 1, nextBuf = 1; const answers = [];
  const makers = {
    buffer: (o) => ctx.createBufferSource(), oscillator: () => ctx.createOscillator(),
    constant: () => ctx.createConstantSource(), gain: () => ctx.createGain(),
    delay: (o) => ctx.createDelay(o.maxDelayTime || 1), biquad: () => ctx.createBiquadFilter(),
    iir: (o) => ctx.createIIRFilter(o.feedforward, o.feedback), waveshaper: () => ctx.createWaveShaper(),
    compressor: () => ctx.createDynamicsCompressor(), panner: () => ctx.createPanner(),
    merger: (o) => ctx.createChannelMerger(o.numberOfInputs || 6),
    splitter: (o) => ctx.createChannelSplitter(o.numberOfOutputs || 6), analyser: () => ctx.createAnalyser(),
  };
  function run(op) {
    const a = op.args || {};
    const f = floatsOf(op);
    switch (op.op) {
    case "ctxNew": ctx = new OfflineAudioContext(2, FX.frames, 48000); nodes[nextNode++] = ctx.destination; break;
    case "node": nodes[nextNode++] = makers[a.kind](a.opts || {}); break;
    case "connect": {
      const to = a.param ? nodes[a.to][a.param] : nodes[a.to];
      if (a.param) nodes[a.from].connect(to, a.out || 0); else nodes[a.from].connect(to, a.out || 0, a.input || 0);
      break;
    }
    case "disconnect": nodes[a.from].disconnect(); break;
    case "prop": {
      const n = nodes[a.node];
      if (a.k === "buffer") n.buffer = bufs[a.v];
      else if (a.k === "curve") n.curve = f;
      else if (a.k === "periodicWave") n.setPeriodicWave(bufs[a.v]);
      else n[a.k] = a.v;
      break;
    }
    case "param": {
      const p = a.listener !== undefined ? ctx.listener[a.name] : nodes[a.node][a.name];
      const v = a.v || 0, t = a.t || 0;
      switch (a.op) {
      case "value": p.value = v; break;
      case "set": p.setValueAtTime(v, t); break;
      case "linear": p.linearRampToValueAtTime(v, t); break;
      case "exp": p.exponentialRampToValueAtTime(v, t); break;
      case "target": p.setTargetAtTime(v, t, a.tau || 0); break;
      case "curve": p.setValueCurveAtTime(f, t, a.dur); break;
      case "cancel": p.cancelScheduledValues(t); break;
      case "hold": p.cancelAndHoldAtTime(t); break;
      }
      break;
    }
    case "start": {
      const n = nodes[a.node];
      if (n instanceof AudioBufferSourceNode) {
        if (a.duration !== undefined) n.start(a.when || 0, a.offset || 0, a.duration); else n.start(a.when || 0, a.offset || 0);
      } else n.start(a.when || 0);
      break;
    }
    case "stop": nodes[a.node].stop(a.when || 0); break;
    case "wave": bufs[nextBuf++] = ctx.createPeriodicWave(a.real || [0, 0], a.imag || [0, 1], { disableNormalization: a.disableNormalization === true }); break;
    case "bufNew": {
      const b = ctx.createBuffer(a.channels, a.length, a.sampleRate);
      for (let c = 0; c < a.channels; c++) {
        const ch = b.getChannelData(c);
        for (let i = 0; i < a.length; i++) { const k = c * a.length + i; ch[i] = f && k < f.length ? f[k] : 0; }
      }
      bufs[nextBuf++] = b; break;
    }
    case "analyser": {
      const n = nodes[a.node]; let arr;
      if (a.what === "floatTime") { arr = new Float32Array(a.n); n.getFloatTimeDomainData(arr); }
      else if (a.what === "byteTime") { arr = new Uint8Array(a.n); n.getByteTimeDomainData(arr); }
      else if (a.what === "floatFreq") { arr = new Float32Array(a.n); n.getFloatFrequencyData(arr); }
      else { arr = new Uint8Array(a.n); n.getByteFrequencyData(arr); }
      answers.push(Array.from(arr, (x) => Number.isFinite(x) ? x : (x > 0 ? "inf" : (x < 0 ? "-inf" : "nan"))));
      break;
    }
    case "freqResponse": {
      const fr = f || new Float32Array(0); const mag = new Float32Array(fr.length), ph = new Float32Array(fr.length);
      nodes[a.node].getFrequencyResponse(fr, mag, ph);
      answers.push(Array.from(mag).concat(Array.from(ph)).map((x) => Number.isFinite(x) ? x : "nan"));
      break;
    }
    }
  }
  const later = [];
  for (const op of FX.ops) { if (op.at !== undefined) later.push(op); else run(op); }
  const times = [...new Set(later.map((op) => op.at))];
  for (const at of times)
    ctx.suspend(at / 48000).then(() => { for (const op of later) if (op.at === at) run(op); ctx.resume(); });
  const rendered = await ctx.startRendering();
  const L = rendered.getChannelData(0), R = rendered.getChannelData(1);
  const out = new Float32Array(FX.frames * 2);
  for (let i = 0; i < FX.frames; i++) { out[2 * i] = L[i]; out[2 * i + 1] = R[i]; }
  let bin = ""; const bytes = new Uint8Array(out.buffer);
  for (let i = 0; i < bytes.length; i += 8192) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  document.getElementById("out").textContent = JSON.stringify({ f32: btoa(bin), answers });
})().catch((e) => { document.getElementById("out").textContent = JSON.stringify({ error: String(e) }); });
</script>"""


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("record.py: no Chromium found")


def render(fixture):
    with tempfile.TemporaryDirectory() as tmp:
        page = pathlib.Path(tmp) / "page.html"
        page.write_text(PAGE % json.dumps(fixture))
        dom = subprocess.run(
            [chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--autoplay-policy=no-user-gesture-required",
             f"--user-data-dir={tmp}/profile", "--virtual-time-budget=30000", "--dump-dom", page.as_uri()],
            capture_output=True, text=True, timeout=120).stdout
    start = dom.index('<pre id="out">') + len('<pre id="out">')
    text = dom[start:dom.index("</pre>", start)].replace("&quot;", '"').replace("&amp;", "&")
    return json.loads(text) if text else None


def record(name):
    fixture = json.loads((FIXTURES / f"{name}.json").read_text())
    # A loaded machine sometimes ends the page before the render settles: try again.
    for _ in range(3):
        result = render(fixture)
        if result is not None:
            break
    else:
        sys.exit(f"record.py: {name}: no result")
    if "error" in result:
        sys.exit(f"record.py: {name}: {result['error']}")
    raw = base64.b64decode(result["f32"])
    (FIXTURES / f"{name}.f32").write_bytes(raw)
    if result["answers"]:
        (FIXTURES / f"{name}.answers.json").write_text(json.dumps(result["answers"]) + "\n")
    peak = max(abs(v) for v in struct.unpack(f"<{len(raw) // 4}f", raw)) if raw else 0
    print(f"{name}: {len(raw) // 8} frames, peak {peak:.4f}, {len(result['answers'])} answers")


def main():
    names = sys.argv[1:] or sorted(p.stem for p in FIXTURES.glob("*.json") if not p.name.endswith(".answers.json"))
    for name in names:
        record(name)


if __name__ == "__main__":
    main()
