#include "engine/canvas/codec/detail.h"

#include <algorithm>
#include <bit>

namespace zrv::codec::detail {

namespace {

// The info-header kinds we read: OS/2 core (12 bytes) and the Windows headers (40 and up).
constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kFileHeader = 14;

enum Compression : uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

uint32_t u16(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at] | b[at + 1] << 8);
}
uint32_t u32(std::span<const uint8_t> b, size_t at)
{
    return u16(b, at) | u16(b, at + 2) << 16;
}

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    bool top_down = false;
    uint32_t bits = 0;
    uint32_t compression = Rgb;
    uint32_t info_size = 0;
    uint32_t palette_entry = 4; // bytes per palette entry (3 for the OS/2 header)
    uint32_t palette_count = 0;
    uint32_t masks[4] = {}; // red, green, blue, alpha
    uint32_t data_offset = 0;
};

Result<Header> read_header(std::span<const uint8_t> b)
{
    if (b.size() < kFileHeader + 4) return fail(Format::Bmp, ErrorKind::Parse, "头信息截断");
    Header h;
    h.data_offset = u32(b, 10);
    h.info_size = u32(b, kFileHeader);
    if (h.info_size != kCoreHeader && h.info_size < kInfoHeader)
        return fail(Format::Bmp, ErrorKind::Unsupported, "未知的信息头");
    if (b.size() < kFileHeader + std::min<uint64_t>(h.info_size, 56))
        return fail(Format::Bmp, ErrorKind::Parse, "头信息截断");
    int64_t height = 0;
    if (h.info_size == kCoreHeader) {
        h.width = u16(b, 18);
        height = u16(b, 20);
        h.bits = u16(b, 24);
        h.palette_entry = 3;
    } else {
        const auto w = int32_t(u32(b, 18));
        height = int32_t(u32(b, 22));
        if (w <= 0) return fail(Format::Bmp, ErrorKind::Parse, "宽度无效");
        h.width = uint32_t(w);
        h.bits = u16(b, 28);
        h.compression = u32(b, 30);
        h.palette_count = u32(b, 46);
    }
    h.top_down = height < 0;
    h.height = uint32_t(height < 0 ? -height : height);
    if (h.width == 0 || h.height == 0) return fail(Format::Bmp, ErrorKind::Parse, "图片宽或高为 0");
    return h;
}

// The shift and width of a channel mask, for scaling its value to eight bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    uint8_t read(uint32_t value, uint8_t missing) const
    {
        if (mask == 0) return missing;
        const uint32_t v = (value & mask) >> shift;
        const uint32_t max = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
        return uint8_t((uint64_t(v) * 255 + max / 2) / max);
    }
};

Channel channel(uint32_t mask)
{
    if (mask == 0) return {};
    return Channel { mask, std::countr_zero(mask), std::popcount(mask) };
}

// Run-length encoded rows (8 or 4 bits per index). Pixels the runs skip stay transparent.
Result<void> decode_rle(std::span<const uint8_t> b, const Header& h,
    const std::vector<uint8_t>& palette, Picture& picture)
{
    const bool four = h.compression == Rle4;
    size_t at = h.data_offset;
    uint64_t x = 0, row = 0; // row counts from the bottom
    auto put = [&](uint32_t index) {
        if (x < h.width && row < h.height) {
            uint8_t* p = picture.rgba.data() + ((h.height - 1 - row) * h.width + x) * 4;
            std::copy_n(palette.data() + size_t(index) * 4, 4, p);
        }
        ++x;
    };
    while (at + 1 < b.size()) {
        const uint8_t count = b[at], value = b[at + 1];
        at += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++row;
        } else if (value == 1) { // end of picture
            return {};
        } else if (value == 2) { // move right and up
            if (at + 1 >= b.size()) break;
            x += b[at];
            row += b[at + 1];
            at += 2;
        } else { // a literal run of `value` indices, padded to two bytes
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            if (at + bytes > b.size()) break;
            for (uint32_t i = 0; i < value; ++i)
                put(four ? (i % 2 == 0 ? b[at + i / 2] >> 4 : b[at + i / 2] & 15) : b[at + i]);
            at += bytes + (bytes & 1);
        }
        if (row >= h.height) return {};
    }
    return fail(Format::Bmp, ErrorKind::Parse, "数据截断");
}

} // namespace

Result<Size> bmp_size(std::span<const uint8_t> bytes)
{
    auto header = ZRV_TRY(read_header(bytes));
    return Size { header.width, header.height };
}

Result<Picture> decode_bmp(std::span<const uint8_t> b, const Limits& limits)
{
    Header h = ZRV_TRY(read_header(b));
    ZRV_TRY(check_size(Format::Bmp, h.width, h.height, 1, limits.max_bytes));
    const bool rle
        = (h.compression == Rle8 && h.bits == 8) || (h.compression == Rle4 && h.bits == 4);
    if (!rle && h.compression != Rgb && h.compression != BitFields
        && h.compression != AlphaBitFields)
        return fail(Format::Bmp, ErrorKind::Unsupported, "不支持的压缩方式");
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return fail(Format::Bmp, ErrorKind::Unsupported, "不支持的位深");

    // Channel masks: from the header or the three masks after it, else the defaults.
    const size_t masks_at = kFileHeader + kInfoHeader;
    if (h.compression == BitFields || h.compression == AlphaBitFields) {
        const int count = (h.compression == AlphaBitFields || h.info_size >= 56) ? 4 : 3;
        if (b.size() < masks_at + size_t(count) * 4)
            return fail(Format::Bmp, ErrorKind::Parse, "头信息截断");
        for (int i = 0; i < count; ++i)
            h.masks[i] = u32(b, masks_at + size_t(i) * 4);
    } else if (h.bits == 16) {
        h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    } else if (h.bits == 32) {
        h.masks[0] = 0x00FF0000, h.masks[1] = 0x0000FF00, h.masks[2] = 0x000000FF;
    }

    // Palette for the indexed depths.
    std::vector<uint8_t> palette;
    if (h.bits <= 8) {
        const uint32_t most = 1u << h.bits;
        const uint32_t count
            = (h.palette_count == 0 || h.palette_count > most) ? most : h.palette_count;
        const size_t at = kFileHeader + h.info_size
            + ((h.compression == BitFields && h.info_size == kInfoHeader) ? 12 : 0);
        if (at + size_t(count) * h.palette_entry > b.size())
            return fail(Format::Bmp, ErrorKind::Parse, "调色板截断");
        palette.resize(size_t(most) * 4, 0);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t p = at + size_t(i) * h.palette_entry;
            palette[i * 4] = b[p + 2];
            palette[i * 4 + 1] = b[p + 1];
            palette[i * 4 + 2] = b[p];
            palette[i * 4 + 3] = 255;
        }
    }

    if (rle) {
        if (h.data_offset > b.size()) return fail(Format::Bmp, ErrorKind::Parse, "数据截断");
        Picture picture { h.width, h.height, {} };
        picture.rgba.assign(uint64_t(h.width) * h.height * 4, 0);
        ZRV_TRY(decode_rle(b, h, palette, picture));
        return picture;
    }

    const uint64_t stride = ((uint64_t(h.width) * h.bits + 31) / 32) * 4;
    if (h.data_offset > b.size() || stride * h.height > b.size() - h.data_offset)
        return fail(Format::Bmp, ErrorKind::Parse, "数据截断");

    const Channel red = channel(h.masks[0]), green = channel(h.masks[1]),
                  blue = channel(h.masks[2]), alpha = channel(h.masks[3]);
    Picture picture { h.width, h.height, {} };
    picture.rgba.resize(uint64_t(h.width) * h.height * 4);
    bool any_alpha = false;
    for (uint32_t row = 0; row < h.height; ++row) {
        const uint8_t* src = b.data() + h.data_offset + stride * row;
        const uint32_t y = h.top_down ? row : h.height - 1 - row;
        uint8_t* dst = picture.rgba.data() + uint64_t(y) * h.width * 4;
        for (uint32_t x = 0; x < h.width; ++x, dst += 4) {
            if (h.bits <= 8) {
                const uint32_t bit = x * h.bits;
                const uint32_t index
                    = (src[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
                std::copy_n(palette.data() + index * 4, 4, dst);
                continue;
            }
            if (h.bits == 24) {
                const uint8_t* p = src + uint64_t(x) * 3;
                dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = 255;
                continue;
            }
            const uint32_t value = h.bits == 16
                ? (src[x * 2] | src[x * 2 + 1] << 8)
                : uint32_t(src[x * 4] | src[x * 4 + 1] << 8 | src[x * 4 + 2] << 16
                    | uint32_t(src[x * 4 + 3]) << 24);
            dst[0] = red.read(value, 0);
            dst[1] = green.read(value, 0);
            dst[2] = blue.read(value, 0);
            dst[3] = alpha.read(value, 255);
            any_alpha = any_alpha || dst[3] != 0;
        }
    }
    // Many writers leave the alpha mask set but the alpha bytes zero; such a file is opaque.
    if (alpha.mask != 0 && !any_alpha) {
        for (size_t i = 3; i < picture.rgba.size(); i += 4)
            picture.rgba[i] = 255;
    }
    return picture;
}

} // namespace zrv::codec::detail
