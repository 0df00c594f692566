#include "fuzz/page_query/page_query_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::page_query_input_holds(data, size)) std::abort();
    return 0;
}
