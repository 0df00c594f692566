#pragma once

#include "engine/json/json.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// A same-layer map's custom callouts as pictures the host shows beside its markers: each
// callout view rendered alone and kept as a PNG in the program's temporary files, named by a
// hash of its pixels so unchanged callouts are written once. Engine thread.
namespace zrv::host::engine_map_callouts {

// The file name of a picture: "map_callout_" + 16 hex digits of the SipHash-1-3 (keys 0) of
// width, height, byte count and bytes + ".png".
[[nodiscard]] std::string file_name(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// Writes the picture into `folder` under its name unless a file of that name is there; the
// file is complete or absent (written under a temporary name, then renamed). False when it
// could not be encoded or written.
bool store(const std::filesystem::path& folder, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> rgba);

// The callout entries of the map with host key `key`: {markerId, path, width, height} in
// logical px; empty when the map has none.
[[nodiscard]] JsonValue export_callouts(
    wxml_renderer::WxmlRenderer& renderer, std::string_view key, float dpr);

} // namespace zrv::host::engine_map_callouts
