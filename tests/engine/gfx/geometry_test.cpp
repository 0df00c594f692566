/*
 * Checks how a colour is packed into a 32-bit word, and how float rectangles are turned into pixel
 * bounds and intersected. Both rest on exact values, so the cases favour edges and odd input over
 * ordinary sizes.
 */
#include "engine/gfx/color.h"
#include "engine/gfx/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zrv {
namespace {

TEST(Color, WordIsRedFirstInMemory)
{
    const Color c = Color::rgba(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(c.word(), 0x44332211u);
    EXPECT_EQ(Color::from_word(0x44332211u), c);
    const uint32_t w = c.word();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&w);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    EXPECT_TRUE(word_is_transparent(0x00FFFFFF));
    EXPECT_FALSE(word_is_transparent(0x01000000));
    EXPECT_TRUE(word_is_opaque(0xFF000000));
    EXPECT_FALSE(word_is_opaque(0xFEFFFFFF));
}

TEST(Geometry, PixelRectSnapsOutwardAndClamps)
{
    struct Case {
        const char* name;
        Rect rect;
        IRect expected;
    };
    // Edges are rounded outward, then clamped. For PartlyLeft, x runs from -3.5 to 6.5, giving 0
    // and 7, and y from 2.2 to 12.2, giving 2 and 13. RightOfCanvas keeps its height but collapses
    // to zero width at 100.
    const Case cases[] = {
        { "PartlyLeft", { -3.5f, 2.2f, 10, 10 }, { 0, 2, 7, 13 } },
        { "RightOfCanvas", { 150, 10, 20, 5 }, { 100, 10, 100, 15 } },
        { "NaN", { NAN, 5, 10, 10 }, { 0, 5, 0, 15 } },
        { "Huge", { -1e30f, -1e30f, 2e30f, 2e30f }, { 0, 0, 100, 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixel_rect(c.rect, 100, 100), c.expected);
    }
    EXPECT_EQ(snap_out({ 150, 10, 20, 5 }, 100, 100), (Rect { 100, 10, 0, 5 }));
    EXPECT_EQ(snap_out({ -3.5f, 2.2f, 10, 10 }, 100, 100), (Rect { 0, 2, 7, 11 }));
    EXPECT_EQ((IRect { 1, 2, 5, 9 }).to_rect(), (Rect { 1, 2, 4, 7 }));
}

TEST(Geometry, IntersectionIsEmptyWhenDisjointAndIgnoresNaN)
{
    EXPECT_EQ(intersect_rects({ 0, 0, 10, 10 }, { 5, 5, 10, 10 }), (Rect { 5, 5, 5, 5 }));
    EXPECT_EQ(intersect_rects({ 0, 0, 10, 10 }, { 20, 0, 10, 10 }), (Rect {}));
    EXPECT_EQ(intersect_rects({ 0, 0, 10, 10 }, { 0, 0, -5, 10 }), (Rect {}));
    // A NaN edge drops out: x keeps 0 to 10 from the first rectangle, while y still narrows to 2
    // to 7.
    EXPECT_EQ(intersect_rects({ 0, 0, 10, 10 }, { NAN, 2, 5, 5 }), (Rect { 0, 2, 10, 5 }));
}

} // namespace
} // namespace zrv
