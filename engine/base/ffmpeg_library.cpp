/*
 * Loads the FFmpeg libraries on request and hands out one shared table of their functions. Each
 * library has its own loader, and all the resolvers are given that same table.
 */
#include "engine/base/ffmpeg_library.h"

namespace zrv {

namespace {

FfmpegLibrary s_ffmpeg;

ZRV_LIBRARY_RESOLVER(resolve_avutil, s_ffmpeg, ZRV_AVUTIL_FUNCTIONS)
ZRV_LIBRARY_RESOLVER(resolve_avcodec, s_ffmpeg, ZRV_AVCODEC_FUNCTIONS)
ZRV_LIBRARY_RESOLVER(resolve_avformat, s_ffmpeg, ZRV_AVFORMAT_FUNCTIONS)
ZRV_LIBRARY_RESOLVER(resolve_swresample, s_ffmpeg, ZRV_SWRESAMPLE_FUNCTIONS)
ZRV_LIBRARY_RESOLVER(resolve_swscale, s_ffmpeg, ZRV_SWSCALE_FUNCTIONS)

LazyLibrary s_avutil { kAvUtilSoname, resolve_avutil };
LazyLibrary s_avcodec { kAvCodecSoname, resolve_avcodec };
LazyLibrary s_avformat { kAvFormatSoname, resolve_avformat };
LazyLibrary s_swresample { kSwResampleSoname, resolve_swresample };
LazyLibrary s_swscale { kSwScaleSoname, resolve_swscale };

} // namespace

Result<const FfmpegLibrary*> ffmpeg_library(unsigned parts)
{
    // Loaded whatever parts says, since the other FFmpeg libraries depend on avutil. The first
    // failure ends the call.
    ZRV_TRY(s_avutil.load());
    if (parts & kAvCodec) ZRV_TRY(s_avcodec.load());
    if (parts & kAvFormat) ZRV_TRY(s_avformat.load());
    if (parts & kSwResample) ZRV_TRY(s_swresample.load());
    if (parts & kSwScale) ZRV_TRY(s_swscale.load());
    return &s_ffmpeg;
}

// Loads nothing: call ffmpeg_library with the needed parts first and check its result.
const FfmpegLibrary& ffmpeg()
{
    return s_ffmpeg;
}

} // namespace zrv
