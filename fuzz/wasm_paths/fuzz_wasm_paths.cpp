/*
 * Aborts when a module path reads outside bytes or gets an unhelpful refusal.
 */
#include "fuzz/wasm_paths/wasm_paths_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::wasm_paths_input_holds(data, size)) std::abort();
    return 0;
}
