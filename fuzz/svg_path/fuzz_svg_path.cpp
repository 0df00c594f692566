#include "fuzz/svg_path/svg_path_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::svg_path_input_holds(data, size)) std::abort();
    return 0;
}
