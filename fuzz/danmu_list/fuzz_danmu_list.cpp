#include "fuzz/danmu_list/danmu_list_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::danmu_list_input_holds(data, size)) std::abort();
    return 0;
}
