#include "fuzz/bytecode_cache/bytecode_cache_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::bytecode_cache_input_holds(data, size)) std::abort();
    return 0;
}
