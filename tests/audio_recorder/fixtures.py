#!/usr/bin/env python3
"""Writes the WebAudio render fixtures (tests/fixtures/webaudio/*.json).

A fixture is a list of WebAudio calls in the engine's call form with a frame count, a
tolerance and what to compare ("samples", "harmonics", "analyser" or "answers"). Node ids
follow from the calls: the context's destination is 1, later nodes count up from 2; buffers
and periodic waves share one counter from 1. record.py renders them in Chromium.
"""
import json
import math
import pathlib

OUT = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "webaudio"
fx = {}


def F(name, frames, ops, tol, compare="samples"):
    fx[name] = {"frames": frames, "tolerance": tol, "compare": compare, "ops": ops}


def op(_name, **args):
    return {"op": _name, "args": args}


def link(a, b, **more):
    return op("connect", **{"from": a, "to": b}, **more)


ctx = [{"op": "ctxNew"}]

# Parameter operations on a constant source's offset (node 2).
const = ctx + [op("node", ctx=0, kind="constant"), link(2, 1), op("start", node=2, when=0)]


def P(**a):
    return op("param", node=2, name="offset", **a)


F("param_value", 4800, const + [P(op="value", v=0.25)], 1e-5)
F("param_set", 4800, const + [P(op="set", v=0.5, t=0.02), P(op="set", v=-0.25, t=0.05)], 1e-5)
F("param_linear", 4800, const + [P(op="set", v=0.2, t=0.01), P(op="linear", v=0.9, t=0.08)], 1e-5)
F("param_exp", 4800, const + [P(op="set", v=0.05, t=0.01), P(op="exp", v=0.8, t=0.07)], 1e-5)
F("param_target", 4800, const + [P(op="target", v=0.1, t=0.01, tau=0.015)], 1e-5)
F("param_curve", 4800, const + [dict(P(op="curve", t=0.02, dur=0.05), f32=[0, 0.8, -0.4, 0.6, 0.3])], 1e-5)
F("param_cancel", 4800, const + [P(op="set", v=0.5, t=0.02), P(op="linear", v=0.0, t=0.09), P(op="cancel", t=0.05)], 1e-5)
F("param_hold", 4800, const + [P(op="set", v=0.9, t=0.0), P(op="linear", v=0.0, t=0.09), P(op="hold", t=0.04)], 1e-5)
F("param_anchor", 4800, const + [P(op="linear", v=0.0, t=0.08)], 1e-5)


def noise_buffer(seed, channels, length):
    return {"op": "bufNew", "args": {"channels": channels, "length": length, "sampleRate": 48000},
            "noise": {"seed": seed, "count": channels * length}}


# A seeded noise buffer (buffer 1) played by node 2 through a filter (node 3).
src = ctx + [noise_buffer(7, 1, 4800), op("node", ctx=0, kind="buffer"), op("prop", node=2, k="buffer", v=1),
             op("start", node=2, when=0)]
for t in ["lowpass", "highpass", "bandpass", "lowshelf", "highshelf", "peaking", "notch", "allpass"]:
    F("biquad_" + t, 4800, src + [
        op("node", ctx=0, kind="biquad"), op("prop", node=3, k="type", v=t),
        op("param", node=3, name="frequency", op="value", v=1500), op("param", node=3, name="Q", op="value", v=2),
        op("param", node=3, name="gain", op="value", v=2), link(2, 3), link(3, 1)], 1e-4)
F("iir", 4800, src + [op("node", ctx=0, kind="iir", opts={"feedforward": [0.2, 0.3, 0.1], "feedback": [1.0, -0.6, 0.2]}),
                      link(2, 3), link(3, 1)], 1e-4)
for name, d, frames in [("delay_0", 0.0, 4800), ("delay_10_5_frames", 10.5 / 48000, 4800), ("delay_0_25s", 0.25, 16000)]:
    F(name, frames, src + [op("node", ctx=0, kind="delay", opts={"maxDelayTime": 0.5}),
                           op("param", node=3, name="delayTime", op="value", v=d), link(2, 3), link(3, 1)], 1e-5)
F("waveshaper", 4800, src + [op("node", ctx=0, kind="waveshaper"),
                             dict(op("prop", node=3, k="curve"), f32=[-0.9, -0.2, 0.0, 0.5, 0.7]), link(2, 3), link(3, 1)], 1e-5)

# A constant source through a panner moved to six places, 960 frames each, per distance model.
positions = [(0, 0, -1), (3, 0, -1), (-2, 1, 0), (0, 0, 4), (1, -1, 2), (-0.5, 0, -0.2)]
for model in ["linear", "inverse", "exponential"]:
    ops = ctx + [op("node", ctx=0, kind="constant"), op("param", node=2, name="offset", op="value", v=0.5),
                 op("node", ctx=0, kind="panner"), op("prop", node=3, k="panningModel", v="equalpower"),
                 op("prop", node=3, k="distanceModel", v=model), op("prop", node=3, k="maxDistance", v=20),
                 op("prop", node=3, k="rolloffFactor", v=0.7)]
    for i, (x, y, z) in enumerate(positions):
        for n, v in (("positionX", x), ("positionY", y), ("positionZ", z)):
            ops.append(op("param", node=3, name=n, op="set", v=v, t=i * 0.02))
    ops += [link(2, 3), link(3, 1), op("start", node=2, when=0)]
    F("panner_" + model, 5760, ops, 1e-5)
F("panner_cone", 2880, ctx + [
    op("node", ctx=0, kind="constant"), op("node", ctx=0, kind="panner"), op("prop", node=3, k="panningModel", v="equalpower"),
    op("prop", node=3, k="coneInnerAngle", v=60), op("prop", node=3, k="coneOuterAngle", v=180),
    op("prop", node=3, k="coneOuterGain", v=0.2), op("param", node=3, name="positionZ", op="value", v=-2),
    op("param", node=3, name="orientationX", op="set", v=0, t=0), op("param", node=3, name="orientationZ", op="set", v=1, t=0),
    op("param", node=3, name="orientationX", op="set", v=1, t=0.02), op("param", node=3, name="orientationZ", op="set", v=0.3, t=0.02),
    op("param", node=3, name="orientationX", op="set", v=0, t=0.04), op("param", node=3, name="orientationZ", op="set", v=-1, t=0.04),
    link(2, 3), link(3, 1), op("start", node=2, when=0)], 1e-5)

# Channel mixing: buffers of 1, 2, 4 and 6 channels, one after another, through a gain of 0.5
# (which keeps their channels) into the stereo destination.
ops = ctx + [op("node", ctx=0, kind="gain"), op("param", node=2, name="gain", op="value", v=0.5), link(2, 1)]
for i, ch in enumerate([1, 2, 4, 6]):
    ops += [noise_buffer(11 + i, ch, 1200), op("node", ctx=0, kind="buffer"), op("prop", node=3 + i, k="buffer", v=i + 1),
            link(3 + i, 2), op("start", node=3 + i, when=i * 0.025)]
F("mix_up_down", 4800, ops, 1e-5)
F("merger_splitter", 2400, ctx + [
    noise_buffer(5, 2, 2400), op("node", ctx=0, kind="buffer"), op("prop", node=2, k="buffer", v=1), op("start", node=2, when=0),
    op("node", ctx=0, kind="splitter", opts={"numberOfOutputs": 2}), op("node", ctx=0, kind="merger", opts={"numberOfInputs": 2}),
    op("node", ctx=0, kind="gain"), op("param", node=5, name="gain", op="value", v=0.5),
    link(2, 3), link(3, 4, out=0, input=1), link(3, 5, out=1), link(5, 4, input=0), link(4, 1)], 1e-5)

# Buffer sources over a 44100 Hz sine buffer long enough for every rate used.
wave = [{"op": "bufNew", "args": {"channels": 1, "length": 8000, "sampleRate": 44100},
         "f32": [round(math.sin(i * 0.05) * 0.8, 6) for i in range(8000)]}]
bsrc = ctx + wave + [op("node", ctx=0, kind="buffer"), op("prop", node=2, k="buffer", v=1), link(2, 1)]
F("buffer_rate_0_5", 4800, bsrc + [op("param", node=2, name="playbackRate", op="value", v=0.5), op("start", node=2, when=0)], 1e-5)
F("buffer_rate_1_5", 4800, bsrc + [op("param", node=2, name="playbackRate", op="value", v=1.5), op("start", node=2, when=0)], 1e-5)
F("buffer_detune", 4800, bsrc + [op("param", node=2, name="detune", op="value", v=-700), op("start", node=2, when=0)], 1e-5)
F("buffer_loop_region", 4800, bsrc + [op("prop", node=2, k="loop", v=True), op("prop", node=2, k="loopStart", v=0.01),
                                      op("prop", node=2, k="loopEnd", v=0.03), op("start", node=2, when=0)], 1e-5)
F("buffer_offset_duration", 4800, bsrc + [op("start", node=2, when=0.005, offset=0.01, duration=0.02)], 1e-5)

# Oscillators at 375 Hz (128 samples a period), compared by their first ten harmonic levels.
for w in ["sine", "square", "sawtooth", "triangle"]:
    F("osc_" + w, 9600, ctx + [
        op("node", ctx=0, kind="oscillator"), op("prop", node=2, k="type", v=w),
        op("param", node=2, name="frequency", op="value", v=375), op("node", ctx=0, kind="gain"),
        op("param", node=3, name="gain", op="value", v=0.5), link(2, 3), link(3, 1), op("start", node=2, when=0)], 0.5, "harmonics")
F("osc_periodic_wave", 9600, ctx + [
    op("wave", real=[0, 0.3, 0, 0.1], imag=[0, 0.5, 0.25, 0]), op("node", ctx=0, kind="oscillator"),
    op("prop", node=2, k="periodicWave", v=1), op("param", node=2, name="frequency", op="value", v=375),
    link(2, 1), op("start", node=2, when=0)], 0.5, "harmonics")

# The analyser read at a suspend point.
F("analyser", 4608, ctx + [
    noise_buffer(3, 1, 4608), op("node", ctx=0, kind="buffer"), op("prop", node=2, k="buffer", v=1), op("start", node=2, when=0),
    op("node", ctx=0, kind="analyser"), op("prop", node=3, k="fftSize", v=1024), link(2, 3), link(3, 1),
    {"op": "analyser", "at": 4096, "args": {"node": 3, "what": "byteFreq", "n": 512}},
    {"op": "analyser", "at": 4096, "args": {"node": 3, "what": "byteTime", "n": 1024}},
    {"op": "analyser", "at": 4096, "args": {"node": 3, "what": "floatTime", "n": 1024}}], 1, "analyser")

# Frequency responses of each biquad type.
ops = ctx[:]
freqs = [0, 50, 200, 999.5, 1400, 3000, 8000, 15000, 23999, 24000, 30000, -1]
for i, t in enumerate(["lowpass", "highpass", "bandpass", "lowshelf", "highshelf", "peaking", "notch", "allpass"]):
    n = 2 + i
    ops += [op("node", ctx=0, kind="biquad"), op("prop", node=n, k="type", v=t),
            op("param", node=n, name="frequency", op="value", v=1500), op("param", node=n, name="Q", op="value", v=3),
            op("param", node=n, name="gain", op="value", v=-4), dict(op("freqResponse", node=n), f32=freqs)]
F("freq_response", 128, ops, 1e-4, "answers")

OUT.mkdir(parents=True, exist_ok=True)
for name, f in fx.items():
    (OUT / f"{name}.json").write_text(json.dumps(f, indent=1) + "\n")
print(len(fx), "fixtures")
