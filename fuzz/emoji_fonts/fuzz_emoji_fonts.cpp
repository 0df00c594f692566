#include "fuzz/emoji_fonts/emoji_fonts_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::emoji_font_input_holds(data, size)) std::abort();
    return 0;
}
