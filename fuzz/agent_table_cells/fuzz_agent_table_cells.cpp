#include "fuzz/agent_table_cells/table_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::agent::fuzz::run_table_input(data, size);
    return 0;
}
