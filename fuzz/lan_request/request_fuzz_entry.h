#pragma once

#include "app/core/preview/lan_debug_server.h"
#include "engine/base/assert.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace zrv::preview::fuzz {

// One fuzz input read the way the device-debugging LAN server reads what a peer sends: the
// request head, whole and arriving in two pieces, then its target split into path segments
// and query. Shared by the libFuzzer target and the replay test.
inline void run_request_input(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray whole = bytes;
    const LanHeadRead read = read_request_head(whole);
    ZRV_VERIFY(!(read.head && read.refusal));
    if (!read.head && !read.refusal) {
        // Incomplete: nothing is taken and the buffer stays under the head limit.
        ZRV_VERIFY(whole == bytes);
        ZRV_VERIFY(whole.size() <= LanDebugServer::kMaxHead);
    }
    if (read.head) {
        ZRV_VERIFY(read.head->content_length >= 0);
        ZRV_VERIFY(read.head->target.startsWith('/'));
        const LanTarget target = split_target(read.head->target);
        (void)target.query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
    }
    // The same bytes in two pieces end the same way once the second piece is in.
    QByteArray pieces = bytes.left(bytes.size() / 2);
    const LanHeadRead first = read_request_head(pieces);
    if (!first.head && !first.refusal) {
        pieces += bytes.mid(bytes.size() / 2);
        const LanHeadRead second = read_request_head(pieces);
        ZRV_VERIFY(second.refusal == read.refusal);
        ZRV_VERIFY(second.head.has_value() == read.head.has_value());
    }
}

} // namespace zrv::preview::fuzz
