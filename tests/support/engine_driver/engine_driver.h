#pragma once

#include <filesystem>
#include <string>

// Drives a MiniEngine over a fixture package the way a host would: creates it from the
// folder and the options of its driver.json, launches it, runs the steps (script calls, ticks
// at t0 + k × 16 ms on the virtual clock, host back and navigate, tab taps, hide, show,
// suspend, resume, debug) and writes per step the engine's and the script's page stacks, the
// lifecycle log the fixture's hooks keep in `__log`, queries, host events and warnings. The
// "pump" step ticks through the frame pipeline instead and prints each tick's result bits and
// the last redraw kind; "resize", "safeArea" and "frame" change and report the window; "tap"
// taps the centre of the element with an id (or a surface point) and reports how many
// handlers ran; "pointer" puts a finger down, moves it or lifts it there between frames;
// "pixel" prints the last frame's colour at a surface point; "style" prints members of the
// computed node or layout style (or the box) of the element with an id; "animTime" pins the
// animation clock, "match" compares the last frame with a picture of the fixture and "frames"
// prints a hash of each frame of a scripted run. Test support; one thread.
namespace zrv::engine_driver {

struct Outcome {
    std::string text;
    // A step after which the engine's stack and the script's differed.
    bool stacks_differed { false };
};

[[nodiscard]] Outcome run(
    const std::filesystem::path& fixture, const std::filesystem::path& data_dir);

} // namespace zrv::engine_driver
