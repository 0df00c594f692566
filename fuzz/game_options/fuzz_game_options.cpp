#include "fuzz/game_options/game_options_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::game_options_input_holds(data, size)) std::abort();
    return 0;
}
