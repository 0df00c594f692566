// Planning, ending and checking the move of a tiled scroll-view's rows on the page canvas, and
// the store of cached swiper slides.
#include "engine/canvas/canvas.h"
#include "engine/renderer/wxml_renderer/damage/offscreen.h"
#include "engine/renderer/wxml_renderer/scroll_shift.h"
#include "engine/renderer/wxml_renderer/swiper_slides.h"

#include <gtest/gtest.h>

namespace zrv::wxml_renderer {
namespace {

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
        caches.scroll_caches.tile_sets["v"].id = 7;
    }
    TileShiftBasis& basis() { return state.bases["v"]; }
};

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
    const Case cases[] = {
        { "40 px down moves the rows up and repaints the bottom band", 0, 20, std::nullopt,
            TileShiftPlan {
                { { 0, 360, 200, 400 } }, std::pair { IRect { 0, 100, 200, 360 }, -40 }, 40, 7 } },
        { "40 px back up moves them down and repaints the top band", 100, 30, std::nullopt,
            TileShiftPlan {
                { { 0, 100, 200, 140 } }, std::pair { IRect { 0, 140, 200, 400 }, 40 }, 60, 7 } },
        { "the bar strip is repainted after the uncovered band", 0, 20, strip,
            TileShiftPlan { { { 0, 360, 200, 400 }, strip },
                std::pair { IRect { 0, 100, 200, 360 }, -40 }, 40, 7 } },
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
        Scene s;
        s.basis().pixel_offset = c.painted;
        s.basis().strip = c.strip;
        EXPECT_EQ(scroll_shift::plan(s.state, s.caches, "v", c.offset, 2), c.plan) << c.name;
    }
}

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
        scroll_shift::begin(s.state, "v", *plan);
        s.state.verified = c.verified;
        s.state.broken = c.broken;
        EXPECT_EQ(scroll_shift::end(s.state, { 3, 9 }), c.result) << c.name;
        EXPECT_FALSE(s.state.current) << c.name;
        EXPECT_EQ(s.state.bases.contains("v"), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(s.basis().pixel_offset, 20) << c.name;
            EXPECT_EQ(s.basis().stamp, (std::pair<std::uint64_t, std::uint64_t> { 3, 9 }));
        }
    }
    // Nothing begun: the flags alone answer.
    Scene s;
    s.state.verified = true;
    EXPECT_TRUE(scroll_shift::end(s.state, { 1, 1 }));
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
        for (std::uint64_t k : { 1u, 2u }) {
            Canvas tile = Canvas::create(20, 256).release_value();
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
        basis.strip = IRect { 15, 50, 18, 450 };
        for (std::uint32_t r = 50; r < 450; ++r) {
            const std::uint32_t c = r + 300 - 50;
            std::copy_n(set.tiles.at(c / 256).row(c % 256), 20, page.row(r));
        }
    }
};

TEST(TileShiftPlan, TilesMatchComparesEveryRowOutsideTheBarStrip)
{
    struct Case {
        const char* name;
        void (*change)(MatchScene&);
        bool match;
    };
    const Case cases[] = {
        { "the page shows the tiles", [](MatchScene&) {}, true },
        { "the bar drawn over its strip", [](MatchScene& s) { s.page.row(200)[16] = kBlue; },
            true },
        { "one pixel painted over the tiles", [](MatchScene& s) { s.page.row(449)[3] = kBlue; },
            false },
        { "a pixel right of the strip", [](MatchScene& s) { s.page.row(60)[18] = kBlue; }, false },
        { "a translucent tile", [](MatchScene& s) { s.caches.scroll_caches.tile_sets["v"].opaque[2] = false; },
            false },
        { "a tile evicted", [](MatchScene& s) { s.caches.scroll_caches.tile_sets["v"].tiles.erase(1); }, false },
        { "another set", [](MatchScene& s) { s.basis.set_id = 4; }, false },
        { "rows above the content's top are not compared",
            [](MatchScene& s) {
                s.basis.pixel_offset = -100; // content top at row 150
                s.basis.area.bottom = 151;
                s.page.row(100)[0] = kBlue;
                s.caches.scroll_caches.tile_sets["v"].tiles.emplace(0, Canvas::create(20, 256).release_value());
                s.caches.scroll_caches.tile_sets["v"].opaque[0] = true;
                std::copy_n(s.caches.scroll_caches.tile_sets["v"].tiles.at(0).row(0), 20, s.page.row(150));
            },
            true },
    };
    for (const Case& c : cases) {
        MatchScene s;
        c.change(s);
        EXPECT_EQ(scroll_shift::tiles_match(s.page, s.caches, s.basis), c.match) << c.name;
    }
}

TEST(TileShiftPlan, AdoptionKeepsCleanMatchingCandidatesAndRemembersMismatches)
{
    MatchScene s;
    TileShiftState state;
    const auto accept = [](const std::string&) { return std::optional(IRect { 0, 40, 20, 460 }); };
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(state, s.caches, s.page, { 5, 6 }, accept);
    ASSERT_TRUE(state.bases.contains("v"));
    EXPECT_EQ(state.bases["v"].bounds, (IRect { 0, 40, 20, 460 }));
    EXPECT_EQ(state.bases["v"].stamp, (std::pair<std::uint64_t, std::uint64_t> { 5, 6 }));
    EXPECT_TRUE(state.candidates.empty());

    // Spoiled, refused or not matching: the old basis goes too.
    state.candidates["v"] = { s.basis, false };
    scroll_shift::adopt(state, s.caches, s.page, { 5, 7 }, accept);
    EXPECT_FALSE(state.bases.contains("v"));
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(
        state, s.caches, s.page, { 5, 7 }, [](const std::string&) { return std::nullopt; });
    EXPECT_FALSE(state.bases.contains("v"));
    s.page.row(300)[0] = kBlue;
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(state, s.caches, s.page, { 5, 8 }, accept);
    EXPECT_FALSE(state.bases.contains("v"));
    EXPECT_EQ(state.mismatches["v"], (std::pair<std::uint64_t, std::uint64_t> { 3, 0 }));
    // The same set at the same data generation is not compared again, even once it would match;
    // a data change lets it be checked anew.
    s.page.row(300)[0] = s.caches.scroll_caches.tile_sets["v"].tiles.at(2).row(300 + 250 - 512)[0];
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(state, s.caches, s.page, { 5, 9 }, accept);
    EXPECT_FALSE(state.bases.contains("v"));
    ++s.caches.data_generation;
    state.candidates["v"] = { s.basis, true };
    scroll_shift::adopt(state, s.caches, s.page, { 5, 9 }, accept);
    EXPECT_TRUE(state.bases.contains("v"));
    EXPECT_FALSE(state.mismatches.contains("v"));
}

} // namespace
} // namespace zrv::wxml_renderer

namespace zrv::wxml_renderer {
namespace {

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
    bytes.put(3, key_of(3), raster(16, 16));
    EXPECT_EQ(bytes.size(), 2u);
    EXPECT_FALSE(bytes.find(1));
    bytes.put(4, key_of(4), raster(4096, 2048)); // 32 MiB alone
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_TRUE(bytes.find(4));
    // The newest entry goes last, even one without a raster next to an oversized one.
    bytes.put(5, key_of(5), std::nullopt);
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_TRUE(bytes.find(5));
    EXPECT_TRUE(bytes.buffers().empty());
}

TEST(SlideCacheStore, KeysCompareEveryFieldAndFractionsByBits)
{
    SlideCache cache;
    SlideKey k = key_of(7);
    k.fraction_x = 0.0f;
    cache.put(7, k, raster(4, 4));
    SlideKey other = k;
    other.fraction_x = -0.0f;
    EXPECT_FALSE(cache.hit(7, other));
    other = k;
    other.backdrop = 1;
    EXPECT_FALSE(cache.hit(7, other));
    other = k;
    other.signature = 1;
    EXPECT_FALSE(cache.hit(7, other));
    EXPECT_TRUE(cache.hit(7, k));
    cache.clear();
    EXPECT_FALSE(cache.hit(7, k));
}

} // namespace
} // namespace zrv::wxml_renderer
