/*
 * Hands each libFuzzer input to the path check and aborts when it fails.
 */
#include "fuzz/wxfs_resolve/wxfs_resolve_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::wxfs_resolve_input_holds(data, size)) std::abort();
    return 0;
}
