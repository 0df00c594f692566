/*
 * Checks frames pushed by a host for native views, from validation and storage to drawing, and the
 * grey placeholder drawn for native tags. The host_view functions share global state (tags, frames
 * and taps), so those tests first create a Reset that sets known tags and clears up afterwards. A
 * frame is pushed under a key, its sequence number rises, and draw later copies it into the
 * canvas. Synthetic images encode row and column in their pixels, so a shifted or badly packed
 * copy shows.
 */
#include "engine/canvas/canvas.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/components/native_placeholder.h"
#include "engine/text/text_renderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zrv::components {
namespace {

// Makes a bare node with a tag and attributes; style and layout keep their defaults.
RenderNode tagged(std::string tag, std::map<std::string, std::string, std::less<>> attrs = {})
{
    RenderNode n;
    n.tag = std::move(tag);
    n.attrs = std::move(attrs);
    return n;
}

// Rows of `width` pixels, pixel i of row r is (r, i, 7, 255), then `pad` bytes of 0xEE.
std::vector<std::uint8_t> image(std::uint32_t width, std::uint32_t height, std::uint32_t pad)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t i = 0; i < width; ++i) {
            out.push_back(std::uint8_t(r));
            out.push_back(std::uint8_t(i));
            out.push_back(7);
            out.push_back(255);
        }
        // The padding value differs from the pixel bytes used here, so padding that leaks into a
        // stored frame breaks the comparison.
        out.insert(out.end(), pad, 0xEE);
    }
    return out;
}

// Puts the global host_view state into a known condition for one test and clears it again on
// leaving the scope, also when an ASSERT returns early.
struct Reset {
    Reset()
    {
        // Setting tags raises the stale flag, which is why it is taken and dropped right after.
        host_view::set_tags(std::vector<std::string> { "map", "camera", "video" });
        (void)host_view::take_stale();
        host_view::retain({});
    }
    ~Reset()
    {
        host_view::set_tags({});
        host_view::retain({});
        (void)host_view::take_taps();
    }
};

TEST(HostView, PushesAreCheckedAndPacked)
{
    Reset reset;
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint64_t stride;
        size_t bytes;
        bool stored;
    };
    // A row is 3 pixels of 4 bytes plus 4 of padding, so the two rows take 32 bytes.
    const auto padded = image(3, 2, 4); // stride 16
    // A stride must cover the 12 bytes of a row. The last row may lack its padding, so 16 + 12 =
    // 28 bytes are enough and 27 are not. The huge stride and height would wrap in 64-bit
    // arithmetic and could make a short buffer look long enough.
    const Case cases[] = {
        { "stride below a row", 3, 2, 11, padded.size(), false },
        { "too few bytes for the last row", 3, 2, 16, 16 + 11, false },
        { "zero width", 0, 2, 16, padded.size(), false },
        { "a stride that overflows with the height", 3, 0xFFFFFFFF, UINT64_MAX / 2, padded.size(),
            false },
        { "last row without its padding", 3, 2, 16, 16 + 12, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has a value even before the first push, because Reset has set tags; it is dereferenced
        // below for refused rows too.
        const auto before = host_view::seq_of("map");
        EXPECT_EQ(host_view::push_rgba(
                      "map", c.width, c.height, c.stride, std::span(padded.data(), c.bytes)),
            c.stored);
        // Only a stored frame advances the sequence, so a refused push causes no visible change.
        EXPECT_EQ(host_view::seq_of("map"), c.stored ? *before + 1 : *before);
    }
    // An empty key is refused even though the image itself is valid.
    EXPECT_FALSE(host_view::push_rgba("", 3, 2, 16, padded));
    const auto frame = host_view::frame("map");
    ASSERT_TRUE(frame);
    // The stored frame is packed: 24 bytes with the row padding removed.
    EXPECT_EQ(frame->rgba, image(3, 2, 0));
}

TEST(HostView, KeysTagsAndSequences)
{
    Reset reset;
    EXPECT_EQ(host_view::key("map", {}), "map");
    EXPECT_EQ(host_view::key("map", { { "id", "  m1 " } }), "m1");
    // An id of only spaces is blank after trimming, so the tag serves as the key.
    EXPECT_EQ(host_view::key("map", { { "id", " " } }), "map");
    // Sets the same tags as Reset did, which still raises the stale flag; reading the flag clears
    // it.
    host_view::set_tags(std::vector<std::string> { "map", "camera", "video" });
    EXPECT_TRUE(host_view::take_stale());
    EXPECT_FALSE(host_view::take_stale());
    EXPECT_FALSE(host_view::is_same_layer("video"));
    ASSERT_TRUE(host_view::push_rgba("v", 1, 1, 4, image(1, 1, 0)));
    // The key has a frame, but video is not a same-layer tag even when listed, so no sequence is
    // given for it.
    EXPECT_EQ(host_view::seq("video", "v"), std::nullopt);
    EXPECT_EQ(host_view::seq("map", "v"), 1u);
    // 0 means that nothing has been pushed under the key yet, while nullopt above means that the
    // tag does not take part.
    EXPECT_EQ(host_view::seq("map", "none"), 0u);
    host_view::set_gesture_tags(std::vector<std::string> { "camera", "web-view" });
    EXPECT_TRUE(host_view::wants_gestures("camera"));
    EXPECT_FALSE(host_view::wants_gestures("web-view")); // not same-layer
    host_view::set_tags({});
    // With no tags set, the sequence is gone even for a key that had a frame.
    EXPECT_EQ(host_view::seq_of("v"), std::nullopt);
}

TEST(HostView, RetainParkAndTaps)
{
    Reset reset;
    ASSERT_TRUE(host_view::push_rgba("a", 1, 1, 4, image(1, 1, 0)));
    ASSERT_TRUE(host_view::push_rgba("b", 1, 1, 4, image(1, 1, 0)));
    // Keeps only the listed keys, so "a" loses its frame and "b" stays.
    host_view::retain(std::vector<std::string> { "b" });
    EXPECT_FALSE(host_view::frame("a"));
    // Takes the stored frames out of the global state and hands them to the caller, who must give
    // them back through unpark to see them again.
    host_view::FrameMap parked = host_view::park();
    EXPECT_FALSE(host_view::frame("b"));
    host_view::unpark(std::move(parked));
    EXPECT_TRUE(host_view::frame("b"));
    host_view::retain({});
    EXPECT_FALSE(host_view::frame("b"));

    host_view::queue_tap("m", "map", 1.5f, 2);
    host_view::queue_tap("c", "camera", 3, 4);
    // Returns the taps in the order they were queued and empties the queue.
    const auto taps = host_view::take_taps();
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0]["type"], "nativeViewTap");
    EXPECT_EQ(taps[0]["x"], 1.5);
    EXPECT_EQ(taps[1]["key"], "c");
    EXPECT_TRUE(host_view::take_taps().empty());
}

TEST(HostView, DrawCopiesAFrameExactlyAndNothingWithoutOne)
{
    Reset reset;
    Canvas canvas = ZRV_MUST(Canvas::create(8, 8));
    canvas.clear(Color::rgba(1, 2, 3).word());
    // With no frame stored, the backdrop must remain as it was.
    host_view::draw(tagged("camera"), canvas, 2, 2, 3, 2);
    EXPECT_EQ(canvas.color_at(3, 3), Color::rgba(1, 2, 3));
    // The stride of 20 is 12 bytes of pixels plus 8 of padding.
    ASSERT_TRUE(host_view::push_rgba("camera", 3, 2, 20, image(3, 2, 8)));
    host_view::draw(tagged("camera"), canvas, 2, 2, 3, 2);
    EXPECT_EQ(canvas.color_at(2, 2), Color::rgba(0, 0, 7));
    // Canvas (4, 3) minus the origin (2, 2) is column 2 of row 1, the frame's last pixel.
    EXPECT_EQ(canvas.color_at(4, 3), Color::rgba(1, 2, 7));
    EXPECT_EQ(canvas.color_at(5, 3), Color::rgba(1, 2, 3));
}

TEST(NativePlaceholder, LabelsAndGreyBoxes)
{
    EXPECT_EQ(native_placeholder::label_of("map"), "地图");
    EXPECT_EQ(native_placeholder::label_of("channel-video"), "视频号视频");
    EXPECT_EQ(native_placeholder::label_of("cover-view"), std::nullopt);
    struct Case {
        const char* name;
        RenderNode node;
        float w, h;
        Color centre;
    };
    RenderNode coloured = tagged("map");
    coloured.style.background_color = Color::rgba(0, 0, 255);
    const Color white = Color::rgba(255, 255, 255);
    // The canvas starts white, so white means that nothing was drawn. The placeholder leaves a
    // node with its own background, a tag without a label and a box 1 pixel wide alone.
    const Case cases[] = {
        { "grey box", tagged("map"), 20, 20, Color::rgba(0xF0, 0xF0, 0xF0) },
        { "own background kept", coloured, 20, 20, white },
        { "no label", tagged("movable-view"), 20, 20, white },
        { "too thin", tagged("map"), 1, 20, white },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = ZRV_MUST(Canvas::create(20, 20));
        canvas.clear(white.word());
        native_placeholder::draw(c.node, canvas, nullptr, 0, 0, c.w, c.h, 1);
        // Samples the left edge at half height, which is inside even the box of width 1.
        EXPECT_EQ(canvas.color_at(0, 10), c.centre);
    }
}

TEST(NativePlaceholder, NoteOnlyWhenItFits)
{
    auto text = text::TextRenderer::load_system_font();
    // Skipped without a system font, because the widths below have to come from real glyphs.
    if (!text) GTEST_SKIP() << "no system font";
    const std::shared_ptr<text::TextRenderer> renderer = text.value();
    const float full = renderer->measure_text("地图（宿主未接入 <map>）", 13);
    const float short_label = renderer->measure_text("地图", 13);
    // Text pixels lie only inside the centred line each box width chooses.
    for (const float w : { 300.0f, 100.0f }) {
        SCOPED_TRACE(w);
        // The long note needs 8 pixels to spare across the box; otherwise the short label is used.
        const float expected = w - 8 >= full ? full : short_label;
        Canvas canvas = ZRV_MUST(Canvas::create(300, 150));
        canvas.clear(Color::rgba(255, 255, 255).word());
        native_placeholder::draw(tagged("map"), canvas, renderer.get(), 0, 0, w, 150, 1);
        // The limits start inverted, so a drawing without any text fails the check after the scan.
        float left = 1e9f, right = -1;
        for (std::uint32_t y = 0; y < 150; ++y)
            for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(w); ++x)
                if (canvas.color_at(x, y) != Color::rgba(0xF0, 0xF0, 0xF0)) {
                    left = std::min(left, float(x));
                    right = std::max(right, float(x));
                }
        ASSERT_GE(right, left);
        // Ink is a little narrower than the advance (side bearings of the outer glyphs).
        EXPECT_LE(right - left + 1, expected + 1);
        EXPECT_GE(right - left + 1, expected - 12);
        // Checks the middle of the ink against the middle of the box, with a tolerance for uneven
        // side bearings.
        EXPECT_NEAR((left + right + 1) / 2, w / 2, 6);
    }
}

} // namespace
} // namespace zrv::components
