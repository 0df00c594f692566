#pragma once

#include "engine/canvas/codec/codec.h"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zrv::fuzz {

namespace image_headers {

// Sides that break size arithmetic: zero, one, the edges of 15, 16, 24, 31 and 32 bits, and
// the roots of 2^29 and 2^31 (whose squares times four pass 2^31 and 2^33).
inline constexpr std::array<uint32_t, 16> kEdges { 0, 1, 2, 255, 23171, 32767, 32768, 46341, 65535,
    65536, 16777215, 16777216, 2147483647, 2147483648u, 4294967294u, 4294967295u };

inline uint32_t read_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Mostly an edge; a raw value when the top three bits are all set.
inline uint32_t side(uint32_t v)
{
    return (v >> 29) == 7 ? v & 0x1FFFFFFF : kEdges[v % kEdges.size()];
}

inline void put_le(std::vector<uint8_t>& b, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void put_be(std::vector<uint8_t>& b, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void png_chunk(std::vector<uint8_t>& b, const char* type, std::span<const uint8_t> data)
{
    put_be(b, data.size(), 4);
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    put_be(b, crc32(0, b.data() + start, uInt(b.size() - start)), 4);
}

// A file of `format` whose header declares w x h, followed by `rest`.
inline std::vector<uint8_t> file(
    uint8_t format, uint32_t w, uint32_t h, std::span<const uint8_t> rest)
{
    std::vector<uint8_t> b;
    switch (format % 6) {
    case 0: { // PNG: IHDR (RGBA, 8 bits), the rest as one IDAT, IEND
        b = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
        std::vector<uint8_t> ihdr;
        put_be(ihdr, w, 4);
        put_be(ihdr, h, 4);
        ihdr.insert(ihdr.end(), { 8, 6, 0, 0, 0 });
        png_chunk(b, "IHDR", ihdr);
        png_chunk(b, "IDAT", rest);
        png_chunk(b, "IEND", {});
        return b;
    }
    case 1: // GIF: 16-bit logical screen, no global palette, then the rest
        b = { 'G', 'I', 'F', '8', '9', 'a' };
        put_le(b, w, 2);
        put_le(b, h, 2);
        b.insert(b.end(), { 0, 0, 0 });
        break;
    case 2: // BMP: 24 bits, signed 32-bit sides
        b = { 'B', 'M' };
        put_le(b, 54 + rest.size(), 4);
        put_le(b, 0, 4);
        put_le(b, 54, 4);
        put_le(b, 40, 4);
        put_le(b, w, 4);
        put_le(b, h, 4);
        put_le(b, 1, 2);
        put_le(b, 24, 2);
        b.resize(54, 0);
        break;
    case 3: // JPEG: a baseline frame of 16-bit sides, one component, then the rest
        b = { 0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8 };
        put_be(b, h, 2);
        put_be(b, w, 2);
        b.insert(b.end(), { 1, 1, 0x11, 0 });
        break;
    case 4: { // WebP: an extended header whose canvas has 24-bit sides less one
        b = { 'R', 'I', 'F', 'F' };
        put_le(b, 4 + 18 + rest.size(), 4);
        b.insert(b.end(), { 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X' });
        put_le(b, 10, 4);
        b.insert(b.end(), { 0x02, 0, 0, 0 }); // animated
        put_le(b, w - 1, 3);
        put_le(b, h - 1, 3);
        break;
    }
    case 5: { // TIFF: one 8-bit grey strip starting after the directory
        b = { 'I', 'I', 42, 0, 8, 0, 0, 0 };
        const uint16_t tags[][2] = { { 256, 4 }, { 257, 4 }, { 258, 3 }, { 259, 3 }, { 262, 3 },
            { 273, 4 }, { 277, 3 }, { 278, 4 }, { 279, 4 } };
        const uint32_t values[]
            = { w, h, 8, 1, 1, 8 + 2 + 9 * 12 + 4, 1, UINT32_MAX, uint32_t(rest.size()) };
        put_le(b, 9, 2);
        for (size_t i = 0; i < 9; ++i) {
            put_le(b, tags[i][0], 2);
            put_le(b, tags[i][1], 2);
            put_le(b, 1, 4);
            put_le(b, values[i], 4);
        }
        put_le(b, 0, 4);
        break;
    }
    }
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

} // namespace image_headers

// One fuzz input for the size fields of every raster format's header, which files from
// packages and servers set freely: the first byte picks the format, the next eight give the
// width and height (mostly edges that break size arithmetic), the rest follows the header.
// Decoding a still, an animation and the header alone never crash; a decoded picture has
// exactly width x height x 4 bytes within the limit, and a header size read agrees with it.
// Shared by the libFuzzer target and the corpus replay test.
inline bool image_headers_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size < 9) return true;
    const uint32_t w = image_headers::side(image_headers::read_u32(data + 1));
    const uint32_t h = image_headers::side(image_headers::read_u32(data + 5));
    const std::vector<uint8_t> bytes
        = image_headers::file(data[0], w, h, std::span<const uint8_t>(data + 9, size - 9));
    codec::Limits limits;
    limits.max_bytes = limits.max_frame_bytes = limits.max_animation_bytes = 64u << 20;
    const auto header = codec::read_size(bytes);
    if (header.is_error() && header.error().message.empty()) return false;
    auto still = codec::decode(bytes, limits);
    if (still.is_error()) {
        if (still.error().message.empty()) return false;
    } else {
        const uint64_t need = uint64_t(still->width) * still->height * 4;
        if (need == 0 || need > limits.max_bytes || still->rgba.size() != need) return false;
        if (header.is_ok() && !(*header == codec::Size { still->width, still->height }))
            return false;
    }
    auto animation = codec::decode_animation(bytes, limits);
    if (animation.is_error()) return !animation.error().message.empty();
    const uint64_t frame = uint64_t(animation->width) * animation->height * 4;
    if (frame == 0 || animation->frames.empty()) return false;
    for (const codec::Frame& f : animation->frames)
        if (f.rgba.size() != frame) return false;
    return frame * animation->frames.size() <= limits.max_animation_bytes;
}

} // namespace zrv::fuzz
