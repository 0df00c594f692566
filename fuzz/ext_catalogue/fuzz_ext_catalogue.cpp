#include "fuzz/ext_catalogue/catalogue_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::ext::fuzz::run_catalogue_input(data, size);
    return 0;
}
