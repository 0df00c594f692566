#include "engine/canvas/box_blur.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/rect_aa.h"
#include "engine/compositor/blit_pool.h"
#include "engine/gfx/path.h"
#include "engine/json/json.h"
#include "engine/renderer/components/canvas/clipdash.h"
#include "engine/renderer/components/canvas/commands.h"
#include "engine/renderer/components/canvas/fx_mask.h"
#include "engine/renderer/components/canvas/fx_shadow.h"
#include "engine/renderer/components/canvas/gradient.h"
#include "engine/renderer/components/canvas/image_src.h"
#include "engine/renderer/components/canvas/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace zrv::components::canvas {
namespace {

void run_batch(Canvas2DContext& ctx, std::string_view batch)
{
    auto parsed = json::parse(batch);
    ASSERT_TRUE(parsed.is_ok()) << batch;
    for (const JsonValue& action : parsed.value())
        commands::run_command(ctx, action);
}

Color pixel_at(const Canvas2DContext& ctx, uint32_t x, uint32_t y)
{
    return ctx.backing()->pixels.color_at(x, y);
}

void drain_pool()
{
    // Three fresh sizes push out whatever an earlier test left.
    for (uint32_t s = 1; s <= fx_mask::kPoolSize; ++s)
        fx_mask::give_back(fx_mask::take(1000 + s, 1));
    for (uint32_t s = 1; s <= fx_mask::kPoolSize; ++s)
        (void)fx_mask::take(1000 + s, 1);
}

bool all_clear(const Canvas& c)
{
    for (uint32_t v : c.pixels())
        if (v) return false;
    return true;
}

TEST(FxMask, PoolKeepsThreeMasksMostRecentFirstAndEffectDrawsReuseThem)
{
    drain_pool();
    using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
    // Alternating between two canvases reuses two masks; a third size evicts the one returned
    // longest ago once a fourth comes back.
    fx_mask::give_back(fx_mask::take(8, 8));
    fx_mask::give_back(fx_mask::take(16, 4));
    fx_mask::give_back(fx_mask::take(8, 8));
    EXPECT_EQ(fx_mask::pool_sizes(), (Sizes { { 8, 8 }, { 16, 4 } }));
    fx_mask::give_back(fx_mask::take(2, 2));
    fx_mask::give_back(fx_mask::take(3, 3));
    EXPECT_EQ(fx_mask::pool_sizes(), (Sizes { { 3, 3 }, { 2, 2 }, { 8, 8 } }));

    // Fills and strokes under a gradient and a clip write their coverage straight into a mask
    // of their box and leave the pool alone; an operator that changes pixels outside the shape
    // takes and returns a mask of the backing, clear.
    drain_pool();
    auto ctx = Canvas2DContext::new_with_dpr("m", 40, 30, 1);
    const char* batch = R"J([{"type":"setFillGradient","kind":"linear","args":[0,0,40,0],
        "stops":[[0,"red"],[1,"blue"]]},{"type":"beginPath"},
        {"type":"rect","x":5,"y":5,"width":20,"height":10},{"type":"fill"},
        {"type":"clip"},{"type":"fillRect","x":0,"y":0,"width":40,"height":30},
        {"type":"setStrokeGradient","kind":"linear","args":[0,0,40,0],
        "stops":[[0,"red"],[1,"blue"]]},{"type":"setLineWidth","width":3},{"type":"beginPath"},
        {"type":"moveTo","x":2,"y":12},{"type":"lineTo","x":38,"y":12},{"type":"stroke"}])J";
    run_batch(ctx, batch);
    EXPECT_EQ(fx_mask::pool_sizes(), Sizes {});
    EXPECT_EQ(pixel_at(ctx, 2, 2).a, 0);
    EXPECT_GT(pixel_at(ctx, 10, 10).a, 250);
    run_batch(ctx, R"J([{"type":"setComposite","op":"source-in"},{"type":"setFillStyle",
        "color":"#00ff00"},{"type":"fillRect","x":20,"y":0,"width":20,"height":30}])J");
    EXPECT_EQ(fx_mask::pool_sizes(), (Sizes { { 40, 30 } }));
    Canvas back = fx_mask::take(40, 30);
    EXPECT_TRUE(all_clear(back));
}

TEST(FxMask, BoxesCoverageAndHulls)
{
    Canvas empty = fx_mask::take(0, 5);
    EXPECT_EQ(empty.pixel_count(), 0u);
    EXPECT_FALSE(fx_mask::dirty_bbox(empty, { 0, 0, 5, 5 }));

    Canvas m = fx_mask::take(10, 10);
    ASSERT_TRUE(all_clear(m));
    m.row(2)[3] = 0x80000000u;
    m.row(7)[6] = 0x00000001u; // a non-zero colour byte counts as painted
    EXPECT_FALSE(fx_mask::dirty_bbox(m, { 7, 0, 10, 10 }));
    EXPECT_FALSE(fx_mask::dirty_bbox(m, { 5, 5, 5, 9 }));
    const auto box = fx_mask::dirty_bbox(m, { 0, 0, 10, 10 });
    ASSERT_TRUE(box);
    EXPECT_EQ(box->left, 3u);
    EXPECT_EQ(box->top, 2u);
    EXPECT_EQ(box->right, 7u);
    EXPECT_EQ(box->bottom, 8u);
    const auto cov = fx_mask::coverage(m, *box);
    ASSERT_EQ(cov.size(), 4u * 6u);
    EXPECT_EQ(cov[0], 0x80);
    EXPECT_EQ(cov[cov.size() - 1], 0); // alpha only
    fx_mask::clear_rect(m, *box);
    EXPECT_TRUE(all_clear(m));

    struct Case {
        const char* name;
        Path path;
        std::optional<std::array<float, 4>> hull;
    };
    Path move;
    move.move_to(4, 5);
    Path curve;
    curve.move_to(0, 0);
    curve.quad_to(50, -80, 10, 0);
    Path infinite;
    infinite.move_to(0, 0);
    infinite.line_to(INFINITY, 3);
    Path nan_x;
    nan_x.move_to(NAN, 1);
    nan_x.line_to(2, 3);
    const Case cases[] = {
        { "single move", move, std::array<float, 4> { 4, 5, 4, 5 } },
        { "control point widens", curve, std::array<float, 4> { 0, -80, 50, 0 } },
        { "infinite", infinite, std::nullopt },
        { "nan skipped", nan_x, std::array<float, 4> { 2, 1, 2, 3 } },
        { "empty", Path {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fx_mask::path_hull(c.path), c.hull);
    }
}

TEST(Clip, BoxesIntersectionAndRestoreRule)
{
    Path square;
    square.move_to(10, 10);
    square.line_to(20, 10);
    square.line_to(20, 20);
    square.line_to(10, 20);
    square.close();
    const IRect box = clipdash::path_box(square, 100, 100);
    EXPECT_EQ(box.left, 8u);
    EXPECT_EQ(box.top, 8u);
    EXPECT_EQ(box.right, 23u);
    EXPECT_EQ(box.bottom, 23u);
    const IRect clamped = clipdash::path_box(square, 21, 15);
    EXPECT_EQ(clamped.right, 21u);
    EXPECT_EQ(clamped.bottom, 15u);
    Path wild;
    wild.move_to(0, 0);
    wild.line_to(NAN, 4);
    const IRect whole = clipdash::path_box(wild, 30, 40);
    EXPECT_EQ(whole.right, 30u);
    EXPECT_EQ(whole.bottom, 40u);

    struct Restore {
        uint32_t saved, drawn;
        uint8_t m;
        uint32_t want;
    } restores[] = {
        { 0x11223344u, 0xFFFFFFFFu, 0, 0x11223344u },
        { 0x11223344u, 0x00000000u, 255, 0x00000000u },
        { 0x00000000u, 0xFF0000FFu, 128, 0x80000080u },
        { 0xFF000000u, 0x000000FFu, 64, 0xBF000040u },
    };
    for (const Restore& r : restores)
        EXPECT_EQ(clipdash::restore_pixel(r.saved, r.drawn, r.m), r.want) << int(r.m);

    // Two clips with half-covered edge pixels: 128 and 128 intersect to 64.
    auto ctx = Canvas2DContext::new_with_dpr("c", 32, 4, 1);
    run_batch(ctx, R"J([{"type":"beginPath"},{"type":"rect","x":10.5,"y":0,"width":10,"height":4},
        {"type":"clip"},{"type":"clip"}])J");
    ASSERT_TRUE(ctx.state().clip_mask);
    EXPECT_EQ((*ctx.state().clip_mask)[32 + 10], 64);
    EXPECT_EQ((*ctx.state().clip_mask)[32 + 12], 255);
    ASSERT_TRUE(ctx.state().clip_box);
    EXPECT_EQ(ctx.state().clip_box->left, 10u);
    EXPECT_EQ(ctx.state().clip_box->right, 21u);
}

// The mask scan steps over whole words: each row's answer is checked against a byte-by-byte
// scan, with the runs' starts and ends at every byte position of a word, rows with edge bytes
// and no 255, and the box's columns cutting into them.
TEST(Clip, MaskBoxAndInsideRunsFindEveryByteOfAWord)
{
    constexpr uint32_t w = 40, h = 24;
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    // Row y: zeros, then edge bytes, then 255s from column a to b, an edge byte, zeros, and on
    // odd rows a second run of 255s after a gap.
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = mask.data() + size_t(y) * w;
        if (y == 5) continue; // an empty row
        const uint32_t a = 3 + y % 9, b = std::min(w - 2, a + 1 + (y * 7) % 23);
        row[a - 1] = 90;
        for (uint32_t x = a; x < b; ++x)
            row[x] = 255;
        row[b] = 17;
        if (y % 2 && b + 4 < w) row[b + 3] = 255;
        // Bytes one short of full, and the high bit set, just before the run.
        if (y % 4 == 2) row[a - 2] = 254, row[a - 3] = 128;
        // Edge bytes only, none of them full.
        if (y == 11)
            for (uint32_t x = 2; x < w - 3; ++x)
                row[x] = uint8_t(1 + (x * 37) % 254);
    }
    const IRect boxes[] = { { 0, 0, w, h }, { 4, 2, 31, 20 }, { 9, 6, 17, 7 }, { 12, 0, 13, h } };
    for (const IRect& box : boxes) {
        IRect want { box.right, box.bottom, 0, 0 };
        for (uint32_t y = box.top; y < box.bottom; ++y) {
            const uint8_t* row = mask.data() + size_t(y) * w;
            for (uint32_t x = box.left; x < box.right; ++x) {
                if (row[x] == 0) continue;
                want.left = std::min(want.left, x);
                want.right = std::max(want.right, x + 1);
                want.top = std::min(want.top, y);
                want.bottom = y + 1;
            }
        }
        // Each row of the tight box: its first run of 255s there.
        std::vector<clipdash::Run> runs_want;
        for (uint32_t y = want.top; y < want.bottom; ++y) {
            const uint8_t* row = mask.data() + size_t(y) * w;
            clipdash::Run run { want.right, want.right };
            for (uint32_t x = want.left; x < want.right; ++x)
                if (row[x] == 255) {
                    uint32_t end = x;
                    while (end < want.right && row[end] == 255)
                        ++end;
                    run = { x, end };
                    break;
                }
            runs_want.push_back(run);
        }
        const clipdash::MaskScan found = clipdash::scan_mask(mask, w, h, box);
        ASSERT_TRUE(found.box) << box.left << "," << box.top;
        EXPECT_EQ(found.box->left, want.left) << box.left << "," << box.top;
        EXPECT_EQ(found.box->right, want.right) << box.left << "," << box.top;
        EXPECT_EQ(found.box->top, want.top) << box.left << "," << box.top;
        EXPECT_EQ(found.box->bottom, want.bottom) << box.left << "," << box.top;
        ASSERT_EQ(found.inside.size(), runs_want.size());
        for (size_t i = 0; i < runs_want.size(); ++i) {
            EXPECT_EQ(found.inside[i].first, runs_want[i].first) << "row " << want.top + i;
            EXPECT_EQ(found.inside[i].end, runs_want[i].end) << "row " << want.top + i;
        }
    }
    // Nothing painted, and a mask of the wrong size: no box.
    const std::vector<uint8_t> blank(size_t(w) * h, 0);
    EXPECT_FALSE(clipdash::scan_mask(blank, w, h, { 0, 0, w, h }).box);
    EXPECT_FALSE(clipdash::scan_mask(mask, w, h - 1, { 0, 0, w, h }).box);
}

TEST(Clip, EveryDrawRespectsTheClipWhateverItsStrategy)
{
    const std::string image
        = R"J("src":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP4z8Dwn+H///8AEvYE/NJ0pvEAAAAASUVORK5CYII=")J";
    struct Case {
        const char* name;
        std::string draw;
    } cases[] = {
        { "fillRect", R"J({"type":"fillRect","x":0,"y":0,"width":40,"height":40})J" },
        { "fill",
            R"J({"type":"beginPath"},{"type":"rect","x":0,"y":0,"width":40,"height":40},{"type":"fill"})J" },
        { "stroke",
            R"J({"type":"setLineWidth","width":30},{"type":"beginPath"},{"type":"moveTo","x":0,"y":20},{"type":"lineTo","x":40,"y":20},{"type":"stroke"})J" },
        { "clearRect", R"J({"type":"clearRect","x":0,"y":0,"width":40,"height":40})J" },
        { "copy",
            R"J({"type":"setComposite","op":"copy"},{"type":"fillRect","x":12,"y":12,"width":4,"height":4})J" },
        { "shadow",
            R"J({"type":"setShadow","color":"red","blur":4,"offsetX":3,"offsetY":3},{"type":"fillRect","x":0,"y":0,"width":40,"height":40})J" },
        { "gradient",
            R"J({"type":"setFillGradient","kind":"linear","args":[0,0,40,0],"stops":[[0,"red"],[1,"lime"]]},{"type":"fillRect","x":0,"y":0,"width":40,"height":40})J" },
        { "drawImage",
            R"J({"type":"drawImage",)J" + image + R"J(,"dx":0,"dy":0,"dWidth":40,"dHeight":40})J" },
        { "drawImage unsmoothed rotated",
            R"J({"type":"rotate","angle":0.3},{"type":"drawImage",)J" + image
                + R"J(,"dx":0,"dy":-10,"dWidth":60,"dHeight":60,"smoothing":false})J" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A clip box (10, 10)-(30, 30) holding a circle; the background a translucent blue.
        auto ctx = Canvas2DContext::new_with_dpr("c", 40, 40, 1);
        run_batch(ctx, R"J([{"type":"setFillStyle","color":"rgba(0,0,255,0.5)"},
            {"type":"fillRect","x":0,"y":0,"width":40,"height":40},{"type":"beginPath"},
            {"type":"arc","x":20,"y":20,"r":8,"sAngle":0,"eAngle":7},{"type":"clip"},
            {"type":"setFillStyle","color":"#00ff00"}])J");
        std::vector<uint32_t> before(
            ctx.backing()->pixels.pixels().begin(), ctx.backing()->pixels.pixels().end());
        run_batch(ctx, "[" + c.draw + "]");
        const auto& mask = *ctx.state().clip_mask;
        const auto px = ctx.backing()->pixels.pixels();
        size_t changed_inside = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            if (mask[i] == 0)
                ASSERT_EQ(px[i], before[i]) << "pixel " << i % 40 << "," << i / 40;
            else if (mask[i] == 255 && px[i] != before[i])
                ++changed_inside;
        }
        EXPECT_GT(changed_inside, 20u);
    }

    // A clip that covers nothing skips every draw, clearRect and images too.
    auto ctx = Canvas2DContext::new_with_dpr("e", 16, 16, 1);
    run_batch(ctx,
        R"J([{"type":"fillRect","x":0,"y":0,"width":16,"height":16},
        {"type":"beginPath"},{"type":"clip"},{"type":"setFillStyle","color":"red"},
        {"type":"fillRect","x":0,"y":0,"width":16,"height":16},
        {"type":"clearRect","x":0,"y":0,"width":16,"height":16},
        {"type":"setComposite","op":"copy"},{"type":"fillRect","x":2,"y":2,"width":2,"height":2},
        {"type":"drawImage",)J"
            + image + R"J(,"dx":0,"dy":0,"dWidth":16,"dHeight":16}])J");
    EXPECT_EQ(pixel_at(ctx, 0, 0), Color::rgba(0, 0, 0));
    EXPECT_EQ(pixel_at(ctx, 8, 8), Color::rgba(0, 0, 0));
}

// Sub-rectangles at the image's edges, scaled up and down, rotated and skewed, smoothed or not,
// on a small backing: every draw keeps to its destination's box (grown by the edge smoothing)
// and reads only the image (the sanitizer builds check the reads).
TEST(DrawImage, SampledDrawsStayInTheirBox)
{
    // A 5 x 3 translucent image, sized exactly.
    auto image = std::make_shared<std::vector<uint8_t>>(5 * 3 * 4);
    for (size_t i = 0; i < image->size(); ++i)
        (*image)[i] = uint8_t(37 * i + (i % 4 == 3 ? 90 : 0));
    struct Case {
        float sx, sy, sw, sh, dx, dy, dw, dh, angle, skew, tx, ty;
    } cases[] = {
        { 0, 0, 5, 3, 3, 4, 20, 11, 0, 0, 0, 0 },
        { 4, 2, 1, 1, 10, 10, 9, 7, 0, 0, 0, 0 },
        { 0.5f, 0.25f, 4.5f, 2.75f, 2.3f, 1.7f, 24.6f, 13.1f, 0, 0, 0, 0 },
        { 0, 0, 5, 3, 8, 2, 2.5f, 1.5f, 0, 0, 0, 0 },
        { 1, 1, 3, 2, 16, 4, 14, 9, 0.7f, 0, 0, 0 },
        { 0, 0, 5, 3, -6, -6, 12, 12, -2.1f, 0.4f, 16, 16 },
        { 3.9f, 0, 1.1f, 3, -10, -2, 20, 3, 1.5708f, 0, 16, 16 },
    };
    for (const Case& c : cases)
        for (bool smoothing : { true, false }) {
            SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " angle " << c.angle
                                            << (smoothing ? " smooth" : " nearest"));
            auto ctx = Canvas2DContext::new_with_dpr("b", 32, 32, 1);
            Matrix m;
            m.a = std::cos(c.angle), m.b = std::sin(c.angle);
            m.c = -std::sin(c.angle) + c.skew, m.d = std::cos(c.angle);
            m.e = c.tx, m.f = c.ty;
            ctx.transform_by(m);
            ctx.draw_image_shared(
                image, 5, 3, c.sx, c.sy, c.sw, c.sh, c.dx, c.dy, c.dw, c.dh, smoothing);
            float lo[2] = { 1e9f, 1e9f }, hi[2] = { -1e9f, -1e9f };
            for (float fx : { 0.0f, 1.0f })
                for (float fy : { 0.0f, 1.0f }) {
                    const Point p = ctx.state().transform.map(c.dx + fx * c.dw, c.dy + fy * c.dh);
                    lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
                    lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
                }
            int inked = 0;
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x) {
                    if (ctx.backing()->pixels.pixel(x, y) == 0) continue;
                    ++inked;
                    EXPECT_TRUE(float(x) + 1 >= lo[0] - 1 && float(x) <= hi[0] + 1
                        && float(y) + 1 >= lo[1] - 1 && float(y) <= hi[1] + 1)
                        << x << "," << y;
                }
            EXPECT_GT(inked, 0);
        }
}

// Pixels well inside a sampled draw are read eight at a time where the processor allows: the
// bytes must be those of the pixel-at-a-time reads, for upright and rotated draws, smoothed or
// nearest, at full and partial global alpha, over a background of mixed alphas.
TEST(DrawImage, EightPixelSamplingMatchesThePixelAtATimeReads)
{
    constexpr uint32_t iw = 37, ih = 23;
    constexpr float fw = iw, fh = ih;
    auto image = std::make_shared<std::vector<uint8_t>>(iw * ih * 4);
    for (size_t i = 0; i < image->size(); ++i)
        (*image)[i] = uint8_t((i * 53) ^ (i >> 5) ^ (i % 4 == 3 ? 0x80 : 0));
    struct Case {
        float angle, scale, alpha;
        bool smoothing;
        float cx = 60.3f, cy = 44.8f; // where the draw's centre lands
    } cases[] = {
        { 0, 2.7f, 1, true },
        { 0, 1.15f, 1, true },
        { 0, -1.9f, 1, true },
        { 0, 0.8f, 1, true },
        { 0, 3.1f, 0.6f, false },
        { 0.6f, 2.2f, 1, true },
        { -2.3f, 1.4f, 0.35f, true },
        { 1.1f, 2.9f, 1, false },
        // Edge runs of every length either side of the inner columns.
        { 0, 1.37f, 1, true },
        { 0, 2.05f, 0.5f, false },
        { 0.15f, 1.6f, 1, true },
        { 3.0f, 0.7f, 1, true },
        { -0.05f, 2.4f, 0.8f, false },
        // Cut by the canvas's right and bottom edges, its corner rows short of an inner run.
        { 0.7f, 1.3f, 1, true, 114.6f, 86.2f },
        { 2.2f, 0.9f, 0.7f, true, 117.9f, 3.1f },
    };
    auto draw = [&](const Case& c) {
        auto ctx = Canvas2DContext::new_with_dpr("e", 120, 90, 1);
        run_batch(ctx, R"json([{"type":"setFillStyle","color":"rgba(200,30,90,0.5)"},
            {"type":"fillRect","x":0,"y":0,"width":60,"height":90},
            {"type":"setFillStyle","color":"#204060"},
            {"type":"fillRect","x":60,"y":0,"width":60,"height":45}])json");
        ctx.state().global_alpha = c.alpha;
        ctx.translate(c.cx, c.cy);
        ctx.rotate(c.angle);
        ctx.draw_image_shared(image, iw, ih, 0, 0, fw, fh, -fw * c.scale / 2, -fh * c.scale / 2,
            fw * c.scale, fh * c.scale, c.smoothing);
        auto words = ctx.backing()->pixels.pixels();
        return std::vector<uint32_t>(words.begin(), words.end());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << "angle " << c.angle << " scale " << c.scale << " alpha " << c.alpha);
        const auto wide = draw(c);
        par_rows::set_avx2_for_testing(false);
        const auto narrow = draw(c);
        par_rows::set_avx2_for_testing(true);
        size_t off = 0;
        for (size_t i = 0; i < wide.size(); ++i)
            off += wide[i] != narrow[i];
        EXPECT_EQ(off, 0u);
    }
}

// A draw with enough pixels shares its rows among the blit threads in bands: every row, the
// first and last of each band and of a short last band too, comes out as one thread draws it.
TEST(DrawImage, SharedRowsDrawAsOneThreadDoes)
{
    constexpr uint32_t iw = 37, ih = 23;
    constexpr float fw = iw, fh = ih;
    auto image = std::make_shared<std::vector<uint8_t>>(iw * ih * 4);
    for (size_t i = 0; i < image->size(); ++i)
        (*image)[i] = uint8_t((i * 53) ^ (i >> 5) ^ (i % 4 == 3 ? 0x80 : 0));
    // 271 rows: eight bands of 32 and a short one.
    constexpr uint32_t cw = 333, ch = 271;
    struct Case {
        const char* name;
        float angle, scale, alpha;
        bool smoothing;
        float cx, cy; // where the draw's centre lands
    } cases[] = {
        { "upright", 0, 9.1f, 1, true, 166.4f, 135.2f },
        { "turned", 0.6f, 8.3f, 1, true, 150.7f, 140.1f },
        { "turned nearest, translucent", -2.3f, 7.7f, 0.35f, false, 170.2f, 120.6f },
        { "mirrored, from mid-band", 0, -8.6f, 0.8f, true, 160.5f, 180.3f },
        { "cut by the canvas's edges", 1.1f, 11.4f, 1, true, 290.4f, 250.9f },
    };
    auto background = [&] {
        auto ctx = Canvas2DContext::new_with_dpr("t", cw, ch, 1);
        run_batch(ctx, R"json([{"type":"setFillStyle","color":"rgba(200,30,90,0.5)"},
            {"type":"fillRect","x":0,"y":0,"width":160,"height":271},
            {"type":"setFillStyle","color":"#204060"},
            {"type":"fillRect","x":160,"y":0,"width":173,"height":100}])json");
        return ctx;
    };
    const auto plain = [&] {
        const auto ctx = background();
        auto words = ctx.backing()->pixels.pixels();
        return std::vector<uint32_t>(words.begin(), words.end());
    }();
    auto draw = [&](const Case& c, size_t threads) {
        compose::set_blit_thread_count_for_testing(threads);
        auto ctx = background();
        ctx.state().global_alpha = c.alpha;
        ctx.translate(c.cx, c.cy);
        ctx.rotate(c.angle);
        ctx.draw_image_shared(image, iw, ih, 0, 0, fw, fh, -fw * c.scale / 2, -fh * c.scale / 2,
            fw * c.scale, fh * c.scale, c.smoothing);
        compose::set_blit_thread_count_for_testing(0);
        auto words = ctx.backing()->pixels.pixels();
        return std::vector<uint32_t>(words.begin(), words.end());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto one = draw(c, 1);
        const auto four = draw(c, 4);
        size_t off = 0, inked = 0;
        for (size_t i = 0; i < one.size(); ++i) {
            off += one[i] != four[i];
            inked += one[i] != plain[i];
        }
        EXPECT_EQ(off, 0u);
        EXPECT_GT(inked, 20'000u);
    }
    EXPECT_GT(blit_pool::running_workers(), 0u);
}

// A scaled draw keeps its premultiplied copy of the source for the next draw of the same
// image: each draw must still show the pixels and source box it was given, also after the
// image is gone and another takes its memory.
TEST(DrawImage, KeptSourceCopiesFollowTheirImage)
{
    constexpr uint32_t iw = 29, ih = 21;
    auto picture = [](uint32_t salt) {
        auto out = std::make_shared<std::vector<uint8_t>>(iw * ih * 4);
        for (size_t i = 0; i < out->size(); ++i)
            (*out)[i] = uint8_t((i * 37 + salt * 101) ^ (i >> 4));
        return out;
    };
    auto a = picture(1);
    const auto b = picture(2);
    struct Step {
        const char* name;
        bool replace_a; // a is dropped and a new picture made before the draw
        bool draw_b;
        float sx, sy, sw, sh;
    } steps[] = {
        { "a whole", false, false, 0, 0, iw, ih },
        { "a again", false, false, 0, 0, iw, ih },
        { "a part", false, false, 3, 2, 20, 15 },
        { "b whole", false, true, 0, 0, iw, ih },
        { "a after b", false, false, 0, 0, iw, ih },
        { "a replaced", true, false, 0, 0, iw, ih },
        { "a replaced again", true, false, 0, 0, iw, ih },
    };
    auto draw = [&](const std::shared_ptr<const std::vector<uint8_t>>& pixels, const Step& step) {
        auto ctx = Canvas2DContext::new_with_dpr("k", 90, 70, 1);
        ctx.translate(45.2f, 34.7f);
        ctx.rotate(0.4f);
        ctx.draw_image_shared(
            pixels, iw, ih, step.sx, step.sy, step.sw, step.sh, -30, -22, 61.5f, 44.25f, true);
        auto words = ctx.backing()->pixels.pixels();
        return std::vector<uint32_t>(words.begin(), words.end());
    };
    // What each step should show, drawn first from copies under owners of their own.
    std::vector<std::vector<uint32_t>> expected;
    {
        uint32_t salt = 3;
        std::vector<uint8_t> a_now = *a;
        for (const Step& step : steps) {
            if (step.replace_a) a_now = *picture(salt++);
            expected.push_back(
                draw(std::make_shared<const std::vector<uint8_t>>(step.draw_b ? *b : a_now), step));
        }
    }
    uint32_t salt = 3;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.name);
        if (step.replace_a) {
            // The new picture most likely takes the old one's memory.
            a.reset();
            a = picture(salt++);
        }
        const auto kept = draw(step.draw_b ? b : a, step);
        size_t off = 0, inked = 0;
        for (size_t k = 0; k < kept.size(); ++k) {
            off += kept[k] != expected[i][k];
            inked += kept[k] != 0;
        }
        EXPECT_EQ(off, 0u);
        EXPECT_GT(inked, 1000u);
    }
}

TEST(DrawImage, SamplingPathsAndSmoothing)
{
    // A 4 x 1 image: red, green, blue, white.
    auto image = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t> {
        255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 });
    auto row = [](const Canvas2DContext& ctx, uint32_t y, uint32_t n) {
        std::vector<uint32_t> out;
        for (uint32_t x = 0; x < n; ++x)
            out.push_back(ctx.backing()->pixels.pixel(x, y));
        return out;
    };
    const uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u, blue = 0xFFFF0000u;

    // Unsmoothed: whole texels, four pixels each.
    auto nearest = Canvas2DContext::new_with_dpr("n", 16, 1, 1);
    nearest.draw_image_shared(image, 4, 1, 0, 0, 4, 1, 0, 0, 16, 1, false);
    EXPECT_EQ(row(nearest, 0, 5), (std::vector<uint32_t> { red, red, red, red, green }));
    // Smoothed: the pixel between red and green mixes them.
    auto smooth = Canvas2DContext::new_with_dpr("s", 16, 1, 1);
    smooth.draw_image_shared(image, 4, 1, 0, 0, 4, 1, 0, 0, 16, 1, true);
    const Color mid = pixel_at(smooth, 4, 0);
    EXPECT_GT(mid.r, 40);
    EXPECT_GT(mid.g, 40);
    EXPECT_EQ(pixel_at(smooth, 0, 0), Color::rgba(255, 0, 0));
    // A sub-rectangle (green, blue) repeats its own edge texels, never its neighbours'.
    auto sub = Canvas2DContext::new_with_dpr("u", 8, 1, 1);
    sub.draw_image_shared(image, 4, 1, 1, 0, 2, 1, 0, 0, 8, 1, true);
    EXPECT_EQ(pixel_at(sub, 0, 0), Color::rgba(0, 255, 0));
    EXPECT_EQ(pixel_at(sub, 7, 0), Color::rgba(0, 0, 255));

    // Within 1e-4 of whole pixels the 1:1 copy places the image at the whole pixel.
    auto exact = Canvas2DContext::new_with_dpr("x", 16, 1, 1);
    exact.draw_image_shared(image, 4, 1, 0, 0, 4, 1, 10.00005f, 0, 4, 1, true);
    EXPECT_EQ(row(exact, 0, 16)[9], 0u);
    EXPECT_EQ(row(exact, 0, 16)[10], red);
    EXPECT_EQ(row(exact, 0, 16)[13], 0xFFFFFFFFu);
    // Global alpha 0.5 over an opaque image: A = 128 (127.5 away from zero).
    run_batch(exact, R"J([{"type":"setGlobalAlpha","alpha":0.5}])J");
    exact.draw_image_shared(image, 4, 1, 0, 0, 4, 1, 0, 0, 4, 1, true);
    EXPECT_EQ(pixel_at(exact, 1, 0), (Color { 0, 255, 0, 128 }));

    // An axis-aligned scale has hard edges on [dx, dx + dw); 45 degrees ramps them.
    auto scaled = Canvas2DContext::new_with_dpr("a", 32, 32, 1);
    scaled.draw_image_shared(image, 4, 1, 0, 0, 4, 1, 4, 4, 16, 16, false);
    EXPECT_EQ(pixel_at(scaled, 3, 10).a, 0);
    EXPECT_EQ(pixel_at(scaled, 4, 10).a, 255);
    EXPECT_EQ(pixel_at(scaled, 19, 10).a, 255);
    EXPECT_EQ(pixel_at(scaled, 20, 10).a, 0);
    auto turned = Canvas2DContext::new_with_dpr("r", 48, 48, 1);
    run_batch(
        turned, R"J([{"type":"translate","x":24,"y":4},{"type":"rotate","angle":0.7853981634}])J");
    turned.draw_image_shared(image, 4, 1, 0, 0, 4, 1, 0, 0, 20, 20, false);
    int partial = 0;
    for (uint32_t x = 0; x < 48; ++x) {
        const uint8_t a = pixel_at(turned, x, 18).a;
        partial += a > 0 && a < 255;
    }
    EXPECT_GE(partial, 2);

    // Under "destination-over" the effect path samples nearest even when smoothing is on.
    auto under = Canvas2DContext::new_with_dpr("d", 16, 1, 1);
    run_batch(under, R"J([{"type":"setComposite","op":"destination-over"}])J");
    under.draw_image_shared(image, 4, 1, 0, 0, 4, 1, 0, 0, 16, 1, true);
    EXPECT_EQ(row(under, 0, 5), (std::vector<uint32_t> { red, red, red, red, green }));
    // A source-over image ignores a gradient fill style.
    auto plain = Canvas2DContext::new_with_dpr("g", 4, 1, 1);
    run_batch(plain, R"J([{"type":"setFillGradient","kind":"linear","args":[0,0,4,0],
        "stops":[[0,"black"],[1,"black"]]}])J");
    plain.draw_image_shared(image, 4, 1, 0, 0, 4, 1, 0, 0, 4, 1, true);
    EXPECT_EQ(pixel_at(plain, 2, 0), Color::rgba(0, 0, 255));
    (void)blue;
}

// An SVG icon is rendered sharper than its own size, but scripts see, place, crop and tile it
// in its own size: a 12 x 12 icon (left half red, right half blue) answers 12 x 12, draws 12
// pixels wide from its three-argument form, its left half crops as 6 units, and a pattern of
// it repeats every 12 units.
TEST(DrawImage, SvgSourcesUseTheirOwnSize)
{
    const std::string svg = "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' "
                            "width='12' height='12'><rect width='6' height='12' fill='%23f00'/>"
                            "<rect x='6' width='6' height='12' fill='%2300f'/></svg>";
    EXPECT_EQ(image_src::info_json(svg), R"({"height":12.0,"width":12.0})");
    struct Case {
        const char* name;
        std::string args;
        uint32_t inked_right; // one past the last inked column of row 6
        Color left, right; // at columns 1 and inked_right - 2
    } cases[] = {
        { "natural size", R"("dx":0,"dy":0)", 12, Color::rgba(255, 0, 0), Color::rgba(0, 0, 255) },
        { "stretched", R"("dx":0,"dy":0,"dWidth":24,"dHeight":12)", 24, Color::rgba(255, 0, 0),
            Color::rgba(0, 0, 255) },
        { "left half cropped",
            R"("sx":0,"sy":0,"sWidth":6,"sHeight":12,"dx":0,"dy":0,)"
            R"("dWidth":12,"dHeight":12)",
            12, Color::rgba(255, 0, 0), Color::rgba(255, 0, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = Canvas2DContext::new_with_dpr("svg", 40, 12, 1);
        run_batch(ctx, R"([{"type":"drawImage","src":")" + svg + R"(",)" + c.args + "}]");
        uint32_t right = 0;
        for (uint32_t x = 0; x < 40; ++x)
            if (pixel_at(ctx, x, 6).a > 128) right = x + 1;
        EXPECT_EQ(right, c.inked_right);
        EXPECT_EQ(pixel_at(ctx, 1, 6), c.left);
        EXPECT_EQ(pixel_at(ctx, c.inked_right - 2, 6), c.right);
    }
    // As a pattern it tiles every 12 units too: red, blue, red, blue in 6-unit bands.
    auto tiled = Canvas2DContext::new_with_dpr("svgpat", 24, 4, 1);
    run_batch(tiled,
        R"([{"type":"setFillPattern","src":")" + svg
            + R"(","repetition":"repeat"},{"type":"fillRect","x":0,"y":0,"width":24,"height":4}])");
    for (uint32_t x : { 1u, 7u, 13u, 19u })
        EXPECT_EQ(
            pixel_at(tiled, x, 2), x % 12 < 6 ? Color::rgba(255, 0, 0) : Color::rgba(0, 0, 255))
            << "column " << x;
}

TEST(Shadow, BlurRadiiAndOffsetsInBackingPixels)
{
    struct Radius {
        float sigma;
        int radius;
    } radii[] = { { 0, 0 }, { -3, 0 }, { NAN, 0 }, { 0.5f, 1 }, { 1, 1 }, { 2, 1 }, { 2.2f, 2 },
        { 4, 3 }, { 10, 9 }, { 20, 18 }, { 256, 240 }, { 1e30f, 240 }, { INFINITY, 240 } };
    for (const Radius& r : radii)
        EXPECT_EQ(shadow_blur_radius(r.sigma), r.radius) << r.sigma;

    // Blur 0 and offset (3, 0) at ratio 2: a hard copy 6 backing pixels to the right, under the
    // shape, whatever the transform's scale.
    auto ctx = Canvas2DContext::new_with_dpr("s", 20, 10, 2);
    run_batch(ctx, R"J([{"type":"scale","scaleX":3,"scaleY":1},
        {"type":"setShadow","color":"#0000ff","blur":0,"offsetX":3,"offsetY":0},
        {"type":"setFillStyle","color":"#ff0000"},{"type":"fillRect","x":1,"y":2,"width":2,"height":3}])J");
    // The shape covers backing columns 6..17, its shadow 12..23.
    EXPECT_EQ(pixel_at(ctx, 17, 6), Color::rgba(255, 0, 0));
    EXPECT_EQ(pixel_at(ctx, 18, 6), Color::rgba(0, 0, 255));
    EXPECT_EQ(pixel_at(ctx, 23, 6), Color::rgba(0, 0, 255));
    EXPECT_EQ(pixel_at(ctx, 24, 6).a, 0);
    EXPECT_EQ(pixel_at(ctx, 5, 6).a, 0);

    // A shape partly outside the backing casts a shadow from its visible part only; a shape
    // wholly outside casts none into it.
    auto edge = Canvas2DContext::new_with_dpr("e", 20, 10, 1);
    run_batch(edge, R"J([{"type":"setShadow","color":"#0000ff","blur":0,"offsetX":0,"offsetY":5},
        {"type":"fillRect","x":-10,"y":-8,"width":15,"height":10},
        {"type":"fillRect","x":12,"y":-6,"width":4,"height":4}])J");
    // Visible rows 0 and 1 cast rows 5 and 6; the rows above the backing cast nothing.
    EXPECT_EQ(pixel_at(edge, 2, 1), Color::rgba(0, 0, 0));
    EXPECT_EQ(pixel_at(edge, 2, 3).a, 0);
    EXPECT_EQ(pixel_at(edge, 2, 6), Color::rgba(0, 0, 255));
    EXPECT_EQ(pixel_at(edge, 2, 7).a, 0);
    EXPECT_EQ(pixel_at(edge, 13, 1).a, 0);
}

// A rectangle's shadow comes from its two blurred sides instead of a blurred plane: it must stay
// within a level of blurring the mask the rectangle filler leaves, and leave out exactly the
// mask's full pixels when asked to.
TEST(FxShadow, RectangleRowsMatchTheBlurredMask)
{
    struct Case {
        const char* name;
        rect_aa::Edges r;
        IRect box; // the painted box the mask was cut to
        int radius;
        uint32_t alpha;
        int64_t ox, oy;
    } cases[] = {
        { "whole pixels", { 10, 40, 12, 30 }, { 10, 12, 40, 30 }, 3, 255, 4, 4 },
        { "fractional edges", { 10.3f, 40.8f, 12.6f, 30.1f }, { 10, 12, 41, 31 }, 3, 255, 4, 4 },
        { "narrower than a pixel", { 20.2f, 20.7f, 5.4f, 5.9f }, { 20, 5, 21, 6 }, 2, 255, 0, 0 },
        { "cut by the backing", { -6.5f, 30.25f, -3.75f, 20 }, { 0, 0, 31, 20 }, 4, 255, -3, 2 },
        { "wide radius", { 3.5f, 70.5f, 8.125f, 11.875f }, { 3, 8, 71, 12 }, 17, 255, 0, 9 },
        // Edge columns covered all but a sliver still hold 255 in the mask.
        { "nearly whole edges", { 10.0005f, 29.9995f, 4, 20 }, { 10, 4, 30, 20 }, 2, 255, 1, 1 },
        { "thin stroke alpha", { 4.4f, 9.6f, 4.4f, 30.2f }, { 4, 4, 10, 31 }, 1, 140, 1, 1 },
    };
    for (const Case& c : cases)
        for (bool hole : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.name << (hole ? " with hole" : ""));
            const uint32_t bw = c.box.right - c.box.left, bh = c.box.bottom - c.box.top;
            std::vector<uint8_t> mask(size_t(bw) * bh, 0);
            rect_aa::fill_mask(c.r, int32_t(c.box.top) - 1, int32_t(c.box.bottom) + 1,
                MaskRect { mask.data(), int32_t(c.box.left), int32_t(c.box.top), bw, bh },
                DrawBounds { int32_t(c.box.left), int32_t(c.box.right), int32_t(c.box.top),
                    int32_t(c.box.bottom) },
                c.alpha);
            const int64_t pad = 3 * int64_t(c.radius);
            const fx_shadow::Plane plane { c.box, pad, int64_t(c.box.left) - pad + c.ox,
                int64_t(c.box.top) - pad + c.oy };
            const uint32_t sw = bw + 2 * uint32_t(pad), sh = bh + 2 * uint32_t(pad);
            // The whole plane where it lies on the backing (within the backing's first quadrant
            // here, so every case's target is the plane itself, cut at 0).
            const IRect target { uint32_t(std::max<int64_t>(plane.left, 0)),
                uint32_t(std::max<int64_t>(plane.top, 0)), uint32_t(plane.left + sw),
                uint32_t(plane.top + sh) };
            const uint32_t tw = target.right - target.left, th = target.bottom - target.top;
            box_blur::Blur3 blur;
            blur.reset(sw, sh);
            for (uint32_t y = 0; y < bh; ++y)
                blur.load_bytes(y + uint32_t(pad), uint32_t(pad), mask.data() + size_t(y) * bw, bw);
            blur.run(c.radius);
            std::vector<uint8_t> want(size_t(tw) * th), got(size_t(tw) * th + 8, 77);
            for (uint32_t y = 0; y < th; ++y)
                blur.store_bytes(uint32_t(int64_t(target.top + y) - plane.top),
                    uint32_t(int64_t(target.left) - plane.left), want.data() + size_t(y) * tw, tw);
            size_t full = 0;
            if (hole)
                for (uint32_t y = c.box.top; y < c.box.bottom; ++y)
                    for (uint32_t x = c.box.left; x < c.box.right; ++x)
                        if (mask[size_t(y - c.box.top) * bw + (x - c.box.left)] == 255
                            && x >= target.left && y >= target.top && x < target.right
                            && y < target.bottom) {
                            want[size_t(y - target.top) * tw + (x - target.left)] = 0;
                            ++full;
                        }
            fx_shadow::rect_rows({ c.r, c.alpha }, plane, c.radius, target, hole, got.data());
            int worst = 0;
            size_t differ = 0, ink = 0, holes = 0;
            for (uint32_t y = 0; y < th; ++y)
                for (uint32_t x = 0; x < tw; ++x) {
                    const size_t i = size_t(y) * tw + x;
                    const int d = std::abs(int(got[i]) - int(want[i]));
                    worst = std::max(worst, d);
                    differ += d != 0;
                    ink += want[i];
                    const int64_t bx = int64_t(target.left + x) - c.box.left;
                    const int64_t by = int64_t(target.top + y) - c.box.top;
                    if (hole && bx >= 0 && by >= 0 && bx < bw && by < bh
                        && mask[size_t(by) * bw + size_t(bx)] == 255)
                        holes += got[i] == 0;
                }
            EXPECT_LE(worst, 1);
            EXPECT_LE(differ, size_t(tw) * th / 50);
            EXPECT_GT(ink, 0u);
            EXPECT_EQ(holes, full);
        }
}

// Rectangles with effects are drawn without a mask of their region: the box worked out from
// their edges must be the tight box of the mask the filler would have left, and the few distinct
// rows kept must be that mask's rows, slivers too thin to reach a level, partial alphas and cuts
// by the painted region included.
TEST(FxShadow, RectangleBoxIsTheMasksTightBox)
{
    struct Case {
        const char* name;
        rect_aa::Edges r;
        IRect region;
        uint32_t alpha = 255;
    } cases[] = {
        { "whole pixels", { 10, 40, 12, 30 }, { 0, 0, 64, 64 } },
        { "fractional", { 10.3f, 40.8f, 12.6f, 30.1f }, { 0, 0, 64, 64 } },
        { "slivers below a level", { 9.9995f, 20.0015f, 3.9999f, 9.0f }, { 0, 0, 64, 64 } },
        { "slivers of one level", { 9.997f, 20.003f, 4, 9 }, { 0, 0, 64, 64 } },
        { "a row of one sample line", { 2, 12, 5.8f, 9.2f }, { 0, 0, 64, 64 } },
        { "narrower than a pixel", { 20.2f, 20.7f, 5.4f, 5.9f }, { 0, 0, 64, 64 } },
        { "between sample lines", { 3, 9, 5.9f, 6.1f }, { 0, 0, 64, 64 } },
        { "cut by the region", { -6.5f, 30.25f, -3.75f, 20 }, { 2, 1, 25, 14 } },
        { "outside the region", { 40, 50, 40, 50 }, { 0, 0, 30, 30 } },
        { "thin line at partial alpha", { 4.4f, 29.6f, 7.3f, 8.1f }, { 0, 0, 64, 64 }, 90 },
        { "faint slivers vanish at low alpha", { 2.01f, 20.99f, 3.01f, 9.99f }, { 0, 0, 64, 64 },
            40 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t rw = c.region.right - c.region.left, rh = c.region.bottom - c.region.top;
        std::vector<uint8_t> mask(size_t(rw) * rh, 0);
        rect_aa::fill_mask(c.r, int32_t(std::floor(c.r.y0 - 1)), int32_t(std::ceil(c.r.y1 + 1)),
            MaskRect { mask.data(), int32_t(c.region.left), int32_t(c.region.top), rw, rh },
            DrawBounds { int32_t(c.region.left), int32_t(c.region.right), int32_t(c.region.top),
                int32_t(c.region.bottom) },
            c.alpha);
        std::optional<IRect> want;
        for (uint32_t y = 0; y < rh; ++y)
            for (uint32_t x = 0; x < rw; ++x) {
                if (mask[size_t(y) * rw + x] == 0) continue;
                const uint32_t cx = c.region.left + x, cy = c.region.top + y;
                if (!want) want = IRect { cx, cy, cx + 1, cy + 1 };
                want->left = std::min(want->left, cx);
                want->top = std::min(want->top, cy);
                want->right = std::max(want->right, cx + 1);
                want->bottom = std::max(want->bottom, cy + 1);
            }
        const auto got = fx_shadow::rect_box({ c.r, c.alpha }, c.region);
        ASSERT_EQ(got.has_value(), want.has_value());
        fx_mask::RectRows rows;
        ASSERT_EQ(fx_mask::rect_rows(c.r, c.alpha, c.region, rows), want.has_value());
        if (!want) continue;
        EXPECT_EQ(*got, *want);
        ASSERT_EQ(rows.box, *want);
        for (uint32_t y = want->top; y < want->bottom; ++y)
            for (uint32_t x = want->left; x < want->right; ++x)
                ASSERT_EQ(rows.row(y)[x - want->left],
                    mask[size_t(y - c.region.top) * rw + (x - c.region.left)])
                    << x << "," << y;
    }
}

TEST(Dashes, PhasesOffsetsAndScale)
{
    // A 2-px line along y = 4; each case names the columns that must be inside a dash (alpha
    // 255) and inside a gap (alpha 0), away from the dash ends.
    struct Case {
        const char* name;
        const char* setup;
        std::vector<uint32_t> on, off;
    } cases[] = {
        { "single entry doubles", R"J({"type":"setLineDash","segments":[5]})J", { 2, 12, 22 },
            { 7, 17 } },
        { "offset -1 starts in the gap", R"J({"type":"setLineDash","segments":[4,6],"offset":-1})J",
            { 3, 13 }, { 8, 18 } },
        { "offset of a whole period", R"J({"type":"setLineDash","segments":[4,6],"offset":10})J",
            { 2, 12 }, { 7, 17 } },
        { "bad list keeps the last",
            R"J({"type":"setLineDash","segments":[4,6]},{"type":"setLineDash","segments":[-1,2]})J",
            { 2, 12 }, { 7, 17 } },
        { "empty list is solid", R"J({"type":"setLineDash","segments":[0,0]})J", { 2, 7, 12, 17 },
            {} },
        { "scaled by the transform",
            R"J({"type":"scale","scaleX":2,"scaleY":2},{"type":"translate","x":0,"y":-2},
            {"type":"setLineWidth","width":1},{"type":"setLineDash","segments":[10,10]})J",
            { 10, 50 }, { 30 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = Canvas2DContext::new_with_dpr("d", 64, 8, 1);
        const bool scaled = std::string_view(c.name).starts_with("scaled");
        run_batch(ctx,
            std::string(R"J([{"type":"setLineWidth","width":2},)J") + c.setup
                + (scaled ? R"J(,{"type":"beginPath"},{"type":"moveTo","x":0,"y":4},
                    {"type":"lineTo","x":32,"y":4},{"type":"stroke"}])J"
                          : R"J(,{"type":"beginPath"},{"type":"moveTo","x":0,"y":4},
                    {"type":"lineTo","x":64,"y":4},{"type":"stroke"}])J"));
        for (uint32_t x : c.on)
            EXPECT_EQ(pixel_at(ctx, x, 4).a, 255) << "column " << x;
        for (uint32_t x : c.off)
            EXPECT_EQ(pixel_at(ctx, x, 4).a, 0) << "column " << x;
    }
    // Every subpath starts at the same phase.
    auto two = Canvas2DContext::new_with_dpr("t", 64, 8, 1);
    run_batch(two, R"J([{"type":"setLineWidth","width":2},{"type":"setLineDash","segments":[4,6]},
        {"type":"beginPath"},{"type":"moveTo","x":0,"y":2},{"type":"lineTo","x":64,"y":2},
        {"type":"moveTo","x":3,"y":6},{"type":"lineTo","x":64,"y":6},{"type":"stroke"}])J");
    EXPECT_EQ(pixel_at(two, 1, 2).a, 255);
    EXPECT_EQ(pixel_at(two, 5, 6).a, 255);
    EXPECT_EQ(pixel_at(two, 10, 6).a, 0);
}

// Fast-mode gradient rows shaded eight pixels at a time give the words of the pixel-at-a-time
// loop: the colour table, radial parameters (both roots, the negative-radius cut, cones that
// leave pixels unpainted, the short form of circles about one centre from radius 0) and table
// lookups (clamped ends, NaN), over every row length up to five blocks from odd first columns,
// under transforms that step by fractions, overflow or are not numbers.
TEST(GradientRows, VectorAndScalarAgree)
{
    const std::vector<GradientStop> stops = { { 0, Color::rgba(255, 0, 0, 255) },
        { 0.4f, Color::rgba(0, 255, 0, 128) }, { 1, Color::rgba(0, 0, 255, 255) } };
    // Inner stops, one offset twice, ends short of 0 and 1, channels that fall and rise.
    const std::vector<GradientStop> uneven = { { 0.13f, Color::rgba(10, 250, 3, 40) },
        { 0.5f, Color::rgba(200, 7, 255, 255) }, { 0.5f, Color::rgba(0, 0, 0, 0) },
        { 0.61f, Color::rgba(255, 255, 255, 1) }, { 0.87f, Color::rgba(33, 66, 99, 199) } };
    auto radial = [&](float x0, float y0, float r0, float x1, float y1, float r1) {
        return Source { RadialSource { stops, x0, y0, r0, x1, y1, r1 } };
    };
    struct Case {
        const char* name;
        Source source;
    } cases[] = {
        { "concentric", radial(40, 30, 0, 40, 30, 35) },
        { "concentric about a pixel centre", radial(40.5f, 30.5f, 0, 40.5f, 30.5f, 20) },
        { "concentric, radius far beyond the row", radial(10, 10, 0, 10, 10, 5000) },
        { "concentric, radius under a pixel", radial(5, 5, 0, 5, 5, 0.01f) },
        { "concentric, centre far away", radial(1e6f, -1e6f, 0, 1e6f, -1e6f, 3) },
        { "concentric from a start radius", radial(40, 30, 5, 40, 30, 35) },
        { "inner circle off centre", radial(30, 20, 5, 45, 35, 40) },
        { "cone, pixels outside unpainted", radial(10, 10, 4, 70, 50, 12) },
        { "larger start radius (a < 0)", radial(40, 30, 50, 45, 32, 8) },
        { "shrinking to a point", radial(20, 40, 30, 60, 20, 0) },
        { "linear", Source { LinearSource { stops, 5, 3, 70, 40 } } },
        { "linear, uneven stops", Source { LinearSource { uneven, -10, 0, 90, 12 } } },
    };
    const Matrix transforms[] = { Matrix {}, Matrix { 0.75f, 0, 0, 1.25f, -3.5f, 2.25f },
        Matrix { 0.8f, 0.3f, -0.2f, 0.9f, 1, -4 }, Matrix { 3e19f, 0, 0, 3e19f, 0, 0 },
        Matrix { 3e38f, 0, 0, 1, 0, 0 }, Matrix { NAN, 0, 0, 1, 0, 0 } };
    const bool had_avx2 = par_rows::avx2_enabled();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Matrix& m : transforms) {
            // Each shader's colour table is built in its own form too.
            par_rows::set_avx2_for_testing(true);
            const gradient::RowShader vector_shader(c.source, m, RasterMode::Fast);
            par_rows::set_avx2_for_testing(false);
            const gradient::RowShader scalar_shader(c.source, m, RasterMode::Fast);
            for (uint32_t x0 : { 0u, 1u, 3u, 17u })
                for (uint32_t count = 1; count <= 40; ++count)
                    for (uint32_t y : { 0u, 17u, 41u }) {
                        std::vector<uint32_t> vector_words(count), scalar_words(count);
                        par_rows::set_avx2_for_testing(true);
                        vector_shader.shade(y, x0, count, vector_words.data());
                        par_rows::set_avx2_for_testing(false);
                        scalar_shader.shade(y, x0, count, scalar_words.data());
                        ASSERT_EQ(vector_words, scalar_words)
                            << "from " << x0 << ", count " << count << ", row " << y << ", m.a "
                            << m.a;
                    }
        }
    }
    par_rows::set_avx2_for_testing(had_avx2);
}

// A row said to repeat an earlier one takes its words from every column and for every count:
// linear gradients that do not change down the device's columns (horizontal ones under scales
// and translations, vertical ones turned a quarter, a diagonal one sheared along itself), none
// that do (diagonal, horizontal turned a quarter), radial ones never; where nothing is
// painted every row is the same.
TEST(GradientRows, RepeatedRowsTakeTheSameWords)
{
    const std::vector<GradientStop> stops = { { 0, Color::rgba(255, 0, 0, 255) },
        { 0.4f, Color::rgba(0, 255, 0, 128) }, { 1, Color::rgba(0, 0, 255, 255) } };
    auto linear = [&](float x0, float y0, float x1, float y1) {
        return Source { LinearSource { stops, x0, y0, x1, y1 } };
    };
    struct Case {
        const char* name;
        Source source;
        Matrix inverse;
        bool repeats;
    } cases[] = {
        { "horizontal", linear(3, 0, 60, 0), Matrix {}, true },
        { "horizontal, scaled and moved", linear(3, 7, 60, 7),
            Matrix { 0.75f, 0, 0, 1.25f, -3.5f, 2.25f }, true },
        { "vertical turned a quarter", linear(0, 5, 0, 50), Matrix { 0, -1, 1, 0, 0, 64 }, true },
        { "diagonal, sheared along itself", linear(0, 0, 40, 40),
            Matrix { 1, 0, 0.5f, -0.5f, 0, 0 }, true },
        { "no length", linear(9, 9, 9, 9), Matrix { 0.8f, 0.3f, -0.2f, 0.9f, 1, -4 }, true },
        { "diagonal", linear(0, 0, 40, 30), Matrix {}, false },
        { "horizontal turned a quarter", linear(3, 0, 60, 0), Matrix { 0, -1, 1, 0, 0, 64 },
            false },
        { "radial", Source { RadialSource { stops, 30, 30, 0, 30, 30, 25 } }, Matrix {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gradient::RowShader shader(c.source, c.inverse, RasterMode::Fast);
        const gradient::RowShader exact(c.source, c.inverse, RasterMode::Exact);
        bool any = false;
        for (uint32_t x0 : { 0u, 5u })
            for (uint32_t y : { 1u, 2u, 9u, 40u })
                for (uint32_t earlier : { 0u, 1u, 8u }) {
                    EXPECT_FALSE(exact.repeats(y, earlier, x0));
                    if (!shader.repeats(y, earlier, x0)) continue;
                    any = true;
                    for (uint32_t count : { 1u, 9u, 40u }) {
                        std::vector<uint32_t> now(count), then(count);
                        shader.shade(y, x0, count, now.data());
                        shader.shade(earlier, x0, count, then.data());
                        ASSERT_EQ(now, then) << "row " << y << " after " << earlier;
                    }
                }
        EXPECT_EQ(any, c.repeats);
    }
}

} // namespace
} // namespace zrv::components::canvas
