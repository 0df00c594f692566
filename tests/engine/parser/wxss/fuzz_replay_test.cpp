#include "fuzz/wxss/wxss_fuzz_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zrv::wxss {
namespace {

// Every seed of the fuzz corpus runs through the fuzz entry under the normal test build, so
// a crash or hang the fuzzer once found stays fixed.
TEST(WxssFuzzReplay, RunsEveryCorpusInput)
{
    const std::filesystem::path dir = std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/wxss/corpus";
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fuzz::run_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 5u);
}

} // namespace
} // namespace zrv::wxss
