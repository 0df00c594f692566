/*
 * Writes a map's custom callouts as PNG files and returns the JSON entries that point at them.
 * export_callouts() passes each picture to store(), then calls file_name() again with the same
 * arguments, so both must build the same path. Names depend on content alone, which lets store()
 * accept an existing file without reading it.
 */
#include "engine/host/native_views/map_callouts.h"

#include "engine/base/siphash.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/wxfs/wxfile.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace zrv::host::engine_map_callouts {

std::string file_name(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba)
{
    SipHasher13 hasher;
    // The sizes are hashed too, since a 2x8 and a 4x4 picture can hold the same bytes.
    hasher.write_u32(width);
    hasher.write_u32(height);
    hasher.write_u64(rgba.size());
    hasher.write(rgba);
    return fmt::format("map_callout_{:016x}.png", hasher.finish());
}

bool store(const std::filesystem::path& folder, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> rgba)
{
    const std::filesystem::path path = folder / file_name(width, height, rgba);
    std::error_code ec;
    // If the check itself fails it yields false, and the picture is simply written.
    if (std::filesystem::exists(path, ec)) return true;
    auto png = codec::encode_png_rgba(rgba.data(), width, height, size_t(width) * 4);
    if (png.is_error()) return false;
    // A name of its own per writer, so a crash mid-write never leaves a truncated picture
    // under the name later exports trust.
    static std::atomic<std::uint64_t> s_sequence { 0 };
    // The process id and the counter keep writers apart, and staying in the same folder lets the
    // rename replace the name in one step.
    const std::filesystem::path temp = folder
        / fmt::format(".{}.{}.{}.part", path.filename().string(), ::getpid(), ++s_sequence);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(
            reinterpret_cast<const char*>(png.value().data()), std::streamsize(png.value().size()));
        // Closing flushes the last bytes, so a failed write may show only after it.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

JsonValue export_callouts(wxml_renderer::WxmlRenderer& renderer, std::string_view key, float dpr)
{
    JsonValue out = JsonValue::array();
    auto& painter = static_cast<wxml_renderer::WxmlPainter&>(renderer.painter());
    const auto pictures = painter.map_custom_callouts(key);
    if (pictures.empty()) return out;
    const std::filesystem::path folder = wxfs::wxfile::temp_dir();
    const float divisor = std::isfinite(dpr) ? std::max(dpr, 0.1f) : 1.0f;
    for (const auto& picture : pictures) {
        // The encoder gets a bare pointer and trusts the sizes, so a picture whose buffer does not
        // match is left out.
        if (size_t(picture.width) * picture.height * 4 != picture.pixels.size()) continue;
        if (!store(folder, picture.width, picture.height, picture.pixels)) continue;
        // Whole ids are written as integers, 7.0 as 7, while 7.5 stays a double. The bound lies
        // below 2^53, where doubles still hold each whole number exactly.
        const double id = picture.marker_id;
        out.push_back({ { "height", double(float(picture.height) / divisor) },
            { "markerId",
                std::fabs(id) < 9e15 && id == std::floor(id) ? JsonValue(int64_t(id))
                                                             : JsonValue(id) },
            { "path",
                (folder / file_name(picture.width, picture.height, picture.pixels)).string() },
            { "width", double(float(picture.width) / divisor) } });
    }
    return out;
}

} // namespace zrv::host::engine_map_callouts
