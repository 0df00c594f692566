/*
 * Replays the stored fuzz corpus through the fuzz target's own check in an ordinary test run, so
 * those inputs stay covered without a fuzzer.
 */
#include "fuzz/component_wxss/component_wxss_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::package {
namespace {

namespace fs = std::filesystem;

TEST(ComponentWxssFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/component_wxss/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::component_wxss_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // Keeps the test from passing on an empty or nearly empty corpus folder, where the loop would
    // check too little.
    EXPECT_GE(checked, 10);
}

} // namespace
} // namespace zrv::package
