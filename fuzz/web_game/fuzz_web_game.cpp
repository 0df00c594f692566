/*
 * Aborts when one of the web game's input readers breaks a promise.
 */
#include "fuzz/web_game/web_game_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::web_game_input_holds(data, size)) std::abort();
    return 0;
}
