#include "fuzz/capsule_buttons/capsule_buttons_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::capsule_buttons_input_holds(data, size)) std::abort();
    return 0;
}
