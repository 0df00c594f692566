/*
 * Aborts when engine and oracle disagree, or a non-string JSON value yields a colour.
 */
#include "fuzz/nav_bar_rgb/nav_bar_rgb_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::nav_bar_rgb_input_holds(data, size)) std::abort();
    return 0;
}
