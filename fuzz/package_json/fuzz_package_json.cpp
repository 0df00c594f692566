/*
 * Turns a false result from the package JSON check into a libFuzzer crash.
 */
#include "fuzz/package_json/package_json_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::package_json_holds(data, size)) std::abort();
    return 0;
}
