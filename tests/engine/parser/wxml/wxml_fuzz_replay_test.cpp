/*
 * Feeds each regular file below the corpus and fixture directories, as raw bytes, to the fuzz
 * target's round-trip predicate, so that saved inputs are checked in an ordinary test run.
 */
#include "fuzz/wxml/wxml_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace zrv::wxml {
namespace {

namespace fs = std::filesystem;

// Replays the fuzz corpus and every fixture through the fuzz target's check.
TEST(WxmlFuzzReplay, CorpusAndFixturesRoundTrip)
{
    int checked = 0;
    for (const fs::path& dir :
        { fs::path(ZRV_SOURCE_DIR) / "fuzz/wxml/corpus", fs::path(ZRV_FIXTURES_DIR) / "wxml" }) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            EXPECT_TRUE(fuzz::wxml_round_trip_holds(
                reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ++checked;
        }
    }
    // Empty directories would let the loops pass without checking anything, so at least eleven
    // files must have been read.
    EXPECT_GT(checked, 10);
}

} // namespace
} // namespace zrv::wxml
