#include "fuzz/asset_paths/asset_paths_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::asset_path_holds(data, size)) std::abort();
    return 0;
}
