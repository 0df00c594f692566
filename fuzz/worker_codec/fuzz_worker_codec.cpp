#include "fuzz/worker_codec/worker_codec_fuzz.h"

#include <cstdlib>

// Run with -detect_leaks=0: the one runtime kept across inputs holds SpiderMonkey's memory from
// its garbage-collected heap, which the leak checker does not scan, so every input would look
// like a leak (the sanitizer runs of the tests check leaks with the runtime torn down).
// codec.dict beside this file holds the skeleton's words.

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::worker_codec_input_holds(data, size)) std::abort();
    return 0;
}
