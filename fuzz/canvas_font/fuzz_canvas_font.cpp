#include "fuzz/canvas_font/canvas_font_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::canvas_font_input_holds(data, size)) std::abort();
    return 0;
}
