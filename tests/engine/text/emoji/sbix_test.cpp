#include "engine/text/emoji/sbix.h"
#include "engine/text/emoji/system_pictures.h"

#include <gtest/gtest.h>

#include <string>

namespace zrv::text::emoji {
namespace {

// sbix.ttf (made by make_sbix.py beside it): strikes of 20 and 40 ppem whose "left" picture is
// red on its left half and blue on its right half, with dupe, flip and chained records, and the
// same picture as emjc, JPEG and TIFF records.
const std::string kSbixFont = std::string(ZRV_FIXTURES_DIR) + "/text/emoji/sbix.ttf";

// Red when the picture's left column is red (not mirrored), blue when mirrored; 0 for none.
char left_colour(const std::optional<EmojiBitmap>& p)
{
    if (!p) return 0;
    const uint8_t* v = p->rgba->data() + (size_t(p->height / 2) * p->width) * 4;
    return v[0] > 200 ? 'r' : v[2] > 200 ? 'b' : '?';
}

TEST(EmojiSbix, RecordsTable)
{
    auto font = SbixFont::open(kSbixFont);
    ASSERT_TRUE(font.is_ok()) << font.error().message;
    EXPECT_EQ(font.value()->strike_sizes(), (std::vector<uint16_t> { 20, 40 }));
    struct Case {
        char32_t ch;
        float size;
        char expected;
        uint32_t width;
    };
    const Case cases[] = {
        { U'\U0001F600', 20, 'r', 20 }, // strike size: no scaling
        { U'\U0001F600', 30, 'r', 30 }, // from the 40 strike, scaled down
        { U'\U0001F600', 80, 'r', 80 }, // above every strike: the largest, scaled up
        { U'\U0001F601', 20, 'r', 20 }, // dupe
        { U'\U0001F602', 20, 'b', 20 }, // flip mirrors
        { U'\U0001F603', 20, 'r', 20 }, // flip of a flip does not
        { U'\U0001F604', 20, 0, 0 }, // chain deeper than two steps
        { U'\U0001F605', 20, 'r', 20 }, // missing in 20: from 40
        { U'\U0001F606', 20, 0, 0 }, // a record that is no picture
        { U'\U0001F607', 20, 'r', 20 }, // emjc
        { U'\U0001F607', 30, 'r', 30 }, // emjc from the 40 strike
        { U'\U0001F60A', 20, 0, 0 }, // emjc whose block is one byte short
        { U'\U0001F608', 20, 'r', 16 }, // JPEG (a 16 px picture in the 20 strike)
        { U'\U0001F609', 20, 'r', 20 }, // TIFF
    };
    for (const Case& c : cases) {
        const auto glyph = font.value()->glyph(c.ch);
        ASSERT_TRUE(glyph) << uint32_t(c.ch);
        const auto p = font.value()->bitmap(*glyph, c.size);
        EXPECT_EQ(left_colour(p), c.expected) << uint32_t(c.ch) << " at " << c.size;
        if (p) {
            EXPECT_EQ(p->width, c.width) << uint32_t(c.ch);
        }
    }
    const auto p = font.value()->bitmap(*font.value()->glyph(U'\U0001F600'), 20);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->bottom, -2);
    EXPECT_FLOAT_EQ(p->advance, 20);
}

TEST(EmojiSbix, TakesTheBitmapRole)
{
    auto font = SbixFont::open(kSbixFont);
    ASSERT_TRUE(font.is_ok());
    const auto pictures
        = pictures_over(font.value(), std::string(ZRV_FIXTURES_DIR) + "/text/emoji/colr_v0.ttf");
    ASSERT_TRUE(pictures);
    // The sbix font answers alone for characters it maps, even without a picture; the COLR
    // font stands in for the rest.
    EXPECT_EQ(left_colour(pictures->single(U'\U0001F600', 20)), 'r');
    EXPECT_FALSE(pictures->single(U'\U0001F606', 20));
    EXPECT_TRUE(pictures->single(U'\u2764', 20));
    EXPECT_FALSE(
        SbixFont::open(std::string(ZRV_FIXTURES_DIR) + "/text/emoji/noto_one.ttf").is_ok());
}

} // namespace
} // namespace zrv::text::emoji
