#include "fuzz/emoji_fonts/emoji_fonts_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::text::emoji {
namespace {

namespace fs = std::filesystem;

TEST(EmojiFontsFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/emoji_fonts/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::emoji_font_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// The committed subset of Noto Color Emoji (cut with fontTools) serves sequences on its own,
// so this runs where the system font is missing too.
TEST(EmojiCbdt, FixtureSubsetShapesSequences)
{
    auto font = CbdtFont::open(std::string(ZRV_FIXTURES_DIR) + "/text/emoji/noto_subset.ttf");
    ASSERT_TRUE(font.is_ok()) << font.error().message;
    const auto pictures = pictures_over(font.value());
    for (const char* s :
        { "\U0001F44D\U0001F3FD", "\U0001F1E8\U0001F1F3", "#\uFE0F\u20E3", "\u2764\uFE0F" }) {
        const auto picture = pictures->sequence(s, 32);
        ASSERT_TRUE(picture) << s;
        EXPECT_EQ(picture->width, 40u) << s; // 136 px strike pictures at 32 / 109
        EXPECT_NEAR(picture->advance, 32 * 2550.0f / 2048.0f, 0.01f) << s;
    }
    EXPECT_TRUE(pictures->single(U'\U0001F600', 16));
    EXPECT_FALSE(pictures->single(U'\U0001F601', 16));
}

} // namespace
} // namespace zrv::text::emoji
