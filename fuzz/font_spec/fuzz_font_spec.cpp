#include "fuzz/font_spec/font_spec_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::font_spec_input_holds(data, size)) std::abort();
    return 0;
}
