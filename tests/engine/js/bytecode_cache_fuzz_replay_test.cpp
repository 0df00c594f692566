/*
 * Replays the files of the saved corpus through the bytecode cache fuzzer's own check, so an
 * ordinary test run covers them too.
 */
#include "fuzz/bytecode_cache/bytecode_cache_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::js {
namespace {

namespace fs = std::filesystem;

TEST(BytecodeCacheFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/bytecode_cache/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::bytecode_cache_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // Without this lower bound an emptied corpus folder would pass with nothing checked.
    EXPECT_GT(checked, 10);
    // Leaves no data folder set for later tests.
    set_data_dir({});
}

} // namespace
} // namespace zrv::js
