/*
 * Traps when a bridge message's reply id and reply script disagree.
 */
#include "fuzz/web_bridge/web_bridge_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!zrv::client::fuzz::web_bridge_input_holds(data, size)) __builtin_trap();
    return 0;
}
