#include "engine/canvas/par_rows.h"
#include "engine/json/json.h"
#include "engine/renderer/components/canvas/clipdash.h"
#include "engine/renderer/components/canvas/commands.h"
#include "engine/renderer/components/canvas/fx_composite.h"
#include "engine/renderer/components/canvas/manager.h"
#include "engine/renderer/components/canvas/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace zrv::components::canvas {
namespace {

Canvas2DContext make(uint32_t w = 64, uint32_t h = 64, float ratio = 1)
{
    return Canvas2DContext::new_with_dpr("t", w, h, ratio);
}

void run(Canvas2DContext& ctx, std::string_view batch)
{
    auto parsed = json::parse(batch);
    ASSERT_TRUE(parsed.is_ok()) << batch;
    for (const JsonValue& action : parsed.value())
        commands::run_command(ctx, action);
}

Color at(const Canvas2DContext& ctx, uint32_t x, uint32_t y)
{
    return ctx.backing()->pixels.color_at(x, y);
}

TEST(Canvas2DContext, BackingSizeFollowsRatioAndPixelCap)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        float ratio;
        uint32_t bw, bh;
        float dpr;
    } cases[] = {
        { "ratio2", 300, 150, 2, 600, 300, 2 },
        { "ratio0", 300, 150, 0, 300, 150, 1 },
        { "negative", 300, 150, -2, 300, 150, 1 },
        { "nan", 300, 150, NAN, 300, 150, 1 },
        { "inf", 300, 150, INFINITY, 300, 150, 1 },
        { "empty", 0, 0, 1, 1, 1, 1 },
        { "capped", 20000, 20000, 1, 20000, 6710, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = Canvas2DContext::new_with_dpr("k", c.w, c.h, c.ratio);
        EXPECT_EQ(ctx.backing()->pixels.width(), c.bw);
        EXPECT_EQ(ctx.backing()->pixels.height(), c.bh);
        EXPECT_EQ(ctx.dpr(), c.dpr);
        EXPECT_EQ(ctx.state().transform.a, c.dpr);
    }
}

TEST(Canvas2DContext, SettersReadTextsExactly)
{
    auto ctx = make();
    struct Case {
        const char* font;
        float size;
    } fonts[] = { { "bold 16px sans-serif", 16 }, { "16pt serif", 16 }, { "12px 20px", 20 },
        { "px", 20 } };
    for (const auto& f : fonts) {
        ctx.set_font(f.font);
        EXPECT_EQ(ctx.state().font_size, f.size) << f.font;
    }
    ctx.set_text_baseline("Top");
    EXPECT_EQ(ctx.state().text_baseline, 2);
    ctx.set_text_baseline("bottom");
    EXPECT_EQ(ctx.state().text_baseline, 5);

    ctx.set_fill_style("#ff0000");
    ctx.state().fill_source = LinearSource {};
    ctx.set_fill_style("not a colour");
    EXPECT_TRUE(ctx.state().fill_source.has_value());
    ctx.set_fill_style("blue");
    EXPECT_FALSE(ctx.state().fill_source.has_value());
    EXPECT_EQ(ctx.state().fill_color, Color::rgba(0, 0, 255));
}

TEST(Canvas2DContext, SaveRestoreKeepsLineCapOutOfState)
{
    auto ctx = make();
    ctx.save();
    ctx.set_line_cap("round");
    ctx.set_fill_style("red");
    ctx.restore();
    EXPECT_EQ(ctx.line_cap(), 1);
    EXPECT_EQ(ctx.state().fill_color, Color::rgba(0, 0, 0));
    ctx.restore(); // nothing saved: no change
    EXPECT_EQ(ctx.saved_count(), 0u);
}

TEST(Canvas2DContext, TransformsComposeOnTheRight)
{
    auto ctx = make();
    ctx.scale(2, 3);
    ctx.translate(10, 10);
    const Matrix& m = ctx.state().transform;
    EXPECT_EQ((std::array { m.a, m.b, m.c, m.d, m.e, m.f }),
        (std::array { 2.0f, 0.0f, 0.0f, 3.0f, 20.0f, 30.0f }));
    auto hi = make(10, 10, 2);
    hi.set_transform_pre(Matrix { 1, 0, 0, 1, 5, 5 }, 1, 1);
    EXPECT_EQ(hi.state().transform.e, 10);
    EXPECT_EQ(hi.state().transform.d, 2);
}

TEST(Canvas2DContext, PathBuildingEdgeCases)
{
    auto ctx = make();
    ctx.arc_to(5, 5, 10, 10, 3); // empty path: a move
    ASSERT_EQ(ctx.path().size(), 1u);
    EXPECT_EQ(ctx.path()[0].kind, PathCmd::Kind::MoveTo);
    ctx.arc_to(10, 10, 20, 20, 3); // collinear: a line
    EXPECT_EQ(ctx.path().back().kind, PathCmd::Kind::LineTo);

    struct Case {
        const char* name;
        float start, end;
        bool ccw;
        size_t lines;
    } ellipses[] = {
        { "full", 0, 2 * std::numbers::pi_v<float>, false, 64 },
        { "clamped", 0, 3 * std::numbers::pi_v<float>, false, 64 },
        { "wrapped", 0, -std::numbers::pi_v<float> / 2, false, 48 },
    };
    for (const Case& c : ellipses) {
        SCOPED_TRACE(c.name);
        ctx.begin_path();
        ctx.ellipse(0, 0, 10, 5, 0, c.start, c.end, c.ccw);
        EXPECT_EQ(ctx.path().size(), c.lines + 1);
    }

    ctx.begin_path();
    const float radii[4] = { 80, 80, 80, 80 };
    ctx.round_rect(0, 0, 100, 100, radii);
    // Radii scaled by 100 / 160: the first line starts at x = 50.
    EXPECT_FLOAT_EQ(ctx.path()[0].v[0], 50);
    ctx.begin_path();
    ctx.round_rect(0, 0, NAN, 10, radii);
    EXPECT_TRUE(ctx.path().empty());
    const float sharp[4] = { -5, NAN, 0, 0 };
    ctx.round_rect(0, 0, 10, 10, sharp);
    for (const PathCmd& c : ctx.path())
        EXPECT_NE(c.kind, PathCmd::Kind::CubicTo);
}

TEST(Canvas2DContext, FillRectFastRouteOverwrites)
{
    auto ctx = make();
    run(ctx, R"J([{"type":"setFillStyle","color":"rgba(0,0,255,0.5)"},
        {"type":"fillRect","x":0,"y":0,"width":64,"height":64},
        {"type":"setFillStyle","color":"red"},
        {"type":"fillRect","x":10,"y":10,"width":20,"height":20}])J");
    EXPECT_EQ(at(ctx, 10, 10), Color::rgba(255, 0, 0));
    EXPECT_EQ(at(ctx, 29, 29), Color::rgba(255, 0, 0));
    EXPECT_EQ(at(ctx, 30, 30).a, 128);
    EXPECT_EQ(at(ctx, 9, 10).b, 255);
    // Not pixel-aligned: partial coverage on the edge columns.
    run(ctx, R"J([{"type":"setFillStyle","color":"#00ff00"},
        {"type":"fillRect","x":40.5,"y":40,"width":10,"height":10}])J");
    EXPECT_GT(at(ctx, 40, 45).g, 0);
    EXPECT_LT(at(ctx, 40, 45).g, 255);
}

TEST(Canvas2DContext, ClearRectIgnoresAlphaAndCompositing)
{
    auto ctx = make();
    run(ctx, R"J([{"type":"fillRect","x":0,"y":0,"width":64,"height":64},
        {"type":"setGlobalAlpha","alpha":0.3},{"type":"setComposite","op":"xor"},
        {"type":"clearRect","x":8,"y":8,"width":15,"height":15}])J");
    EXPECT_EQ(at(ctx, 8, 8), Color {});
    EXPECT_EQ(at(ctx, 22, 22), Color {});
    EXPECT_EQ(at(ctx, 23, 23).a, 255);
}

TEST(Canvas2DContext, FillRulesAndClips)
{
    auto ctx = make();
    const char* nested
        = R"J([{"type":"beginPath"},{"type":"rect","x":0,"y":0,"width":40,"height":40},
        {"type":"rect","x":10,"y":10,"width":20,"height":20},{"type":"fill","rule":"evenodd"}])J";
    run(ctx, nested);
    EXPECT_EQ(at(ctx, 20, 20).a, 0);
    EXPECT_EQ(at(ctx, 5, 5).a, 255);
    auto nz = make();
    run(nz, R"J([{"type":"beginPath"},{"type":"rect","x":0,"y":0,"width":40,"height":40},
        {"type":"rect","x":10,"y":10,"width":20,"height":20},{"type":"fill"}])J");
    EXPECT_EQ(at(nz, 20, 20).a, 255);

    // Two 128-wide clips overlapping by 64 leave only the overlap drawable.
    auto clip = make(256, 8);
    run(clip,
        R"J([{"type":"beginPath"},{"type":"rect","x":0,"y":0,"width":128,"height":8},{"type":"clip"},
        {"type":"beginPath"},{"type":"rect","x":64,"y":0,"width":128,"height":8},{"type":"clip"},
        {"type":"setFillStyle","color":"#000"},{"type":"fillRect","x":0,"y":0,"width":256,"height":8}])J");
    uint32_t painted = 0;
    for (uint32_t x = 0; x < 256; ++x)
        painted += at(clip, x, 4).a == 255;
    EXPECT_EQ(painted, 64u);
    EXPECT_EQ(at(clip, 63, 4).a, 0);
    EXPECT_EQ(at(clip, 64, 4).a, 255);
}

// A clipped draw leaves each pixel blended between what was there and what the draw alone
// would make of it, by the clip's coverage: kept where it is 0, drawn where it is 255, mixed
// along its edge. The clip's coverage is read from the same paths filled opaque white, so the
// clips here avoid lone rectangles (filled by another rule). Clips whose rows hold several
// covered runs (a ring, a star's points, two clips in a row), a disc, a clip made under a
// transform; draws reaching past the clip on every side, rectangles under transforms that keep
// them on the axes (drawn through the mask in one pass) and one that does not, an opaque
// pixel-aligned one, a sliver, one outside the clip; both raster modes, and the row kernels'
// vector and scalar forms.
TEST(Canvas2DContext, ClippedDrawsBlendByTheClipsCoverage)
{
    const std::string ring
        = R"J({"type":"beginPath"},{"type":"arc","x":48,"y":32,"r":27.5,"sAngle":0,"eAngle":6.3},
        {"type":"arc","x":47,"y":31,"r":12.3,"sAngle":0,"eAngle":6.3})J";
    const std::string star
        = R"J({"type":"beginPath"},{"type":"moveTo","x":48,"y":2},{"type":"lineTo","x":66.5,"y":60},
        {"type":"lineTo","x":17.2,"y":24.5},{"type":"lineTo","x":79.3,"y":23.8},
        {"type":"lineTo","x":29.6,"y":61},{"type":"closePath"})J";
    const std::string slant
        = R"J({"type":"beginPath"},{"type":"moveTo","x":5.5,"y":10.2},{"type":"lineTo","x":90,"y":3},
        {"type":"lineTo","x":84.6,"y":50.7},{"type":"lineTo","x":12,"y":58.4},{"type":"closePath"})J";
    const std::string disc
        = R"J({"type":"beginPath"},{"type":"arc","x":41.3,"y":30.6,"r":24.2,"sAngle":0,"eAngle":6.2832})J";
    // A transform set before the clip; the white reference draws its path under it too.
    const std::string turned
        = R"J({"type":"setTransform","a":0.8,"b":0.35,"c":-0.3,"d":0.9,"e":20,"f":-4})J";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, const char*>> clips; // path, rule
        std::string transform = {};
    } cases[] = {
        { "ring", { { ring, "evenodd" } } },
        { "star", { { star, "nonzero" } } },
        { "star even-odd", { { star, "evenodd" } } },
        { "star within a slanted box", { { slant, "nonzero" }, { star, "nonzero" } } },
        { "disc", { { disc, "nonzero" } } },
        { "disc within a star", { { star, "evenodd" }, { disc, "nonzero" } } },
        { "star under a transform", { { star, "nonzero" } }, turned },
    };
    const std::string identity = R"J({"type":"setTransform","a":1,"b":0,"c":0,"d":1,"e":0,"f":0})J";
    const std::string background = R"J({"type":"setFillStyle","color":"rgba(30,120,200,0.6)"},
        {"type":"fillRect","x":0,"y":0,"width":96,"height":64},
        {"type":"setFillStyle","color":"#c04010"},{"type":"fillRect","x":8,"y":40,"width":70,"height":9})J";
    const std::string draws[] = {
        R"J({"type":"setFillStyle","color":"rgba(250,200,20,0.7)"},
        {"type":"fillRect","x":-4,"y":-4,"width":60,"height":80})J",
        R"J({"type":"setFillStyle","color":"#10a040"},
        {"type":"fillRect","x":50.5,"y":8.25,"width":60,"height":30})J",
        R"J({"type":"setFillStyle","color":"rgba(120,0,160,0.5)"},{"type":"beginPath"},
        {"type":"moveTo","x":-10,"y":70},{"type":"lineTo","x":50,"y":-8},{"type":"lineTo","x":110,"y":70},
        {"type":"fill"})J",
        // Opaque and pixel-aligned, over the whole clip.
        R"J({"type":"setFillStyle","color":"#2050e0"},
        {"type":"fillRect","x":14,"y":6,"width":70,"height":50})J",
        // Narrower than a pixel, and wholly outside the clips.
        R"J({"type":"setFillStyle","color":"rgba(0,0,0,0.8)"},
        {"type":"fillRect","x":40.3,"y":1.6,"width":0.4,"height":60.2},
        {"type":"fillRect","x":0,"y":0,"width":3,"height":3})J",
        // Scaled with a global alpha, turned a quarter (still on the axes), then turned off them.
        R"J({"type":"setGlobalAlpha","alpha":0.6},{"type":"scale","scaleX":1.5,"scaleY":0.75},
        {"type":"setFillStyle","color":"#e0e020"},{"type":"fillRect","x":10.2,"y":20.7,"width":30.5,"height":41},
        {"type":"setGlobalAlpha","alpha":1},)J"
            + identity,
        identity + R"J(,{"type":"translate","x":90,"y":2},{"type":"rotate","angle":1.5707963},
        {"type":"setFillStyle","color":"rgba(200,60,255,0.75)"},{"type":"fillRect","x":3.5,"y":4.25,"width":50,"height":30},)J"
            + identity,
        identity + R"J(,{"type":"translate","x":30,"y":10},{"type":"rotate","angle":0.5},
        {"type":"setFillStyle","color":"rgba(0,160,160,0.9)"},{"type":"fillRect","x":0,"y":0,"width":40,"height":22},)J"
            + identity,
    };
    RasterMode mode = RasterMode::Fast;
    auto fast = [&mode] {
        auto ctx = make(96, 64);
        ctx.set_raster_mode(mode);
        return ctx;
    };
    auto pixels = [](const Canvas2DContext& ctx) {
        const auto px = ctx.backing()->pixels.pixels();
        return std::vector<uint32_t>(px.begin(), px.end());
    };
    struct Setting {
        const char* name;
        RasterMode mode;
        bool vector;
    } settings[] = {
        { "fast", RasterMode::Fast, true },
        { "exact", RasterMode::Exact, true },
        { "fast, scalar kernels", RasterMode::Fast, false },
    };
    struct VectorKernelsBack {
        ~VectorKernelsBack() { par_rows::set_avx2_for_testing(true); }
    } back;
    for (const Setting& setting : settings)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(setting.name) + ": " + c.name);
            mode = setting.mode;
            par_rows::set_avx2_for_testing(setting.vector);
            auto start = fast();
            run(start, "[" + background + "]");
            std::string batch = "[" + background;
            // Each clip's coverage alone, then as the clips combine: (m1 · m2 + 127) / 255.
            std::vector<uint8_t> coverage(96 * 64, 255);
            const std::string before = c.transform.empty() ? "" : c.transform + ",";
            for (const auto& [path, rule] : c.clips) {
                batch += "," + before + path + R"J(,{"type":"clip","rule":")J" + rule + R"J("})J";
                auto white = fast();
                run(white,
                    "[" + before + path
                        + R"J(,{"type":"setFillStyle","color":"#fff"},{"type":"fill","rule":")J"
                        + rule + R"J("}])J");
                for (uint32_t i = 0; i < coverage.size(); ++i)
                    coverage[i] = uint8_t((coverage[i] * at(white, i % 96, i / 96).a + 127) / 255);
            }
            if (!c.transform.empty()) batch += "," + identity;
            // Each draw unclipped over what the clipped ones before it left, then mixed back.
            std::vector<uint32_t> want = pixels(start);
            for (const std::string& draw : draws) {
                batch += "," + draw;
                auto alone = fast();
                std::ranges::copy(want, alone.backing()->pixels.pixels().begin());
                run(alone, "[" + draw + "]");
                const std::vector<uint32_t> drawn = pixels(alone);
                for (size_t i = 0; i < want.size(); ++i)
                    want[i] = clipdash::restore_pixel(want[i], drawn[i], coverage[i]);
            }
            auto clipped = fast();
            run(clipped, batch + "]");
            const std::vector<uint32_t> got = pixels(clipped);
            int inside = 0, edge = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                inside += coverage[i] == 255;
                edge += coverage[i] > 0 && coverage[i] < 255;
                ASSERT_EQ(got[i], want[i])
                    << "pixel " << i % 96 << "," << i / 96 << " coverage " << int(coverage[i]);
            }
            EXPECT_GT(inside, 200);
            EXPECT_GT(edge, 50);
        }
}

TEST(Canvas2DContext, CompositeOperatorsOnePixelEach)
{
    // Source: opaque red; destination: half-transparent blue.
    struct Case {
        const char* op;
        Color want;
    } cases[] = {
        { "source-over", { 255, 0, 0, 255 } },
        { "source-in", { 255, 0, 0, 128 } },
        { "source-out", { 255, 0, 0, 127 } },
        { "source-atop", { 255, 0, 0, 128 } },
        { "destination-over", { 128, 0, 127, 255 } },
        { "destination-in", { 0, 0, 255, 128 } },
        { "destination-out", { 0, 0, 0, 0 } },
        { "copy", { 255, 0, 0, 255 } },
        { "xor", { 255, 0, 0, 127 } },
        { "lighter", { 255, 0, 128, 255 } },
        { "multiply", { 128, 0, 0, 255 } },
        { "screen", { 255, 0, 128, 255 } },
        { "difference", { 255, 0, 128, 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        auto ctx = make(4, 4);
        run(ctx,
            std::string(R"J([{"type":"setFillStyle","color":"rgba(0,0,255,0.5)"},
            {"type":"fillRect","x":0,"y":0,"width":4,"height":4},
            {"type":"setFillStyle","color":"red"},{"type":"setComposite","op":")J")
                + c.op + R"J("},{"type":"fillRect","x":0,"y":0,"width":4,"height":4}])J");
        const Color got = at(ctx, 1, 1);
        EXPECT_NEAR(got.r, c.want.r, 2);
        EXPECT_NEAR(got.g, c.want.g, 2);
        EXPECT_NEAR(got.b, c.want.b, 2);
        EXPECT_NEAR(got.a, c.want.a, 2);
    }
}

// A row composited at once (blocks that repeat the last answer, answers remembered across
// rows) must give each pixel what the one-pixel rule gives it. Rows repeat destinations at the
// same columns; the same rows are run again under another operator, global alpha or source,
// which must not reuse the earlier answers.
TEST(Canvas2DContext, CompositedRowsMatchThePixelRule)
{
    std::mt19937 rng(23);
    const uint32_t palette[] = { 0xFF3080C0u, 0x80102030u, 0x00000000u, 0xFFFFFFFFu, 0x40C0A080u,
        0xFF000000u, 0x01FF00FFu };
    std::vector<uint32_t> dst(203);
    std::vector<uint8_t> coverage(dst.size());
    std::vector<uint32_t> src(dst.size());
    for (size_t i = 0; i < dst.size(); ++i) {
        // Runs of one colour with single edge pixels between them, as earlier fills leave.
        dst[i] = (i / 23) % 3 == 2 && i % 23 == 0 ? 0x7F5566AAu : palette[(i / 23) % 7];
        coverage[i] = i < 9 ? 0 : i % 41 == 40 ? uint8_t(rng()) : i > 190 ? 97 : 255;
        src[i] = palette[(i / 11) % 7] ^ uint32_t(i / 50);
    }
    // Then pixels that seldom repeat: every colour, alpha and coverage, a few zeros among them.
    for (size_t i = 0; i < 4000; ++i) {
        const uint32_t word = rng();
        dst.push_back(i % 5 == 0 ? word | 0xFF000000u : i % 7 == 0 ? word & 0xFFFFFFu : word);
        coverage.push_back(i % 13 == 0 ? 0 : i % 3 == 0 ? 255 : uint8_t(rng()));
        src.push_back(rng());
    }
    const Composite ops[]
        = { Composite::SourceOver, Composite::Multiply, Composite::Hue, Composite::SourceAtop,
              Composite::Screen, Composite::Luminosity, Composite::Xor, Composite::SoftLight };
    for (RasterMode mode : { RasterMode::Exact, RasterMode::Fast })
        for (Composite op : ops)
            for (float alpha : { 1.0f, 0.6f })
                for (uint32_t plain : { 0xC04080FFu, 0x80FF2010u, 0xFF808080u, 0xA0804080u })
                    for (bool per_pixel : { false, true }) {
                        SCOPED_TRACE(testing::Message() << int(op) << " alpha " << alpha << " "
                                                        << std::hex << plain << " " << per_pixel);
                        if (op == Composite::SourceOver && mode == RasterMode::Fast) continue;
                        for (int row = 0; row < 3; ++row) {
                            auto got = dst;
                            fx_composite::composite_row(op, got.data(), coverage.data(),
                                per_pixel ? src.data() : nullptr, plain, uint32_t(got.size()),
                                alpha, mode);
                            for (size_t i = 0; i < dst.size(); ++i) {
                                const uint32_t s = per_pixel ? src[i] : plain;
                                const Color c = Color::from_word(s);
                                const uint32_t want = coverage[i] == 0
                                    ? dst[i]
                                    : fx_composite::composite_pixel(op, dst[i], c,
                                        float(c.a) / 255.0f * alpha
                                            * (float(coverage[i]) / 255.0f));
                                ASSERT_EQ(got[i], want) << "row " << row << " pixel " << i;
                            }
                        }
                    }
}

// A row repeating the last row's destination and coverage takes the last answer whole: a row
// that differs from the last in any one input must still get its own answer.
TEST(Canvas2DContext, CompositedRowsRepeatOnlyWhatRepeats)
{
    struct Row {
        const char* change;
        Composite op;
        uint32_t plain;
        float alpha;
        uint32_t count;
        int dst_pixel; // a destination pixel changed from the base row, or -1
        int cov_pixel; // a coverage byte changed, or -1
        bool per_pixel;
    } rows[] = {
        { "first", Composite::Multiply, 0x80FF2010u, 1.0f, 96, -1, -1, false },
        { "the same again", Composite::Multiply, 0x80FF2010u, 1.0f, 96, -1, -1, false },
        { "one destination pixel", Composite::Multiply, 0x80FF2010u, 1.0f, 96, 57, -1, false },
        { "one coverage byte", Composite::Multiply, 0x80FF2010u, 1.0f, 96, 57, 12, false },
        { "the operator", Composite::Hue, 0x80FF2010u, 1.0f, 96, 57, 12, false },
        { "the colour", Composite::Hue, 0x80FF2011u, 1.0f, 96, 57, 12, false },
        { "the global alpha", Composite::Hue, 0x80FF2011u, 0.5f, 96, 57, 12, false },
        { "a shorter row", Composite::Hue, 0x80FF2011u, 0.5f, 95, 57, 12, false },
        { "per-pixel sources", Composite::Hue, 0x80FF2011u, 0.5f, 95, 57, 12, true },
        { "a plain colour again", Composite::Hue, 0x80FF2011u, 0.5f, 95, 57, 12, false },
    };
    std::vector<uint32_t> base(96), src(96);
    std::vector<uint8_t> base_cov(96);
    for (size_t i = 0; i < base.size(); ++i) {
        base[i] = i < 40 ? 0xFF3080C0u : i < 70 ? 0xC0A04020u : 0xFF102030u;
        base_cov[i] = i < 4 ? 0 : i > 90 ? 128 : 255;
        src[i] = 0x9040A0F0u + uint32_t(i) * 0x010203u;
    }
    for (RasterMode mode : { RasterMode::Exact, RasterMode::Fast })
        for (const Row& r : rows) {
            SCOPED_TRACE(r.change);
            std::vector<uint32_t> dst = base;
            std::vector<uint8_t> cov = base_cov;
            if (r.dst_pixel >= 0) dst[size_t(r.dst_pixel)] = 0xFF00FF00u;
            if (r.cov_pixel >= 0) cov[size_t(r.cov_pixel)] = 40;
            std::vector<uint32_t> got = dst;
            fx_composite::composite_row(r.op, got.data(), cov.data(),
                r.per_pixel ? src.data() : nullptr, r.plain, r.count, r.alpha, mode);
            for (size_t i = 0; i < dst.size(); ++i) {
                const Color c = Color::from_word(r.per_pixel ? src[i] : r.plain);
                const uint32_t want = i >= r.count || cov[i] == 0
                    ? dst[i]
                    : fx_composite::composite_pixel(
                        r.op, dst[i], c, float(c.a) / 255.0f * r.alpha * (float(cov[i]) / 255.0f));
                ASSERT_EQ(got[i], want) << "pixel " << i;
            }
        }
}

TEST(Canvas2DContext, GradientStopsSortStablyAndDropBadColours)
{
    auto ctx = make(100, 4);
    run(ctx, R"J([{"type":"setFillGradient","kind":"linear","args":[0,0,100,0],
        "stops":[[0.5,"red"],[0,"blue"],[1,"nonsense"],[0.5,"lime"]]}])J");
    const auto* lin = std::get_if<LinearSource>(&*ctx.state().fill_source);
    ASSERT_NE(lin, nullptr);
    ASSERT_EQ(lin->stops.size(), 3u);
    EXPECT_EQ(lin->stops[0].color, Color::rgba(0, 0, 255));
    EXPECT_EQ(lin->stops[1].color, Color::rgba(255, 0, 0));
    EXPECT_EQ(lin->stops[2].color, Color::rgba(0, 255, 0));
    run(ctx, R"J([{"type":"fillRect","x":0,"y":0,"width":100,"height":4}])J");
    EXPECT_EQ(at(ctx, 1, 1).b, 247); // t = 1.5 / 100 of the way to red at 0.5
    EXPECT_EQ(at(ctx, 90, 1), Color::rgba(0, 255, 0));
    // A pattern naming no image turns the fill solid again.
    run(ctx, R"J([{"type":"setFillPattern","src":"/no/such.png"}])J");
    EXPECT_FALSE(ctx.state().fill_source.has_value());
}

// The fast raster mode (mini-program canvases) stays within two levels of the exact one (game
// canvases) for every gradient kind, translucent stops, global alpha, anti-aliased edges and
// both an empty and an opaque background.
TEST(Canvas2DContext, FastRasterModeStaysWithinTwoLevelsOfExact)
{
    const char* cases[] = {
        R"J([{"type":"setFillGradient","kind":"linear","args":[3,0,90,40],
            "stops":[[0,"#ff0000"],[0.4,"rgba(0,200,90,0.4)"],[1,"#2030f0"]]},
            {"type":"fillRect","x":2.5,"y":3.25,"width":90,"height":50}])J",
        R"J([{"type":"setFillStyle","color":"#406080"},
            {"type":"fillRect","x":0,"y":0,"width":96,"height":64},
            {"type":"setGlobalAlpha","alpha":0.7},
            {"type":"setFillGradient","kind":"radial","args":[48,32,4,40,30,40],
            "stops":[[0,"rgba(255,255,0,0.9)"],[1,"rgba(0,0,255,0.2)"]]},
            {"type":"beginPath"},{"type":"arc","x":48,"y":32,"r":30,"sAngle":0,"eAngle":6.3},
            {"type":"fill"}])J",
        R"J([{"type":"setFillGradient","kind":"conic","args":[0.5,48,32],
            "stops":[[0,"#000000"],[0.5,"rgba(255,128,0,0.5)"],[1,"#ffffff"]]},
            {"type":"rotate","angle":0.3},
            {"type":"fillRect","x":10,"y":-5,"width":70,"height":50}])J",
        R"J([{"type":"setShadow","color":"rgba(0,0,0,0.6)","blur":6,"offsetX":3,"offsetY":2},
            {"type":"setFillStyle","color":"rgba(200,40,90,0.8)"},
            {"type":"fillRect","x":20.5,"y":10.5,"width":40,"height":30}])J",
    };
    for (const char* batch : cases) {
        auto exact = make(96, 64);
        auto fast = make(96, 64);
        fast.set_raster_mode(RasterMode::Fast);
        run(exact, batch);
        run(fast, batch);
        // Compared premultiplied: a straight channel of a translucent pixel carries 255 / alpha
        // steps per level.
        int worst = 0;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 96; ++x) {
                const Color a = at(exact, x, y), b = at(fast, x, y);
                worst = std::max(worst, std::abs(int(a.a) - int(b.a)));
                for (auto [ca, cb] : { std::pair { a.r, b.r }, { a.g, b.g }, { a.b, b.b } }) {
                    const int pa = (int(ca) * a.a + 127) / 255, pb = (int(cb) * b.a + 127) / 255;
                    worst = std::max(worst, std::abs(pa - pb));
                }
            }
        EXPECT_LE(worst, 2) << batch;
    }
}

// A shadow is seen through whatever does not store an opaque colour over it: translucent
// colours, global alpha, other operators, a stroke's band and a fill's partly covered edge.
// Under an opaque source-over shape's fully covered pixels it is not.
TEST(Canvas2DContext, ShadowShowsThroughWhatDoesNotCoverIt)
{
    struct Case {
        const char* name;
        const char* shape;
        uint32_t x, y; // a pixel the shape covers whole
        bool shows;
    };
    const Case cases[] = {
        { "opaque fill", R"J({"type":"setFillStyle","color":"#2080c0"},
            {"type":"fillRect","x":20.5,"y":16,"width":30,"height":30})J",
            35, 30, false },
        { "translucent fill", R"J({"type":"setFillStyle","color":"rgba(32,128,192,0.5)"},
            {"type":"fillRect","x":20.5,"y":16,"width":30,"height":30})J",
            35, 30, true },
        { "global alpha", R"J({"type":"setGlobalAlpha","alpha":0.5},
            {"type":"setFillStyle","color":"#2080c0"},
            {"type":"fillRect","x":20.5,"y":16,"width":30,"height":30})J",
            35, 30, true },
        { "multiply", R"J({"type":"setComposite","op":"multiply"},
            {"type":"setFillStyle","color":"#2080c0"},
            {"type":"fillRect","x":20.5,"y":16,"width":30,"height":30})J",
            35, 30, true },
        { "translucent stroke", R"J({"type":"setStrokeStyle","color":"rgba(32,128,192,0.5)"},
            {"type":"setLineWidth","width":8},
            {"type":"strokeRect","x":20,"y":16,"width":30,"height":30})J",
            20, 30, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ground = R"J([{"type":"setFillStyle","color":"#f0f0f0"},
            {"type":"fillRect","x":0,"y":0,"width":72,"height":64},)J";
        const std::string shadow
            = R"J({"type":"setShadow","color":"#ff0000","blur":2,"offsetX":0,"offsetY":0},)J";
        auto with = make(72, 64);
        auto without = make(72, 64);
        with.set_raster_mode(RasterMode::Fast);
        without.set_raster_mode(RasterMode::Fast);
        run(with, ground + shadow + c.shape + "]");
        run(without, ground + c.shape + "]");
        EXPECT_EQ(at(with, c.x, c.y) != at(without, c.x, c.y), c.shows);
        // The fill's left column is half covered: the shadow shows there in every case.
        if (std::string_view(c.name).find("fill") != std::string_view::npos) {
            EXPECT_NE(at(with, 20, 30), at(without, 20, 30));
        }
    }
}

// Text takes the effects shapes take, through the same mask: a shadow (as a rectangle casts
// one), an operator (destination-out clears what the glyphs cover, painting nothing black), a
// gradient (its colours change across the word, also for strokeText's filled glyphs), and a
// shadow or gradient turns maxWidth's squeeze off.
TEST(Canvas2DContext, TextTakesTheEffectsShapesTake)
{
    const std::string red = R"J([{"type":"setFillStyle","color":"#ff0000"},
        {"type":"fillRect","x":0,"y":0,"width":96,"height":64},
        {"type":"setFontSize","size":30},)J";
    struct Counts {
        int blue = 0, black = 0, cleared = 0, left = 0, right = 0;
    };
    // Pixels by colour; `left` and `right` count the bluer than red pixels in each half of the
    // first 48 columns.
    auto count = [](const Canvas2DContext& ctx) {
        Counts n;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 96; ++x) {
                const Color c = at(ctx, x, y);
                if (c.a < 128) {
                    ++n.cleared;
                    continue;
                }
                if (c.b > 160 && c.r < 96 && c.g < 96) ++n.blue;
                if (c.r < 64 && c.g < 64 && c.b < 64) ++n.black;
                const bool bluer = c.b > c.r + 16;
                if (bluer && x < 24) ++n.left;
                if (bluer && x >= 24 && x < 48) ++n.right;
            }
        return n;
    };
    auto drawn = [&](const std::string& rest) {
        auto ctx = make(96, 64);
        run(ctx, red + rest + "]");
        return ctx;
    };
    const std::string mmm = R"J({"type":"fillText","text":"MMM","x":2,"y":40})J";
    const std::string mm = R"J({"type":"fillText","text":"MM","x":2,"y":40})J";
    const std::string blue_shadow
        = R"J({"type":"setShadow","color":"#0000ff","blur":0,"offsetX":40,"offsetY":0},)J";

    // The shadow of a 10 x 10 rectangle is 100 blue pixels; the text's is as many pixels as
    // its glyphs ink (black text, so its own ink counts apart).
    EXPECT_EQ(count(drawn(blue_shadow + R"J({"type":"setFillStyle","color":"#000000"},
        {"type":"fillRect","x":2,"y":2,"width":10,"height":10})J"))
                  .blue,
        100);
    const Counts plain = count(drawn(R"J({"type":"setFillStyle","color":"#000000"},)J" + mm));
    const Counts shadowed
        = count(drawn(blue_shadow + R"J({"type":"setFillStyle","color":"#000000"},)J" + mm));
    ASSERT_GT(plain.black, 40);
    EXPECT_GT(shadowed.blue, plain.black * 8 / 10);
    EXPECT_LT(shadowed.blue, plain.black * 12 / 10);

    // destination-out clears the glyphs' pixels and paints nothing.
    const Counts out = count(drawn(R"J({"type":"setFillStyle","color":"#000000"},
        {"type":"setComposite","op":"destination-out"},)J"
        + mm));
    EXPECT_EQ(out.black, 0);
    EXPECT_GT(out.cleared, plain.black * 8 / 10);

    // A red-to-blue gradient across the word: blue at its right end, none at its left.
    const std::string gradient = R"J({"type":"setFillGradient","kind":"linear","args":[2,0,46,0],
        "stops":[[0,"#ff0000"],[1,"#0000ff"]]},{"type":"setStrokeGradient","kind":"linear",
        "args":[2,0,46,0],"stops":[[0,"#ff0000"],[1,"#0000ff"]]},)J";
    for (const char* op : { "fillText", "strokeText" }) {
        SCOPED_TRACE(op);
        const Counts g
            = count(drawn(gradient + R"J({"type":")J" + op + R"J(","text":"MM","x":2,"y":40})J"));
        EXPECT_GT(g.right, plain.black / 4);
        EXPECT_EQ(g.left, 0);
    }

    // A squeezed text with a shadow is drawn as the unsqueezed one.
    const std::string squeezed = R"J({"type":"fillText","text":"MMM","x":2,"y":40,"maxWidth":20})J";
    const std::string black = R"J({"type":"setFillStyle","color":"#000000"},)J";
    auto a = drawn(blue_shadow + black + squeezed);
    auto b = drawn(blue_shadow + black + mmm);
    EXPECT_GT(count(a).blue, 0);
    EXPECT_EQ(a.backing()->pixels.pixels().size(), b.backing()->pixels.pixels().size());
    EXPECT_TRUE(std::equal(a.backing()->pixels.pixels().begin(), a.backing()->pixels.pixels().end(),
        b.backing()->pixels.pixels().begin()));
}

// The fast mode's stroke outline: a translucent stroke covers each pixel once (bent and
// crossing lines, a flattened circle, a dashed curve) and inks what the exact mode inks
// within 3 % (the same outline, filled by sub-scanlines there).
TEST(Canvas2DContext, FastStrokeCoversOnceAndMatchesExactInk)
{
    const char* cases[] = {
        R"J([{"type":"moveTo","x":8,"y":50},{"type":"lineTo","x":48,"y":10},
            {"type":"lineTo","x":88,"y":50},{"type":"lineTo","x":20,"y":30},{"type":"stroke"}])J",
        R"J([{"type":"arc","x":48,"y":32,"r":22,"sAngle":0,"eAngle":6.2832},{"type":"stroke"}])J",
        R"J([{"type":"setLineDash","segments":[7,3]},{"type":"moveTo","x":5,"y":60},
            {"type":"bezierCurveTo","cp1x":20,"cp1y":-20,"cp2x":70,"cp2y":90,"x":90,"y":5},
            {"type":"stroke"}])J",
    };
    for (const char* path : cases) {
        const std::string batch = std::string(R"J([{"type":"setLineWidth","width":7},
            {"type":"setStrokeStyle","color":"rgba(0,0,255,0.5)"},{"type":"beginPath"}])J");
        auto exact = make(96, 64);
        auto fast = make(96, 64);
        fast.set_raster_mode(RasterMode::Fast);
        uint64_t ink[2] = { 0, 0 };
        int most = 0;
        for (int k = 0; k < 2; ++k) {
            auto& ctx = k ? fast : exact;
            run(ctx, batch);
            run(ctx, path);
            for (uint32_t y = 0; y < 64; ++y)
                for (uint32_t x = 0; x < 96; ++x) {
                    ink[k] += at(ctx, x, y).a;
                    if (k) most = std::max(most, int(at(ctx, x, y).a));
                }
        }
        EXPECT_LE(most, 128) << path;
        EXPECT_GT(ink[1], 0u) << path;
        EXPECT_NEAR(double(ink[1]), double(ink[0]), 0.03 * double(ink[0])) << path;
    }
}

// Caps and joins of an 8 px stroke along (10,10) → (40,10) → (40,30), in both raster modes:
// pixels well inside or well outside each cap's and join's outline. The miter's tip is at
// (44,6), the bevel cuts the corner along x − y = 34, the round join is a disc of radius 4.
TEST(Canvas2DContext, StrokeCapsAndJoinsReachWhereTheyShould)
{
    struct Case {
        const char* name;
        const char* style;
        uint32_t x, y;
        bool ink;
    } cases[] = {
        { "butt start", R"J({"type":"setLineCap","cap":"butt"})J", 8, 10, false },
        { "square start", R"J({"type":"setLineCap","cap":"square"})J", 8, 10, true },
        { "square start corner", R"J({"type":"setLineCap","cap":"square"})J", 6, 6, true },
        { "round start", R"J({"type":"setLineCap","cap":"round"})J", 8, 10, true },
        { "round start corner", R"J({"type":"setLineCap","cap":"round"})J", 6, 6, false },
        { "butt end", R"J({"type":"setLineCap","cap":"butt"})J", 40, 32, false },
        { "square end", R"J({"type":"setLineCap","cap":"square"})J", 40, 32, true },
        { "round end", R"J({"type":"setLineCap","cap":"round"})J", 40, 32, true },
        { "miter tip", R"J({"type":"setLineJoin","join":"miter"})J", 43, 6, true },
        { "miter beyond limit", R"J({"type":"setMiterLimit","limit":1.2})J", 43, 6, false },
        { "bevel tip", R"J({"type":"setLineJoin","join":"bevel"})J", 43, 6, false },
        { "bevel inside", R"J({"type":"setLineJoin","join":"bevel"})J", 41, 8, true },
        { "round tip", R"J({"type":"setLineJoin","join":"round"})J", 43, 6, false },
        { "round arc", R"J({"type":"setLineJoin","join":"round"})J", 42, 8, true },
        { "inner corner", R"J({"type":"setLineJoin","join":"miter"})J", 37, 13, true },
    };
    for (const RasterMode mode : { RasterMode::Exact, RasterMode::Fast }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == RasterMode::Fast ? " fast" : " exact"));
            auto ctx = make(64, 40);
            ctx.set_raster_mode(mode);
            run(ctx, std::string("[") + c.style + R"J(,{"type":"setLineWidth","width":8},
                {"type":"beginPath"},{"type":"moveTo","x":10,"y":10},
                {"type":"lineTo","x":40,"y":10},{"type":"lineTo","x":40,"y":30},
                {"type":"stroke"}])J");
            const uint8_t a = at(ctx, c.x, c.y).a;
            if (c.ink)
                EXPECT_GE(a, 200);
            else
                EXPECT_LE(a, 8);
        }
    }
}

// A subpath of zero length draws its caps alone: a disc when round, a square when square,
// nothing when butt.
TEST(Canvas2DContext, ZeroLengthSubpathsShowTheirCaps)
{
    struct Case {
        const char* cap;
        uint8_t centre, corner;
    } cases[] = { { "round", 255, 0 }, { "square", 255, 255 }, { "butt", 0, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        auto ctx = make(32, 32);
        run(ctx,
            std::string(R"J([{"type":"setLineWidth","width":12},{"type":"setLineCap","cap":")J")
                + c.cap + R"J("},{"type":"beginPath"},{"type":"moveTo","x":16,"y":16},
                {"type":"lineTo","x":16,"y":16},{"type":"stroke"}])J");
        EXPECT_EQ(at(ctx, 15, 15).a, c.centre);
        // Pixel (10, 10) lies inside the square but outside the disc of radius 6.
        EXPECT_EQ(at(ctx, 10, 10).a, c.corner);
    }
}

// A closed subpath joins its last segment to its first; one that only returns to its start
// gets two caps there (butt by default), leaving the corner's outer square empty. Dashes
// running through a closed subpath's start are one piece, joined there.
TEST(Canvas2DContext, ClosedSubpathsJoinWhereOpenOnesCap)
{
    struct Case {
        const char* name;
        const char* end;
        bool ink;
    } cases[] = {
        { "closed", R"J({"type":"closePath"})J", true },
        { "open", R"J({"type":"lineTo","x":10,"y":10})J", false },
        { "dashed closed",
            R"J({"type":"closePath"},{"type":"setLineDash","segments":[50,10]},
                {"type":"setLineDashOffset","offset":5})J",
            true },
    };
    for (const RasterMode mode : { RasterMode::Exact, RasterMode::Fast }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == RasterMode::Fast ? " fast" : " exact"));
            auto ctx = make(40, 40);
            ctx.set_raster_mode(mode);
            run(ctx,
                std::string(R"J([{"type":"setLineWidth","width":8},{"type":"beginPath"},
                {"type":"moveTo","x":10,"y":10},{"type":"lineTo","x":30,"y":10},
                {"type":"lineTo","x":30,"y":30},{"type":"lineTo","x":10,"y":30},)J")
                    + c.end + R"J(,{"type":"stroke"}])J");
            const uint8_t a = at(ctx, 6, 6).a;
            if (c.ink)
                EXPECT_GE(a, 250);
            else
                EXPECT_EQ(a, 0);
        }
    }
}

TEST(Canvas2DContext, CommandMembersAndDefaults)
{
    auto ctx = make();
    run(ctx, R"J([{"type":"scale","scaleX":2},{"type":"setMiterLimit","limit":0},
        {"type":"setGlobalAlpha","alpha":1.5},{"type":"setGlobalAlpha","alpha":"0.1"},
        {"type":"setLineDash","segments":[4,"x"]},{"type":"setLineDashOffset"},
        {"type":"setShadow","color":"bogus","blur":-3},{"type":"setComposite"}])J");
    const ContextState& s = ctx.state();
    EXPECT_EQ(s.transform.a, 2);
    EXPECT_EQ(s.transform.d, 1);
    EXPECT_EQ(s.miter_limit, 10);
    EXPECT_EQ(s.global_alpha, 1);
    EXPECT_TRUE(s.line_dash.empty());
    EXPECT_EQ(s.line_dash_offset, 0);
    EXPECT_EQ(s.shadow_color, Color {});
    EXPECT_EQ(s.shadow_blur, 0);
    EXPECT_EQ(s.composite, Composite::SourceOver);
    run(ctx, R"J([{"type":"setLineDash","segments":[3]}])J");
    EXPECT_EQ(ctx.state().line_dash, (std::vector<float> { 3, 3 }));
}

TEST(Canvas2DContext, DashesCutStrokesAndHugeCountsStrokeSolid)
{
    auto ctx = make(64, 8);
    run(ctx, R"J([{"type":"setLineWidth","width":2},{"type":"setLineDash","segments":[4,4]},
        {"type":"beginPath"},{"type":"moveTo","x":0,"y":4},{"type":"lineTo","x":64,"y":4},
        {"type":"stroke"}])J");
    EXPECT_EQ(at(ctx, 2, 4).a, 255);
    EXPECT_EQ(at(ctx, 6, 4).a, 0);
    auto solid = make(64, 8);
    run(solid, R"J([{"type":"setLineWidth","width":2},{"type":"setLineDash","segments":[1e-6,1e-6]},
        {"type":"beginPath"},{"type":"moveTo","x":0,"y":4},{"type":"lineTo","x":64,"y":4},
        {"type":"stroke"}])J");
    for (uint32_t x : { 2u, 6u, 40u })
        EXPECT_EQ(at(solid, x, 4).a, 255) << x;
}

TEST(Canvas2DContext, PutAndReadStayInsideTheBacking)
{
    auto ctx = make(4, 4);
    const std::vector<uint8_t> data(3 * 3 * 4, 200);
    ctx.put_image_data(data, 3, 3, -1, 0, 1, 1);
    EXPECT_EQ(at(ctx, 0, 0), (Color { 200, 200, 200, 200 }));
    EXPECT_EQ(at(ctx, 1, 0), (Color { 200, 200, 200, 200 }));
    EXPECT_EQ(at(ctx, 2, 0).a, 0);
    // A pre-scale of 0 counts as 1, so reads sample their own column.
    auto bytes = ctx.read_rgba(1, 0, 2, 1, 0, 0);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[3], 200);
    EXPECT_EQ(bytes[7], 0);
    auto png = ctx.encode(false, std::nullopt, 0, 0, 1, 0, 0);
    EXPECT_TRUE(png.is_ok());
    EXPECT_TRUE(ctx.read_rgba(0, 0, 70000, 70000, 1, 1).empty());
}

TEST(CanvasContextManager, ResizeReplaysLogs)
{
    CanvasContextManager m;
    m.sync_backing("legacy", 20, 10, 1);
    m.execute_commands(
        "legacy", R"J([{"type":"__draw"},{"type":"fillRect","x":0,"y":0,"width":5,"height":5}])J");
    m.sync_backing("2d#a", 20, 10, 1);
    m.execute_commands(
        "2d#a", R"J([{"type":"__reset"},{"type":"fillRect","x":0,"y":0,"width":5,"height":5}])J");
    for (const char* key : { "legacy", "2d#a" }) {
        SCOPED_TRACE(key);
        m.sync_backing(key, 30, 10, 2);
        auto* ctx = m.context(key);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->backing()->pixels.width(), 60u);
        EXPECT_EQ(at(*ctx, 9, 9).a, 255);
        EXPECT_EQ(at(*ctx, 10, 10).a, 0);
        // Within 0.01 of the ratio: the same context.
        m.sync_backing(key, 30, 10, 2.005f);
        EXPECT_EQ(m.context(key), ctx);
    }
    // "__draw" with reserve keeps pixels but resets the transform.
    m.execute_commands(
        "legacy", R"J([{"type":"__draw","reserve":true},{"type":"translate","x":3}])J");
    EXPECT_EQ(at(*m.context("legacy"), 9, 9).a, 255);
    m.execute_commands("legacy", R"J([{"type":"__draw","reserve":true}])J");
    EXPECT_EQ(m.context("legacy")->state().transform.e, 0);
    m.execute_commands("legacy", R"J([{"type":"__draw"}])J");
    EXPECT_EQ(at(*m.context("legacy"), 9, 9).a, 0);
}

// What a resize replays is what was drawn since the last reset, over batch boundaries and
// with the reset anywhere in a batch (also as an action the quick scan keeps as a tree).
TEST(CanvasContextManager, LogKeepsWhatFollowsTheLastReset)
{
    auto rect = [](int x, int y) {
        return R"J({"type":"fillRect","x":)J" + std::to_string(x) + R"J(,"y":)J" + std::to_string(y)
            + R"J(,"width":5,"height":5})J";
    };
    struct Case {
        const char* name;
        std::vector<std::string> batches;
        bool a, b, c; // rectangles at (0, 0), (10, 0), (0, 5) drawn
    } cases[] = {
        { "mid-batch",
            { "[" + rect(0, 0) + R"J(,{"type":"__reset"},)J" + rect(10, 0) + "]",
                "[" + rect(0, 5) + "]" },
            false, true, true },
        { "tree reset",
            { "[" + rect(0, 0) + R"J(,{"type":"__reset","x":[1]},)J" + rect(10, 0) + "]" }, false,
            true, false },
        { "last of a batch",
            { "[" + rect(0, 0) + "]", "[" + rect(10, 0) + R"J(,{"type":"__reset"}])J",
                "[" + rect(0, 5) + "]" },
            false, false, true },
        { "no reset", { "[" + rect(0, 0) + "]", "[" + rect(10, 0) + "," + rect(0, 5) + "]" }, true,
            true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasContextManager m;
        m.sync_backing("2d#r", 20, 10, 1);
        for (const std::string& batch : c.batches)
            m.execute_commands("2d#r", batch);
        for (uint32_t scale : { 1u, 2u }) {
            SCOPED_TRACE(scale);
            if (scale == 2) m.sync_backing("2d#r", 20, 10, 2);
            const auto* ctx = m.context("2d#r");
            ASSERT_NE(ctx, nullptr);
            EXPECT_EQ(at(*ctx, 2 * scale, 2 * scale).a == 255, c.a);
            EXPECT_EQ(at(*ctx, 12 * scale, 2 * scale).a == 255, c.b);
            EXPECT_EQ(at(*ctx, 2 * scale, 7 * scale).a == 255, c.c);
        }
    }
}

TEST(CanvasContextManager, TruncatedLogResamplesOnResize)
{
    CanvasContextManager m;
    m.sync_backing("2d#big", 10, 10, 1);
    std::string batch
        = R"J([{"type":"__reset"},{"type":"fillRect","x":0,"y":0,"width":10,"height":10})J";
    for (size_t i = 0; i < CanvasContextManager::kMaxActions; ++i)
        batch += R"J(,{"type":"save"})J";
    batch += "]";
    m.execute_commands("2d#big", batch);
    ASSERT_TRUE(m.log_truncated("2d#big"));
    m.sync_backing("2d#big", 20, 20, 1);
    EXPECT_EQ(at(*m.context("2d#big"), 19, 19).a, 255);
}

} // namespace
} // namespace zrv::components::canvas
