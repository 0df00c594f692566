#include "fuzz/cloud_cookies/cookie_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::cloud::fuzz::run_cookie_input(data, size);
    return 0;
}
