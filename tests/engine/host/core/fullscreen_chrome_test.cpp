#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "engine/renderer/components/video/fullscreen_chrome.h"

namespace zrv::components::video::fullscreen_chrome {
namespace {

TEST(FullscreenChrome, InsetsFollowTheTurnedPicture)
{
    set_safe_insets(44, 2, 34, 1);
    struct Case {
        std::int32_t rotation;
        std::array<float, 4> want; // top, right, bottom, left of the canvas
    };
    const Case cases[] = {
        { 0, { 44, 2, 34, 1 } },
        { 90, { 2, 44, 1, 44 } },
        { -90, { 1, 44, 2, 44 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(effective_insets(c.rotation), c.want) << c.rotation;
    // Values that are not finite count as 0; negatives are raised to 0.
    set_safe_insets(
        std::numeric_limits<float>::quiet_NaN(), -5, std::numeric_limits<float>::infinity(), 3);
    EXPECT_EQ(content_insets(), (std::array<float, 4> { 0, 0, 0, 3 }));
    set_safe_insets(0, 0, 0, 0);
}

TEST(FullscreenChrome, KeysClearOfTheInsets)
{
    set_safe_insets(44, 0, 34, 0);
    chrome::Flags flags;
    flags.mute_button = true;
    const FsLayout l = layout(flags, 0, 375, 667, 1, 90);
    // The bar ends above the home bar; the back key reaches below the notch.
    EXPECT_FLOAT_EQ(l.bar.bar.y + l.bar.bar.h, 667 - 34);
    EXPECT_EQ(key_at(l, flags, true, false, 375, 667, 1, 30, 90), Key::Back);
    EXPECT_EQ(key_at(l, flags, true, false, 375, 667, 1, 30, 100), std::nullopt);
    ASSERT_TRUE(l.bar.play);
    EXPECT_EQ(key_at(l, flags, true, false, 375, 667, 1, l.bar.play->x + 1, l.bar.play->y + 1),
        Key::PlayPause);
    // Hidden controls: only the centre button of a paused video answers, within 48 px.
    EXPECT_EQ(key_at(l, flags, false, true, 375, 667, 1, 187.5f, 333.5f + 47), Key::CentrePlay);
    EXPECT_EQ(key_at(l, flags, false, true, 375, 667, 1, 187.5f, 333.5f + 49), std::nullopt);
    EXPECT_EQ(key_at(l, flags, false, false, 375, 667, 1, 187.5f, 333.5f), std::nullopt);
    set_safe_insets(0, 0, 0, 0);
}

} // namespace
} // namespace zrv::components::video::fullscreen_chrome
