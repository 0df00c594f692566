#include "fuzz/worker_codec/worker_codec_fuzz.h"

#include <cstdlib>

// codec.dict beside this file holds the skeleton's words.

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::worker_codec_input_holds(data, size)) std::abort();
    return 0;
}
