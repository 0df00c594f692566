/*
 * Aborts when a track or decoder check fails; a failed memfd_create skips the decoder.
 */
#include "fuzz/mp4_video/mp4_video_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::mp4_video_input_holds(data, size)) std::abort();
    return 0;
}
