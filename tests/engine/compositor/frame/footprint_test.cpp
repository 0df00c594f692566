#include "engine/compositor/frame/footprint.h"

#include <gtest/gtest.h>

#include <random>

namespace zrv::compositor {
namespace {

std::vector<uint32_t> all_channel_words()
{
    std::vector<uint32_t> words;
    for (uint32_t v = 0; v < 256; ++v)
        words.push_back(0xAB000000u | v << 16 | (255 - v) << 8 | ((v * 7) & 0xFF));
    return words;
}

TEST(LinearLut, FitsTheMaskTables)
{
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
    EXPECT_GT(fitted, 600);
}

TEST(Footprint, ThenAndDimComposeTables)
{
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
    Footprint::apply_lut(buf, 4, 1, 99, t, 0xFF);
    EXPECT_EQ(buf[3], 0x00FFFFFFu);
    EXPECT_EQ(buf[4], 0xFF7F7F7Fu);
    EXPECT_EQ(buf[11], 0xFF7F7F7Fu);
    std::vector<uint32_t> same = buf;
    Footprint::apply_lut(buf, 4, 2, 1, t, 0);
    EXPECT_EQ(buf, same);

    std::vector<uint32_t> src(8, 0x00808080u), dst(5, 1);
    Footprint::apply_lut_from(src, dst, 4, 0, 2, t, 0);
    EXPECT_EQ(dst, (std::vector<uint32_t>(5, 0x00404040u)));
    // An unfitted table goes by lookup with the same bytes.
    DimTable odd = t;
    odd[200] = 3;
    std::vector<uint32_t> w { 0x00C8C8C8u };
    Footprint::apply_lut(w, 1, 0, 1, odd, 0);
    EXPECT_EQ(w[0], 0x00030303u);
}

} // namespace
} // namespace zrv::compositor
