/*
 * Aborts when a text field reader breaks one of its checked promises.
 */
#include "fuzz/text_fields/text_fields_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::text_fields_input_holds(data, size)) std::abort();
    return 0;
}
