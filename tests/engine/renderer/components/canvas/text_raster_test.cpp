#include "engine/renderer/components/canvas/text_raster.h"

#include "engine/json/json.h"
#include "engine/renderer/components/canvas/commands.h"
#include "engine/renderer/components/canvas/state.h"
#include "engine/text/text_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrv::components::canvas {
namespace {

// The distance transform against the nearest target pixel found by trying every pixel, over
// images with one, several and no target pixels, odd sizes and a single row and column.
TEST(TextRaster, DistanceTransformMatchesBruteForce)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        uint32_t seed;
        int percent; // of target pixels
    } cases[] = {
        { "sparse", 23, 17, 1, 3 },
        { "dense", 16, 16, 2, 60 },
        { "row", 31, 1, 3, 10 },
        { "column", 1, 29, 4, 10 },
        { "none", 9, 7, 5, 0 },
        { "all", 5, 4, 6, 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(size_t(c.w) * c.h);
        uint32_t state = c.seed * 2654435761u;
        for (uint8_t& v : image) {
            state = state * 1664525u + 1013904223u;
            v = int((state >> 8) % 100) < c.percent ? 1 : 0;
        }
        const std::vector<float> d = text_raster::edt(image, c.w, c.h, 1);
        // With a reach of 3: exact below it, 9 or more beyond.
        const std::vector<float> near = text_raster::edt(image, c.w, c.h, 1, 3);
        ASSERT_EQ(d.size(), image.size());
        ASSERT_EQ(near.size(), image.size());
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                float best = 1e20f;
                for (uint32_t v = 0; v < c.h; ++v)
                    for (uint32_t u = 0; u < c.w; ++u)
                        if (image[size_t(v) * c.w + u] == 1) {
                            const float dx = float(x) - float(u), dy = float(y) - float(v);
                            best = std::min(best, dx * dx + dy * dy);
                        }
                const size_t at = size_t(y) * c.w + x;
                EXPECT_EQ(d[at], best) << x << "," << y;
                if (best < 9)
                    EXPECT_EQ(near[at], best) << x << "," << y;
                else
                    EXPECT_GE(near[at], 9.0f) << x << "," << y;
            }
    }
}

TEST(TextRaster, BoxDownAndOutline)
{
    // 5 x 5 by 4: one pixel, the rounded mean of the top-left 4 x 4 block.
    std::vector<uint8_t> plane(25, 0);
    for (int i = 0; i < 25; ++i)
        plane[size_t(i)] = uint8_t(i * 10);
    const std::vector<uint8_t> one = text_raster::box_down(plane, 5, 5, 4);
    ASSERT_EQ(one.size(), 1u);
    // Rows 0–3, columns 0–3: values 10 (5 y + x), mean (sum + 8) / 16.
    uint32_t sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += uint32_t((5 * y + x) * 10);
    EXPECT_EQ(one[0], (sum + 8) / 16);

    // A filled 10 x 10 square in a 20 x 20 plane, outlined with radius 1: the band reaches a
    // pixel either side of the edge, the square's middle is hollow, nothing is drawn far out.
    std::vector<uint8_t> square(400, 0);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            square[size_t(y * 20 + x)] = 255;
    const std::vector<uint8_t> band = text_raster::outline(square, 20, 20, 1);
    EXPECT_EQ(band[size_t(10 * 20 + 5)], 255); // inside, on the edge
    EXPECT_EQ(band[size_t(10 * 20 + 4)], 255); // outside, one pixel off
    EXPECT_EQ(band[size_t(10 * 20 + 10)], 0); // the middle
    EXPECT_EQ(band[size_t(10 * 20 + 1)], 0); // far outside
    // Radius 0 (a stroke of width 0): every pixel lies at least a pixel from the other side.
    const std::vector<uint8_t> none = text_raster::outline(square, 20, 20, 0);
    EXPECT_EQ(*std::max_element(none.begin(), none.end()), 0);
    // No inside pixel at all: empty.
    const std::vector<uint8_t> blank
        = text_raster::outline(std::vector<uint8_t>(400, 0), 20, 20, 3);
    EXPECT_EQ(*std::max_element(blank.begin(), blank.end()), 0);
}

// The ink box (alpha of 64 or more) of a context's backing.
struct Ink {
    uint32_t left { 0 }, top { 0 }, right { 0 }, bottom { 0 };
    uint64_t total { 0 };
};
std::optional<Ink> ink_of(const Canvas2DContext& ctx)
{
    const Canvas& c = ctx.backing()->pixels;
    Ink ink { c.width(), c.height(), 0, 0, 0 };
    for (uint32_t y = 0; y < c.height(); ++y)
        for (uint32_t x = 0; x < c.width(); ++x) {
            const uint32_t a = c.pixel(x, y) >> 24;
            ink.total += a;
            if (a < 64) continue;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
        }
    if (ink.right == 0) return std::nullopt;
    return ink;
}

Canvas2DContext draw(const char* batch, RasterMode mode = RasterMode::Fast)
{
    auto ctx = Canvas2DContext::new_with_dpr("t", 200, 80, 1);
    ctx.set_raster_mode(mode);
    auto parsed = json::parse(batch);
    EXPECT_TRUE(parsed.is_ok());
    if (parsed.is_ok())
        for (const JsonValue& action : parsed.value())
            commands::run_command(ctx, action);
    return ctx;
}

// strokeText with a plain colour outlines the glyphs (a thick glyph's middle stays empty and
// the outline reaches past the fill); maxWidth squeezes only across, keeping the height.
TEST(TextRaster, StrokedTextIsOutlinedAndSqueezedTextKeepsItsHeight)
{
    const char* head = R"J([{"type":"setFontSize","size":60},{"type":"setFillStyle","color":"#000"},
        {"type":"setStrokeStyle","color":"#000"},{"type":"setLineWidth","width":2},)J";
    // Mini-program canvases (fast) and game canvases (exact) alike.
    for (const RasterMode mode : { RasterMode::Fast, RasterMode::Exact }) {
        SCOPED_TRACE(mode == RasterMode::Fast ? "fast" : "exact");
        auto fill = draw(
            (std::string(head) + R"J({"type":"fillText","text":"H","x":20,"y":60}])J").c_str(),
            mode);
        auto stroke = draw(
            (std::string(head) + R"J({"type":"strokeText","text":"H","x":20,"y":60}])J").c_str(),
            mode);
        const auto filled = ink_of(fill), outlined = ink_of(stroke);
        ASSERT_TRUE(filled && outlined);
        EXPECT_LT(outlined->left, filled->left);
        EXPECT_GT(outlined->right, filled->right);
        // The middle of the left stem: inked when filled, hollow when outlined.
        const uint32_t stem_x = filled->left + 3, stem_y = (filled->top + filled->bottom) / 2 - 8;
        EXPECT_EQ(fill.backing()->pixels.pixel(stem_x, stem_y) >> 24, 255u);
        EXPECT_LT(stroke.backing()->pixels.pixel(stem_x, stem_y) >> 24, 64u);
        // A thick outline reaches half its width beyond the glyph on every side, past the
        // bitmap's usual margin.
        auto thick = draw((std::string(head) + R"J({"type":"setLineWidth","width":24},
                                {"type":"strokeText","text":"H","x":20,"y":60}])J")
                              .c_str(),
            mode);
        const auto wide = ink_of(thick);
        ASSERT_TRUE(wide);
        EXPECT_NEAR(float(wide->left), float(filled->left) - 12, 1.5f);
        EXPECT_NEAR(float(wide->right), float(filled->right) + 12, 1.5f);

        // Squeezed to 80 and to 40 units (both below the natural width): half as wide, as tall
        // as the natural text.
        auto line = [&](const char* max_width, const char* before = "") {
            std::string batch = std::string(head) + before
                + R"J({"type":"fillText","text":"HHHH","x":10,"y":60)J";
            if (max_width) batch += std::string(R"J(,"maxWidth":)J") + max_width;
            return draw((batch + "}]").c_str(), mode);
        };
        const auto natural = ink_of(line(nullptr)), at80 = ink_of(line("80")),
                   at40 = ink_of(line("40"));
        ASSERT_TRUE(natural && at80 && at40);
        EXPECT_GT(natural->right - natural->left, 100u);
        EXPECT_NEAR(float(at80->right - at80->left), 2.0f * float(at40->right - at40->left), 3.0f);
        EXPECT_NEAR(float(at40->bottom - at40->top), float(natural->bottom - natural->top), 1.0f);
        EXPECT_NEAR(float(at80->top), float(natural->top), 1.0f);
        // Under a composite the glyphs go through the effects at their natural width.
        const auto composite = ink_of(line("40", R"J({"type":"setComposite","op":"lighter"},)J"));
        ASSERT_TRUE(composite);
        EXPECT_NEAR(
            float(composite->right - composite->left), float(natural->right - natural->left), 1.0f);
    }
}

// Filled text under each transform, drawn as a mini program draws it (the plain size with the
// shared fonts) and as a game does (naming its font, here the same fonts): a game's glyphs
// follow a rotation or skew, a mini program's stay upright at the moved anchor. Without
// rotation or skew, a mirror included, the two are the same bytes; with an effect a game's
// glyphs are filled directly, upright.
TEST(TextRaster, GameTextFollowsRotationAndSkew)
{
    const auto fonts = text::shared_fonts();
    ASSERT_TRUE(fonts);
    auto run = [&](RasterMode mode, const std::string& setup, const text::TextRenderer* renderer) {
        auto ctx = Canvas2DContext::new_with_dpr("t", 160, 160, 1);
        ctx.set_raster_mode(mode);
        const std::string batch = R"J([{"type":"setFontSize","size":30},
            {"type":"setTextBaseline","baseline":"alphabetic"},
            {"type":"setFillStyle","color":"#000"},)J"
            + setup + "]";
        auto parsed = json::parse(batch);
        EXPECT_TRUE(parsed.is_ok());
        if (parsed.is_ok())
            for (const JsonValue& action : parsed.value())
                commands::run_command(ctx, action);
        ctx.fill_text("HHHH", 0, 0, std::nullopt, false, renderer);
        return ctx;
    };
    enum class Expect : uint8_t { Same, Turned, Sheared };
    struct Case {
        const char* name;
        const char* setup;
        Expect expect;
    } cases[] = {
        { "translated", R"J({"type":"translate","x":20,"y":100})J", Expect::Same },
        { "scaled", R"J({"type":"translate","x":10,"y":100},{"type":"scale","scaleX":1.5,
            "scaleY":1.5})J",
            Expect::Same },
        { "mirrored", R"J({"type":"translate","x":40,"y":100},{"type":"scale","scaleX":-1,
            "scaleY":1})J",
            Expect::Same },
        { "quarter turn", R"J({"type":"translate","x":60,"y":40},{"type":"rotate",
            "angle":1.5707963})J",
            Expect::Turned },
        { "skewed", R"J({"type":"setTransform","a":1,"b":0,"c":-0.5,"d":1,"e":20,"f":100})J",
            Expect::Sheared },
        { "quarter turn with a composite", R"J({"type":"translate","x":20,"y":60},
            {"type":"rotate","angle":1.5707963},{"type":"setComposite","op":"lighter"})J",
            Expect::Same },
    };
    for (const RasterMode mode : { RasterMode::Fast, RasterMode::Exact }) {
        // The upright text at (20, 100): where its ink lies around the anchor.
        const auto flat = ink_of(run(mode, R"J({"type":"translate","x":20,"y":100})J", nullptr));
        ASSERT_TRUE(flat);
        const float bearing = float(flat->left) - 20, reach = float(flat->right) - 20;
        const float ascent = 100 - float(flat->top), descent = float(flat->bottom) - 100;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == RasterMode::Fast ? " fast" : " exact"));
            const auto plain = run(mode, c.setup, nullptr), game = run(mode, c.setup, fonts.get());
            const auto upright = ink_of(plain), drawn = ink_of(game);
            ASSERT_TRUE(upright && drawn);
            EXPECT_GT(upright->right - upright->left, 2 * (upright->bottom - upright->top));
            const auto plain_px = plain.backing()->pixels.pixels();
            const auto game_px = game.backing()->pixels.pixels();
            const bool same
                = std::equal(plain_px.begin(), plain_px.end(), game_px.begin(), game_px.end());
            switch (c.expect) {
            case Expect::Same:
                EXPECT_TRUE(same);
                break;
            case Expect::Turned:
                // Turned a quarter clockwise about (60, 40): the text runs down from the
                // anchor, the glyphs' tops to the right of the baseline's column.
                EXPECT_NEAR(float(drawn->left), 60 - descent, 1.5f);
                EXPECT_NEAR(float(drawn->right), 60 + ascent, 1.5f);
                EXPECT_NEAR(float(drawn->top), 40 + bearing, 1.5f);
                EXPECT_NEAR(float(drawn->bottom), 40 + reach, 1.5f);
                break;
            case Expect::Sheared:
                // x' = x − y / 2 about (20, 100): the baseline stays, the tops lean right by
                // half the ascent.
                EXPECT_FALSE(same);
                EXPECT_NEAR(float(drawn->top), 100 - ascent, 1.5f);
                EXPECT_NEAR(float(drawn->bottom), 100 + descent, 1.5f);
                EXPECT_NEAR(float(drawn->left), 20 + bearing, 1.5f);
                EXPECT_NEAR(float(drawn->right), 20 + reach + ascent / 2, 1.5f);
                break;
            }
        }
    }
}

// A canvas draws one line: tabs, line feeds, form feeds and carriage returns in a text (a
// description typed with line breaks, a template string) draw and measure as the spaces they
// stand for, not as missing-glyph boxes, whichever way the text is drawn.
TEST(TextRaster, LineBreaksDrawAsSpaces)
{
    const auto fonts = text::shared_fonts();
    ASSERT_TRUE(fonts);
    struct Case {
        const char* name;
        const char* text;
        const char* spaced;
    } cases[] = {
        { "line feed", "Ab\nCd", "Ab Cd" },
        { "tab", "Ab\tCd", "Ab Cd" },
        { "carriage return and line feed", "Ab\r\nCd\f", "Ab  Cd " },
    };
    struct Way {
        const char* name;
        const char* setup;
        std::optional<float> max_width;
        bool stroke;
    } ways[] = {
        { "plain", "", std::nullopt, false },
        { "centred", R"J({"type":"setTextAlign","align":"center"})J", std::nullopt, false },
        { "squeezed", "", 40.0f, false },
        { "stroked", R"J({"type":"setStrokeStyle","color":"#00f"})J", std::nullopt, true },
    };
    auto draw = [&](const Way& way, const char* text) {
        auto ctx = Canvas2DContext::new_with_dpr("t", 120, 40, 1);
        std::string batch
            = R"J([{"type":"setFontSize","size":20},{"type":"setFillStyle","color":"#000"})J";
        if (*way.setup) batch += std::string(",") + way.setup;
        batch += "]";
        auto parsed = json::parse(batch);
        EXPECT_TRUE(parsed.is_ok());
        if (parsed.is_ok())
            for (const JsonValue& action : parsed.value())
                commands::run_command(ctx, action);
        ctx.fill_text(text, 60, 4, way.max_width, way.stroke, nullptr);
        return ctx.read_rgba(0, 0, 120, 40, 1, 1);
    };
    for (const Case& c : cases) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const auto spaced = draw(way, c.spaced);
            EXPECT_TRUE(std::any_of(spaced.begin(), spaced.end(), [](uint8_t v) { return v; }));
            EXPECT_EQ(draw(way, c.text), spaced);
        }
    }
}

} // namespace
} // namespace zrv::components::canvas
