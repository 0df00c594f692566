#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wxfs/fail.h"
#include "engine/wxfs/resolve.h"

// What wx.getVideoInfo reports of an MP4 or QuickTime file, read from its box structure
// alone: only the top-level box headers, the major brand and the "moov" box are read, media
// data is skipped, so the cost does not grow with the video. Any thread.
namespace zrv::wxfs::video_info {

// The most of a "moov" box that is read; the rest is cut.
inline constexpr uint64_t kMaxMoov = 67'108'864;
inline constexpr uint32_t kMaxSttsEntries = 100000;

struct Info {
    std::string type;
    std::string codec;
    std::string orientation;
    double duration { 0 };
    double fps { 0 };
    double bitrate { 0 };
    double size { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

struct Box {
    uint32_t type { 0 };
    std::span<const uint8_t> payload;
};

// The boxes one after another in `data`; a damaged box ends the list.
[[nodiscard]] std::vector<Box> boxes(std::span<const uint8_t> data);
[[nodiscard]] std::optional<std::span<const uint8_t>> child(
    std::span<const uint8_t> data, std::string_view type);

[[nodiscard]] Outcome<Info> parse_file(int fd);

// {"bitrate","codec","duration","fps","height","orientation","size","type","width"} or
// {"err"}.
[[nodiscard]] std::string info_json(std::string_view source, const Roots& roots);

} // namespace zrv::wxfs::video_info
