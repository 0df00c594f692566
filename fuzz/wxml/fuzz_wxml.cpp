/*
 * Aborts, which libFuzzer records as a crash, when the round trip breaks.
 */
#include "fuzz/wxml/wxml_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::wxml_round_trip_holds(data, size)) std::abort();
    return 0;
}
