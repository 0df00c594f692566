#include "fuzz/image_headers/image_headers_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::image_headers_input_holds(data, size)) std::abort();
    return 0;
}
