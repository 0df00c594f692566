/*
 * Checks the C functions for drawing on a canvas and for running a capsule of buttons, from the
 * host's side of the interface. Raw handles go straight into unique pointers, so they are released
 * even when an ASSERT leaves a test early. Canvas tests draw, copy the pixels out at four bytes
 * each and look at chosen points. Capsule tests feed pointer events to one handle whose pressed
 * state carries over between calls, so the order of events matters; a finished tap is collected by
 * a separate call.
 */
#include "zorvane/zorvane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// unique_ptr skips its deleter when it holds null, so a failed create is not passed to the free
// function.
struct CanvasDeleter {
    void operator()(ZrvCanvas* c) const { zrv_canvas_free(c); }
};
struct PathDeleter {
    void operator()(ZrvPath* p) const { zrv_path_free(p); }
};
struct CapsuleDeleter {
    void operator()(ZrvCapsule* c) const { zrv_capsule_destroy(c); }
};
using Canvas = std::unique_ptr<ZrvCanvas, CanvasDeleter>;
using Path = std::unique_ptr<ZrvPath, PathDeleter>;
using Capsule = std::unique_ptr<ZrvCapsule, CapsuleDeleter>;

std::vector<uint8_t> pixels_of(ZrvCanvas* canvas)
{
    // Widening the width first keeps the product from wrapping in 32 bits on large canvases.
    std::vector<uint8_t> out(size_t(zrv_canvas_width(canvas)) * zrv_canvas_height(canvas) * 4);
    EXPECT_EQ(zrv_canvas_get_pixels(canvas, out.data(), out.size()), out.size());
    return out;
}

std::array<uint8_t, 4> pixel_at(
    const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y)
{
    // Rows are packed with no padding: at width 40, x 20 and y 10 the pixel starts at byte (10 *
    // 40 + 20) * 4 = 1680.
    const size_t at = (size_t(y) * width + x) * 4;
    return { rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3] };
}

TEST(CanvasApi, CapsThePixelCountLikeTheEngineCanvas)
{
    // The second case keeps its width and lowers the height: 134217728 / 20000 is 6710.88, cut
    // down to 6710. When one row alone is too long, the width is cut instead. A zero side still
    // gives a usable handle and leaves the other side alone.
    struct Case {
        const char* name;
        uint32_t width, height, want_width, want_height;
    } cases[] = {
        { "within", 300, 200, 300, 200 },
        { "height lowered", 20000, 20000, 20000, 6710 },
        { "width alone too large", 200000000, 1, 134217728, 1 },
        { "zero width", 0, 5, 0, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(zrv_canvas_new(c.width, c.height));
        ASSERT_TRUE(canvas);
        EXPECT_EQ(zrv_canvas_width(canvas.get()), c.want_width);
        EXPECT_EQ(zrv_canvas_height(canvas.get()), c.want_height);
    }
}

TEST(CanvasApi, ClearAndReadBackStraightAlpha)
{
    Canvas canvas(zrv_canvas_new(10, 10));
    // Red must come back as 255 beside alpha 128. Premultiplied bytes would read about 128 and
    // fail here.
    zrv_canvas_clear(canvas.get(), 255, 0, 0, 128);
    const auto rgba = pixels_of(canvas.get());
    for (size_t i = 0; i < rgba.size(); i += 4)
        ASSERT_EQ((std::array<uint8_t, 4> { rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3] }),
            (std::array<uint8_t, 4> { 255, 0, 0, 128 }));
}

TEST(CanvasApi, GetPixelsCopiesAtMostTheStatedLength)
{
    Canvas canvas(zrv_canvas_new(10, 10));
    zrv_canvas_clear(canvas.get(), 1, 2, 3, 4);
    // Without a destination the call answers the full size, 10 * 10 * 4 = 400, even though the
    // stated length is larger.
    EXPECT_EQ(zrv_canvas_get_pixels(canvas.get(), nullptr, 1000000), 400u);
    // The seventh byte is a guard. A length of 6 stops in the middle of the second pixel, and the
    // guard must keep its 0xEE.
    std::vector<uint8_t> short_buffer(7, 0xEE);
    EXPECT_EQ(zrv_canvas_get_pixels(canvas.get(), short_buffer.data(), 6), 6u);
    EXPECT_EQ(short_buffer, (std::vector<uint8_t> { 1, 2, 3, 4, 1, 2, 0xEE }));
}

// Style 0 fills, 1 strokes, and anything else does both: the centre of a box is painted only
// when filled, its edge in every style. A rectangle strokes inside its box; a path strokes
// across its outline, so the row just outside shows the stroke.
TEST(CanvasApi, StylesPickFillStrokeOrBoth)
{
    struct Case {
        const char* name;
        int32_t style;
        bool fill, stroke;
    } cases[] = {
        { "fill", 0, true, false },
        { "stroke", 1, false, true },
        { "both", 2, true, true },
        { "unknown counts as both", 7, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas rect(zrv_canvas_new(40, 40));
        // The box spans rows 10 to 29. A stroke 2 wide inside it covers rows 10 and 11, so row 10
        // is painted in every style.
        zrv_canvas_draw_rect(rect.get(), 0, 0, 255, 255, c.style, 10, 10, 20, 20, 2);
        const auto boxed = pixels_of(rect.get());
        EXPECT_EQ(pixel_at(boxed, 40, 20, 20)[3] != 0, c.fill);
        EXPECT_NE(pixel_at(boxed, 40, 20, 10)[3], 0);

        Canvas traced(zrv_canvas_new(40, 40));
        Path path(zrv_path_new());
        // Column 20 is well away from the corners of radius 3, so the samples below meet the
        // straight top edge. A stroke 2 wide centred on y = 10 covers rows 9 and 10, while a fill
        // alone leaves row 9 empty.
        zrv_path_add_round_rect(path.get(), 10, 10, 20, 20, 3);
        zrv_canvas_draw_path(traced.get(), path.get(), 0, 0, 255, 255, c.style, 2);
        const auto outlined = pixels_of(traced.get());
        EXPECT_EQ(pixel_at(outlined, 40, 20, 20)[3] != 0, c.fill);
        EXPECT_NE(pixel_at(outlined, 40, 20, 10)[3], 0);
        EXPECT_EQ(pixel_at(outlined, 40, 20, 9)[3] != 0, c.stroke);
    }
}

TEST(CanvasApi, CircleStylesAndLine)
{
    Canvas canvas(zrv_canvas_new(60, 30));
    zrv_canvas_draw_circle(canvas.get(), 255, 0, 0, 255, 0, 15, 15, 10, 1);
    // The ring covers distances 9 to 11 from its centre, so on row 15 its right side spans x 54 to
    // 56 and the sample at 55 lies within it.
    zrv_canvas_draw_circle(canvas.get(), 0, 255, 0, 255, 1, 45, 15, 10, 2);
    // Centred on y = 29 and 2 wide, the line fills rows 28 and 29, the last row of the canvas
    // included.
    zrv_canvas_draw_line(canvas.get(), 0, 0, 255, 255, 0, 29, 60, 29, 2);
    const auto rgba = pixels_of(canvas.get());
    EXPECT_EQ(pixel_at(rgba, 60, 15, 15), (std::array<uint8_t, 4> { 255, 0, 0, 255 }));
    EXPECT_EQ(pixel_at(rgba, 60, 45, 15)[3], 0); // a stroked ring is hollow
    EXPECT_EQ(pixel_at(rgba, 60, 55, 15)[1], 255);
    EXPECT_EQ(pixel_at(rgba, 60, 30, 29)[2], 255);
}

TEST(CanvasApi, SavePngWritesAFileAndRefusesBadPaths)
{
    Canvas canvas(zrv_canvas_new(3, 2));
    zrv_canvas_clear(canvas.get(), 9, 8, 7, 255);
    // The process id in the name keeps test processes running at the same time from sharing a
    // file.
    const auto file = std::filesystem::temp_directory_path()
        / ("zrv_canvas_api_" + std::to_string(::getpid()) + ".png");
    ASSERT_EQ(zrv_canvas_save_png(canvas.get(), file.c_str()), 1);
    std::ifstream in(file, std::ios::binary);
    // Zeroed first, so a file shorter than the signature fails the comparison instead of leaving
    // stray bytes to compare.
    char magic[8] {};
    in.read(magic, 8);
    EXPECT_EQ(std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8), 0);
    std::filesystem::remove(file);
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the path is not valid
    // text.
    EXPECT_EQ(zrv_canvas_save_png(canvas.get(), "/tmp/\xC3\x28.png"), 0);
    EXPECT_EQ(zrv_canvas_save_png(canvas.get(), "/nonexistent-folder/x.png"), 0);
}

TEST(CapsuleApi, PressDragAndReleaseFollowTheSegments)
{
    Capsule capsule(zrv_capsule_create(nullptr));
    ASSERT_TRUE(capsule);
    EXPECT_EQ(zrv_capsule_count(capsule.get()), 2u);
    // Two buttons share a width of 100, so "close" takes x from 50 up. In the results, 1 stands
    // for an event the capsule took and a further 2 for a needed redraw, which gives 3 when the
    // pressed look changes and 1 when it does not.
    struct Step {
        int32_t phase;
        float x;
        uint32_t want;
    } steps[] = {
        { 0, 75, 3 }, // press on "close"
        { 1, 20, 3 }, // no longer over it
        { 1, 80, 3 }, // back over it
        { 1, 90, 1 }, // still over it: nothing to redraw
        { 2, 90, 3 }, // release over it: a tap
    };
    for (const Step& s : steps)
        EXPECT_EQ(zrv_capsule_pointer(capsule.get(), s.phase, s.x, 10, 100, 30), s.want)
            << "phase " << s.phase << " x " << s.x;
    const char* tap = zrv_capsule_take_tap(capsule.get());
    ASSERT_NE(tap, nullptr);
    EXPECT_STREQ(tap, "close");
    // Taking a tap clears it, so one release is reported once.
    EXPECT_EQ(zrv_capsule_take_tap(capsule.get()), nullptr);
}

TEST(CapsuleApi, OutsidePressesReleasesAndCancels)
{
    Capsule capsule(zrv_capsule_create("   "));
    // x 120 is beyond the width of 100. Such a press starts nothing, so the release and the cancel
    // after it also have nothing to end and answer 0.
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 0, 120, 10, 100, 30), 0u);
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 2, 120, 10, 100, 30), 0u);
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 3, 0, 0, 100, 30), 0u);
    // A release away from the pressed segment names no button.
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 0, 10, 10, 100, 30), 3u);
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 2, 90, 10, 100, 30), 3u);
    EXPECT_EQ(zrv_capsule_take_tap(capsule.get()), nullptr);
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 0, 10, 10, 100, 30), 3u);
    // A phase outside the known ones drops the press like a cancel: it asks for a redraw, and the
    // release that follows finds nothing pressed.
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 9, 10, 10, 100, 30), 3u);
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 2, 10, 10, 100, 30), 0u);
}

TEST(CapsuleApi, DescribedButtonsAndTheirIds)
{
    Capsule capsule(zrv_capsule_create(R"([{"id":"share"},{"id":"home"},{"id":"close"}])"));
    EXPECT_EQ(zrv_capsule_count(capsule.get()), 3u);
    // Three buttons over a width of 90 take 30 each, so x 50 falls in the second, "home".
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 0, 50, 5, 90, 30), 3u);
    EXPECT_EQ(zrv_capsule_pointer(capsule.get(), 2, 50, 5, 90, 30), 3u);
    EXPECT_STREQ(zrv_capsule_take_tap(capsule.get()), "home");
    // A description that does not parse gives the default pair.
    Capsule broken(zrv_capsule_create("[{"));
    EXPECT_EQ(zrv_capsule_count(broken.get()), 2u);
}

TEST(CapsuleApi, RenderChecksSizeAndBuffer)
{
    Capsule capsule(zrv_capsule_create(nullptr));
    // The 0xAB filling shows whether a refused render wrote anything before it gave up.
    std::vector<uint8_t> out(87 * 32 * 4, 0xAB);
    EXPECT_EQ(zrv_capsule_render(capsule.get(), 4097, 32, out.data(), out.size(), 1), 0);
    EXPECT_EQ(zrv_capsule_render(capsule.get(), 87, 32, out.data(), out.size() - 1, 1), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAB; }));
    ASSERT_EQ(zrv_capsule_render(capsule.get(), 87, 32, out.data(), out.size(), 1), 1);
    size_t painted = 0;
    // Index 3 is the alpha byte of the first pixel, so the loop counts pixels that are not fully
    // transparent.
    for (size_t i = 3; i < out.size(); i += 4)
        painted += out[i] != 0;
    // The bounds avoid tying the test to an exact drawing: more than 696 of the 2784 pixels must
    // be painted, yet some must stay clear.
    EXPECT_GT(painted, 87u * 32 / 4);
    EXPECT_LT(painted, 87u * 32);
}

} // namespace
