#include "fuzz/gpu_fault/gpu_fault_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::fault_input_holds(data, size)) std::abort();
    return 0;
}
