/*
 * Aborts when the colour check fails, which libFuzzer records as a crash.
 */
#include "fuzz/overlay_color/overlay_color_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::color_input_holds(data, size)) std::abort();
    return 0;
}
