/*
 * Aborts when the draw tracker and the brute-force model give different answers.
 */
#include "fuzz/webgl_tracker/webgl_tracker_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::webgl_tracker_input_holds(data, size)) std::abort();
    return 0;
}
