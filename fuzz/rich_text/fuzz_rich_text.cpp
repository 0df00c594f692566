#include "fuzz/rich_text/rich_text_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::rich_text_input_holds(data, size)) std::abort();
    return 0;
}
