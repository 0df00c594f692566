/*
 * Feeds each input to run_request_input, which returns nothing and reports through ZRV_VERIFY.
 */
#include "fuzz/lan_request/request_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::preview::fuzz::run_request_input(data, size);
    return 0;
}
