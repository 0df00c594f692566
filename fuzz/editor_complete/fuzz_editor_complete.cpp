#include "fuzz/editor_complete/editor_complete_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!zrv::editor::fuzz::complete_input(data, size)) __builtin_trap();
    return 0;
}
