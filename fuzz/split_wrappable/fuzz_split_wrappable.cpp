#include "fuzz/split_wrappable/split_wrappable_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::split_wrappable_input_holds(data, size)) std::abort();
    return 0;
}
