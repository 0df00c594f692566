#pragma once

#include "engine/base/result.h"
#include "engine/compositor/frame/footprint.h"
#include "engine/compositor/frame/frame_layers.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zrv::frame_dump {

// One composed frame: 0x00RRGGBB words and what the overlays reported.
struct Frame {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint32_t> pixels;
    compositor::Footprint footprint;
};

// Reads a scene (every FrameLayers field; rasters as PNG files relative to `base_dir` or drawn
// from rectangles; toast, loading, modal, action sheet, image preview and picker sheet states
// at a clock time) and composes it with cpu::compose into a buffer filled with the scene's
// "clear" colour.
[[nodiscard]] Result<Frame> compose_scene(
    const std::string& scene_json, const std::string& base_dir);

// Another compositor for the same layers (the GPU's): its 0x00RRGGBB words, composed while the
// scene's overlays are installed.
using Composer = std::function<Result<std::vector<uint32_t>>(const compositor::FrameLayers&)>;
// The scene composed by `composer` instead; the footprint is still the CPU compositor's.
[[nodiscard]] Result<Frame> compose_scene_with(
    const std::string& scene_json, const std::string& base_dir, const Composer& composer);

// The frame as an RGB PNG (alpha 255), and the footprint as compact JSON.
[[nodiscard]] Result<void> write_png(const Frame& frame, const std::string& path);
[[nodiscard]] std::string footprint_json(const compositor::Footprint& fp);
// Reads a PNG back into 0x00RRGGBB words.
[[nodiscard]] Result<Frame> read_png(const std::string& path);

} // namespace zrv::frame_dump
