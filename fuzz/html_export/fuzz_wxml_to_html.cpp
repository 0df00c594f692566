#include "fuzz/html_export/html_export_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::wxml_to_html_input_holds(data, size)) std::abort();
    return 0;
}
