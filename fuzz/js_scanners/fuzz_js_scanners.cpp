#include "fuzz/js_scanners/js_scanners_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::js_scanners_input_holds(data, size)) std::abort();
    return 0;
}
