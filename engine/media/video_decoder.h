#pragma once

#include "engine/media/frame_pixels.h"

#include "engine/base/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

// One video file opened for decoding: the first video track of an MP4 or MOV file (our own box
// walk, H.264 through libavcodec, or OpenH264 where libavcodec has no H.264 decoder) or of a
// WebM file (libavformat), decoded in presentation order into straight RGBA pictures. Media
// files are untrusted: every size the stream declares is checked before anything is allocated
// for it, and a stream the decoder rejects ends as an error, never a crash. Not thread-safe:
// one thread at a time (the player's worker).
namespace zrv::media {

// The largest picture decoded: 8192 on a side and 8K UHD in area.
inline constexpr std::uint32_t kMaxVideoSide = 8192;
inline constexpr std::uint64_t kMaxVideoPixels = std::uint64_t(7680) * 4320;

// One decoded picture: rows packed, 4 bytes a pixel, red first. Immutable once made.
struct VideoFrame {
    FramePixels rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double time = 0; // presentation time, seconds from the stream's start
};

struct VideoInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double duration = 0; // seconds; 0 when the file does not say
    double frame_interval = 0; // seconds between frames, from the stream's average rate
    bool has_sound = false; // the container lists a sound track
};

class VideoDecoder {
public:
    // Errors carry the texts the page sees: "Cannot read file: …", "未找到视频轨道",
    // "H264 decoder init error: …".
    static Result<std::unique_ptr<VideoDecoder>> open(const std::filesystem::path& path);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    [[nodiscard]] const VideoInfo& info() const { return m_info; }

    // The next picture; none at the end of the stream (the decoder is drained first). A
    // picture whose size breaks the limits is an error.
    Result<std::optional<VideoFrame>> next();
    // Hands back the pixels of a picture no longer shown: the next picture of the same size is
    // written into them instead of new storage. One is kept.
    void recycle(FramePixels pixels) { m_spare = std::move(pixels); }
    // Moves to the sync sample at or before `seconds`; the following next() calls return
    // pictures from there on.
    Result<void> seek(double seconds);
    // Which H.264 decoder pictures come from ("OpenH264", "libavcodec"); empty for WebM.
    [[nodiscard]] const char* h264_decoder() const;
    // Pictures decoded and packets refused so far.
    [[nodiscard]] std::uint64_t decoded() const { return m_decoded; }
    [[nodiscard]] std::uint64_t skipped() const { return m_skipped; }

private:
    struct Av;
    struct Own;
    VideoDecoder();
    static Result<std::unique_ptr<VideoDecoder>> open_matroska(const std::filesystem::path& path);
    Result<std::optional<VideoFrame>> next_matroska();
    Result<void> seek_matroska(double seconds);
    Result<std::optional<VideoFrame>> next_own();
    Result<void> restart_own(std::size_t sample);

    std::unique_ptr<Av> m_av;
    std::unique_ptr<Own> m_own;
    VideoInfo m_info;
    std::uint64_t m_decoded = 0;
    std::uint64_t m_skipped = 0;
    FramePixels m_spare;
};

// Whether a picture of this size may be decoded and kept.
[[nodiscard]] bool video_size_allowed(std::int64_t width, std::int64_t height);

} // namespace zrv::media
