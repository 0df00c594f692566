#include "fuzz/engine_config/engine_config_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::engine_config_holds(data, size)) std::abort();
    return 0;
}
