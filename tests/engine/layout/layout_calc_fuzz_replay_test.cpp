/*
 * Replays each entry of the layout_calc fuzz corpus through the fuzz check as an ordinary unit
 * test, reporting failures by path.
 */
#include "fuzz/layout_calc/layout_calc_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::layout {
namespace {

namespace fs = std::filesystem;

TEST(LayoutCalcFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/layout_calc/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::layout_calc_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // Without this floor an empty corpus directory would pass with nothing replayed; at least 11
    // entries must have run.
    EXPECT_GT(checked, 10);
}

} // namespace
} // namespace zrv::layout
