#include "fuzz/data_uri/data_uri_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::data_uri_input_holds(data, size)) std::abort();
    return 0;
}
