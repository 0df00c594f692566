#include "fuzz/storage_loader/storage_loader_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::storage_loader_input_holds(data, size)) std::abort();
    return 0;
}
