/*
 * Checks encode_png_rgba by a round trip and by its refusals. Generated rasters go through the
 * encoder, libpng decodes the result, and each row is compared with its source, so row padding and
 * colour under zero alpha are covered as well. Two further tests bound the size of a flat frame
 * and require an error with a message for arguments that cannot be encoded.
 */
#include "engine/canvas/codec/png_encode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zrv::codec {
namespace {

// Decodes with libpng itself, so the bytes are checked by a reader other than ours.
std::vector<uint8_t> read_back(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    // On failure the sizes keep the caller's values. The caller starts them at 0, so its size
    // checks stop the test before an empty result is indexed.
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    // The format has to be set before PNG_IMAGE_SIZE, which derives the bytes per pixel from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    return out;
}

enum class Fill { Noise, Flat, Bands };

// Rows of `stride` bytes; the bytes past width * 4 are filler that must not be encoded.
std::vector<uint8_t> raster(uint32_t w, uint32_t h, size_t stride, Fill fill)
{
    std::vector<uint8_t> px(stride * h, 0xEE);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[y * stride + size_t(x) * 4];
            switch (fill) {
            case Fill::Noise:
                for (int c = 0; c < 4; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    p[c] = uint8_t(seed >> 24);
                }
                break;
            case Fill::Flat:
                p[0] = 0xF4, p[1] = 0xF4, p[2] = 0xF4, p[3] = 0xFF;
                break;
            case Fill::Bands:
                // Straight colour under zero alpha stays as it is.
                p[0] = uint8_t(y * 3), p[1] = uint8_t(x), p[2] = uint8_t(x ^ y);
                // Bands of seven rows: rows 0 to 6 get alpha 0, rows 7 to 20 get 135 to 148, rows
                // 21 to 27 get 0 again.
                p[3] = (y / 7) % 3 == 0 ? 0 : uint8_t(128 + (y % 100));
                break;
            }
        }
    return px;
}

TEST(PngEncode, DecodesToTheSameBytes)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        size_t pad; // bytes past each row
        Fill fill;
    };
    const Case cases[] = {
        { "one pixel", 1, 1, 0, Fill::Noise },
        { "odd sizes", 3, 5, 0, Fill::Noise },
        { "padded rows", 17, 9, 12, Fill::Bands },
        { "a frame in several batches", 750, 400, 0, Fill::Bands },
        { "flat rows", 750, 300, 0, Fill::Flat },
        { "noise over several batches", 301, 700, 4, Fill::Noise },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t stride = size_t(c.w) * 4 + c.pad;
        const std::vector<uint8_t> px = raster(c.w, c.h, stride, c.fill);
        auto encoded = encode_png_rgba(px.data(), c.w, c.h, stride);
        ASSERT_TRUE(encoded.is_ok()) << encoded.error().message;
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> back = read_back(encoded.value(), w, h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        // Decoded rows are packed at w * 4 bytes while source rows are stride apart: 17 columns
        // with 12 bytes of padding give 68 against 80.
        for (uint32_t y = 0; y < c.h; ++y)
            ASSERT_EQ(std::memcmp(&back[size_t(y) * c.w * 4], &px[y * stride], size_t(c.w) * 4), 0)
                << "row " << y;
    }
}

TEST(PngEncode, FlatFramesStaySmall)
{
    const std::vector<uint8_t> px = raster(750, 1334, 3000, Fill::Flat);
    auto encoded = encode_png_rgba(px.data(), 750, 1334, 3000);
    ASSERT_TRUE(encoded.is_ok());
    // The raw frame is 750 * 1334 * 4 = 4,002,000 bytes, so the limit asks for about 61 to 1.
    EXPECT_LT(encoded.value().size(), 64u * 1024);
}

TEST(PngEncode, RefusesWhatItCannotEncode)
{
    const std::vector<uint8_t> px(64, 0);
    struct Case {
        const char* name;
        const uint8_t* pixels;
        uint32_t w, h;
        size_t stride;
    };
    // The buffer holds only 64 bytes, so the two oversized cases must be refused from the
    // arguments alone. A width of 0x40000000 makes a row of 2^32 bytes, which wraps to 0 in 32
    // bits; its stride of 2^33 is long enough not to be the reason for refusal.
    const Case cases[] = {
        { "no pixels", nullptr, 2, 2, 8 },
        { "no width", px.data(), 0, 2, 8 },
        { "no height", px.data(), 2, 0, 8 },
        { "stride shorter than a row", px.data(), 4, 2, 15 },
        { "width past the format", px.data(), 0x40000000, 1, size_t(1) << 33 },
        { "height past the format", px.data(), 1, 0x80000000u, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoded = encode_png_rgba(c.pixels, c.w, c.h, c.stride);
        ASSERT_TRUE(encoded.is_error());
        EXPECT_FALSE(encoded.error().message.empty());
    }
}

} // namespace
} // namespace zrv::codec
