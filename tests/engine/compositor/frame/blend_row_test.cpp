#include "engine/compositor/frame/present.h"

#include <gtest/gtest.h>

#include <random>

namespace zrv::compositor {
namespace {

// Layers are mostly runs of clear or of opaque words, which the row blend takes a group at a
// time: runs of each kind at every offset against groups of eight, with mixed words between
// them, must give the per-pixel rule's words.
TEST(BlendRow, ClearAndOpaqueRunsEqualThePerPixelRule)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> word;
    for (uint32_t offset = 0; offset < 8; ++offset) {
        std::vector<uint32_t> src(offset), out;
        for (uint32_t alpha : { 0u, 255u, 0u, 128u, 255u })
            for (uint32_t i = 0; i < 21; ++i)
                src.push_back((word(rng) & 0x00FFFFFFu) | (alpha == 128 ? i * 12 : alpha) << 24);
        for (size_t i = 0; i < src.size(); ++i)
            out.push_back(word(rng));
        std::vector<uint32_t> expected = out;
        for (size_t i = 0; i < src.size(); ++i) {
            const uint32_t a = src[i] >> 24;
            if (a == 0) continue;
            auto ch = [&](uint32_t s, uint32_t d) { return (s * a + d * (255 - a)) / 255; };
            expected[i] = ch(src[i] & 0xFF, (out[i] >> 16) & 0xFF) << 16
                | ch((src[i] >> 8) & 0xFF, (out[i] >> 8) & 0xFF) << 8
                | ch((src[i] >> 16) & 0xFF, out[i] & 0xFF);
        }
        render::blend_row(out.data(), src.data(), uint32_t(src.size()));
        EXPECT_EQ(out, expected) << "offset " << offset;
    }
}

} // namespace
} // namespace zrv::compositor
