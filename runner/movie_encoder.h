#pragma once

#include "engine/base/result.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::runner {

// Writes a movie file with FFmpeg: video frames from QImages (scaled to the size given at
// open), optionally mono AAC audio from float samples. One thread at a time.
class MovieEncoder {
public:
    struct Options {
        int width = 0; // rounded down to even
        int height = 0;
        int frames_per_second = 15;
        bool audio = false;
        int sample_rate = 48000;
    };

    MovieEncoder();
    ~MovieEncoder();

    // The name of the video encoder this build would use, or empty.
    [[nodiscard]] static QString video_encoder_name();

    [[nodiscard]] Result<void> open(const QString& path, const Options&);
    // `pts` counts frames at the frame rate; a pts not above the last one is dropped.
    [[nodiscard]] Result<void> add_video(const QImage&, std::int64_t pts);
    [[nodiscard]] Result<void> add_audio(const float* samples, std::size_t count);
    // Flushes the encoders and writes the trailer; the file is complete afterwards.
    [[nodiscard]] Result<void> finish();

    [[nodiscard]] int video_frames() const { return m_video_frames; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    int m_video_frames = 0;
};

} // namespace zrv::runner
