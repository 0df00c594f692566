/*
 * Unpacks each fuzz input as an update archive; escapes from the stage trap inside.
 */
#include "fuzz/update_package/package_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::app::fuzz::run_package_input(data, size);
    return 0;
}
