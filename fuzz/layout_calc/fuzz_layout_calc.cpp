/*
 * Turns a broken size-expression rule into an abort, which libFuzzer reports.
 */
#include "fuzz/layout_calc/layout_calc_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::layout_calc_input_holds(data, size)) std::abort();
    return 0;
}
