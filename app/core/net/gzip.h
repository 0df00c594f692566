#pragma once

#include <QByteArray>

#include <optional>

namespace zrv::cloud {

// Compresses bytes as one gzip member (deflate level 6, 15-bit window, memory level 8,
// default strategy). None only when zlib itself fails.
[[nodiscard]] std::optional<QByteArray> gzip_compress(const QByteArray& data);

// Decompresses a gzip stream; none when it is not valid gzip. Used by the fake service in
// tests and by readers of gzip files.
[[nodiscard]] std::optional<QByteArray> gzip_decompress(const QByteArray& data);

} // namespace zrv::cloud
