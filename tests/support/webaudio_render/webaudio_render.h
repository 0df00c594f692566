#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/result.h"

// Renders a WebAudio fixture offline through a game's audio object: the fixture's calls go
// through the WebAudio call entry, and the game clock drives the offline output at 48000 Hz
// stereo from context time 0, whose dump file is read back.
//
// Fixture (JSON): {"frames": n, "ops": [{"op": name, "args": {...}, "at": frame,
// "f32": [numbers] | "noise": {"seed": s, "count": n}}, ...]}. Calls without "at" run before
// the first quantum; a call with "at" runs once that many frames are rendered (a multiple of
// 128). "f32" and "noise" give the call's byte block as little-endian floats; the noise is
// xorshift32 from the seed, each value x / 2^32 − 0.5 rounded to a float.
namespace zrv::test::webaudio {

struct Rendered {
    // Interleaved stereo, exactly `frames` frames.
    std::vector<float> samples;
    // One line per call: the op, then its JSON answer, then the bytes as floats when it had
    // any ("analyser" byte answers are given byte by byte).
    std::vector<std::string> answers;
};

[[nodiscard]] Result<Rendered> render(
    const std::string& fixture_text, const std::string& scratch_dir);
[[nodiscard]] std::vector<float> noise(std::uint32_t seed, std::size_t count);

} // namespace zrv::test::webaudio
