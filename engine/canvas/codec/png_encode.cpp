#include "engine/canvas/codec/png_encode.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace zrv::codec {

namespace {

constexpr std::array<uint8_t, 8> kSignature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
// The largest chunk the format allows is 2^31 - 1 bytes; image data goes out in pieces.
constexpr size_t kMaxChunk = size_t(1) << 30;
// Rows filtered and handed to zlib at a time.
constexpr size_t kBatchBytes = size_t(256) << 10;
constexpr uint8_t kFilterUp = 2;

void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size)
{
    put_u32(out, uint32_t(size));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    const uLong crc = crc32(0L, out.data() + at, uInt(size + 4));
    put_u32(out, uint32_t(crc));
}

// The Up filter: each byte less the byte above it; the first row keeps its bytes.
void filter_up(uint8_t* out, const uint8_t* row, const uint8_t* above, size_t bytes)
{
    *out++ = kFilterUp;
    if (!above) {
        std::memcpy(out, row, bytes);
        return;
    }
    for (size_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(row[i] - above[i]);
}

Error fail(std::string message)
{
    return Error::make(ErrorKind::InvalidArgument, std::move(message));
}

// Owns a zlib stream for the span of one encoding.
struct Deflater {
    z_stream z {};
    bool open = false;
    ~Deflater()
    {
        if (open) deflateEnd(&z);
    }
};

} // namespace

Result<std::vector<uint8_t>> encode_png_rgba(
    const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride)
{
    constexpr uint32_t kMaxSide = 0x7FFFFFFF;
    if (!pixels || width == 0 || height == 0) return fail("PNG: empty image");
    if (width > kMaxSide / 4 || height > kMaxSide) return fail("PNG: image too large");
    const size_t row_bytes = size_t(width) * 4;
    if (stride < row_bytes) return fail("PNG: row stride shorter than the width");

    Deflater d;
    // Level 1 with a window and memory as zlib's defaults: fast, and flat page areas still
    // shrink to almost nothing after the Up filter.
    if (deflateInit2(&d.z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Error::make(ErrorKind::Internal, "PNG: zlib could not start");
    d.open = true;

    const size_t filtered_row = row_bytes + 1;
    const size_t rows_per_batch = std::max<size_t>(1, kBatchBytes / filtered_row);
    std::vector<uint8_t> batch(filtered_row * std::min<size_t>(rows_per_batch, height));
    std::vector<uint8_t> packed;
    packed.reserve(std::min<size_t>(filtered_row * height / 8 + 4096, size_t(64) << 20));
    std::array<uint8_t, 64 * 1024> buffer;

    auto drain = [&](int flush) -> bool {
        do {
            d.z.next_out = buffer.data();
            d.z.avail_out = uInt(buffer.size());
            const int rc = deflate(&d.z, flush);
            if (rc == Z_STREAM_ERROR) return false;
            packed.insert(
                packed.end(), buffer.data(), buffer.data() + (buffer.size() - d.z.avail_out));
            if (rc == Z_STREAM_END) return true;
        } while (d.z.avail_out == 0 || (flush == Z_FINISH));
        return true;
    };

    for (uint32_t y = 0; y < height;) {
        const size_t n = std::min<size_t>(rows_per_batch, height - y);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* row = pixels + size_t(y + i) * stride;
            const uint8_t* above = y + i == 0 ? nullptr : row - stride;
            filter_up(batch.data() + i * filtered_row, row, above, row_bytes);
        }
        d.z.next_in = batch.data();
        d.z.avail_in = uInt(n * filtered_row);
        if (!drain(Z_NO_FLUSH)) return Error::make(ErrorKind::Internal, "PNG: deflate failed");
        y += uint32_t(n);
    }
    d.z.next_in = nullptr;
    d.z.avail_in = 0;
    if (!drain(Z_FINISH)) return Error::make(ErrorKind::Internal, "PNG: deflate failed");

    std::vector<uint8_t> out;
    out.reserve(packed.size() + packed.size() / kMaxChunk * 12 + 64);
    out.insert(out.end(), kSignature.begin(), kSignature.end());
    std::vector<uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    // Eight bits per channel, colour with alpha, deflate, adaptive filtering, no interlace.
    header.insert(header.end(), { 8, 6, 0, 0, 0 });
    put_chunk(out, "IHDR", header.data(), header.size());
    for (size_t at = 0; at < packed.size(); at += kMaxChunk)
        put_chunk(out, "IDAT", packed.data() + at, std::min(kMaxChunk, packed.size() - at));
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace zrv::codec
