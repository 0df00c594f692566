/*
 * Converts whole buffers to and from gzip through zlib. Compression sizes its output up front and
 * finishes in one call, while decompression, which cannot know the final size, grows its output
 * chunk by chunk. Both release the zlib state before judging the result and return data only when
 * the stream reached its end.
 */
#include "app/core/net/gzip.h"

#include <zlib.h>

namespace zrv::cloud {

namespace {
// windowBits above 15 ask zlib for a gzip header and trailer instead of a zlib one.
constexpr int kGzipWindow = 15 + 16;
} // namespace

std::optional<QByteArray> gzip_compress(const QByteArray& data)
{
    z_stream zs {};
    if (deflateInit2(&zs, 6, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    QByteArray out;
    // deflateBound gives the worst-case size, which lets the single Z_FINISH call below complete
    // without a loop.
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto written = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<QByteArray> gzip_decompress(const QByteArray& data)
{
    z_stream zs {};
    if (inflateInit2(&zs, kGzipWindow) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    // Each round yields at most 16384 bytes, so 40000 bytes of output come as 16384, 16384 and
    // 7232.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - zs.avail_out));
        // Input is used up with room left in the chunk, so no more can come; rc stays Z_OK and the
        // check below returns none.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break; // truncated input
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

} // namespace zrv::cloud
