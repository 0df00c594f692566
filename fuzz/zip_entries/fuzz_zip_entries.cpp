/*
 * Turns a false answer from the archive check into an abort that libFuzzer reports.
 */
#include "fuzz/zip_entries/zip_entries_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::zip_entries_input_holds(data, size)) std::abort();
    return 0;
}
