/*
 * Drives the line reader through run_rpc_input, whose ZRV_VERIFY checks replace a result.
 */
#include "fuzz/mcp_rpc_lines/rpc_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::ext::fuzz::run_rpc_input(data, size);
    return 0;
}
