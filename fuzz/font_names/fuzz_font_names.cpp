#include "fuzz/font_names/font_names_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::font_names_input_holds(data, size)) std::abort();
    return 0;
}
