/*
 * Aborts, which the fuzzer records as a crash, when a codec check fails.
 */
#include "fuzz/text_codecs/text_codecs_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::text_codecs_input_holds(data, size)) std::abort();
    return 0;
}
