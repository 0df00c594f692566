/*
 * Tests the two planners that decide how little of a page must be repainted, without running an
 * engine. The band tests alter one base input and check the chosen redraw kind, the pass and the
 * resulting band. The tile tests run try_tile_shift against a fake renderer that returns prepared
 * answers and records the calls made to it, with a real canvas supplying the write history. A
 * successful shift also rewrites the damage list, so the tests check that list as well as the
 * result.
 */
#include <gtest/gtest.h>

#include "engine/canvas/canvas.h"
#include "engine/host/frame/band_plan.h"
#include "engine/host/frame/tile_shift.h"

namespace zrv::host::frame {
namespace {

// A 750-pixel-wide page whose viewport is rows [2000, 3400) of a 20000-row canvas.
BandInput base()
{
    // The band reaches 400 rows beyond the viewport on both sides, 1600 to 3800, which is 2200
    // rows. Cases that move the viewport shift this wanted window with it.
    BandInput in;
    in.band = { true, 1600, 3800 };
    in.top = 2000;
    in.bottom = 3400;
    in.canvas_height = 20000;
    in.width = 750;
    return in;
}

TEST(BandPlan, Decisions)
{
    // The pass and rect count are ignored when the kind is Idle, so the first case's values for
    // them are placeholders.
    struct Case {
        const char* name;
        std::function<void(BandInput&)> setup;
        RedrawKind kind;
        PagePass::Kind pass;
        size_t rects;
    };
    const Case cases[] = {
        { "nothing changed", [](BandInput&) {}, RedrawKind::Idle, PagePass::Kind::Full, 0 },
        { "scrolled within the band", [](BandInput& in) { in.compose_wanted = true; },
            RedrawKind::ComposeOnly, PagePass::Kind::NoPage, 0 },
        { "only the fixed layer", [](BandInput& in) { in.chrome = true; }, RedrawKind::Partial,
            PagePass::Kind::NoPage, 0 },
        { "one damaged box",
            [](BandInput& in) {
                // Rect takes x, y, width and height, so this box covers rows 2100 to 2200.
                in.union_rect = Rect { 0, 2100, 750, 100 };
            },
            RedrawKind::Partial, PagePass::Kind::Rects, 1 },
        { "a box off the band is clipped away",
            [](BandInput& in) {
                in.pending = { Rect { 0, 9000, 750, 100 } };
            },
            RedrawKind::ComposeOnly, PagePass::Kind::NoPage, 0 },
        { "data changed without moving anything", [](BandInput& in) { in.data_changed = true; },
            RedrawKind::ComposeOnly, PagePass::Kind::NoPage, 0 },
        { "one rect above 60 % stays partial",
            [](BandInput& in) {
                // 2000 of 2200 rows is about 91 %, yet a single rect is still painted as a rect.
                in.pending = { Rect { 0, 1600, 750, 2000 } };
            },
            RedrawKind::Partial, PagePass::Kind::Rects, 1 },
        { "two rects above 60 % repaint the band",
            [](BandInput& in) {
                // 700 + 700 of 2200 rows is about 64 %, and with two rects that is enough to
                // repaint the whole band.
                in.pending = { Rect { 0, 1600, 750, 700 }, Rect { 0, 3100, 750, 700 } };
            },
            RedrawKind::FullAnimation, PagePass::Kind::Full, 0 },
        { "scrolled by 20 px: still within tolerance",
            [](BandInput& in) {
                in.compose_wanted = true;
                // The wanted window becomes 1620 to 3820, so the band falls short by 20 rows and
                // is still accepted.
                in.top += 20;
                in.bottom += 20;
            },
            RedrawKind::ComposeOnly, PagePass::Kind::NoPage, 0 },
        { "scrolled by 30 px: a strip refills the band",
            [](BandInput& in) {
                in.compose_wanted = true;
                // The window now ends at 3830, 30 rows past the band, and those missing rows
                // become the one strip.
                in.top += 30;
                in.bottom += 30;
            },
            RedrawKind::FillBand, PagePass::Kind::Rects, 1 },
        { "the viewport left the band",
            [](BandInput& in) {
                // The viewport now ends at 3900, past the band's 3800, but the new window 2100 to
                // 4300 still overlaps the old band, so a strip is enough.
                in.top += 500;
                in.bottom += 500;
            },
            RedrawKind::FillBand, PagePass::Kind::Rects, 1 },
        { "far away: the whole band",
            [](BandInput& in) {
                // The new window starts at 10600 and shares no row with the old band, so there is
                // nothing to keep.
                in.top += 9000;
                in.bottom += 9000;
            },
            RedrawKind::FillBand, PagePass::Kind::Full, 0 },
        { "no band yet", [](BandInput& in) { in.band = {}; }, RedrawKind::FillBand,
            PagePass::Kind::Full, 0 },
        { "five scattered boxes merge to four",
            [](BandInput& in) {
                // The boxes are far apart and small, so the merge comes from the limit on the
                // number of rects, not from overlap.
                for (float y : { 1700.f, 2100.f, 2500.f, 2900.f, 3300.f })
                    in.pending.push_back(Rect { 0, y, 20, 20 });
            },
            RedrawKind::Partial, PagePass::Kind::Rects, 4 },
    };
    for (const Case& c : cases) {
        // Every case starts from a new base, so setups do not add up.
        BandInput in = base();
        c.setup(in);
        const BandDecision d = decide_band(in);
        EXPECT_EQ(d.kind, c.kind) << c.name;
        if (d.kind == RedrawKind::Idle) continue;
        EXPECT_EQ(d.pass.kind, c.pass) << c.name;
        EXPECT_EQ(d.pass.rects.size(), c.rects) << c.name;
    }
}

TEST(BandPlan, BandMovesAndBackdrop)
{
    BandInput in = base();
    in.top += 500;
    in.bottom += 500;
    // This box lies inside both the old and the new band, away from the strip at rows 3800 to
    // 4300.
    in.union_rect = Rect { 0, 3000, 750, 10 };
    const BandDecision d = decide_band(in);
    ASSERT_EQ(d.kind, RedrawKind::FillBand);
    // The band becomes the wanted window; the bottom strip and the box merged along a shared
    // edge into one rect, the unmerged list kept for the backdrop.
    EXPECT_FLOAT_EQ(d.band.top, 2100);
    EXPECT_FLOAT_EQ(d.band.bottom, 4300);
    EXPECT_TRUE(d.pass.replace_regions) << "a strip was added";
    EXPECT_GE(d.pass.backdrop.size(), 2u);

    // Without strips the band is trimmed to the wanted window.
    BandInput wide = base();
    // This band is far larger than the wanted 1600 to 3800, so no strip is missing and only the
    // trimming shows.
    wide.band = { true, 0, 6000 };
    wide.union_rect = Rect { 0, 2100, 10, 10 };
    EXPECT_FLOAT_EQ(decide_band(wide).band.top, 1600);
    EXPECT_FLOAT_EQ(decide_band(wide).band.bottom, 3800);

    // Animations all outside the band need no frames for now.
    BandInput anim = base();
    anim.anim_pending = true;
    anim.anim_rects = { Rect { 0, 9000, 10, 10 } };
    // The pending box is inside the band, so there is work to do even though the animation's rect
    // at row 9000 is not.
    anim.pending = { Rect { 0, 2000, 10, 10 } };
    EXPECT_TRUE(decide_band(anim).anim_left_band);
}

// A fake renderer's tiled scroll views.
class FakeTiles final : public TileShiftHost {
public:
    std::vector<TileBasis> list;
    std::map<std::string, Area> areas;
    // Removals are only recorded; `list` stays as it was, so a test can still see which keys were
    // dropped.
    std::vector<std::string> removed;
    std::vector<std::string> planned;
    std::vector<std::string> begun;
    ShiftPlan answer;

    std::vector<TileBasis> bases() override { return list; }
    void remove_basis(const std::string& key) override { removed.push_back(key); }
    std::optional<Area> area(const std::string& key) override
    {
        // A missing key stands for a view that no longer has an area.
        auto it = areas.find(key);
        if (it == areas.end()) return std::nullopt;
        return it->second;
    }
    std::optional<ShiftPlan> plan(const std::string& key, float) override
    {
        // The distance is ignored and every key gets the same answer; the record shows which views
        // were asked about.
        planned.push_back(key);
        return answer;
    }
    void begin_shift(const std::string& key) override { begun.push_back(key); }
};

Canvas blank()
{
    return ZRV_MUST(Canvas::create(100, 1000));
}

// `in` points at this object's own `offsets`, so a copied scene would still read the offsets of
// the one it was copied from. Build a new scene for each case instead.
struct ShiftScene {
    compositor::PageCanvas canvas { blank() };
    FakeTiles tiles;
    std::map<std::string, float> offsets;
    std::vector<Rect> extra;
    ShiftInput in;

    ShiftScene()
    {
        // View "a" covers rows 100..300 at ratio 1; its damage rect is exactly that area.
        tiles.list.push_back({ "a", IRect { 0, 100, 100, 300 }, IRect { 0, 100, 100, 300 },
            canvas.cursor(), std::nullopt });
        // The offset of 40 differs from the 0 in `offsets` by the 40 rows that the plan below
        // shifts. IRect holds edges while Rect holds a size, so rows 100 to 300 are written as y
        // 100 and height 200 here.
        tiles.areas["a"] = { 40, Rect { 0, 100, 100, 200 }, false };
        tiles.answer
            = { std::pair { IRect { 0, 100, 100, 300 }, -40 }, { IRect { 0, 260, 100, 300 } } };
        offsets["a"] = 0;
        in = { 1, 0, 600, { true, 0, 1000 }, &offsets };
    }
};

TEST(TileShift, Cases)
{
    struct Case {
        const char* name;
        std::function<void(ShiftScene&)> setup;
        bool shifted;
        std::vector<std::string> removed;
    };
    // The basis took the canvas cursor at setup, so a later write over rows 100 to 300 makes it
    // stale and removes it. The last three cases only refuse the shift and keep the basis.
    const Case cases[] = {
        { "a scrolled view is shifted", [](ShiftScene&) {}, true, {} },
        { "its area is gone", [](ShiftScene& s) { s.tiles.areas.clear(); }, false, { "a" } },
        { "in the fixed layer", [](ShiftScene& s) { s.tiles.areas["a"].fixed_layer = true; }, false,
            { "a" } },
        { "bounds moved", [](ShiftScene& s) { s.tiles.areas["a"].bounds->y = 90; }, false,
            { "a" } },
        { "a band write over it", [](ShiftScene& s) { (void)s.canvas.write_band(150, 160); }, false,
            { "a" } },
        { "a write beside it", [](ShiftScene& s) { (void)s.canvas.write_band(400, 460); }, true,
            {} },
        { "moved by exactly 0.001", [](ShiftScene& s) { s.offsets["a"] = 39.999f; }, false, {} },
        { "another rect over it",
            [](ShiftScene& s) {
                // This damage lies inside the view, so moving the old pixels would not be enough.
                s.extra = { Rect { 10, 150, 10, 10 } };
            },
            false, {} },
        { "outside the painted band",
            [](ShiftScene& s) {
                // The band now starts at row 200 and leaves out the view's first 100 rows.
                s.in.band = { true, 200, 1000 };
            },
            false, {} },
    };
    for (const Case& c : cases) {
        ShiftScene s;
        // The setup has to run before the damage is built, because it may fill `extra`.
        c.setup(s);
        // The first rect equals the view's bounds exactly and is the one a shift replaces; the
        // second is unrelated and must survive.
        std::vector<Rect> damage { Rect { 0, 100, 100, 200 }, Rect { 0, 600, 50, 50 } };
        damage.insert(damage.end(), s.extra.begin(), s.extra.end());
        const auto result = try_tile_shift(s.tiles, s.canvas, damage, s.in);
        EXPECT_EQ(result.has_value(), c.shifted) << c.name;
        EXPECT_EQ(s.tiles.removed, c.removed) << c.name;
        if (c.shifted) {
            // The matched rect gave way to the plan's rect still to paint.
            ASSERT_EQ(damage.size(), 2u) << c.name;
            // The unrelated rect moves to index 0 once the matched one is removed, and the plan's
            // edges 260 to 300 arrive as a height of 40.
            EXPECT_EQ(damage[1], (Rect { 0, 260, 100, 40 })) << c.name;
            EXPECT_EQ(s.tiles.begun, std::vector<std::string> { "a" }) << c.name;
            EXPECT_TRUE(result->painting);
        } else {
            // A refused shift must leave the rects in place, or the view would not be repainted.
            EXPECT_EQ(damage.size(), 2u + s.extra.size()) << c.name;
        }
    }
}

TEST(TileShift, OnlyTheFirstQualifyingViewShifts)
{
    ShiftScene s;
    // View b would qualify on its own: its rows 400 to 500 have matching damage, its offset
    // differs by 10 and nothing was written over it.
    s.tiles.list.push_back({ "b", IRect { 0, 400, 100, 500 }, IRect { 0, 400, 100, 500 },
        s.canvas.cursor(), std::nullopt });
    s.tiles.areas["b"] = { 10, Rect { 0, 400, 100, 100 }, false };
    s.offsets["b"] = 0;
    std::vector<Rect> damage { Rect { 0, 100, 100, 200 }, Rect { 0, 400, 100, 100 } };
    ASSERT_TRUE(try_tile_shift(s.tiles, s.canvas, damage, s.in));
    // The search stops at the first success, so no plan is requested for b.
    EXPECT_EQ(s.tiles.planned, std::vector<std::string> { "a" });
    EXPECT_NE(std::find(damage.begin(), damage.end(), Rect { 0, 400, 100, 100 }), damage.end())
        << "the second view is repainted from its rect";
}

} // namespace
} // namespace zrv::host::frame
