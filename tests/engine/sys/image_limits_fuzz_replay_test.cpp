/*
 * Runs the fuzz target's property check over each entry of its corpus directory as an ordinary
 * test.
 */
#include "fuzz/image_limits/image_limits_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zrv::sys {
namespace {

TEST(ImageLimitsFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/image_limits/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::image_limits_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // A loop over an empty directory would pass without testing anything, so at least 16 inputs
    // must have been read.
    EXPECT_GT(checked, 15);
}

} // namespace
} // namespace zrv::sys
