#include "fuzz/agent_chips/chips_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::agent::fuzz::run_chips_input(data, size);
    return 0;
}
