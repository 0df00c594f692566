#include "fuzz/project_import/project_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!zrv::project::fuzz::check_path_input(data, size)) __builtin_trap();
    return 0;
}
