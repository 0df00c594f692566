/*
 * Aborts on a broken view rule; event inputs share one engine, built on first use.
 */
#include "fuzz/native_views/native_views_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::native_views_input_holds(data, size)) std::abort();
    return 0;
}
