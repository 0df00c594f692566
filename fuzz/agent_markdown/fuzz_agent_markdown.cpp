#include "fuzz/agent_markdown/markdown_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::agent::markdown::fuzz::run_markdown_input(data, size);
    return 0;
}
