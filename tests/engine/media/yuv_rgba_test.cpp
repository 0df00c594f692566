/*
 * Checks the conversion from YUV to RGBA in layers, each resting on the one before. The integer
 * matrices are compared with known values, then the one-pixel function with the same product in
 * floating point. The per-pixel picture path must equal the one-pixel function, and the vector
 * paths must equal the per-pixel path byte for byte. Two process-wide switches choose the path, so
 * a test that turns one off has to turn it on again before its next vector conversion.
 */
#include "engine/media/yuv_rgba.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zrv::media {
namespace {

TEST(YuvRgba, MatricesRoundTheLumaWeights)
{
    // The coefficients are scaled by 1024, in the order luma offset, luma factor, Cr to red, Cb to
    // green, Cr to green, Cb to blue. For full-range BT.601, Cr to red is 2 x (1 - 0.299) = 1.402,
    // times 1024 is 1435.6, stored as 1436. Limited range also stretches luma from 219 steps to
    // 255: 1024 x 255 / 219 = 1192.3, stored as 1192.
    struct Case {
        YuvSpace space;
        bool full;
        YuvMatrix want;
    } cases[] = {
        { YuvSpace::Bt601, false, { 16, 1192, 1634, -401, -832, 2066 } },
        { YuvSpace::Bt709, false, { 16, 1192, 1836, -218, -546, 2163 } },
        { YuvSpace::Bt601, true, { 0, 1024, 1436, -352, -731, 1815 } },
        { YuvSpace::Bt709, true, { 0, 1024, 1613, -192, -479, 1900 } },
    };
    for (const Case& c : cases) {
        // Doubling the space before adding the range gives the two ranges of one space different
        // numbers in a failure message.
        SCOPED_TRACE(int(c.space) * 2 + c.full);
        EXPECT_EQ(yuv_matrix(c.space, c.full), c.want);
    }
}

// Every matrix the decoder picks, over a grid of the whole YUV cube with its edge values:
// within one level of the matrix product in real numbers.
TEST(YuvRgba, PixelsStayWithinOneLevelOfTheMatrixProduct)
{
    // The grid has 52 values from 0 to 255 in steps of 5, and the list below adds the neighbours
    // of the range limits and of the chroma midpoint. A few values occur twice, which does no
    // harm.
    std::vector<int> values;
    for (int v = 0; v < 256; v += 5)
        values.push_back(v);
    for (int v : { 1, 15, 16, 17, 127, 128, 129, 234, 235, 236, 239, 240, 241, 254, 255 })
        values.push_back(v);
    for (YuvSpace space : { YuvSpace::Bt601, YuvSpace::Bt709, YuvSpace::Bt2020, YuvSpace::Smpte240m,
             YuvSpace::Fcc }) {
        for (bool full : { false, true }) {
            const YuvMatrix m = yuv_matrix(space, full);
            int worst = 0;
            for (int y : values)
                for (int u : values)
                    for (int v : values) {
                        // Luma below the offset counts as black: with an offset of 16, y = 15
                        // gives 0 and not a negative value. y = 235 gives 219 x 1192 / 1024 =
                        // 254.9, which rounds to 255.
                        const double yy = std::max(y - m.y_offset, 0) * m.y_mul / 1024.0;
                        // Chroma is centred on 128, so u = v = 128 adds nothing and the pixel is
                        // grey.
                        const double cu = u - 128, cv = v - 128;
                        const double want[3] = { yy + cv * m.cr_r / 1024.0,
                            yy + (cu * m.cb_g + cv * m.cr_g) / 1024.0, yy + cu * m.cb_b / 1024.0 };
                        const auto got
                            = yuv_pixel(std::uint8_t(y), std::uint8_t(u), std::uint8_t(v), m);
                        for (int ch = 0; ch < 3; ++ch) {
                            // Rounds first and clamps after, as bright luma with strong chroma
                            // runs past 255. The long limits match what lround returns, which
                            // std::clamp needs.
                            const int exact = int(std::clamp(std::lround(want[ch]), 0l, 255l));
                            worst = std::max(worst, std::abs(int(got[ch]) - exact));
                        }
                    }
            // Only the worst difference of a matrix is checked, as one expectation for each of
            // about 300,000 pixels would be slow and flood the output.
            EXPECT_LE(worst, 1) << "space " << int(space) << " full " << full;
        }
    }
}

// The vector paths give the per-pixel path's bytes: widths around the 16- and 32-pixel groups,
// odd heights (a last luma row without a partner), planar and interleaved chroma, padded
// strides.
TEST(YuvRgba, VectorPathMatchesThePerPixelPath)
{
    // The fixed seed makes a failure repeat with the same bytes.
    std::mt19937 rng(7);
    const std::uint8_t edges[] = { 0, 1, 15, 16, 17, 127, 128, 129, 235, 240, 254, 255 };
    for (std::uint32_t width : { 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 34u, 47u, 48u, 62u, 63u, 64u,
             65u, 66u, 95u, 96u, 97u, 98u, 127u }) {
        for (std::uint32_t height : { 1u, 2u, 3u, 5u }) {
            // The step is the distance between chroma samples: 1 for separate planes, 2 for U and
            // V interleaved in one plane.
            for (std::size_t step : { 1u, 2u }) {
                SCOPED_TRACE(testing::Message() << width << "x" << height << " step " << step);
                // Chroma has half the size rounded up, so an odd last column or row still has a
                // sample: width 17 needs 9.
                const std::size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
                const std::size_t y_stride = width + 3, uv_stride = cw * step + 5;
                // The extra byte lets the V pointer, which starts one byte in when interleaved,
                // still have uv_stride * ch bytes behind it.
                std::vector<std::uint8_t> y(y_stride * height), uv(uv_stride * ch + 1);
                // About a third of the bytes come from the edge list, so clamping at both ends
                // turns up often even in narrow pictures.
                for (auto& b : y)
                    b = rng() % 3 == 0 ? edges[rng() % std::size(edges)] : std::uint8_t(rng());
                for (auto& b : uv)
                    b = rng() % 3 == 0 ? edges[rng() % std::size(edges)] : std::uint8_t(rng());
                std::vector<std::uint8_t> v_plane;
                const std::uint8_t* u = uv.data();
                const std::uint8_t* v = uv.data() + 1;
                if (step == 1) {
                    // The separate V plane is the U plane reversed, so a path that mixed up the
                    // two pointers would give other colours.
                    v_plane.assign(uv.rbegin(), uv.rend());
                    v = v_plane.data();
                }
                for (YuvMatrix m : { yuv_matrix(YuvSpace::Bt601, false),
                         yuv_matrix(YuvSpace::Bt709, true), yuv_matrix(YuvSpace::Bt2020, false) }) {
                    const std::size_t dst_stride = width * 4 + 8;
                    // Both buffers begin filled with 7. As whole buffers are compared, a vector
                    // path that wrote into the row padding would fail as well.
                    std::vector<std::uint8_t> fast(dst_stride * height, 7), slow = fast;
                    yuv420_to_rgba(y.data(), y_stride, u, v, uv_stride, step, width, height, m,
                        fast.data(), dst_stride);
                    set_yuv_vector_for_testing(false);
                    yuv420_to_rgba(y.data(), y_stride, u, v, uv_stride, step, width, height, m,
                        slow.data(), dst_stride);
                    // Back on before the next matrix; otherwise its "fast" result would come from
                    // the per-pixel path too, and the comparison would prove nothing.
                    set_yuv_vector_for_testing(true);
                    ASSERT_EQ(fast, slow);
                    // The per-pixel path is the one-pixel function.
                    for (std::uint32_t row = 0; row < height; ++row)
                        for (std::uint32_t x = 0; x < width; ++x) {
                            // One chroma sample serves a block of 2 x 2 pixels: row 3, x 5 with
                            // step 2 reads row 1 of the chroma plane at byte 4.
                            const std::size_t c = (row / 2) * uv_stride + (x / 2) * step;
                            const auto want = yuv_pixel(y[row * y_stride + x], u[c], v[c], m);
                            const std::uint8_t* px = &slow[row * dst_stride + x * 4];
                            ASSERT_EQ(px[0], want[0]);
                            ASSERT_EQ(px[1], want[1]);
                            ASSERT_EQ(px[2], want[2]);
                            ASSERT_EQ(px[3], 255);
                        }
                    // Padding between rows is left alone.
                    EXPECT_EQ(slow[width * 4], 7);
                }
            }
        }
    }
}

// A picture of video size through the 64- and 32-pixel paths (where the processor has them), its
// stores cached, streamed or chosen by size, with the destination at several placements against a
// 64-byte line: the same bytes as the per-pixel path and as the 16-pixel path, the padding between
// rows untouched.
TEST(YuvRgba, WidePathMatchesOnVideoSizedPictures)
{
    std::mt19937 rng(11);
    // 1280 divides evenly by 64 and by 32, while 1282 and 1283 leave a few pixels at the row's
    // end; 1283 and the odd height also leave a chroma sample that serves a partial block.
    for (std::uint32_t width : { 1280u, 1282u, 1283u }) {
        for (std::size_t step : { 1u, 2u }) {
            const std::uint32_t height = 821;
            const std::size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
            const std::size_t y_stride = width + 7, uv_stride = cw * step + 3;
            std::vector<std::uint8_t> y(y_stride * height), uv(uv_stride * ch + 1);
            for (auto& b : y)
                b = std::uint8_t(rng());
            for (auto& b : uv)
                b = std::uint8_t(rng());
            std::vector<std::uint8_t> v_plane;
            const std::uint8_t* u = uv.data();
            const std::uint8_t* v = uv.data() + 1;
            if (step == 1) {
                v_plane.assign(uv.rbegin(), uv.rend());
                v = v_plane.data();
            }
            const YuvMatrix m = yuv_matrix(YuvSpace::Bt709, false);
            // The stride is a multiple of 64, so each row starts at the same offset in its line as
            // the first. Width 1280 gives 5120 + 64 = 5184, and the padding is never less than 64
            // bytes.
            const std::size_t dst_stride = (width * 4 + 63) / 64 * 64 + 64;
            const std::size_t bytes = dst_stride * height;
            auto convert = [&](std::size_t shift, YuvStores stores = YuvStores::Cached) {
                // The 128 spare bytes cover the largest move of the start: at most 63 to reach a
                // line and 56 of shift.
                std::vector<std::uint8_t> buf(bytes + 128, 7);
                const auto at = reinterpret_cast<std::uintptr_t>(buf.data());
                // Moves up to the next 64-byte line, or not at all if the buffer is already on
                // one, then adds the shift. An address 16 past a line moves by 48.
                std::uint8_t* dst = buf.data() + (64 - at % 64) % 64 + shift;
                yuv420_to_rgba(y.data(), y_stride, u, v, uv_stride, step, width, height, m, dst,
                    dst_stride, stores);
                // Returns just the picture's bytes, so results made at different placements can be
                // compared directly.
                return std::vector<std::uint8_t>(dst, dst + bytes);
            };
            set_yuv_vector_for_testing(false);
            const auto slow = convert(0);
            set_yuv_vector_for_testing(true);
            // With the vector paths on and the wide ones off, the 16-pixel path does the work. The
            // switch goes back on before the loops below, which are meant to reach the wider
            // paths.
            set_yuv_wide_for_testing(false);
            const auto narrow = convert(0);
            set_yuv_wide_for_testing(true);
            ASSERT_EQ(narrow, slow);
            // The shifts are multiples of 4, hence whole pixels; they vary how many pixels come
            // before the first 64-byte line.
            for (std::size_t shift : { 0u, 4u, 8u, 16u, 40u, 56u }) {
                for (YuvStores stores :
                    { YuvStores::Cached, YuvStores::Streamed, YuvStores::BySize }) {
                    SCOPED_TRACE(testing::Message()
                        << width << " wide, step " << step << ", line offset " << shift
                        << ", stores " << int(stores));
                    ASSERT_EQ(convert(shift, stores), slow);
                }
            }
            EXPECT_EQ(slow[width * 4], 7);
        }
    }
}

} // namespace
} // namespace zrv::media
