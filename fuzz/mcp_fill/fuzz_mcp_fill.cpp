/*
 * Fills a template from each input and discards the text, comparing nothing.
 */
#include "fuzz/mcp_fill/fill_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::ext::fuzz::run_fill_input(data, size);
    return 0;
}
