#include "fuzz/pointer_sequence/pointer_sequence_fuzz.h"

#include <cstdlib>

namespace {
zrv::fuzz::PointerPage* s_page = nullptr;
}

// The engine is made before the first input, so what it keeps for the whole run is not taken
// for a leak of that input. It is never torn down (at exit this thread's own state goes before
// any static would, and an engine outliving it would reach into it), and SpiderMonkey's own
// static destructors fail with a context still alive, so a run that ends well leaves without
// them: libFuzzer reports crashes, leaks and time-outs through _Exit, never through exit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_page = new zrv::fuzz::PointerPage;
    std::atexit([] { std::_Exit(0); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::pointer_sequence_holds(*s_page, data, size)) std::abort();
    return 0;
}
