/*
 * Draws text onto small canvases and checks the pixels and the returned pen position against
 * stored images, against measuring, or against a second drawing that must match. Most tests take
 * their renderer from shared_fonts, and those that need particular faces build one of their own.
 * The emoji picture source and the switch for remembered layouts are set through free functions
 * and outlast a test, so whatever a test changes it must put back before it ends.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <png.h>

#include "engine/canvas/canvas.h"
#include "engine/text/emoji_pictures.h"
#include "engine/text/shaping.h"
#include "engine/text/text_renderer.h"
#include "tests/engine/text/text_test_support.h"

namespace zrv::text {

namespace {

// The top byte of the word is alpha: 0xFF000000 is opaque black and 0x00000000 is fully
// transparent.
Paint paint_of(uint32_t word)
{
    Paint p;
    p.color = Color::from_word(word);
    return p;
}

const Paint kBlack = paint_of(0xFF000000);

Canvas white_canvas(uint32_t w, uint32_t h)
{
    auto canvas = ZRV_MUST(Canvas::create(w, h));
    for (uint32_t y = 0; y < h; ++y)
        canvas.fill_span(0, int32_t(w), int32_t(y), 0xFFFFFFFF);
    return canvas;
}

// Any difference from the background counts, so a faint antialiased edge pixel weighs as much as a
// solid one.
size_t painted_pixels(const Canvas& c, uint32_t background)
{
    size_t n = 0;
    for (uint32_t y = 0; y < c.height(); ++y)
        for (uint32_t x = 0; x < c.width(); ++x)
            n += c.pixel(x, y) != background;
    return n;
}

struct Png {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> rgba;
};

// Reads through libpng's simplified API. A file that is missing or does not decode gives nullopt,
// which the caller reports as a failed assertion with the path.
std::optional<Png> read_png(const std::string& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Set between the begin and finish calls: libpng converts to this format while reading, and
    // PNG_IMAGE_SIZE below computes the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    Png out { image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image)) };
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
    return out;
}

} // namespace

// Lines drawn with Debian's fonts, compared with reviewed images. ZRV_UPDATE_GOLDENS=1
// rewrites the images instead (review them by eye before committing).
TEST(TextDrawing, MatchesGoldenLines)
{
    auto fonts = shared_fonts();
    ASSERT_TRUE(fonts);
    struct Case {
        const char* name;
        std::string text;
        bool bold;
    };
    const Case cases[] = {
        { "chinese", "中文排版：你好，世界。国", false },
        { "chinese-bold", "粗体中文与 Bold Latin", true },
        { "latin", "Hello, Typography! 0123 fi", false },
        { "hebrew", "Hebrew: שלום עולם (1)", false },
        { "arabic", "مرحبا بالعالم", false },
    };
    // Only the variable's presence counts, so setting it to 0 rewrites the images too.
    const bool update = std::getenv("ZRV_UPDATE_GOLDENS") != nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = white_canvas(360, 44);
        const float pen = fonts->draw_text_weighted(canvas, c.text, c.bold, kBlack, 6, 31, 24, 0);
        // The pen starts at x 6, so the distance travelled is pen - 6, and it must equal the
        // measured width even when images are being rewritten.
        EXPECT_FLOAT_EQ(pen - 6, fonts->measure_text_weighted(c.text, 24, c.bold, 0));
        const std::string path = std::string(ZRV_FIXTURES_DIR) + "/text/golden-" + c.name + ".png";
        if (update) {
            ASSERT_TRUE(canvas.save_png(path).is_ok());
            continue;
        }
        const auto golden = read_png(path);
        ASSERT_TRUE(golden) << path;
        // Both sides must agree before the comparison below, which indexes the golden pixels by
        // the size of ours.
        ASSERT_EQ(golden->width, canvas.width());
        ASSERT_EQ(golden->height, canvas.height());
        const auto ours = canvas.to_rgba();
        // Same FreeType and fonts give the same pixels; allow a little for rounding changes.
        size_t off = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            off += std::abs(int(ours[i]) - int(golden->rgba[i])) > 24;
        // The count is of channel bytes, not pixels: 360 x 44 x 4 is 63360 bytes, so up to 126 may
        // be off by more than 24. One wrong pixel can use up as many as four of them.
        EXPECT_LE(off, ours.size() / 500) << "pixels differ from " << path;
    }
}

TEST(TextDrawing, PenEndsWhereMeasuringSays)
{
    auto fonts = shared_fonts();
    ASSERT_TRUE(fonts);
    struct Case {
        const char* name;
        std::string text;
        bool bold;
        float spacing;
        float size;
    };
    const Case cases[] = {
        { "latin", "Measure me", false, 0, 16 },
        { "spacing", "a\u200Db", false, 2, 20 },
        { "mixed", "中文 and Latin，混排。", false, 1.5f, 17.3f },
        { "bold", "粗体 bold", true, 0, 28 },
        { "symbols and emoji without pictures", "★ ✓ \u2600\uFE0F 😀", false, 1, 20 },
        { "hebrew", "abc שלום def", false, 0.5f, 18 },
        { "arabic", "كتاب جديد", false, 2, 22 },
        { "arabic bold", "سلام 中文", true, 0, 22 },
        { "empty", "", false, 3, 20 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = white_canvas(400, 60);
        const float pen
            = fonts->draw_text_weighted(canvas, c.text, c.bold, kBlack, 10, 40, c.size, c.spacing);
        EXPECT_FLOAT_EQ(
            pen - 10, fonts->measure_text_weighted_uncached(c.text, c.size, c.bold, c.spacing));
    }
    auto latin = test::renderer_for(test::kLiberationSans);
    auto canvas = white_canvas(200, 40);
    const float pen = latin->draw_text_plain(canvas, "a\u200Db", false, kBlack, 0, 30, 20, 2);
    // The joiner takes neither an advance nor letter spacing: the 4 is two spacings of 2, one for
    // each letter.
    EXPECT_FLOAT_EQ(pen, latin->measure_char(U'a', 20) + latin->measure_char(U'b', 20) + 4);

    // Sizes a few hundredths apart are different sizes: a glyph cached for one must not lend
    // its advance to the other.
    const std::string line(60, 'm');
    // All sizes go through the same renderer, so glyphs of the earlier sizes may already be
    // cached. Sixty letters multiply an error in one advance by sixty, which brings out a
    // difference as small as that between 16.04 and 16.06.
    for (float size : { 16.04f, 16.06f, 16.0f, 16.09f }) {
        SCOPED_TRACE(size);
        auto wide = white_canvas(1200, 40);
        const float drawn = latin->draw_text_plain(wide, line, false, kBlack, 0, 30, size, 0);
        EXPECT_FLOAT_EQ(drawn, latin->measure_text_weighted_uncached(line, size, false, 0));
    }
}

TEST(TextDrawing, NothingDrawnForEmptyTextOrTransparentColour)
{
    auto fonts = shared_fonts();
    auto canvas = white_canvas(200, 40);
    // With nothing to draw, the pen comes back exactly where it started.
    EXPECT_EQ(fonts->draw_text_plain(canvas, "", false, kBlack, 7, 30, 20, 0), 7);
    // A fully transparent colour leaves the canvas alone but still moves the pen, so text placed
    // after it lands where it would have anyway.
    const float pen = fonts->draw_text_weighted(
        canvas, "Invisible 国", false, paint_of(0x00000000), 0, 30, 20, 0);
    EXPECT_GT(pen, 50);
    EXPECT_EQ(painted_pixels(canvas, 0xFFFFFFFF), 0u);
    // A half-transparent colour must still paint. This also shows that the zero count above was
    // not due to a canvas or position on which nothing could appear.
    fonts->draw_text(canvas, "Visible", paint_of(0x80FF0000), 0, 30, 20);
    EXPECT_GT(painted_pixels(canvas, 0xFFFFFFFF), 50u);
}

TEST(TextDrawing, GlyphsFollowTheCanvasTranslation)
{
    auto fonts = shared_fonts();
    const char* texts[] = { "Shift 国", "abc שלום", "مرحبا" };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        auto plain = white_canvas(220, 60);
        fonts->draw_text(plain, t, kBlack, 30, 45, 20);
        auto moved = white_canvas(220, 60);
        // The translation makes up the difference in the start points: 5 + 25 = 30 and 35 + 10 =
        // 45. Both drawings therefore land on the same device position and must match byte for
        // byte.
        moved.translate(25, 10);
        fonts->draw_text(moved, t, kBlack, 5, 35, 20);
        EXPECT_EQ(moved.to_rgba(), plain.to_rgba());
    }
}

namespace {

// A picture source that draws every emoji as a solid square, to check that measuring and
// drawing make the same choices.
class SquarePictures final : public EmojiPictures {
public:
    // Returns the length in bytes of the sequence at the start of the text, or 0 for none. In
    // UTF-8 the keycap takes 1 + 3 + 3 = 7 bytes.
    size_t cluster_len(std::string_view text) const override
    {
        // "1" + U+FE0F + U+20E3: keycap one.
        return text.rfind("1\uFE0F\u20E3", 0) == 0 ? 7 : 0;
    }
    std::optional<EmojiBitmap> sequence(std::string_view, float size) const override
    {
        return square(size, 3);
    }
    std::optional<EmojiBitmap> single(char32_t ch, float size) const override
    {
        if (ch == 0x2600)
            return std::nullopt; // A code point without a picture takes the glyph path.
        return square(size, 1);
    }

private:
    // The extra width marks which call supplied the picture: at size 24 a sequence advances 27 and
    // a single code point 25, so measuring one way and drawing the other shows up in the pen.
    static EmojiBitmap square(float size, float extra)
    {
        const uint32_t side = uint32_t(size);
        auto rgba = std::make_shared<const std::vector<uint8_t>>(size_t(side) * side * 4, 200);
        return { rgba, side, side, 0, 0, size + extra };
    }
};

} // namespace

TEST(TextDrawing, EmojiPicturesMeasureAsDrawn)
{
    auto fonts = shared_fonts();
    // From here until the reset at the end, other text drawn in this process would use the squares
    // too. The checks in between are EXPECTs, which do not return early, so a failed one cannot
    // skip the reset.
    install_emoji_pictures(std::make_shared<SquarePictures>());
    // The plain "12" starts like a keycap but has no combining marks, so it must be taken as two
    // ordinary digits.
    const char* texts[] = { "😀", "a😀b", "1\uFE0F\u20E3 keycap", "\u2600 sun", "12" };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        auto canvas = white_canvas(300, 60);
        const float pen = fonts->draw_text_weighted(canvas, t, false, kBlack, 0, 45, 24, 1);
        EXPECT_FLOAT_EQ(pen, fonts->measure_text_weighted_uncached(t, 24, false, 1));
    }
    // The keycap is one picture with one letter spacing.
    EXPECT_FLOAT_EQ(
        fonts->measure_text_weighted_uncached("1\uFE0F\u20E3", 24, false, 1), 24 + 3 + 1);
    auto moved = white_canvas(100, 60);
    moved.translate(20, 5);
    fonts->draw_text(moved, "😀", kBlack, 0, 40, 24);
    auto plain = white_canvas(100, 60);
    fonts->draw_text(plain, "😀", kBlack, 20, 45, 24);
    EXPECT_EQ(moved.to_rgba(), plain.to_rgba());
    install_emoji_pictures(nullptr);
}

namespace {

// Straight-alpha pixels of every kind (transparent, opaque, translucent) in a fixed pattern,
// so that blends of glyphs over glyphs and over the background differ from pixel to pixel.
Canvas mottled_canvas(uint32_t w, uint32_t h)
{
    auto canvas = ZRV_MUST(Canvas::create(w, h));
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and the same
            // on each call; two canvases of equal size start out identical.
            seed = seed * 1664525u + 1013904223u;
            // Tiles of 7 x 5 pixels cycle through the three kinds: at y 0, x 0 to 6 is
            // transparent, 7 to 13 opaque and 14 to 20 has a varying alpha.
            const uint32_t kind = (x / 7 + y / 5) % 3;
            const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : (seed >> 24);
            // Written straight into the pixel store rather than painted, so nothing is blended and
            // even a transparent pixel keeps its colour bits.
            canvas.pixels()[size_t(y) * w + x] = (seed & 0x00FFFFFFu) | alpha << 24;
        }
    return canvas;
}

// Draws `text` at a spread of sub-pixel positions (some cut by the canvas's edges), under
// two translations and a clip, in opaque and translucent colours; returns every pen.
std::vector<float> draw_spread(const TextRenderer& r, Canvas& canvas, const std::string& text,
    bool bold, float size, float spacing)
{
    std::vector<float> pens;
    for (int k = 0; k < 40; ++k) {
        // The translation is set, not added, so it does not build up over the 40 draws.
        canvas.set_translation(k % 3 == 0 ? Point { 3.25f, -1.5f } : Point { 0, 0 });
        canvas.set_clip(
            k % 5 == 4 ? std::optional<Rect>(Rect { 37.5f, 12, 90, 40 }) : std::nullopt);
        // Starts run from -30 to about 260, so on a 160-pixel canvas the early draws are cut at
        // the left and the last ones begin beyond the right edge. Adding k / 13 and k / 17 keeps
        // shifting the sub-pixel fractions.
        const float x = -30 + float(k) * 7.37f + float(k) / 13.0f;
        const float y = 6 + float(k % 11) * 6.61f + float(k) / 17.0f;
        // Odd draws are opaque. Even ones keep alpha 0x60, because k is at most 38 and 38 *
        // 0x030507 still fits in the lower 24 bits.
        const uint32_t color = k % 2 ? 0xFF2050D0u : (0x60000000u | uint32_t(k) * 0x030507u);
        pens.push_back(
            r.draw_text_weighted(canvas, text, bold, paint_of(color), x, y, size, spacing));
    }
    canvas.set_translation({ 0, 0 });
    canvas.set_clip(std::nullopt);
    return pens;
}

} // namespace

// A text drawn again is placed from its remembered layout: the same pixels and pens as laying
// it out afresh, wherever it lands, however it is cut, over whatever lies beneath.
TEST(TextDrawing, TextDrawnAgainGivesTheSamePixels)
{
    auto fonts = shared_fonts();
    ASSERT_TRUE(fonts);
    struct Case {
        const char* name;
        std::string text;
        bool bold;
        float size;
        float spacing;
    };
    const Case cases[] = {
        { "latin", "Canvas text 2D 123", false, 16, 0 },
        { "kerned pairs", "AVATAR To Wa", false, 23.7f, 0 },
        { "marks over their letters", "e\u0301e\u0308 n\u0303 A\u030A", false, 20, 0 },
        { "cjk and latin, bold, spaced", "中文 Latin 混排", true, 18, 1.5f },
        { "zero-width joiner", "a\u200Db", false, 20, 2 },
        { "emoji without pictures", "x😀y", false, 20, 0 },
        { "only spaces", "     ", false, 20, 0 },
        { "long line", std::string(30, 'W') + " mmm " + std::string(30, 'i'), false, 13, 0.25f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference is drawn with remembered layouts off, then the switch goes back on for the
        // rounds under test and stays on for later tests.
        set_laid_runs_enabled(false);
        auto fresh = mottled_canvas(160, 90);
        const auto fresh_pens = draw_spread(*fonts, fresh, c.text, c.bold, c.size, c.spacing);
        set_laid_runs_enabled(true);
        // Two rounds elsewhere first, so that every draw below is placed from the memo.
        for (int round = 0; round < 2; ++round) {
            auto warm = mottled_canvas(160, 90);
            draw_spread(*fonts, warm, c.text, c.bold, c.size, c.spacing);
        }
        auto again = mottled_canvas(160, 90);
        const auto again_pens = draw_spread(*fonts, again, c.text, c.bold, c.size, c.spacing);
        // Pens are compared exactly, with no float tolerance: placing from memory has to reproduce
        // the same arithmetic results, not merely close ones.
        EXPECT_EQ(again_pens, fresh_pens);
        EXPECT_EQ(again.to_rgba(), fresh.to_rgba());
    }
}

// What a remembered layout followed changing — the faces serving the characters, the picture
// source — lays the text out afresh.
TEST(TextDrawing, RememberedLayoutsFollowFaceAndPictureChanges)
{
    // The order matters. Three draws before the change let the layout be remembered; the next one,
    // with remembering still on, is the one that could wrongly reuse it; only then is the
    // reference drawn with remembering off. Drawing the reference earlier would put a fresh layout
    // between the change and the draw under test.
    auto draw_twice_then
        = [](const TextRenderer& r, const std::string& text, const std::function<void()>& change) {
              for (int round = 0; round < 2; ++round) {
                  auto warm = mottled_canvas(200, 50);
                  r.draw_text_weighted(warm, text, false, kBlack, 4.3f, 36, 24, 0);
              }
              auto before = mottled_canvas(200, 50);
              r.draw_text_weighted(before, text, false, kBlack, 4.3f, 36, 24, 0);
              change();
              auto remembered = mottled_canvas(200, 50);
              r.draw_text_weighted(remembered, text, false, kBlack, 4.3f, 36, 24, 0);
              set_laid_runs_enabled(false);
              auto fresh = mottled_canvas(200, 50);
              r.draw_text_weighted(fresh, text, false, kBlack, 4.3f, 36, 24, 0);
              set_laid_runs_enabled(true);
              // Without this check a change that altered nothing visible would let a stale layout
              // pass the comparison below.
              EXPECT_NE(fresh.to_rgba(), before.to_rgba()) << "the change shows";
              EXPECT_EQ(remembered.to_rgba(), fresh.to_rgba());
          };
    {
        SCOPED_TRACE("latin face");
        // This renderer belongs to the test, because set_latin changes it for good and the shared
        // one would carry the new face into other tests.
        auto r = test::renderer_for(test::kCjkRegular, 2);
        draw_twice_then(*r, "Hello Wa", [&] {
            r->set_latin(TextRenderer::LatinSpec { { test::kDejaVu, 0, 0, 0 }, std::nullopt });
        });
    }
    {
        SCOPED_TRACE("pictures");
        auto fonts = shared_fonts();
        // Clears any source first, so the remembered layout is one made without pictures and
        // installing the squares is a real change.
        install_emoji_pictures(nullptr);
        draw_twice_then(
            *fonts, "a😀b", [] { install_emoji_pictures(std::make_shared<SquarePictures>()); });
        install_emoji_pictures(nullptr);
    }
}

} // namespace zrv::text

namespace zrv::text {

TEST(TextDrawing, ExtremeSizesNeverFloodMemory)
{
    auto r = test::renderer_for(test::kLiberationSans);
    // One renderer serves all sizes, so the cache total checked below includes whatever earlier
    // sizes left in it.
    const float sizes[] = { std::nanf(""), -5, 0, 3000, 1e6f, 1e30f, INFINITY };
    for (float size : sizes) {
        SCOPED_TRACE(size);
        auto canvas = ZRV_MUST(Canvas::create(64, 64));
        const float pen = r->draw_text_weighted(canvas, "Wg", false, kBlack, 0, 60, size, 0);
        EXPECT_FALSE(std::isnan(pen));
        EXPECT_LE(r->glyph_cache().bytes(), r->glyph_cache().budget());
        // Written as a negation so that NaN is included: size <= 0 would be false for it, and the
        // zero pen would go unchecked.
        if (!(size > 0)) {
            EXPECT_EQ(pen, 0);
        }
    }
}

} // namespace zrv::text
