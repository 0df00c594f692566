/*
 * Holds the faster ways of dimming pixels to the result of plain table lookup, and checks how a
 * footprint gathers tables and rows. A fit to a table may come back empty, so the loops over many
 * factors skip those and count the successes. Without the final count, a fit that never succeeded
 * would go unnoticed.
 */
#include "engine/compositor/frame/footprint.h"

#include <gtest/gtest.h>

#include <random>

namespace zrv::compositor {
namespace {

// The low three bytes hold v, 255 - v and v * 7 modulo 256. As 7 is odd, the last also takes all
// 256 values, so each of these channels reaches every table entry. For v = 2 the word is
// 0xAB02FD0E.
std::vector<uint32_t> all_channel_words()
{
    std::vector<uint32_t> words;
    for (uint32_t v = 0; v < 256; ++v)
        words.push_back(0xAB000000u | v << 16 | (255 - v) << 8 | ((v * 7) & 0xFF));
    return words;
}

TEST(LinearLut, FitsTheMaskTables)
{
    // The expected pairs agree with (v * first + second) >> 16: 255 * 32768 >> 16 is 127, and
    // adding 32768 before the shift gives 128.
    const auto t5 = lut_trunc(0.5f);
    EXPECT_EQ(LinearLut::fit(t5), (LinearLut { 32768, 0 }));
    const auto r5 = lut_round(0.5f);
    EXPECT_EQ(LinearLut::fit(r5), (LinearLut { 32768, 32768 }));
    DimTable identity {};
    for (int v = 0; v < 256; ++v)
        identity[size_t(v)] = uint8_t(v);
    EXPECT_EQ(LinearLut::fit(identity), (LinearLut { 65536, 0 }));
    DimTable offset = identity;
    offset[0] = 1;
    EXPECT_FALSE(LinearLut::fit(offset));
}

TEST(LinearLut, FittedTablesEqualLookupOverManyFactors)
{
    const auto words = all_channel_words();
    int fitted = 0;
    for (int i = 0; i <= 400; ++i) {
        const float k = float(i) / 400.0f;
        for (const DimTable& t : { lut_round(k), lut_trunc(k) }) {
            const auto fit = LinearLut::fit(t);
            if (!fit) continue;
            ++fitted;
            for (uint32_t v = 0; v < 256; ++v)
                ASSERT_EQ(fit->at(v), t[v]) << "k " << k << " v " << v;
            std::vector<uint32_t> a(words.size()), b(words.size());
            fit->apply_from(words, a, 0);
            apply_table_lookup(words, b, t, 0);
            ASSERT_EQ(a, b);
        }
    }
    // 401 factors with two tables each make 802 tables to try.
    EXPECT_GT(fitted, 600);
}

// Every form a row table runs through (the rounding multiply, the linear form, lookup; in
// place or from a source) gives the words of lookup, over rows of odd lengths starting at
// every alignment.
TEST(RowTable, EveryFormEqualsLookup)
{
    std::vector<uint32_t> words;
    for (int i = 0; i < 3; ++i) {
        const auto some = all_channel_words();
        words.insert(words.end(), some.begin(), some.end());
    }
    EXPECT_TRUE(RowTable::fit_rounding(lut_round(0.4f)));
    EXPECT_FALSE(RowTable::fit_rounding(lut_trunc(0.4f))) << "a floor is not a rounding";
    int rounding = 0;
    for (int i = 0; i <= 200; ++i) {
        const float k = float(i) / 200.0f;
        for (const DimTable& t : { lut_round(k), lut_trunc(k) }) {
            if (auto m = RowTable::fit_rounding(t)) {
                ++rounding;
                // Adding 16384, half of 1 << 15, rounds to nearest: with a multiplier of 16384, v
                // = 255 gives 4194304 >> 15 = 128.
                for (uint32_t v = 0; v < 256; ++v)
                    ASSERT_EQ((v * *m + 16384) >> 15, t[v]) << "k " << k << " v " << v;
            }
            const RowTable rows(t);
            for (const size_t offset : { 0, 1, 3, 7 }) {
                const size_t n = words.size() - 13 - offset;
                const std::span<const uint32_t> src(words.data() + offset, n);
                // The filler before the offset and in the 21 words after the run is compared too,
                // so a write outside the run fails.
                std::vector<uint32_t> want(words.size() + 8, 0x11111111u);
                apply_table_lookup(src, std::span(want).subspan(offset, n), t, 0x5A);
                std::vector<uint32_t> from(want.size(), 0x11111111u);
                rows.apply_from(src, std::span(from).subspan(offset, n), 0x5A);
                ASSERT_EQ(from, want) << "k " << k << " offset " << offset;
                std::vector<uint32_t> in_place(want.size(), 0x11111111u);
                std::copy(src.begin(), src.end(), in_place.begin() + long(offset));
                rows.apply(in_place.data() + offset, n, 0x5A);
                ASSERT_EQ(in_place, want) << "k " << k << " offset " << offset;
            }
        }
    }
    EXPECT_GT(rounding, 150);
}

TEST(Footprint, ThenAndDimComposeTables)
{
    // The order of composing shows in the result: 3 goes to 2 under t1 and then to 1 under t2,
    // while t2 first would give 1 and then 0.
    const DimTable t1 = lut_trunc(0.8f), t2 = lut_round(0.3f);
    Footprint a;
    a.dim(t1);
    Footprint b;
    b.dim(t2);
    b.rows = std::pair { 5u, 9u };
    a.then(b);
    for (size_t v = 0; v < 256; ++v)
        ASSERT_EQ((*a.lut)[v], t2[t1[v]]);
    EXPECT_EQ(a.rows, (std::pair { 5u, 9u }));
    const Footprint before = a;
    a.then(Footprint::none());
    EXPECT_EQ(a, before);
    a.then(Footprint::whole());
    EXPECT_TRUE(a.full);
}

TEST(Footprint, Touch)
{
    struct Case {
        const char* name;
        float a, b;
        std::optional<std::pair<uint32_t, uint32_t>> rows;
    };
    // The range is widened by one row on each side after rounding outwards, then clipped to the
    // 100 rows: 10.2 becomes 10 and then 9, 19.5 becomes 20 and then 21. A span wholly below the
    // limit, or with a NaN end, leaves no rows.
    const Case cases[] = {
        { "Inside", 10.2f, 19.5f, std::pair { 9u, 21u } },
        { "Top", 0, 3, std::pair { 0u, 4u } },
        { "Bottom", 99.5f, 120, std::pair { 98u, 100u } },
        { "Below", 150, 160, std::nullopt },
        { "NotANumber", NAN, 5, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Footprint f;
        f.touch(c.a, c.b, 100);
        EXPECT_EQ(f.rows, c.rows);
    }
}

TEST(Footprint, ApplyStaysInsideTheBuffers)
{
    const DimTable t = lut_trunc(0.5f);
    std::vector<uint32_t> buf(4 * 3, 0x00FFFFFFu);
    // The end row 99 is cut to the three rows that exist. Row 0, whose last word is buf[3], stays
    // as it was.
    Footprint::apply_lut(buf, 4, 1, 99, t, 0xFF);
    EXPECT_EQ(buf[3], 0x00FFFFFFu);
    EXPECT_EQ(buf[4], 0xFF7F7F7Fu);
    EXPECT_EQ(buf[11], 0xFF7F7F7Fu);
    std::vector<uint32_t> same = buf;
    Footprint::apply_lut(buf, 4, 2, 1, t, 0);
    EXPECT_EQ(buf, same);

    // The target has one row and a single word of the next, so the write must stop in the middle
    // of a row.
    std::vector<uint32_t> src(8, 0x00808080u), dst(5, 1);
    Footprint::apply_lut_from(src, dst, 4, 0, 2, t, 0);
    EXPECT_EQ(dst, (std::vector<uint32_t>(5, 0x00404040u)));
    // An unfitted table goes by lookup with the same bytes.
    DimTable odd = t;
    // 200 is 0xC8, the value of the three low bytes below; plain halving would give 0x64 instead
    // of 3.
    odd[200] = 3;
    std::vector<uint32_t> w { 0x00C8C8C8u };
    Footprint::apply_lut(w, 1, 0, 1, odd, 0);
    EXPECT_EQ(w[0], 0x00030303u);
}

} // namespace
} // namespace zrv::compositor
