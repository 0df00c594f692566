#pragma once

#include "engine/base/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Our walk of an MP4 or QuickTime file's boxes to its first video track: the H.264 set-up
// from the track's sample description and every sample's place, size and times from its sample
// tables. Media files are untrusted: every box size and table count is held to the bytes left,
// and whatever does not fit is left out. Pure functions, callable from any thread.
namespace zrv::media::mp4 {

// One coded picture of the track, in decode order.
struct Sample {
    std::uint64_t offset = 0; // in the file
    std::uint32_t size = 0;
    std::int64_t time = 0; // presentation time in the track's time scale: decode time + offset
    bool sync = false; // decoding may start here
};

struct VideoTrack {
    std::uint32_t width = 0; // from the track header; 0 when it does not say
    std::uint32_t height = 0;
    std::uint32_t time_scale = 1; // ticks a second, at least 1
    std::uint64_t duration = 0; // ticks: the sum of the time-to-sample table
    bool timed = false; // the track has a time-to-sample table
    // The H.264 decoder configuration record (avcC) of the sample description.
    std::uint8_t profile = 0;
    std::uint8_t nal_length_size = 4; // 1, 2 or 4
    std::vector<std::vector<std::uint8_t>> sps;
    std::vector<std::vector<std::uint8_t>> pps;
    std::vector<Sample> samples; // samples lying outside the file are left out
    std::size_t listed = 0; // samples the tables list, in the file or not
    std::uint64_t presentation_start = 0; // the earliest sample time, where the stream starts
    bool has_sound = false; // the movie also lists a sound track
};

// Reads `n` bytes at `at` into `out`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t at, std::size_t n, std::uint8_t* out)>;

// The largest movie box read, and the most samples a track may list.
inline constexpr std::uint64_t kMaxMovieBox = std::uint64_t(64) << 20;
inline constexpr std::size_t kMaxSamples = std::size_t(1) << 21;

// Walks the file of `file_size` bytes to its first video track. Errors: "未找到视频轨道" when
// there is no movie box, no video track or no sample table; "No samples found"; "Cannot find
// avcC in file" when the track is not H.264 or its record has no SPS or no PPS.
Result<VideoTrack> parse_video_track(const ReadAt& read, std::uint64_t file_size);

// The NAL units of one sample, each prefixed by its length in `length_size` bytes; none when a
// length runs past the sample or is 0, or bytes are left over that hold no whole length.
[[nodiscard]] std::optional<std::vector<std::span<const std::uint8_t>>> split_nal_units(
    std::span<const std::uint8_t> sample, int length_size);

} // namespace zrv::media::mp4
