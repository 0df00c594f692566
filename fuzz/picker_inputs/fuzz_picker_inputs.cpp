#include "fuzz/picker_inputs/picker_inputs_fuzz.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ZORV_FUZZ_READER=N gives every input to reader N whole (without the choosing first byte), so
// one run spends its time on one reader; its corpus files join the shared corpus with N put in
// front of each.
int only_reader()
{
    const char* e = std::getenv("ZORV_FUZZ_READER");
    return e && *e ? std::atoi(e) : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int only = only_reader();
    if (only >= 0) {
        std::vector<std::uint8_t> input(size + 1);
        input[0] = std::uint8_t(only);
        if (size) std::memcpy(input.data() + 1, data, size);
        if (!zrv::fuzz::picker_inputs_hold(input.data(), input.size())) std::abort();
        return 0;
    }
    if (!zrv::fuzz::picker_inputs_hold(data, size)) std::abort();
    return 0;
}
