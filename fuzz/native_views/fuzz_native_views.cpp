#include "fuzz/native_views/native_views_fuzz.h"

#include <cstdlib>

// Fontconfig keeps what its XML reader allocated until exit; that is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::native_views_input_holds(data, size)) std::abort();
    return 0;
}
