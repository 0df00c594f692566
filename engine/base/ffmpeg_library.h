#pragma once

#include "engine/base/lazy_library.h"
#include "engine/base/result.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// FFmpeg, opened the first time a page plays a video or decodes a sound rather than at every
// engine start: its libraries bring a hundred and more codec, network and hardware libraries
// with them. One list per library file; fields are named after the functions. The header's
// inline helpers (av_q2d, AVERROR …) call none of these and stay usable.
#define ZRV_AVUTIL_FUNCTIONS(X)                                                                    \
    X(av_dict_free)                                                                                \
    X(av_dict_set)                                                                                 \
    X(av_frame_alloc)                                                                              \
    X(av_frame_free)                                                                               \
    X(av_frame_unref)                                                                              \
    X(av_free)                                                                                     \
    X(av_freep)                                                                                    \
    X(av_log_set_level)                                                                            \
    X(av_malloc)                                                                                   \
    X(av_strdup)                                                                                   \
    X(av_strerror)
#define ZRV_AVCODEC_FUNCTIONS(X)                                                                   \
    X(av_new_packet)                                                                               \
    X(av_packet_alloc)                                                                             \
    X(av_packet_free)                                                                              \
    X(av_packet_unref)                                                                             \
    X(avcodec_alloc_context3)                                                                      \
    X(avcodec_find_decoder)                                                                        \
    X(avcodec_flush_buffers)                                                                       \
    X(avcodec_free_context)                                                                        \
    X(avcodec_open2)                                                                               \
    X(avcodec_parameters_to_context)                                                               \
    X(avcodec_receive_frame)                                                                       \
    X(avcodec_send_packet)
#define ZRV_AVFORMAT_FUNCTIONS(X)                                                                  \
    X(av_find_best_stream)                                                                         \
    X(av_probe_input_buffer2)                                                                      \
    X(av_read_frame)                                                                               \
    X(av_seek_frame)                                                                               \
    X(avformat_alloc_context)                                                                      \
    X(avformat_close_input)                                                                        \
    X(avformat_find_stream_info)                                                                   \
    X(avformat_open_input)                                                                         \
    X(avformat_seek_file)                                                                          \
    X(avio_alloc_context)                                                                          \
    X(avio_context_free)
#define ZRV_SWRESAMPLE_FUNCTIONS(X)                                                                \
    X(swr_alloc_set_opts2)                                                                         \
    X(swr_convert)                                                                                 \
    X(swr_free)                                                                                    \
    X(swr_init)
#define ZRV_SWSCALE_FUNCTIONS(X)                                                                   \
    X(sws_freeContext)                                                                             \
    X(sws_getCachedContext)                                                                        \
    X(sws_getCoefficients)                                                                         \
    X(sws_scale)                                                                                   \
    X(sws_setColorspaceDetails)

namespace zrv {

// Every function the engine calls, whatever library file it lives in. Only the parts loaded
// have their fields set.
struct FfmpegLibrary {
    ZRV_AVUTIL_FUNCTIONS(ZRV_LIBRARY_FIELD)
    ZRV_AVCODEC_FUNCTIONS(ZRV_LIBRARY_FIELD)
    ZRV_AVFORMAT_FUNCTIONS(ZRV_LIBRARY_FIELD)
    ZRV_SWRESAMPLE_FUNCTIONS(ZRV_LIBRARY_FIELD)
    ZRV_SWSCALE_FUNCTIONS(ZRV_LIBRARY_FIELD)
};

// The library files beside libavutil, which is loaded with any of them.
enum FfmpegPart : unsigned {
    kAvCodec = 1u << 0,
    kAvFormat = 1u << 1,
    kSwResample = 1u << 2,
    kSwScale = 1u << 3,
};

inline constexpr const char* kAvUtilSoname = "libavutil.so.57";
inline constexpr const char* kAvCodecSoname = "libavcodec.so.59";
inline constexpr const char* kAvFormatSoname = "libavformat.so.59";
inline constexpr const char* kSwResampleSoname = "libswresample.so.4";
inline constexpr const char* kSwScaleSoname = "libswscale.so.6";

// Loads libavutil and the `parts` asked for, once each for the process (thread-safe); an error
// naming the first library that cannot be loaded.
[[nodiscard]] Result<const FfmpegLibrary*> ffmpeg_library(unsigned parts);

// The table itself, for code that holds objects made after a successful ffmpeg_library call
// of the parts it calls (destructors, callbacks).
[[nodiscard]] const FfmpegLibrary& ffmpeg();

} // namespace zrv
