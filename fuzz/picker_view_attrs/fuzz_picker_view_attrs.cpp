/*
 * Feeds raw bytes, possibly none, to the picker-view check; false aborts the process.
 */
#include "fuzz/picker_view_attrs/picker_view_attrs_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::picker_view_attrs_input_holds(data, size)) std::abort();
    return 0;
}
