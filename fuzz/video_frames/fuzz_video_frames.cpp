/*
 * Aborts when a frame conversion disagrees with the separately computed plane sizes.
 */
#include "fuzz/video_frames/video_frames_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::video_frames_input_holds(data, size)) std::abort();
    return 0;
}
