#include "fuzz/editor_format/editor_format_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!zrv::editor::fuzz::run_input(data, size)) __builtin_trap();
    return 0;
}
