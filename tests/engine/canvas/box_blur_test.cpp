#include "engine/canvas/box_blur.h"

#include "engine/canvas/par_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace zrv {
namespace {

// The blur's vector form must give the reference's floats bit for bit: the shadow bytes of
// every canvas (and the game's GPU route, which reproduces them) rest on it.
TEST(BoxBlur, VectorAndScalarFormsGiveTheSameFloats)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        int radius;
        uint32_t pad;
    } cases[] = {
        // The widest first: the blur object is reused, so what a larger plane left behind
        // must not reach a smaller one.
        { "wide radius", 130, 109, 17, 51 },
        { "one strip", 8, 8, 1, 3 },
        { "tails both ways", 37, 21, 3, 9 },
        { "tall", 29, 70, 4, 12 },
        { "radius beyond the plane", 5, 6, 9, 0 },
        { "single row", 40, 1, 2, 0 },
        { "single column", 1, 33, 2, 0 },
    };
    std::mt19937 rng(7);
    box_blur::Blur3 blur;
    for (const Case& c : cases)
        for (bool fractions : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.name << (fractions ? " fractions" : " bytes"));
            // A shape's coverage inside a zero border of `pad`, as shadows lay it out; fractions
            // stand for values that are not whole from the first pass on.
            std::vector<float> want(size_t(c.w) * c.h, 0.0f);
            for (uint32_t y = c.pad; y + c.pad < c.h; ++y)
                for (uint32_t x = c.pad; x + c.pad < c.w; ++x)
                    want[size_t(y) * c.w + x] = fractions ? float(rng() % 25500) / 100.0f
                        : rng() % 3 == 0                  ? 255.0f
                                                          : float(rng() % 256);
            if (c.pad == 0)
                for (float& v : want)
                    v = float(rng() % 256);
            for (bool avx2 : { true, false }) {
                SCOPED_TRACE(avx2 ? "avx2" : "scalar");
                par_rows::set_avx2_for_testing(avx2);
                blur.reset(c.w, c.h);
                for (uint32_t y = 0; y < c.h; ++y)
                    std::memcpy(blur.row(y), want.data() + size_t(y) * c.w, c.w * sizeof(float));
                blur.run(c.radius);
                std::vector<float> ref = want;
                box_blur::blur3_scalar(ref.data(), c.w, c.h, c.radius);
                size_t differ = 0;
                bool any = false;
                for (uint32_t y = 0; y < c.h; ++y)
                    for (uint32_t x = 0; x < c.w; ++x) {
                        const float got = blur.row(y)[x], expect = ref[size_t(y) * c.w + x];
                        differ += std::memcmp(&got, &expect, sizeof(float)) != 0;
                        any = any || got > 0;
                    }
                EXPECT_EQ(differ, 0u);
                EXPECT_TRUE(any);
            }
            par_rows::set_avx2_for_testing(true);
        }
}

// Blurred values become coverage bytes rounded half away from zero: the vector form must
// round exactly where the scalar one does, halfway points and values past either end included.
TEST(BoxBlur, StoresBytesAsTheScalarRoundingDoes)
{
    std::vector<float> values = { 0.0f, -0.0f, -1.0f, -1e30f, NAN, -NAN, INFINITY, -INFINITY,
        1e-30f, 0.49999997f, 0.5f, 0.50000006f, 1.5f, 2.5f, 127.49999f, 127.5f, 254.49998f, 254.5f,
        254.99998f, 255.0f, 255.5f, 3e9f, 1e30f };
    std::mt19937 rng(11);
    for (int i = 0; i < 4000; ++i)
        values.push_back(float(rng() % 2600000) / 10000.0f - 2.0f);
    for (int k = 0; k < 256; ++k)
        values.push_back(float(k) + 0.5f), values.push_back(std::nextafter(float(k) + 0.5f, 0.0f));
    box_blur::Blur3 blur;
    blur.reset(uint32_t(values.size()), 1);
    std::memcpy(blur.row(0), values.data(), values.size() * sizeof(float));
    for (bool avx2 : { true, false }) {
        par_rows::set_avx2_for_testing(avx2);
        // Every start and length within the first 19 values reach both the vector body and tail.
        for (uint32_t at : { 0u, 3u })
            for (size_t n : { values.size() - at, size_t(5), size_t(13) }) {
                std::vector<uint8_t> got(n);
                blur.store_bytes(0, at, got.data(), n);
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(got[i], box_blur::to_byte(values[at + i]))
                        << (avx2 ? "avx2 " : "scalar ") << values[at + i];
            }
    }
    par_rows::set_avx2_for_testing(true);
    EXPECT_EQ(box_blur::to_byte(NAN), 0);
    EXPECT_EQ(box_blur::to_byte(0.49999997f), 0);
    EXPECT_EQ(box_blur::to_byte(0.5f), 1);
    EXPECT_EQ(box_blur::to_byte(254.49998f), 254);
    EXPECT_EQ(box_blur::to_byte(1e30f), 255);
}

TEST(BoxBlur, SpreadsOneValueOverThreeRadii)
{
    // A single 255 in the middle of a 31 x 31 plane, radius 2: three passes of five-wide boxes
    // reach six pixels each way and no further (beyond, running sums leave only rounding dust,
    // far below half a coverage level), and the total is kept within rounding.
    box_blur::Blur3 blur;
    blur.reset(31, 31);
    blur.row(15)[15] = 255;
    blur.run(2);
    double total = 0;
    for (uint32_t y = 0; y < 31; ++y)
        for (uint32_t x = 0; x < 31; ++x) {
            const float v = blur.row(y)[x];
            total += v;
            const bool reach = (x >= 9 && x <= 21) && (y >= 9 && y <= 21);
            if (!reach) {
                EXPECT_LT(std::abs(v), 1e-3f) << x << "," << y;
            }
        }
    EXPECT_NEAR(total, 255.0, 1e-3);
    EXPECT_GT(blur.row(9)[9], 0.0f);
    // The one-dimensional profile of three five-wide boxes: 1, 3, 6, 10, 15, 18, 19 over 125.
    EXPECT_NEAR(blur.row(15)[15], 255.0 * (19.0 / 125) * (19.0 / 125), 1e-3);
}

// A line blurs either from its steps (few flat runs, a rectangle's side) or from running totals:
// both must give the three passes' values, on either side of where one form hands over to the
// other; scaled bytes round as the plane's stores do.
TEST(BoxBlur, LineFormsGiveTheThreePasses)
{
    auto reference = [](std::vector<double> v, int radius) {
        const int64_t n = int64_t(v.size());
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<double> out(v.size(), 0.0);
            for (int64_t x = 0; x < n; ++x)
                for (int64_t k = std::max<int64_t>(0, x - radius);
                     k <= std::min<int64_t>(n - 1, x + radius); ++k)
                    out[size_t(x)] += v[size_t(k)];
            for (double& o : out)
                o /= double(2 * radius + 1);
            v = out;
        }
        return v;
    };
    struct Case {
        const char* name;
        int radius;
        int runs; // flat runs between the zero borders
    } cases[] = { { "one run", 1, 1 }, { "rectangle side", 3, 3 }, { "wide", 17, 3 },
        { "most steps taken by steps", 4, 15 }, { "one run too many", 4, 16 },
        { "ragged", 2, 60 } };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t pad = 3 * size_t(c.radius);
        std::vector<double> want(2 * pad, 0.0);
        for (int k = 0; k < c.runs; ++k)
            want.insert(want.begin() + ptrdiff_t(want.size() - pad), 1 + rng() % 5,
                double(rng() % 25600) / 100.0);
        std::vector<float> got(want.begin(), want.end());
        box_blur::blur3_line(got.data(), got.size(), c.radius);
        want = reference(want, c.radius);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-3) << i;
    }

    const std::vector<float> values = { 0.0f, 0.5f, 1.0f, 63.75f, 127.5f, 254.49f, 254.5f, 255.0f,
        300.0f, -1.0f, NAN, 0.25f, 2.5f };
    for (bool avx2 : { true, false }) {
        par_rows::set_avx2_for_testing(avx2);
        for (float scale : { 1.0f, 0.5f, 0.75f }) {
            std::vector<float> from(values.size() + 8, 0.0f);
            std::copy(values.begin(), values.end(), from.begin());
            std::vector<uint8_t> to(from.size(), 99);
            box_blur::scaled_bytes_blocks(from.data(), scale, to.data(), values.size());
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ(to[i], box_blur::to_byte(values[i] * scale)) << i << " " << scale;
        }
    }
    par_rows::set_avx2_for_testing(true);
}

} // namespace
} // namespace zrv
