#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/wxfs/video_info.h"

namespace zrv::fuzz {

// One movie file: the box walk never leaves its bytes and always ends, and the reader of a
// whole file answers its fields or one of its texts. Shared by the libFuzzer target and the
// corpus replay test.
inline bool video_boxes_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    for (const auto& box : wxfs::video_info::boxes(bytes))
        if (box.payload.data() < data || box.payload.data() + box.payload.size() > data + size)
            return false;
    const int fd = ::memfd_create("video", MFD_CLOEXEC);
    if (fd < 0) return true;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    if (ok) {
        auto info = wxfs::video_info::parse_file(fd);
        if (info.is_ok()) {
            const auto& i = info.value();
            ok = (i.width || i.height) && !i.type.empty()
                && (i.orientation == "up" || i.orientation == "down" || i.orientation == "left"
                    || i.orientation == "right");
        } else {
            ok = !info.error().text.empty();
        }
    }
    ::close(fd);
    return ok;
}

} // namespace zrv::fuzz
