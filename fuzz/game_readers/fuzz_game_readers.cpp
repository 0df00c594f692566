#include "fuzz/game_readers/game_readers_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::game_readers_input_holds(data, size)) std::abort();
    return 0;
}
