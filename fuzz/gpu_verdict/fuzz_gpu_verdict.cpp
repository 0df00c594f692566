#include "fuzz/gpu_verdict/gpu_verdict_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::verdict_input_holds(data, size)) std::abort();
    return 0;
}
