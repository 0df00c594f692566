#include "fuzz/shader_check/shader_check_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::shader_check_input_holds(data, size)) std::abort();
    return 0;
}
