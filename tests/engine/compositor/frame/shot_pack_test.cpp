/*
 * Checks the packed form of page pixels from both directions. Rows are first packed and compared
 * with hand-built byte streams, then seeded pixels go through pack and unpack and must come back
 * unchanged, while damaged streams must be refused. The last test drives the same coding through a
 * PageShot, which swaps its pixels for a packed stream and back. The helpers pixel_bytes and cat
 * build the expected streams.
 */
#include "engine/compositor/frame/frame_layers.h"
#include "engine/compositor/frame/shot_pack.h"

#include <gtest/gtest.h>

#include <random>

namespace zrv::compositor {
namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first: 0x11223344 becomes 44 33 22 11.
Bytes pixel_bytes(uint32_t p)
{
    return { uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24) };
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(ShotPack, EncodesRowsAsRunsLiteralsAndRepeats)
{
    const uint32_t a = 0x11223344, b = 0x55667788, c = 0x99AABBCC, d = 0xDDEEFF00;
    struct Case {
        const char* name;
        std::vector<uint32_t> pixels;
        uint32_t width;
        Bytes want;
    };
    // A row opens with 0x01 when operations follow, or is a lone 0x00 when it repeats the row
    // above. Within a row, 0x00 starts a run and 0x01 a literal, each followed by its length. The
    // row tag is not written again between operations, so the seven-pixel case goes from its
    // literal straight to 0x00 0x03.
    const Case cases[] = {
        { "four distinct pixels: one literal", { a, b, c, d }, 4,
            cat({ { 0x01, 0x01, 0x04 }, pixel_bytes(a), pixel_bytes(b), pixel_bytes(c),
                pixel_bytes(d) }) },
        { "five equal pixels: one run, then two repeated rows",
            { a, a, a, a, a, a, a, a, a, a, a, a, a, a, a }, 5,
            cat({ { 0x01, 0x00, 0x05 }, pixel_bytes(a), { 0x00, 0x00 } }) },
        { "pairs stay literal, a run of three flushes them", { a, a, b, b, c, c, c }, 7,
            cat({ { 0x01, 0x01, 0x04 }, pixel_bytes(a), pixel_bytes(a), pixel_bytes(b),
                pixel_bytes(b), { 0x00, 0x03 }, pixel_bytes(c) }) },
        { "a partial last row is left out", { a, b, c }, 2,
            cat({ { 0x01, 0x01, 0x02 }, pixel_bytes(a), pixel_bytes(b) }) },
        { "width 0", { a }, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shot_pack::pack(c.pixels, c.width), c.want);
    }
    // 200 equal pixels: the length takes two bytes, 0xC8 0x01.
    const std::vector<uint32_t> long_row(200, a);
    // Seven bits per byte, low bits first: 200 is 72 + 1 * 128, so 0x48 with the continuation bit
    // set, then 0x01.
    EXPECT_EQ(shot_pack::pack(long_row, 200), cat({ { 0x01, 0x00, 0xC8, 0x01 }, pixel_bytes(a) }));
}

TEST(ShotPack, RoundTripsAndRefusesMalformedStreams)
{
    std::mt19937 rng(7);
    const uint32_t w = 37, h = 23;
    std::vector<uint32_t> pixels(size_t(w) * h);
    // Rows 2, 7, 12, 17 and 22 copy the row above; elsewhere about a quarter of the pixels are
    // random among equal ones, so repeats, runs and literals all occur.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i / w) % 5 == 2 ? pixels[i - w] : (rng() % 4 == 0 ? rng() : 0xFF000000u);
    const Bytes packed = shot_pack::pack(pixels, w);
    EXPECT_EQ(shot_pack::unpack(packed, w, h), pixels);

    // The added 0x00 is a valid repeat tag, but all 23 rows are already filled.
    Bytes longer = packed;
    longer.push_back(0x00);
    Bytes bad_kind = { 0x01, 0x02, 0x01 };
    const Bytes seven_len_bytes = { 0x01, 0x00, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00 };
    struct Bad {
        const char* name;
        Bytes bytes;
        uint32_t width, height;
    };
    const Bad bad[] = {
        { "one byte too many", longer, w, h },
        { "cut short", Bytes(packed.begin(), packed.end() - 1), w, h },
        { "first row repeats nothing", { 0x00 }, 1, 1 },
        { "unknown row tag", { 0x02 }, 1, 1 },
        { "unknown operation", bad_kind, 1, 1 },
        { "run past the row", cat({ { 0x01, 0x00, 0x03 }, pixel_bytes(1) }), 2, 1 },
        { "length of seven bytes", seven_len_bytes, 1, 1 },
        { "literal without its pixels", { 0x01, 0x01, 0x02, 1, 2, 3, 4 }, 2, 1 },
        { "rows but no bytes", {}, 1, 1 },
        { "width 0", {}, 0, 0 },
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(shot_pack::unpack(c.bytes, c.width, c.height));
    }
    // Zero rows from an empty stream; zero-length operations produce nothing.
    EXPECT_EQ(shot_pack::unpack({}, 3, 0), std::vector<uint32_t> {});
    // The empty literal leaves the row open, and the run of one then fills it.
    EXPECT_EQ(shot_pack::unpack(cat({ { 0x01, 0x01, 0x00, 0x00, 0x01 }, pixel_bytes(9) }), 1, 1),
        std::vector<uint32_t> { 9 });
}

TEST(ShotPack, PageShotPacksAndUnpacksInPlace)
{
    std::vector<uint32_t> pixels(64 * 8, 0x00336699u);
    pixels[5] = 0x00FFFFFFu;
    PageShot shot = PageShot::make(64, 8, pixels);
    const uint64_t id = shot.id;
    shot.pack();
    EXPECT_FALSE(shot.has_pixels());
    ASSERT_TRUE(shot.packed);
    EXPECT_LT(shot.bytes(), size_t(64));
    shot.pack(); // packed already: nothing changes
    shot.unpack();
    EXPECT_TRUE(shot.has_pixels());
    EXPECT_EQ(shot.pixels, pixels);
    EXPECT_EQ(shot.id, id);

    shot.pack();
    // The lost byte is the repeat tag of the last row, so the stream ends one row early.
    shot.packed->pop_back();
    shot.unpack();
    EXPECT_EQ(shot.width, 0u) << "a stream that does not decode leaves a 0 x 0 shot";
    EXPECT_FALSE(shot.has_pixels());
}

} // namespace
} // namespace zrv::compositor
