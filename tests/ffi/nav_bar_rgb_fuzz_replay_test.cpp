/*
 * Replays each file in the fuzz target's corpus through its property check, then holds a reference
 * parser and the engine's nav_colour to one table of hand-written answers.
 */
#include "fuzz/nav_bar_rgb/nav_bar_rgb_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zrv::host {
namespace {

TEST(NavBarRgbFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/nav_bar_rgb/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::nav_bar_rgb_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // An empty corpus folder would otherwise pass with nothing checked.
    EXPECT_GT(checked, 15);
}

TEST(NavBarRgbFuzzReplay, OracleReadsTheColourRule)
{
    // Three digits are doubled, so "#abc" gives 0xAABBCC. Otherwise six characters count and the
    // rest is ignored; a '+' uses one of the six, so "#+12345" gives 0x12345.
    struct Case {
        const char* text;
        std::optional<uint32_t> want;
    } cases[] = {
        { "#abc", 0xAABBCC },
        { "#1677ffxyz", 0x1677FF },
        { "#+12345", 0x12345 },
        { "#12345", std::nullopt },
        { "#12g456", std::nullopt },
        { "ffffff", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fuzz::nav_bar_rgb_reference(c.text), c.want);
        EXPECT_EQ(frame::nav_colour(JsonValue(c.text)), c.want);
    }
}

} // namespace
} // namespace zrv::host
