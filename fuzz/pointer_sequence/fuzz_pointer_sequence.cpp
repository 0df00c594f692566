#include "fuzz/pointer_sequence/pointer_sequence_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::pointer_sequence_holds(data, size)) std::abort();
    return 0;
}
