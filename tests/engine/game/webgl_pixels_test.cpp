/*
 * Checks the byte arithmetic behind texture uploads: how large a pixel and an image are, how rows
 * are picked out of a caller's buffer, and how RGBA source pixels become each GL format and type.
 * The expected numbers are worked out by hand from the unpack layout, except for half floats,
 * where every channel value is also checked against c / 255. Results are optionals, so a refused
 * format or a size past 64 bits shows as no value, which is distinct from zero bytes or an empty
 * vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/game/webgl/pixels.h"

namespace zrv::game::webgl::pixels {
namespace {

// GL's own enum values. The packed types hold all channels of a pixel in one number, so their size
// doesn't grow with the channel count.
constexpr uint32_t kUByte = 0x1401, kUShort = 0x1403, kFloat = 0x1406, kHalf = 0x140B,
                   k4444 = 0x8033, k5551 = 0x8034, k565 = 0x8363, k2101010 = 0x8368, k248 = 0x84FA,
                   k32f248 = 0x8DAD, k10f11f11f = 0x8C3B;
constexpr uint32_t kRgba = 0x1908, kRgb = 0x1907, kLum = 0x1909, kLumAlpha = 0x190A, kRg = 0x8227,
                   kRgInt = 0x8228, kRgbaInt = 0x8D99, kDepth = 0x1902, kDepthStencil = 0x84F9,
                   kAlpha = 0x1906;

UnpackState layout(int32_t alignment, int32_t row_length = 0, int32_t skip_pixels = 0,
    int32_t skip_rows = 0, int32_t image_height = 0, int32_t skip_images = 0)
{
    // The struct takes image_height third, the parameters take it fifth; keep the two orders apart
    // when adding a case. As in GL, a row length or image height of 0 means the image's own width
    // or height.
    return { alignment, row_length, image_height, skip_pixels, skip_rows, skip_images };
}

TEST(WebGlPixels, BytesPerPixelAndImageBytes)
{
    struct Size {
        uint32_t format, type;
        std::optional<uint32_t> bytes;
    };
    // Unpacked sizes are channels times channel size: RGBA float is 4 x 4 = 16, two-channel
    // integer shorts 2 x 2 = 4.
    const Size sizes[] = { { kRgba, kFloat, 16 }, { kRgInt, kUShort, 4 }, { kRgb, k565, 2 },
        { kRgba, k4444, 2 }, { kDepthStencil, k32f248, 8 }, { kDepthStencil, k248, 4 },
        { kRgba, k2101010, 4 }, { kRgba, 0x1407, std::nullopt }, { 0x1234, kUByte, std::nullopt },
        // WebGL takes a packed type only with the format it packs.
        { kRgba, k565, std::nullopt }, { kLum, k4444, std::nullopt }, { kRgb, k10f11f11f, 4 },
        { kRgba, k10f11f11f, std::nullopt }, { kRgbaInt, k2101010, 4 },
        { kRg, k2101010, std::nullopt }, { kDepthStencil, kUShort, std::nullopt } };
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << std::hex << s.format << " " << s.type);
        EXPECT_EQ(bytes_per_pixel(s.format, s.type), s.bytes);
    }

    struct Case {
        const char* name;
        uint32_t width, height, depth, pixel;
        UnpackState st;
        std::optional<uint64_t> bytes;
    };
    // Whole skipped images, rows and pixels come first, then the full strides before the last row,
    // then that row without padding. Row length 8 at 4 bytes makes a stride of 32, so the fourth
    // case is 2 x 32 + 4 + 3 x 32 + 16 = 180. The first is 16 + 9 = 25, not 32.
    const Case cases[] = {
        { "3 x 2 RGB aligned to 8: stride 16", 3, 2, 1, 3, layout(8), 25 },
        { "negative width", 0xFFFFFFFFu, 4, 1, 4, layout(4), std::nullopt },
        { "height 0", 4, 0, 1, 4, layout(4), 0 },
        { "row length 8, skips 2 rows and 1 pixel", 4, 4, 1, 4, layout(4, 8, 1, 2), 180 },
        { "image height 3, one image skipped", 2, 2, 2, 4, layout(4, 0, 0, 0, 3, 1), 64 },
        { "alignment 0 acts as 1", 3, 2, 1, 3, layout(0), 18 },
        { "negative skips act as 0", 2, 2, 1, 4, layout(4, 0, -5, -5), 16 },
        // Layouts a game can set whose products pass 64 bits: none, never a wrapped count.
        { "row length and skipped rows near 2^31: just below 2^64", 1, 1, 1, 4,
            layout(4, 2147483647, 0, 2147483647), 18446744056529682440ull },
        { "the same with 16-byte pixels", 1, 1, 1, 16, layout(8, 2147483647, 0, 2147483647),
            std::nullopt },
        { "image height near 2^31 and an image skipped", 1, 1, 2, 4,
            layout(4, 2147483647, 0, 0, 2147483647, 1), std::nullopt },
        { "large but inside 64 bits", 1, 1, 1, 4, layout(4, 2147483647, 0, 1), 8589934588ull + 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_bytes(c.width, c.height, c.depth, c.pixel, c.st), c.bytes);
    }
}

TEST(WebGlPixels, RepackViewTakesTheRowsTheLayoutNames)
{
    // 2 x 2 RGB with alignment 4: rows at 0 and 8, two bytes of padding after each.
    std::vector<uint8_t> view(14);
    // The view is 14 bytes, 8 + 6, as the last row needs no padding. Each byte holds its own
    // index, so the results below read as source offsets, and 6 and 7 must not appear.
    for (size_t i = 0; i < view.size(); ++i)
        view[i] = uint8_t(i);
    EXPECT_EQ(repack_view(view, 2, 2, 3, layout(4), false, false, 0),
        (std::vector<uint8_t> { 0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13 }));
    EXPECT_EQ(repack_view(view, 2, 2, 3, layout(4), true, false, 0),
        (std::vector<uint8_t> { 8, 9, 10, 11, 12, 13, 0, 1, 2, 3, 4, 5 }));
    // Skipped rows and pixels, and premultiplication of luminance-alpha pairs.
    const std::vector<uint8_t> pairs { 0, 0, 0, 0, 0, 0, 0, 0, 200, 128, 100, 0 };
    // A row length of 4 pairs makes a stride of 8, so skipping one row starts at byte 8. There 200
    // x 128 / 255 rounds to 100, and the second pair's alpha of 0 clears its 100.
    EXPECT_EQ(repack_view(pairs, 2, 1, 2, layout(1, 4, 0, 1), false, true, 1),
        (std::vector<uint8_t> { 100, 128, 0, 0 }));
}

TEST(WebGlPixels, ConvertSourceWritesEachFormatAndType)
{
    auto one = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t format, uint32_t type,
                   bool premultiply = false) {
        const std::vector<uint8_t> px { r, g, b, a };
        return convert_source(px, 1, 1, false, premultiply, format, type);
    };
    auto u16 = [](const std::optional<std::vector<uint8_t>>& bytes) {
        uint16_t v = 0;
        // A refused conversion or a wrong size leaves 0, which shows up as a mismatch against the
        // nonzero values expected.
        if (bytes && bytes->size() == 2) std::memcpy(&v, bytes->data(), 2);
        return v;
    };
    // Gives the bit pattern of the first float as an integer, so the comparison is exact.
    auto f32 = [](const std::optional<std::vector<uint8_t>>& bytes) {
        uint32_t v = 0;
        if (bytes && bytes->size() >= 4) std::memcpy(&v, bytes->data(), 4);
        return v;
    };
    // Channels are scaled to their bit width, first channel in the top bits: 255, 128, 64, 255
    // become 15, 8, 4, 15, so F84F. In 565 they become 31, 32 and 8, which pack to FC08.
    EXPECT_EQ(u16(one(255, 128, 64, 255, kRgba, k4444)), 0xF84F);
    EXPECT_EQ(u16(one(255, 128, 64, 255, kRgb, k565)), 0xFC08);
    EXPECT_EQ(u16(one(255, 128, 64, 128, kRgba, k5551)), 0xFC11);
    EXPECT_EQ(f32(one(51, 0, 0, 255, kLum, kFloat)), 0x3E4CCCCDu);
    EXPECT_EQ(u16(one(0, 0, 0, 255, kAlpha, kHalf)), 0x3C00);
    // 128 / 255 is just over a half: exponent field 14 gives 0x3800, and the rest, about 0.0039 x
    // 1024, rounds to 4.
    EXPECT_EQ(channel_half(128), 0x3804);
    EXPECT_EQ(channel_half(1), 0x1C04);
    EXPECT_EQ(channel_half(0), 0);
    // Every channel value to half float agrees with the nearest half of c / 255.
    for (int c = 1; c < 256; ++c) {
        const uint16_t h = channel_half(uint8_t(c));
        const int exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
        // Decodes a normal half, with its implied leading 1. Zero has no such 1, so the loop
        // starts at 1; even 1 / 255 is well above the smallest normal half, 2^-14.
        const double value = (1 + mantissa / 1024.0) * std::ldexp(1.0, exponent - 15);
        // Half of the spacing between halves of this exponent.
        const double half_step = std::ldexp(1.0, exponent - 26);
        // The factor leaves a little room for rounding in the double arithmetic itself.
        EXPECT_LE(std::abs(value - c / 255.0), half_step * 1.0001) << c;
    }
    // Premultiplication rounds, leaves opaque pixels and takes out hidden colour.
    EXPECT_EQ(
        one(200, 100, 50, 128, kRgba, kUByte, true), (std::vector<uint8_t> { 100, 50, 25, 128 }));
    EXPECT_EQ(one(200, 100, 50, 0, kRgba, kUByte, true), (std::vector<uint8_t> { 0, 0, 0, 0 }));
    EXPECT_EQ(
        one(200, 100, 50, 255, kRgba, kUByte, true), (std::vector<uint8_t> { 200, 100, 50, 255 }));
    // Luminance comes from the red channel, after premultiplication: 200 becomes 100, while green
    // and blue are dropped and alpha is kept as it is.
    EXPECT_EQ(one(200, 100, 50, 128, kLumAlpha, kUByte, true), (std::vector<uint8_t> { 100, 128 }));
    EXPECT_EQ(one(10, 20, 30, 40, kRg, kUByte), (std::vector<uint8_t> { 10, 20 }));
    EXPECT_EQ(one(10, 20, 30, 40, kRgb, kUByte), (std::vector<uint8_t> { 10, 20, 30 }));
    // Pairs with no conversion.
    EXPECT_FALSE(one(1, 2, 3, 4, kDepth, kUShort));
    EXPECT_FALSE(one(1, 2, 3, 4, kRgbaInt, kUByte));
    EXPECT_FALSE(one(1, 2, 3, 4, kRgba, 0x1400)); // BYTE
    // A 2 x 3 source flipped to luminance: the red channels of the bottom row first.
    std::vector<uint8_t> source(2 * 3 * 4);
    // Only red is set, to 10 up to 60 in reading order, so each output value names the pixel it
    // came from.
    for (size_t p = 0; p < 6; ++p)
        source[p * 4] = uint8_t(10 * (p + 1));
    EXPECT_EQ(convert_source(source, 2, 3, true, false, kLum, kUByte),
        (std::vector<uint8_t> { 50, 60, 30, 40, 10, 20 }));
    EXPECT_EQ(convert_source(source, 2, 3, true, false, kRgba, kUByte)->at(0), 50);
    // Zero width is a valid, empty result: the comparison fails if the optional holds no value.
    EXPECT_EQ(convert_source({}, 0, 4, false, false, kRgba, kUByte), std::vector<uint8_t> {});
}

} // namespace
} // namespace zrv::game::webgl::pixels
