/*
 * Packs rows of 32-bit pixels into bytes without loss and unpacks them again. A row equal to the
 * one above becomes a single 0x00; any other row is 0x01 followed by segments, either a run (0x00,
 * length, one pixel) or a literal (0x01, length, the pixels), until the width is filled. The width
 * is not stored, so the reader must pass the one used for packing. Pixels are copied in the
 * machine's own byte order.
 */
#include "engine/compositor/frame/shot_pack.h"

#include <cstring>

namespace zrv::compositor::shot_pack {

namespace {

void put_pixels(std::vector<uint8_t>& out, const uint32_t* from, size_t count)
{
    const size_t at = out.size();
    out.resize(at + count * 4);
    std::memcpy(out.data() + at, from, count * 4);
}

void literal(std::vector<uint8_t>& out, const uint32_t* from, size_t count)
{
    // Adjacent runs, or a run at either end of a row, leave nothing pending, and then no segment
    // is written.
    if (count == 0) return;
    out.push_back(0x01);
    put_len(out, count);
    put_pixels(out, from, count);
}

// Reads from a byte span front to back; every read fails rather than passing the end.
struct Reader {
    std::span<const uint8_t> bytes;
    size_t at { 0 };

    bool byte(uint8_t& b)
    {
        if (at >= bytes.size()) return false;
        b = bytes[at++];
        return true;
    }
    // Accepts at most six bytes, 42 bits of length; a sixth byte that still has its top bit set
    // fails.
    bool len(uint64_t& n)
    {
        n = 0;
        for (int i = 0; i < 6; ++i) {
            uint8_t b = 0;
            if (!byte(b)) return false;
            n |= uint64_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool pixels(uint32_t* into, size_t count)
    {
        // Dividing the bytes left, rather than multiplying count by 4, keeps a huge count from
        // overflowing.
        if (count > (bytes.size() - at) / 4) return false;
        std::memcpy(into, bytes.data() + at, count * 4);
        at += count * 4;
        return true;
    }
};

} // namespace

// Seven bits per byte, lowest first, top bit set on all but the last: 300 becomes 0xAC 0x02.
void put_len(std::vector<uint8_t>& out, uint64_t n)
{
    while (n >= 128) {
        out.push_back(uint8_t(n % 128 + 128));
        n /= 128;
    }
    out.push_back(uint8_t(n));
}

std::vector<uint8_t> pack(std::span<const uint32_t> pixels, uint32_t width)
{
    std::vector<uint8_t> out;
    if (width == 0) return out;
    const size_t w = width;
    // Words after the last whole row are not packed.
    const size_t rows = pixels.size() / w;
    out.reserve(pixels.size() / 8 + 1);
    for (size_t y = 0; y < rows; ++y) {
        const uint32_t* row = pixels.data() + y * w;
        if (y > 0 && std::memcmp(row, row - w, w * 4) == 0) {
            out.push_back(0x00);
            continue;
        }
        out.push_back(0x01);
        size_t pending = 0; // first pixel not yet written
        size_t j = 0;
        while (j < w) {
            size_t run = 1;
            while (j + run < w && row[j + run] == row[j])
                ++run;
            // A run of two costs 6 bytes and may split a literal, adding a second header, so it
            // stays in the literal. With width 6, A A A A B C packs to 17 bytes instead of 24.
            if (run >= 3) {
                literal(out, row + pending, j - pending);
                out.push_back(0x00);
                put_len(out, run);
                put_pixels(out, row + j, 1);
                pending = j + run;
            }
            j += run;
        }
        literal(out, row + pending, w - pending);
    }
    return out;
}

// On false, earlier rows may already be overwritten.
bool unpack_into(std::span<const uint8_t> bytes, uint32_t width, std::span<uint32_t> rows)
{
    if (width == 0 || rows.size() % width != 0) return false;
    const size_t w = width;
    const size_t count = rows.size() / w;
    Reader in { bytes };
    for (size_t y = 0; y < count; ++y) {
        uint32_t* row = rows.data() + y * w;
        uint8_t tag = 0;
        if (!in.byte(tag)) return false;
        if (tag == 0x00) {
            if (y == 0) return false;
            std::memcpy(row, row - w, w * 4);
            continue;
        }
        if (tag != 0x01) return false;
        size_t filled = 0;
        while (filled < w) {
            uint8_t kind = 0;
            uint64_t n = 0;
            if (!in.byte(kind) || !in.len(n)) return false;
            // Checked before any write, so no segment crosses the row's end.
            if (n > w - filled) return false;
            if (kind == 0x00) {
                uint32_t pixel = 0;
                if (!in.pixels(&pixel, 1)) return false;
                for (size_t k = 0; k < n; ++k)
                    row[filled + k] = pixel;
            } else if (kind == 0x01) {
                if (!in.pixels(row + filled, size_t(n))) return false;
            } else {
                return false;
            }
            filled += size_t(n);
        }
    }
    // Leftover bytes after the last row also count as failure.
    return in.at == bytes.size();
}

std::optional<std::vector<uint32_t>> unpack(
    std::span<const uint8_t> bytes, uint32_t width, uint32_t height)
{
    if (width == 0) return std::nullopt;
    std::vector<uint32_t> pixels(size_t(width) * height);
    if (!unpack_into(bytes, width, pixels)) return std::nullopt;
    return pixels;
}

} // namespace zrv::compositor::shot_pack
