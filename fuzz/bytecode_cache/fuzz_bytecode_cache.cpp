#include "fuzz/bytecode_cache/bytecode_cache_fuzz.h"

#include <cstdlib>

// SpiderMonkey keeps much of what it allocates reachable only from its own mapped heap, which
// the leak checker does not scan, so those blocks would all be reported as lost.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libmozjs-102.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::bytecode_cache_input_holds(data, size)) std::abort();
    return 0;
}
