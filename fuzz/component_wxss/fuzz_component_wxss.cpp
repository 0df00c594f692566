#include "fuzz/component_wxss/component_wxss_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::component_wxss_input_holds(data, size)) std::abort();
    return 0;
}
