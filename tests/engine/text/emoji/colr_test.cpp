/*
 * Opens a small layered colour font and checks the pictures made from its glyphs pixel by pixel,
 * then checks the same font as the source behind pictures_over. A character is first mapped to a
 * glyph, which is then rendered at a pixel size; either step can come back empty.
 */
#include "engine/text/emoji/colr.h"
#include "engine/text/emoji/system_pictures.h"

#include <gtest/gtest.h>

#include <string>

namespace zrv::text::emoji {
namespace {

// colr_v0.ttf (made with fontTools): U+1F600 is a red square, a blue square inset by a quarter
// and a foreground dot in the middle; U+2764 a half-transparent green square.
const std::string kFont = std::string(ZRV_FIXTURES_DIR) + "/text/emoji/colr_v0.ttf";

struct Rgba8 {
    int r, g, b, a;
};

// Rows are packed with no padding, four bytes to a pixel. There is no bounds check, so x and y
// must lie inside the picture.
Rgba8 at(const EmojiBitmap& p, uint32_t x, uint32_t y)
{
    const uint8_t* v = p.rgba->data() + (size_t(y) * p.width + x) * 4;
    return { v[0], v[1], v[2], v[3] };
}

TEST(EmojiColr, LayersPixelTable)
{
    auto font = ColrFont::open(kFont);
    ASSERT_TRUE(font.is_ok()) << font.error().message;
    const auto smile = font.value()->glyph(U'\U0001F600');
    ASSERT_TRUE(smile);
    EXPECT_TRUE(font.value()->is_color(*smile));
    const auto picture = font.value()->bitmap(*smile, 20);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 20u);
    EXPECT_EQ(picture->height, 20u);
    EXPECT_FLOAT_EQ(picture->advance, 20);
    EXPECT_FLOAT_EQ(picture->bottom, 0);
    struct Case {
        uint32_t x, y;
        Rgba8 expected;
    };
    // At 20 pixels a quarter inset puts the blue square at 5 to 15, so 1 and 18 fall on red and 6
    // on blue. The foreground dot at 10 comes out black.
    const Case cases[] = {
        { 1, 1, { 255, 0, 0, 255 } },
        { 18, 18, { 255, 0, 0, 255 } },
        { 6, 6, { 0, 0, 255, 255 } },
        { 10, 10, { 0, 0, 0, 255 } },
    };
    for (const Case& c : cases) {
        const Rgba8 got = at(*picture, c.x, c.y);
        EXPECT_EQ(got.r, c.expected.r) << c.x << "," << c.y;
        EXPECT_EQ(got.g, c.expected.g) << c.x << "," << c.y;
        EXPECT_EQ(got.b, c.expected.b) << c.x << "," << c.y;
        EXPECT_EQ(got.a, c.expected.a) << c.x << "," << c.y;
    }
    const auto heart = font.value()->bitmap(*font.value()->glyph(U'\u2764'), 20);
    ASSERT_TRUE(heart);
    const Rgba8 green = at(*heart, heart->width / 2, heart->height / 2);
    EXPECT_EQ(green.g, 128);
    // Half of 255 is 127.5, which no byte can hold, so 127 to 129 is accepted.
    EXPECT_NEAR(green.a, 128, 1);
    // Sides past the bound give no picture.
    EXPECT_FALSE(font.value()->bitmap(*smile, 5000));
}

TEST(EmojiColr, StandsInForTheBitmapFont)
{
    // With no bitmap source given, whatever picture comes back is from the layered font, and a
    // character that font does not map has none.
    const auto pictures = pictures_over(nullptr, kFont);
    ASSERT_TRUE(pictures);
    EXPECT_TRUE(pictures->single(U'\U0001F600', 24));
    EXPECT_FALSE(pictures->single(U'\U0001F601', 24));
    EXPECT_FALSE(
        ColrFont::open(std::string(ZRV_FIXTURES_DIR) + "/text/emoji/noto_one.ttf").is_ok());
}

} // namespace
} // namespace zrv::text::emoji
