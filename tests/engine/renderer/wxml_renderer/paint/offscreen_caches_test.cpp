// Planning, ending and checking the move of a tiled scroll-view's rows on the page canvas, the
// store of whole-content scroll-view rasters, the store of cached swiper slides and the node
// rules of the offscreen painters on deep trees.
#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/wxml_renderer/damage/offscreen.h"
#include "engine/renderer/wxml_renderer/scroll_cached.h"
#include "engine/renderer/wxml_renderer/scroll_shift.h"
#include "engine/renderer/wxml_renderer/scroll_tiles.h"
#include "engine/renderer/wxml_renderer/swiper_slides.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

// Opaque blue with alpha in the top byte. The tile pixels made below reach at most 0xFF02FF13, so
// painting this over one is sure to be a mismatch.
constexpr std::uint32_t kBlue = 0xFFFF0000u;

// A view showing rows 100..400 of a 200-pixel-wide page, tiles of set 7 at pixel offset 0.
struct Scene {
    TileShiftState state;
    OffscreenCaches caches;
    Scene()
    {
        TileShiftBasis b;
        b.key = "v";
        b.area = IRect { 0, 100, 200, 400 };
        b.origin_y = 100;
        b.set_id = 7;
        state.bases["v"] = b;
        // The id has to equal the basis's set_id or plan gives nothing. The set holds no tiles:
        // planning works from ids and offsets alone.
        caches.scroll_caches.tile_sets["v"].id = 7;
    }
    TileShiftBasis& basis() { return state.bases["v"]; }
};

// The new pixel offset is the logical offset times the scale, rounded, and the move is its
// difference from the painted one. Going from 0 to 20 × 2 = 40, the rows shift by -40 and land in
// 100..360, which leaves 360..400 to repaint. The pair holds the rect where the moved rows land
// and the signed shift.
TEST(TileShiftPlan, MovesUncoversAndRepaintsTheBarStrip)
{
    struct Case {
        const char* name;
        std::int64_t painted; // the basis's pixel offset
        float offset; // logical px, scale 2
        std::optional<IRect> strip;
        std::optional<TileShiftPlan> plan;
    };
    const IRect strip { 190, 100, 196, 400 };
    // In the pulled cases -5 × 2 = -10 puts the content's top at row 110, so 100..110 is listed
    // twice: as uncovered by the move and as lying above the content. 0.2 × 2 = 0.4 rounds to 0,
    // so nothing moves, while 0.25 × 2 = 0.5 rounds to 1. 150 × 2 = 300 is the full height of the
    // area, so no painted row could be reused.
    const Case cases[] = {
        { "40 px down moves the rows up and repaints the bottom band", 0, 20, std::nullopt,
            TileShiftPlan {
                { { 0, 360, 200, 400 } }, std::pair { IRect { 0, 100, 200, 360 }, -40 }, 40, 7 } },
        { "40 px back up moves them down and repaints the top band", 100, 30, std::nullopt,
            TileShiftPlan {
                { { 0, 100, 200, 140 } }, std::pair { IRect { 0, 140, 200, 400 }, 40 }, 60, 7 } },
        { "the bar strip is painted by the view while the uncovered band is", 0, 20, strip,
            TileShiftPlan { { { 0, 360, 200, 400 } }, std::pair { IRect { 0, 100, 200, 360 }, -40 },
                40, 7, strip } },
        { "pulled past the top, the strip shows rows above the content: a walk of its own", 0, -5,
            strip,
            TileShiftPlan { { { 0, 100, 200, 110 }, { 0, 100, 200, 110 }, strip },
                std::pair { IRect { 0, 110, 200, 400 }, 10 }, -10, 7 } },
        { "an unchanged offset with a bar repaints the strip only", 0, 0.2f, strip,
            TileShiftPlan { { strip }, std::nullopt, 0, 7 } },
        { "pulled past the top: the rows above the content are repainted too", 0, -5, std::nullopt,
            TileShiftPlan { { { 0, 100, 200, 110 }, { 0, 100, 200, 110 } },
                std::pair { IRect { 0, 110, 200, 400 }, 10 }, -10, 7 } },
        { "half a pixel rounds away from zero", 0, 0.25f, std::nullopt,
            TileShiftPlan {
                { { 0, 399, 200, 400 } }, std::pair { IRect { 0, 100, 200, 399 }, -1 }, 1, 7 } },
        { "a move of the whole height is not planned", 0, 150, std::nullopt, std::nullopt },
        { "nor one of more", 0, -400, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        // Each case gets its own scene, so the offset and strip set for one do not reach the next.
        Scene s;
        s.basis().pixel_offset = c.painted;
        s.basis().strip = c.strip;
        EXPECT_EQ(scroll_shift::plan(s.state, s.caches, "v", c.offset, 2), c.plan) << c.name;
    }
}

// A basis describes rows painted from one particular tile set. The key therefore has to be in both
// maps with the same set id: an unknown key, 7 against 8, and an erased set each give no plan.
TEST(TileShiftPlan, NoPlanWithoutTheBasisOrItsTiles)
{
    Scene s;
    EXPECT_FALSE(scroll_shift::plan(s.state, s.caches, "other", 10, 1));
    s.caches.scroll_caches.tile_sets["v"].id = 8; // the tiles were made anew
    EXPECT_FALSE(scroll_shift::plan(s.state, s.caches, "v", 10, 1));
    s.caches.scroll_caches.tile_sets.erase("v");
    EXPECT_FALSE(scroll_shift::plan(s.state, s.caches, "v", 10, 1));
}

TEST(TileShiftPlan, EndingAdvancesAStandingShiftAndDropsABrokenOne)
{
    struct Case {
        const char* name;
        // The first two are the flags in the state, then what end returns, then whether the basis
        // is still there afterwards.
        bool verified, broken, result, kept;
    };
    const Case cases[] = {
        { "painted at the planned offset", true, false, true, true },
        { "never painted from tiles", false, false, false, false },
        { "scrollbar switched", true, true, false, false },
    };
    for (const Case& c : cases) {
        Scene s;
        const auto plan = scroll_shift::plan(s.state, s.caches, "v", 20, 1);
        ASSERT_TRUE(plan) << c.name;
        // Makes the plan the current shift; end acts on that one.
        scroll_shift::begin(s.state, "v", *plan);
        s.state.verified = c.verified;
        s.state.broken = c.broken;
        // Only a shift that is verified and not broken stands. In the third case both flags are
        // set, and broken wins.
        EXPECT_EQ(scroll_shift::end(s.state, { 3, 9 }), c.result) << c.name;
        // The current shift is cleared whatever the outcome, so the next one starts from nothing.
        EXPECT_FALSE(s.state.current) << c.name;
        EXPECT_EQ(s.state.bases.contains("v"), c.kept) << c.name;
        if (c.kept) {
            // The basis takes over the planned offset, 20 at scale 1, so the next plan measures
            // its move from what the page now shows.
            EXPECT_EQ(s.basis().pixel_offset, 20) << c.name;
            EXPECT_EQ(s.basis().stamp, (std::pair<std::uint64_t, std::uint64_t> { 3, 9 }));
        }
    }
    // Nothing begun: the flags alone answer.
    Scene s;
    s.state.verified = true;
    EXPECT_TRUE(scroll_shift::end(s.state, { 1, 1 }));
    // With no current shift there is no basis to advance, so the stamp { 1, 1 } is not written
    // anywhere.
    EXPECT_EQ(s.basis().stamp, (std::pair<std::uint64_t, std::uint64_t> { 0, 0 }));
}

// A 20 × 600 page showing the view's tiles from row 50, content scrolled by 300 pixels:
// rows 50..306 come from tile 1, the rest from tile 2; a bar strip at columns 15..18.
struct MatchScene {
    OffscreenCaches caches;
    Canvas page = Canvas::create(20, 600).release_value();
    TileShiftBasis basis;
    MatchScene()
    {
        OffscreenCaches::TileSet& set = caches.scroll_caches.tile_sets["v"];
        set.id = 3;
        // Tiles are 256 rows high and keyed by content row / 256, so these two hold content rows
        // 256..512 and 512..768.
        for (std::uint64_t k : { 1u, 2u }) {
            Canvas tile = Canvas::create(20, 256).release_value();
            // Each pixel encodes its content row and its column. A row copied from the wrong place
            // differs in every pixel, so a match cannot come about by chance.
            for (std::uint32_t y = 0; y < 256; ++y)
                for (std::uint32_t x = 0; x < 20; ++x)
                    tile.row(y)[x] = 0xFF000000u | std::uint32_t(k * 256 + y) << 8 | x;
            set.tiles.emplace(k, std::move(tile));
            set.opaque[k] = true;
        }
        basis.key = "v";
        basis.area = IRect { 0, 50, 20, 450 };
        basis.pixel_offset = 300;
        basis.origin_y = 50;
        basis.set_id = 3;
        // The right edge is exclusive: column 17 belongs to the strip and column 18 is already
        // compared.
        basis.strip = IRect { 15, 50, 18, 450 };
        for (std::uint32_t r = 50; r < 450; ++r) {
            // Page row to content row: row 50 shows content row 300, which is row 44 of tile 1.
            // Page row 261 shows content row 511, the last of tile 1, and tile 2 starts at page
            // row 262.
            const std::uint32_t c = r + 300 - 50;
            std::copy_n(set.tiles.at(c / 256).row(c % 256), 20, page.row(r));
        }
    }
};

TEST(TileShiftPlan, TilesMatchComparesEveryRowOutsideTheBarStrip)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each alters a
        // fresh scene before the comparison.
        void (*change)(MatchScene&);
        bool match;
    };
    // The altered pixels sit on the edges of what is compared: row 449 is the last row of the area
    // and column 18 the first one right of the strip. A needed tile that is missing or not marked
    // opaque counts as a mismatch, even though the page's pixels are unchanged.
    const Case cases[] = {
        { "the page shows the tiles", [](MatchScene&) {}, true },
        { "the bar drawn over its strip", [](MatchScene& s) { s.page.row(200)[16] = kBlue; },
            true },
        { "one pixel painted over the tiles", [](MatchScene& s) { s.page.row(449)[3] = kBlue; },
            false },
        { "a pixel right of the strip", [](MatchScene& s) { s.page.row(60)[18] = kBlue; }, false },
        { "a translucent tile",
            [](MatchScene& s) { s.caches.scroll_caches.tile_sets["v"].opaque[2] = false; }, false },
        { "a tile evicted",
            [](MatchScene& s) { s.caches.scroll_caches.tile_sets["v"].tiles.erase(1); }, false },
        { "another set", [](MatchScene& s) { s.basis.set_id = 4; }, false },
        { "rows above the content's top are not compared",
            [](MatchScene& s) {
                s.basis.pixel_offset = -100; // content top at row 150
                // Leaves row 150 as the only row with content in the area: 50 + 100 = 150 shows
                // content row 0. The blue pixel in row 100 lies above it and must not matter.
                s.basis.area.bottom = 151;
                s.page.row(100)[0] = kBlue;
                // Content row 0 is in tile 0, which the scene does not make. Without it, or
                // without its opaque flag, the case would fail as an evicted or translucent tile
                // does.
                s.caches.scroll_caches.tile_sets["v"].tiles.emplace(
                    0, Canvas::create(20, 256).release_value());
                s.caches.scroll_caches.tile_sets["v"].opaque[0] = true;
                std::copy_n(
                    s.caches.scroll_caches.tile_sets["v"].tiles.at(0).row(0), 20, s.page.row(150));
            },
            true },
    };
    for (const Case& c : cases) {
        MatchScene s;
        c.change(s);
        EXPECT_EQ(scroll_shift::tiles_match(s.page, s.caches, s.basis), c.match) << c.name;
    }
}

// A candidate becomes a basis when it is clean, accepted by the callback and equal to the tiles on
// the page. The steps share one state and run in order: each refusal has to remove the basis that
// an earlier step left, and the mismatch noted midway decides the later steps.
TEST(TileShiftPlan, AdoptionKeepsCleanMatchingCandidatesAndRemembersMismatches)
{
    MatchScene s;
    TileShiftState state;
    // The callback returns the view's bounds, which end up in the basis, or nothing to refuse the
    // view.
    const auto accept = [](const std::string&) { return std::optional(IRect { 0, 40, 20, 460 }); };
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(state, s.caches, s.page, { 5, 6 }, accept);
    ASSERT_TRUE(state.bases.contains("v"));
    EXPECT_EQ(state.bases["v"].bounds, (IRect { 0, 40, 20, 460 }));
    EXPECT_EQ(state.bases["v"].stamp, (std::pair<std::uint64_t, std::uint64_t> { 5, 6 }));
    // A candidate is used up by the call, so it has to be entered again before each adopt below.
    EXPECT_TRUE(state.candidates.empty());

    // Spoiled, refused or not matching: the old basis goes too.
    state.candidates["v"] = { s.basis, false };
    // The basis is the one just adopted; only the false flag beside it makes the difference.
    scroll_shift::adopt(state, s.caches, s.page, { 5, 7 }, accept);
    EXPECT_FALSE(state.bases.contains("v"));
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(
        state, s.caches, s.page, { 5, 7 }, [](const std::string&) { return std::nullopt; });
    EXPECT_FALSE(state.bases.contains("v"));
    // Column 0 is outside the bar strip, so this one pixel is enough for a mismatch.
    s.page.row(300)[0] = kBlue;
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(state, s.caches, s.page, { 5, 8 }, accept);
    EXPECT_FALSE(state.bases.contains("v"));
    // The mismatch is remembered as the tile set's id and the data generation it was seen at: set
    // 3, generation 0.
    EXPECT_EQ(state.mismatches["v"], (std::pair<std::uint64_t, std::uint64_t> { 3, 0 }));
    // The same set at the same data generation is not compared again, even once it would match;
    // a data change lets it be checked anew.
    s.page.row(300)[0] = s.caches.scroll_caches.tile_sets["v"].tiles.at(2).row(300 + 250 - 512)[0];
    // Page row 300 shows content row 550, row 38 of tile 2, so the page equals the tiles again.
    // The remembered pair { 3, 0 } still blocks the adoption.
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(state, s.caches, s.page, { 5, 9 }, accept);
    EXPECT_FALSE(state.bases.contains("v"));
    // The generation is now 1, so { 3, 0 } no longer applies and the tiles are compared again.
    ++s.caches.data_generation;
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(state, s.caches, s.page, { 5, 9 }, accept);
    EXPECT_TRUE(state.bases.contains("v"));
    // A successful adoption also forgets the old mismatch.
    EXPECT_FALSE(state.mismatches.contains("v"));
}

} // namespace
} // namespace zrv::wxml_renderer

namespace zrv::wxml_renderer {
namespace {

// The other fields keep their defaults, so the keys of two nodes differ in the node alone and a
// test can vary one field at a time.
SlideKey key_of(std::uint64_t node)
{
    SlideKey k;
    k.node = node;
    k.width = 10;
    k.height = 10;
    return k;
}

Canvas raster(std::uint32_t w, std::uint32_t h)
{
    return Canvas::create(w, h).release_value();
}

TEST(SlideCacheStore, EvictsTheLeastRecentlyUsedByCountAndBytes)
{
    // Twelve entries fit; the thirteenth pushes out the one used longest ago.
    SlideCache cache;
    for (std::uint64_t n = 1; n <= 12; ++n)
        cache.put(n, key_of(n), raster(4, 4));
    // A hit counts as a use, which moves entry 1 behind the others in the order of eviction.
    ASSERT_TRUE(cache.hit(1, key_of(1))); // 2 is now the oldest
    cache.put(13, key_of(13), raster(4, 4));
    EXPECT_EQ(cache.size(), 12u);
    EXPECT_FALSE(cache.find(2));
    EXPECT_TRUE(cache.find(1));

    // 24 MiB of rasters: a new one pushes out older ones until the rest fits, or alone.
    SlideCache bytes;
    bytes.put(1, key_of(1), raster(2048, 2048)); // 16 MiB
    bytes.put(2, key_of(2), raster(1024, 2048)); // 8 MiB: exactly the budget
    EXPECT_EQ(bytes.size(), 2u);
    // 16 × 16 × 4 bytes is 1 KiB over the full budget. Entry 1 is the oldest and goes, after which
    // 8 MiB and 1 KiB fit, so entry 2 stays.
    bytes.put(3, key_of(3), raster(16, 16));
    EXPECT_EQ(bytes.size(), 2u);
    EXPECT_FALSE(bytes.find(1));
    // Larger than the whole budget: the other entries go, yet this one stays because the newest is
    // kept.
    bytes.put(4, key_of(4), raster(4096, 2048)); // 32 MiB alone
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_TRUE(bytes.find(4));
    // The newest entry goes last, even one without a raster next to an oversized one.
    bytes.put(5, key_of(5), std::nullopt);
    // Entry 5 adds no bytes, but the 32 MiB of entry 4 are still over the budget. Entry 4 is
    // older, so it is the one to go.
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_TRUE(bytes.find(5));
    // An entry without a raster can be found but contributes no buffer.
    EXPECT_TRUE(bytes.buffers().empty());
}

TEST(SlideCacheStore, KeysCompareEveryFieldAndFractionsByBits)
{
    SlideCache cache;
    SlideKey k = key_of(7);
    k.fraction_x = 0.0f;
    cache.put(7, k, raster(4, 4));
    SlideKey other = k;
    // 0.0f and -0.0f compare equal as floats, but their bits differ, so this has to miss.
    other.fraction_x = -0.0f;
    EXPECT_FALSE(cache.hit(7, other));
    other = k;
    other.backdrop = 1;
    EXPECT_FALSE(cache.hit(7, other));
    other = k;
    other.signature = 1;
    EXPECT_FALSE(cache.hit(7, other));
    // The misses above left the entry in place; the original key still finds it.
    EXPECT_TRUE(cache.hit(7, k));
    cache.clear();
    EXPECT_FALSE(cache.hit(7, k));
}

TEST(ScrollCacheManager, SizesAreCappedAndKeptUntilTheContentSizeChanges)
{
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::uint32_t raster_w, raster_h;
    };
    // The cap is on the pixel count, 134,217,728. At a width of 4000 that allows 33,554 whole
    // rows, since one more would make 134,220,000. A width over the cap is cut to the cap itself
    // and leaves one row; neither side drops below 1.
    const Case cases[] = {
        { "empty content keeps one pixel", 0, 0, 1, 1 },
        { "a plain list", 750, 4000, 750, 4000 },
        { "past the cap the height gives way", 4000, 100000, 4000, 33554 },
        { "3000 wide and 60,000 tall", 3000, 60000, 3000, 44739 },
        { "wider than the cap keeps one row", 200000000, 5, 134217728, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScrollCacheManager::capped(c.w, c.h), std::pair(c.raster_w, c.raster_h));
    }
    ScrollCacheManager m;
    // The first pair of numbers is the content size, the second the viewport. Empty content still
    // gets a 1 × 1 raster, which starts dirty because nothing is painted in it yet.
    ScrollViewCache& first = m.get_or_create("v", 0, 0, 375, 300);
    EXPECT_EQ(first.canvas.width(), 1u);
    EXPECT_TRUE(first.dirty);
    first.dirty = false;
    // The same content size keeps the raster and its flag; the viewport is stored anyway.
    ScrollViewCache& again = m.get_or_create("v", 0, 0, 320, 200);
    EXPECT_FALSE(again.dirty);
    EXPECT_EQ(again.viewport_width, 320u);
    // The content grew from 0 × 0 to 20 × 30, so the raster is made anew and has to be painted
    // again.
    ScrollViewCache& grown = m.get_or_create("v", 20, 30, 320, 200);
    EXPECT_TRUE(grown.dirty);
    EXPECT_EQ(grown.canvas.width(), 20u);
    EXPECT_EQ(m.raster_bytes(), 20u * 30 * 4);
    // With a key given, that view is left out of the sum. "v" is the only raster here, so 0
    // remains of the 2400 bytes.
    EXPECT_EQ(m.raster_bytes("v"), 0u);

    // Data changes keep the tile sets and only ask for a check; invalidation repaints every
    // raster and drops the tiles.
    grown.dirty = false;
    m.tile_sets["t"].id = 3;
    m.mark_data_changed();
    // Stale asks for a check whether the raster still holds; dirty asks for a repaint. A data
    // change sets only the first.
    EXPECT_TRUE(m.get("v")->stale);
    EXPECT_FALSE(m.get("v")->dirty);
    EXPECT_EQ(m.tile_sets.size(), 1u);
    m.mark_all_dirty();
    EXPECT_TRUE(m.get("v")->dirty);
    EXPECT_TRUE(m.tile_sets.empty());
    // Marking dirty keeps the raster at its size; only its content is to be painted again.
    EXPECT_EQ(m.get("v")->canvas.width(), 20u);
    m.remove("v");
    EXPECT_EQ(m.get("v"), nullptr);
}

TEST(ScrollCacheManager, BlitCopiesTheVisibleRowsWithinTheClip)
{
    ScrollViewCache cache(4, 100, 2, 5); // five logical rows visible, at scale 2 ten rows
    // Each pixel carries its row in the lowest byte, so a copied row tells where it came from;
    // rows 0..99 fit in one byte. The opaque alpha makes row 0 nonzero too, which the count of
    // written rows relies on.
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            cache.canvas.row(y)[x] = 0xFF000000u | y;
    struct Case {
        const char* name;
        float offset;
        std::optional<Rect> clip;
        std::uint32_t first_row, rows; // target rows written from 10, and the first one's source
    };
    // The source row is the offset times 2, truncated: 3.75 gives 7.5 and so row 7. At 47 it is
    // row 94 and just 6 of the 100 rows remain; at 60 it is row 120, past the end. The clip covers
    // target rows 12..15, two below the start at 10, so copying begins with source row 2.
    const Case cases[] = {
        { "from the top", 0, std::nullopt, 0, 10 },
        { "a negative offset starts at row 0", -7, std::nullopt, 0, 10 },
        { "fractional offsets truncate", 3.75f, std::nullopt, 7, 10 },
        { "the raster's end", 47, std::nullopt, 94, 6 },
        { "beyond the raster", 60, std::nullopt, 0, 0 },
        { "clipped to three rows", 0, Rect { 0, 12, 4, 3 }, 2, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas target = Canvas::create(4, 40).release_value();
        if (c.clip) target.clip_rect(*c.clip);
        cache.blit_to(target, c.offset, 0, 10, 2);
        std::uint32_t written = 0, first = 0;
        // Column 0 stands for the whole row; the first nonzero row gives the source row where the
        // copy began.
        for (std::uint32_t y = 0; y < 40; ++y)
            if (target.row(y)[0] != 0) {
                if (written++ == 0) first = target.row(y)[0] & 0xFF;
            }
        EXPECT_EQ(written, c.rows);
        if (written) {
            EXPECT_EQ(first, c.first_row);
        }
    }
}

// A chain of views 100,000 deep: the offscreen painters' node rules walk it without
// recursion. Taken apart from the bottom up, as its recursive destructor would not survive it.
TEST(OffscreenNodeRules, WalkTreesOneHundredThousandDeep)
{
    constexpr int kDepth = 100'000;
    layout::LayoutTree tree;
    // All nodes share this one leaf. The rules under test look at tags and structure, so separate
    // layout nodes would add nothing.
    const layout::NodeId leaf = tree.new_leaf(layout::LayoutStyle {});
    components::RenderNode root;
    root.tag = "scroll-view";
    root.layout = leaf;
    components::RenderNode* at = &root;
    for (int i = 0; i < kDepth; ++i) {
        // The pointer stays valid because each children vector receives exactly one element and so
        // does not reallocate afterwards.
        at = &at->children.emplace_back();
        at->tag = i + 1 == kDepth ? "swiper" : "view";
        at->layout = leaf;
    }
    // The only tag that matters is at the very bottom, so these answers depend on the walk
    // reaching the last level.
    EXPECT_FALSE(scroll_tiles::static_node(root.children.front()));
    EXPECT_TRUE(scroll_tiles::subtree_has_tag(root, "swiper"));
    EXPECT_FALSE(scroll_tiles::subtree_has_tag(root, "picker-view"));
    EXPECT_FALSE(scroll_tiles::subtree_shows_animated_image(root));
    EXPECT_FALSE(scroll_tiles::subtree_pressable(root));
    EXPECT_EQ(scroll_cached::root_strategy(root), scroll_cached::RootPaint::Live);
    const std::uint64_t sig = scroll_tiles::subtree_sig(tree, root.children, Color::rgba(0, 0, 0));
    // Changing only the deepest tag must alter the signature and, with the swiper gone, turn the
    // root from live to cached painting.
    at->tag = "view";
    EXPECT_NE(scroll_tiles::subtree_sig(tree, root.children, Color::rgba(0, 0, 0)), sig);
    EXPECT_EQ(scroll_cached::root_strategy(root), scroll_cached::RootPaint::Cached);
    std::vector<components::RenderNode> levels;
    levels.reserve(kDepth);
    // Each child is moved out before its parent's list is cleared, so clear destroys an empty
    // shell. The nodes end up side by side in the vector without children, and no destructor
    // nests.
    for (components::RenderNode* n = &root; !n->children.empty(); n = &levels.back()) {
        components::RenderNode next = std::move(n->children.front());
        n->children.clear();
        levels.push_back(std::move(next));
    }
}

} // namespace
} // namespace zrv::wxml_renderer
