#include "fuzz/page_query/page_query_fuzz.h"

#include <cstdlib>

// Fontconfig loads its configuration once for the process (the page's text looks up the
// system font) and keeps what its XML reader allocated until exit; that is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::page_query_input_holds(data, size)) std::abort();
    return 0;
}
