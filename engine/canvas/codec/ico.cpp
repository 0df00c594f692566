#include "engine/canvas/codec/detail.h"

#include <algorithm>
#include <cstring>

// Windows icons: a directory of pictures, each a PNG file or a headerless bitmap (a DIB whose
// height counts the colour rows and the 1-bit transparency mask below them). The largest
// picture is read, the deeper one among equals.
namespace zrv::codec::detail {

namespace {

constexpr size_t kDirHeader = 6;
constexpr size_t kEntry = 16;
constexpr size_t kDibHeader = 40;

uint32_t le16(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at] | b[at + 1] << 8);
}
uint32_t le32(std::span<const uint8_t> b, size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    put16(out, at, v & 0xFFFF), put16(out, at + 2, v >> 16);
}

struct Entry {
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint32_t bits { 0 };
    std::span<const uint8_t> data;
};

Result<Entry> pick(std::span<const uint8_t> b)
{
    if (b.size() < kDirHeader) return fail(Format::Ico, ErrorKind::Parse, "头信息截断");
    const uint32_t count = le16(b, 4);
    if (le16(b, 0) != 0 || le16(b, 2) != 1 || count == 0)
        return fail(Format::Ico, ErrorKind::Parse, "不是图标文件");
    std::optional<Entry> best;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = kDirHeader + size_t(i) * kEntry;
        if (at + kEntry > b.size()) return fail(Format::Ico, ErrorKind::Parse, "目录截断");
        Entry e;
        e.width = b[at] == 0 ? 256 : b[at];
        e.height = b[at + 1] == 0 ? 256 : b[at + 1];
        e.bits = le16(b, at + 6);
        const uint64_t size = le32(b, at + 8), offset = le32(b, at + 12);
        if (offset > b.size() || size > b.size() - offset || size == 0) continue;
        e.data = b.subspan(size_t(offset), size_t(size));
        const uint64_t area = uint64_t(e.width) * e.height;
        if (!best || area > uint64_t(best->width) * best->height
            || (area == uint64_t(best->width) * best->height && e.bits > best->bits))
            best = e;
    }
    if (!best) return fail(Format::Ico, ErrorKind::Parse, "没有完整的图片");
    return *best;
}

bool is_png(std::span<const uint8_t> data)
{
    return data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

} // namespace

Result<Size> ico_size(std::span<const uint8_t> bytes)
{
    const Entry e = ZRV_TRY(pick(bytes));
    if (is_png(e.data)) return png_size(e.data);
    if (e.data.size() < kDibHeader) return fail(Format::Ico, ErrorKind::Parse, "位图头截断");
    const auto w = int32_t(le32(e.data, 4)), h = int32_t(le32(e.data, 8));
    if (w <= 0 || h <= 1) return fail(Format::Ico, ErrorKind::Parse, "位图尺寸无效");
    return Size { uint32_t(w), uint32_t(h) / 2 };
}

Result<Picture> decode_ico(std::span<const uint8_t> bytes, const Limits& limits)
{
    const Entry e = ZRV_TRY(pick(bytes));
    if (is_png(e.data)) return decode_png(e.data, limits);
    const std::span<const uint8_t> dib = e.data;
    if (dib.size() < kDibHeader || le32(dib, 0) < kDibHeader)
        return fail(Format::Ico, ErrorKind::Parse, "位图头截断");
    const uint32_t info = le32(dib, 0);
    const auto w32 = int32_t(le32(dib, 4)), h32 = int32_t(le32(dib, 8));
    if (w32 <= 0 || h32 <= 1) return fail(Format::Ico, ErrorKind::Parse, "位图尺寸无效");
    const uint32_t width = uint32_t(w32), height = uint32_t(h32) / 2;
    const uint32_t bits = le16(dib, 14);
    ZRV_TRY(check_size(Format::Ico, width, height, 1, limits.max_bytes));
    if (le32(dib, 16) != 0) return fail(Format::Ico, ErrorKind::Unsupported, "不支持压缩的位图");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return fail(Format::Ico, ErrorKind::Unsupported, "不支持的位深");
    uint64_t palette = 0;
    if (bits <= 8) {
        const uint32_t used = le32(dib, 32);
        palette = uint64_t(used == 0 || used > (1u << bits) ? (1u << bits) : used) * 4;
    }
    const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
    const uint64_t mask_stride = ((uint64_t(width) + 31) / 32) * 4;
    const uint64_t colour_at = info + palette;
    if (colour_at > dib.size() || stride * height > dib.size() - colour_at)
        return fail(Format::Ico, ErrorKind::Parse, "位图数据截断");

    // The colour rows as a bitmap file of their own; 32-bit rows carry their alpha.
    const bool alpha = bits == 32;
    const size_t masks = alpha ? 16 : 0;
    std::vector<uint8_t> file(14 + kDibHeader + masks);
    file[0] = 'B', file[1] = 'M';
    put32(file, 10, uint32_t(14 + kDibHeader + masks + palette));
    std::memcpy(file.data() + 14, dib.data(), kDibHeader);
    put32(file, 14, uint32_t(kDibHeader));
    put32(file, 22, height);
    if (alpha) {
        put32(file, 30, 6);
        put32(file, 54, 0x00FF0000), put32(file, 58, 0x0000FF00);
        put32(file, 62, 0x000000FF), put32(file, 66, 0xFF000000);
    }
    file.insert(file.end(), dib.begin() + info, dib.begin() + size_t(colour_at + stride * height));
    Picture picture = ZRV_TRY(decode_bmp(file, limits));

    // The transparency mask, when the file has it: set bits are transparent. 32-bit pictures
    // with any alpha keep their own.
    const uint64_t mask_at = colour_at + stride * height;
    bool has_alpha = false;
    if (alpha)
        for (size_t i = 3; i < picture.rgba.size() && !has_alpha; i += 4)
            has_alpha = picture.rgba[i] != 255;
    if (!has_alpha && mask_at <= dib.size() && mask_stride * height <= dib.size() - mask_at) {
        for (uint32_t row = 0; row < height; ++row) {
            const uint8_t* m = dib.data() + mask_at + mask_stride * row;
            uint8_t* out = picture.rgba.data() + uint64_t(height - 1 - row) * width * 4;
            for (uint32_t x = 0; x < width; ++x)
                if (m[x / 8] & (0x80 >> (x % 8))) out[uint64_t(x) * 4 + 3] = 0;
        }
    }
    return picture;
}

} // namespace zrv::codec::detail
