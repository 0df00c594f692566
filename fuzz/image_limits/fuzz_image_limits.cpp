#include "fuzz/image_limits/image_limits_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::image_limits_input_holds(data, size)) std::abort();
    return 0;
}
