#include "fuzz/plugin_packages/plugin_package_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::preview::fuzz::run_input(data, size);
    return 0;
}
