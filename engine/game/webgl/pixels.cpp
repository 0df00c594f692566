#include "engine/game/webgl/pixels.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace zrv::game::webgl::pixels {

namespace {

constexpr uint32_t kHalfFloatOes = 0x8D61;

uint8_t premultiplied(uint8_t c, uint8_t a)
{
    return uint8_t((unsigned(c) * a + 127) / 255);
}

// The channels an upload format takes from a pixel, in memory order (R 0, G 1, B 2, A 3);
// empty for a format with no conversion.
std::span<const int> channels_of(uint32_t format)
{
    static constexpr int kRgba[] = { 0, 1, 2, 3 }, kRgb[] = { 0, 1, 2 }, kRg[] = { 0, 1 },
                         kRed[] = { 0 }, kAlpha[] = { 3 }, kLumAlpha[] = { 0, 3 };
    switch (format) {
    case GL_RGBA:
        return kRgba;
    case GL_RGB:
        return kRgb;
    case GL_RG:
        return kRg;
    case GL_RED:
    case GL_LUMINANCE:
        return kRed;
    case GL_ALPHA:
        return kAlpha;
    case GL_LUMINANCE_ALPHA:
        return kLumAlpha;
    default:
        return {};
    }
}

bool one_of(uint32_t value, std::initializer_list<uint32_t> set)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

uint32_t components_of(uint32_t format)
{
    switch (format) {
    case GL_RGBA:
    case GL_RGBA_INTEGER:
        return 4;
    case GL_RGB:
    case GL_RGB_INTEGER:
        return 3;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
    case GL_RG_INTEGER:
        return 2;
    default:
        return 1;
    }
}

uint32_t component_bytes(uint32_t type)
{
    switch (type) {
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
    case kHalfFloatOes:
        return 2;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        return 4;
    default:
        return 1;
    }
}

// The types each format goes with in some upload or read. Which of them a given internal
// format takes, or a given framebuffer can be read with, is narrower and GL's to say.
bool goes_with(uint32_t format, uint32_t type)
{
    const bool integer = one_of(
        type, { GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_SHORT, GL_SHORT, GL_UNSIGNED_INT, GL_INT });
    switch (format) {
    case GL_RGBA:
        return one_of(type,
            { GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_SHORT_4_4_4_4, GL_UNSIGNED_SHORT_5_5_5_1,
                GL_UNSIGNED_INT_2_10_10_10_REV, GL_HALF_FLOAT, kHalfFloatOes, GL_FLOAT });
    case GL_RGB:
        return one_of(type,
            { GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_INT_10F_11F_11F_REV,
                GL_UNSIGNED_INT_5_9_9_9_REV, GL_HALF_FLOAT, kHalfFloatOes, GL_FLOAT });
    case GL_RG:
    case GL_RED:
        return one_of(type, { GL_UNSIGNED_BYTE, GL_BYTE, GL_HALF_FLOAT, GL_FLOAT });
    case GL_RGBA_INTEGER:
        return integer || type == GL_UNSIGNED_INT_2_10_10_10_REV;
    case GL_RGB_INTEGER:
    case GL_RG_INTEGER:
    case GL_RED_INTEGER:
        return integer;
    case GL_DEPTH_COMPONENT:
        return one_of(type, { GL_UNSIGNED_SHORT, GL_UNSIGNED_INT, GL_FLOAT });
    case GL_DEPTH_STENCIL:
        return one_of(type, { GL_UNSIGNED_INT_24_8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV });
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE:
    case GL_ALPHA:
        return one_of(type, { GL_UNSIGNED_BYTE, GL_HALF_FLOAT, kHalfFloatOes, GL_FLOAT });
    default:
        return false;
    }
}

// The formats a context names at all: WebGL 1 uploads take the five unsized colour formats
// and reads three of them; WebGL 2 adds the red, red-green, integer and (for uploads) depth
// formats, and reads no luminance.
bool knows_format(uint32_t format, const PixelRules& rules)
{
    const bool upload = rules.use == PixelUse::Upload;
    if (one_of(format, { GL_RGBA, GL_RGB, GL_ALPHA })) return true;
    if (format == GL_LUMINANCE || format == GL_LUMINANCE_ALPHA) return upload;
    if (rules.version != 2) return false;
    if (format == GL_DEPTH_COMPONENT || format == GL_DEPTH_STENCIL) return upload;
    return one_of(
        format, { GL_RG, GL_RED, GL_RGBA_INTEGER, GL_RGB_INTEGER, GL_RG_INTEGER, GL_RED_INTEGER });
}

// The types a context names: WebGL 1 has bytes and the packed shorts, floats once the float
// texture extension is on (for reads too, since float textures can then be drawn into) and
// its own half float for uploads once that extension is on; WebGL 2 has every GL ES 3 type
// (the depth-stencil ones for uploads only) and not WebGL 1's half float.
bool knows_type(uint32_t type, const PixelRules& rules)
{
    const bool upload = rules.use == PixelUse::Upload;
    if (one_of(type,
            { GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_4_4_4_4,
                GL_UNSIGNED_SHORT_5_5_5_1 }))
        return true;
    if (rules.version != 2)
        return (type == GL_FLOAT && rules.float_type)
            || (type == kHalfFloatOes && rules.half_float_type && upload);
    if (type == GL_UNSIGNED_INT_24_8 || type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV) return upload;
    return one_of(type,
        { GL_BYTE, GL_UNSIGNED_SHORT, GL_SHORT, GL_UNSIGNED_INT, GL_INT, GL_HALF_FLOAT, GL_FLOAT,
            GL_UNSIGNED_INT_2_10_10_10_REV, GL_UNSIGNED_INT_10F_11F_11F_REV,
            GL_UNSIGNED_INT_5_9_9_9_REV });
}

} // namespace

std::optional<uint32_t> bytes_per_pixel(uint32_t format, uint32_t type)
{
    if (!goes_with(format, type)) return std::nullopt;
    switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        return 2;
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_UNSIGNED_INT_24_8:
        return 4;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
        return 8;
    default:
        return components_of(format) * component_bytes(type);
    }
}

PairCheck check_pair(uint32_t format, uint32_t type, const PixelRules& rules)
{
    if (!knows_format(format, rules) || !knows_type(type, rules)) return PairCheck::BadEnum;
    return goes_with(format, type) ? PairCheck::Fine : PairCheck::BadOperation;
}

std::optional<uint64_t> image_bytes(
    uint32_t width, uint32_t height, uint32_t depth, uint32_t pixel_size, const UnpackState& st)
{
    if ((width | height | depth) >> 31) return std::nullopt;
    if (width == 0 || height == 0 || depth == 0) return 0;
    const uint64_t align = st.alignment > 1 ? uint64_t(st.alignment) : 1;
    const uint64_t row_pixels = st.row_length > 0 ? uint64_t(st.row_length) : width;
    const uint64_t stride = (pixel_size * row_pixels + align - 1) / align * align;
    const uint64_t rows_per_image = st.image_height > 0 ? uint64_t(st.image_height) : height;
    const uint64_t skip_images = uint64_t(std::max(st.skip_images, 0));
    const uint64_t skip_rows = uint64_t(std::max(st.skip_rows, 0));
    const uint64_t skip_pixels = uint64_t(std::max(st.skip_pixels, 0));
    // Each factor stays below 2^36, so only the products with a stride or an image can wrap.
    uint64_t last_row = 0, before = 0, total = 0;
    if (__builtin_mul_overflow(rows_per_image, skip_images + depth - 1, &last_row))
        return std::nullopt;
    last_row += skip_rows + height - 1;
    if (__builtin_mul_overflow(stride, last_row, &before)) return std::nullopt;
    if (__builtin_add_overflow(before, uint64_t(pixel_size) * (skip_pixels + width), &total))
        return std::nullopt;
    return total;
}

std::vector<uint8_t> repack_view(std::span<const uint8_t> view, uint32_t width, uint32_t height,
    uint32_t pixel_size, const UnpackState& st, bool flip_y, bool premultiply, uint32_t alpha_at)
{
    const size_t row = size_t(pixel_size) * width;
    std::vector<uint8_t> out(row * height);
    if (out.empty()) return out;
    const uint64_t align = st.alignment > 1 ? uint64_t(st.alignment) : 1;
    const uint64_t row_pixels = st.row_length > 0 ? uint64_t(st.row_length) : width;
    const uint64_t stride = (pixel_size * row_pixels + align - 1) / align * align;
    const uint64_t first = stride * uint64_t(std::max(st.skip_rows, 0))
        + uint64_t(pixel_size) * uint64_t(std::max(st.skip_pixels, 0));
    for (uint32_t i = 0; i < height; ++i) {
        const uint32_t r = flip_y ? height - 1 - i : i;
        std::memcpy(out.data() + i * row, view.data() + first + stride * r, row);
    }
    if (premultiply)
        for (size_t p = 0; p < out.size(); p += pixel_size) {
            const uint8_t a = out[p + alpha_at];
            if (a == 255) continue;
            for (uint32_t c = 0; c < pixel_size; ++c)
                if (c != alpha_at) out[p + c] = premultiplied(out[p + c], a);
        }
    return out;
}

uint16_t channel_half(uint8_t c)
{
    if (c == 0) return 0;
    const float f = float(c) / 255.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    const uint32_t exponent = ((bits >> 23) & 0xFF) - 112;
    uint32_t half = ((bits >> 16) & 0x8000) | (exponent << 10) | ((bits >> 13) & 0x3FF);
    // Rounding up may carry into the exponent, which is where it belongs.
    if (bits & 0x1000) ++half;
    return uint16_t(half);
}

std::optional<std::vector<uint8_t>> convert_source(std::span<const uint8_t> rgba, uint32_t width,
    uint32_t height, bool flip_y, bool premultiply, uint32_t format, uint32_t type)
{
    const std::optional<uint32_t> size = bytes_per_pixel(format, type);
    if (!size) return std::nullopt;
    const size_t n = size_t(width) * height;
    if (n == 0) return std::vector<uint8_t> {};
    const size_t in_row = size_t(width) * 4;
    std::vector<uint8_t> out;
    // The source pixel at output pixel i, premultiplied when asked.
    auto pixel = [&](size_t i, uint8_t px[4]) {
        const size_t y = i / width, x = i % width;
        const uint8_t* s = rgba.data() + (flip_y ? height - 1 - y : y) * in_row + x * 4;
        std::memcpy(px, s, 4);
        if (premultiply && px[3] != 255)
            for (int c = 0; c < 3; ++c)
                px[c] = premultiplied(px[c], px[3]);
    };
    if (type == GL_UNSIGNED_BYTE && format == GL_RGBA) {
        // The usual upload: whole rows as they are.
        out.resize(n * 4);
        for (uint32_t i = 0; i < height; ++i)
            std::memcpy(out.data() + i * in_row,
                rgba.data() + (flip_y ? height - 1 - i : i) * in_row, in_row);
        if (premultiply)
            for (size_t p = 0; p < out.size(); p += 4)
                if (out[p + 3] != 255)
                    for (int c = 0; c < 3; ++c)
                        out[p + size_t(c)] = premultiplied(out[p + size_t(c)], out[p + 3]);
        return out;
    }
    const bool packed = type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1
        || type == GL_UNSIGNED_SHORT_5_6_5;
    if (packed) {
        out.resize(n * 2);
        for (size_t i = 0; i < n; ++i) {
            uint8_t px[4];
            pixel(i, px);
            const unsigned r = px[0], g = px[1], b = px[2], a = px[3];
            const uint16_t v = type == GL_UNSIGNED_SHORT_4_4_4_4
                ? uint16_t(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4))
                : type == GL_UNSIGNED_SHORT_5_5_5_1
                ? uint16_t(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a >> 7))
                : uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            std::memcpy(out.data() + i * 2, &v, 2);
        }
        return out;
    }
    const std::span<const int> channels = channels_of(format);
    const bool floats = type == GL_FLOAT, halves = type == GL_HALF_FLOAT || type == kHalfFloatOes;
    // Integer, depth and signed or wider integer types have no conversion.
    if (channels.empty() || (type != GL_UNSIGNED_BYTE && !floats && !halves)) return std::nullopt;
    out.resize(n * *size);
    uint8_t* o = out.data();
    for (size_t i = 0; i < n; ++i) {
        uint8_t px[4];
        pixel(i, px);
        for (int c : channels) {
            if (floats) {
                const float v = float(px[c]) / 255.0f;
                std::memcpy(o, &v, 4);
                o += 4;
            } else if (halves) {
                const uint16_t v = channel_half(px[c]);
                std::memcpy(o, &v, 2);
                o += 2;
            } else {
                *o++ = px[c];
            }
        }
    }
    return out;
}

} // namespace zrv::game::webgl::pixels
