#include "fuzz/anim_steps/anim_steps_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::anim_steps_input_holds(data, size)) std::abort();
    return 0;
}
