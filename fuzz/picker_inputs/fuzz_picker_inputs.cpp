#include "fuzz/picker_inputs/picker_inputs_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::picker_inputs_hold(data, size)) std::abort();
    return 0;
}
