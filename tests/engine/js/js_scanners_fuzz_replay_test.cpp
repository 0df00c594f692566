/*
 * Replays each entry of the corpus directory under ZRV_SOURCE_DIR through the fuzz target's own
 * check, so a kept input is tested without running a fuzzer.
 */
#include "fuzz/js_scanners/js_scanners_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::js {
namespace {

namespace fs = std::filesystem;

TEST(JsScannersFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/js_scanners/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::js_scanners_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // Without this, an empty corpus would pass with nothing checked; at least 11 entries must be
    // there.
    EXPECT_GT(checked, 10);
}

} // namespace
} // namespace zrv::js
