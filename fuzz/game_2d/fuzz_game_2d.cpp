#include "fuzz/game_2d/game_2d_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::game_2d_input_holds(data, size)) std::abort();
    return 0;
}
