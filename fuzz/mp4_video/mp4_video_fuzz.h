#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/media/mp4.h"
#include "engine/media/video_decoder.h"

#include <cstring>
#include <span>

namespace zrv::fuzz {

// One movie file through our box walk (every sample it lists lies in the file, every NAL unit
// split from one lies in its sample) and then the player's decoder (the parameter sets and NAL
// units through libavcodec, or OpenH264 where libavcodec has no H.264 decoder): it opens with
// a picture size inside the bounds or fails with a text, and every picture it gives is as large
// as it says, at a finite time. Shared by the libFuzzer target and the corpus replay test.
inline bool mp4_video_track_holds(const std::uint8_t* data, std::size_t size)
{
    auto track = media::mp4::parse_video_track(
        [&](std::uint64_t at, std::size_t n, std::uint8_t* out) {
            if (at > size || n > size - at) return false;
            if (n) std::memcpy(out, data + at, n);
            return true;
        },
        size);
    if (track.is_error()) return !track.error().message.empty();
    const media::mp4::VideoTrack& t = track.value();
    if (t.time_scale == 0 || t.sps.empty() || t.pps.empty() || t.samples.size() > t.listed)
        return false;
    // Only the listed samples take time, none longer than a time run can say.
    if (static_cast<unsigned __int128>(t.duration)
        > static_cast<unsigned __int128>(t.listed) * 0xFFFFFFFFu)
        return false;
    for (const media::mp4::Sample& s : t.samples) {
        if (s.offset > size || s.size > size - s.offset) return false;
        const std::span<const std::uint8_t> sample(data + s.offset, s.size);
        const auto units = media::mp4::split_nal_units(sample, t.nal_length_size);
        if (!units) continue;
        for (const auto& unit : *units)
            if (unit.empty() || unit.data() < sample.data()
                || unit.data() + unit.size() > sample.data() + sample.size())
                return false;
    }
    return true;
}

inline bool mp4_video_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (!mp4_video_track_holds(data, size)) return false;
    const int fd = ::memfd_create("movie", MFD_CLOEXEC);
    if (fd < 0) return true;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    if (ok) {
        auto opened = media::VideoDecoder::open("/proc/self/fd/" + std::to_string(fd));
        if (opened.is_error()) {
            ok = !opened.error().message.empty();
        } else {
            media::VideoDecoder& decoder = *opened.value();
            const media::VideoInfo info = decoder.info();
            ok = info.width > 0 && info.height > 0 && info.width <= 8192 && info.height <= 8192
                && std::isfinite(info.duration) && info.duration >= 0
                && std::isfinite(info.frame_interval) && info.frame_interval >= 0;
            // A few dozen pictures reach every path of a small input.
            for (int n = 0; ok && n < 48; ++n) {
                auto frame = decoder.next();
                if (frame.is_error() || !frame.value()) break;
                const media::VideoFrame& f = *frame.value();
                ok = f.width > 0 && f.height > 0 && f.width <= 8192 && f.height <= 8192
                    && f.rgba.size() == std::size_t(f.width) * f.height * 4 && std::isfinite(f.time)
                    && f.time >= 0;
                decoder.recycle(std::move(frame.value()->rgba));
            }
        }
    }
    ::close(fd);
    return ok;
}

} // namespace zrv::fuzz
