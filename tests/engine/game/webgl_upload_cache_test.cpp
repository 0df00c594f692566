/*
 * Checks which part of a canvas UploadCache says to send to a texture: all of it, one band of
 * rows, or nothing. Each plan call compares the pixels with what that texture last received and
 * also takes them in, so the order of calls decides every answer here. The later tests cover what
 * makes a remembered upload useless (another key, forget, attach, deleted) and how the limits on
 * size and total push entries out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/game/webgl/upload_cache.h"

namespace zrv::game::webgl {
namespace {

using PlanKind = UploadCache::Plan::Kind;

UploadCache::Key key_of(uint32_t width, uint32_t height)
{
    UploadCache::Key k;
    // The canvas number is arbitrary, but it must differ from the 8 that the "other canvas" case
    // sets. Fields not set here keep the Key's defaults, which the cases change one at a time.
    k.canvas = 7;
    k.width = width;
    k.height = height;
    k.format = 0x1908; // RGBA
    k.type = 0x1401; // UNSIGNED_BYTE
    return k;
}

// A canvas whose every row holds its own value, so a changed row is easy to make.
std::vector<uint8_t> rows_of(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> p(size_t(width) * height * 4);
    // The value is the row number cut to a byte, so it repeats after 256 rows; the test that looks
    // for changed rows uses 100.
    for (uint32_t r = 0; r < height; ++r)
        std::fill_n(p.begin() + ptrdiff_t(size_t(r) * width * 4), width * 4, uint8_t(r));
    return p;
}

void touch_row(std::vector<uint8_t>& p, uint32_t width, uint32_t row)
{
    // Flipping all bits of one byte is sure to change it, whatever it held. At width 8, row 10 is
    // touched at byte 10 x 32 + 1 = 321.
    p[size_t(row) * width * 4 + 1] ^= 0xFF;
}

TEST(WebGlUploadCache, PlansFromWhatTheTextureLastReceived)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> changed_rows;
        PlanKind kind;
        // A half-open range, and always a single band: changes in rows 10 and 50 give 10 to 51,
        // with the unchanged rows between them sent too.
        uint32_t first, end;
    };
    const Case cases[] = {
        { "nothing changed", {}, PlanKind::Unchanged, 0, 0 },
        { "one row", { 10 }, PlanKind::Rows, 10, 11 },
        { "two rows far apart", { 10, 50 }, PlanKind::Rows, 10, 51 },
        { "first and last rows", { 0, 99 }, PlanKind::Rows, 0, 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadCache cache;
        auto pixels = rows_of(8, 100);
        EXPECT_EQ(cache.plan(3, key_of(8, 100), pixels).kind, PlanKind::Full);
        for (uint32_t r : c.changed_rows)
            touch_row(pixels, 8, r);
        const auto plan = cache.plan(3, key_of(8, 100), pixels);
        EXPECT_EQ(plan.kind, c.kind);
        // first and end are compared only for a band of rows.
        if (c.kind == PlanKind::Rows) {
            EXPECT_EQ(plan.first, c.first);
            EXPECT_EQ(plan.end, c.end);
        }
        // The band was taken in: the same pixels again send nothing.
        EXPECT_EQ(cache.plan(3, key_of(8, 100), pixels).kind, PlanKind::Unchanged);
    }
}

TEST(WebGlUploadCache, AnyOtherKeyOrUseGoesUpWhole)
{
    struct Case {
        const char* name;
        void (*change)(UploadCache::Key&);
    };
    const Case keys[] = {
        { "other canvas", [](UploadCache::Key& k) { k.canvas = 8; } },
        { "other level", [](UploadCache::Key& k) { k.level = 1; } },
        { "other x offset", [](UploadCache::Key& k) { k.x = 4; } },
        { "other y offset", [](UploadCache::Key& k) { k.y = 4; } },
        { "other format", [](UploadCache::Key& k) { k.format = 0x1907; } },
        { "other type", [](UploadCache::Key& k) { k.type = 0x8033; } },
        { "flip-Y", [](UploadCache::Key& k) { k.flip_y = true; } },
        { "premultiplied", [](UploadCache::Key& k) { k.premultiply = true; } },
    };
    const auto pixels = rows_of(4, 4);
    for (const Case& c : keys) {
        SCOPED_TRACE(c.name);
        UploadCache cache;
        ASSERT_EQ(cache.plan(1, key_of(4, 4), pixels).kind, PlanKind::Full);
        auto other = key_of(4, 4);
        c.change(other);
        EXPECT_EQ(cache.plan(1, other, pixels).kind, PlanKind::Full);
        // The entry now describes the new upload.
        EXPECT_EQ(cache.plan(1, other, pixels).kind, PlanKind::Unchanged);
        // Going back to the first key is a full upload again: a texture remembers one upload, not
        // one for each key it has seen.
        EXPECT_EQ(cache.plan(1, key_of(4, 4), pixels).kind, PlanKind::Full);
    }

    // One cache serves all the steps below, so each starts from the state the step before left for
    // texture 1.
    UploadCache cache;
    // Texture 0 keeps nothing.
    EXPECT_EQ(cache.plan(0, key_of(4, 4), pixels).kind, PlanKind::Full);
    EXPECT_EQ(cache.plan(0, key_of(4, 4), pixels).kind, PlanKind::Full);
    // Two full answers alone could come from a cache that stores and ignores; the total shows that
    // nothing was stored.
    EXPECT_EQ(cache.total(), 0u);
    // Pixels that are not the key's width x height x 4.
    EXPECT_EQ(cache.plan(1, key_of(4, 3), pixels).kind, PlanKind::Full);
    // The key says 4 x 3 x 4 = 48 bytes and the pixels are 64. Had the first call been stored,
    // this one would be Unchanged.
    EXPECT_EQ(cache.plan(1, key_of(4, 3), pixels).kind, PlanKind::Full);
    EXPECT_FALSE(cache.holds(1));
    // Another upload into the texture forgets it.
    ASSERT_EQ(cache.plan(1, key_of(4, 4), pixels).kind, PlanKind::Full);
    cache.forget(1);
    EXPECT_EQ(cache.plan(1, key_of(4, 4), pixels).kind, PlanKind::Full);
    // A render target goes up whole until deleted, also once detached; a new texture given the
    // deleted one's name starts afresh.
    cache.attach(1);
    EXPECT_EQ(cache.plan(1, key_of(4, 4), pixels).kind, PlanKind::Full);
    // The same pixels twice in a row still go up whole: attach overrides the entry stored just
    // before it and keeps later ones from being used.
    EXPECT_EQ(cache.plan(1, key_of(4, 4), pixels).kind, PlanKind::Full);
    cache.deleted(1);
    EXPECT_EQ(cache.plan(1, key_of(4, 4), pixels).kind, PlanKind::Full);
    // Unchanged here shows that deleted also lifted the render target mark, not just the stored
    // pixels.
    EXPECT_EQ(cache.plan(1, key_of(4, 4), pixels).kind, PlanKind::Unchanged);
    cache.deleted(1);
    EXPECT_EQ(cache.total(), 0u);
}

TEST(WebGlUploadCache, KeepsAtMostTwoLargeCanvasesOldestOut)
{
    // 4096 x 2048 is exactly the largest canvas kept; one more column is never kept.
    const auto at_limit = rows_of(4096, 2048);
    UploadCache cache;
    for (uint32_t texture : { 1u, 2u })
        ASSERT_EQ(cache.plan(texture, key_of(4096, 2048), at_limit).kind, PlanKind::Full);
    // Two canvases of this size fill the total exactly, so the limit itself is still allowed and
    // only the third upload has to push one out.
    EXPECT_EQ(cache.total(), UploadCache::kMaxTotal);
    EXPECT_EQ(cache.plan(3, key_of(4096, 2048), at_limit).kind, PlanKind::Full);
    EXPECT_FALSE(cache.holds(1));
    EXPECT_TRUE(cache.holds(2));
    EXPECT_TRUE(cache.holds(3));
    EXPECT_EQ(cache.total(), UploadCache::kMaxTotal);
    EXPECT_EQ(cache.plan(1, key_of(4096, 2048), at_limit).kind, PlanKind::Full);
    // Texture 2 is now the oldest, as 3 came in after it; 1 returned as a new entry.
    EXPECT_FALSE(cache.holds(2));

    const auto over = rows_of(4097, 2048);
    UploadCache small;
    EXPECT_EQ(small.plan(1, key_of(4097, 2048), over).kind, PlanKind::Full);
    // A stored copy would make this Unchanged. An oversized canvas still gets a valid plan, only
    // it is a full upload every time.
    EXPECT_EQ(small.plan(1, key_of(4097, 2048), over).kind, PlanKind::Full);
    EXPECT_EQ(small.total(), 0u);
}

} // namespace
} // namespace zrv::game::webgl
