#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/canvas/canvas.h"
#include "engine/renderer/components/video/chrome.h"
#include "engine/renderer/components/video/fullscreen.h"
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

// The turned copy against its definition, word for word, on sizes that leave rims around the
// whole blocks and on ones too small for any.
TEST(FullscreenBlit, TurnedCopiesMatchTheirDefinition)
{
    auto word = [](std::uint32_t rgba) {
        return (rgba & 0xFFu) << 16 | (rgba & 0xFF00u) | (rgba >> 16 & 0xFFu);
    };
    struct Case {
        std::uint32_t width, height;
    };
    const Case cases[] = { { 8, 8 }, { 16, 24 }, { 13, 21 }, { 70, 131 }, { 7, 5 }, { 1, 9 },
        { 9, 1 }, { 130, 66 } };
    for (const Case& c : cases) {
        for (const std::int32_t rotation : { 90, -90 }) {
            // The canvas is the output turned: height wide, width high.
            auto made = Canvas::create(c.height, c.width);
            ASSERT_TRUE(made.is_ok());
            Canvas canvas = made.release_value();
            std::span<std::uint32_t> px = canvas.pixels();
            for (std::size_t i = 0; i < px.size(); ++i)
                px[i] = std::uint32_t(i * 2654435761u);
            std::vector<std::uint32_t> out(std::size_t(c.width) * c.height, 0xDEADBEEF);
            fullscreen::blit_rotated(out, c.width, c.height, canvas, rotation);
            std::size_t wrong = 0;
            for (std::uint32_t y = 0; y < c.height; ++y)
                for (std::uint32_t x = 0; x < c.width; ++x) {
                    const std::size_t cx = rotation == 90 ? y : c.height - 1 - y;
                    const std::size_t cy = rotation == 90 ? c.width - 1 - x : x;
                    if (out[std::size_t(y) * c.width + x] != word(px[cy * c.height + cx])) ++wrong;
                }
            EXPECT_EQ(wrong, 0u) << c.width << "x" << c.height << " turned " << rotation;
        }
    }
}

// The inline control bar's layout, hit areas, flags and time labels, the numbers worked out by
// hand from the layout rules (play 8 from the edge and 32 wide, 4 before a label, labels 38
// wide under an hour and 56 from an hour).
TEST(VideoChrome, BarLayoutAndTrackHits)
{
    using namespace chrome;
    const Flags flags = Flags::of({}, 320);
    const Bar bar = bar_layout(flags, 0, 0, 320, 180, 1, 90);
    ASSERT_TRUE(bar.play && bar.track && bar.duration_x && bar.fullscreen);
    EXPECT_EQ(bar.play->x, 8);
    EXPECT_EQ(bar.play->w, 32);
    EXPECT_EQ(bar.time_x, 44);
    EXPECT_EQ(*bar.track, std::make_pair(90.0f, 140.0f));
    EXPECT_EQ(*bar.duration_x, 238);
    EXPECT_EQ(bar.fullscreen->x, 280);
    EXPECT_FALSE(bar.mute);

    const Bar hour = bar_layout(flags, 0, 0, 320, 180, 1, 3600);
    ASSERT_TRUE(hour.track && hour.duration_x);
    EXPECT_EQ(*hour.track, std::make_pair(108.0f, 104.0f));
    EXPECT_EQ(*hour.duration_x, 220);

    // Inline slack 8 around the track; the bar's top edge is on the bar.
    const float top = bar.bar.y, mid = bar.bar.y + bar.bar.h / 2;
    EXPECT_EQ(bar.track_ratio(85, mid, 1), 0.0);
    EXPECT_EQ(bar.track_ratio(80, mid, 1), std::nullopt);
    EXPECT_EQ(bar.track_ratio(160, mid, 1), 0.5);
    EXPECT_EQ(bar.track_ratio(160, top, 1), 0.5);
    EXPECT_EQ(bar.track_ratio(160, top - 1, 1), std::nullopt);
}

TEST(VideoChrome, FlagsFromAttributes)
{
    using namespace chrome;
    struct Case {
        const char* name;
        AttrMap attrs;
        float width;
        bool progress, mute, play, centre;
    };
    const Case cases[] = {
        { "240 wide: no track", {}, 240, false, false, true, true },
        { "241 wide: a track", {}, 241, true, false, true, true },
        { "progress off on a wide box", { { "show-progress", "false" } }, 600, false, false, true,
            true },
        { "mute button asked for", { { "show-mute-btn", "true" } }, 320, true, true, true, true },
        { "play button in the centre",
            { { "play-btn-position", "center" }, { "show-center-play-btn", "false" } }, 320, true,
            false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Flags f = Flags::of(c.attrs, c.width);
        EXPECT_EQ(f.progress, c.progress);
        EXPECT_EQ(f.mute_button, c.mute);
        EXPECT_EQ(f.play_button, c.play);
        EXPECT_EQ(f.centre_button, c.centre);
    }
    // Without a track the bar has no duration label either.
    const Bar bar = bar_layout(Flags::of({}, 240), 0, 0, 240, 180, 1, 90);
    EXPECT_FALSE(bar.track);
    EXPECT_FALSE(bar.duration_x);
}

TEST(VideoChrome, TimeLabels)
{
    struct Case {
        double seconds;
        bool long_form;
        const char* want;
    };
    const Case cases[] = {
        { 5, false, "00:05" },
        { -3, false, "00:00" },
        { std::numeric_limits<double>::quiet_NaN(), false, "00:00" },
        { 59.9, false, "00:59" },
        { 600, false, "10:00" },
        { 7200, false, "120:00" },
        { 3725, true, "1:02:05" },
        { 59, true, "0:00:59" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chrome::format_time(c.seconds, c.long_form), c.want) << c.seconds;
}

} // namespace
} // namespace zrv::components::video::fullscreen_chrome
