#include "fuzz/page_services/page_services_fuzz.h"

#include <cstdlib>

// Fontconfig keeps what its XML reader allocated until exit; that is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::page_services_input_holds(data, size)) std::abort();
    return 0;
}
