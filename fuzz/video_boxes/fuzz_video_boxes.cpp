/*
 * Aborts when the movie box walk or file reader fails its checks.
 */
#include "fuzz/video_boxes/video_boxes_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::video_boxes_input_holds(data, size)) std::abort();
    return 0;
}
