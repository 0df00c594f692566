#pragma once

#include "app/core/net/sse_reader.h"
#include "engine/base/assert.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>

#include <cstddef>
#include <cstdint>

namespace zrv::cloud::fuzz {

// The events of a body read the way the chat stream reads it: strict UTF-8 decoding, then the
// event parser with the given block cap, in pieces of the given size (0: all at once); the
// last text is the failure.
inline QStringList read_events(const QByteArray& body, qsizetype piece, qsizetype block_max)
{
    QStringList out;
    Utf8Stream decoder;
    SseParser parser(block_max);
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(1, body.size());
    bool malformed = false;
    for (qsizetype at = 0; at < body.size() && !malformed; at += step) {
        const Utf8Stream::Fed fed = decoder.feed(body.mid(at, step));
        malformed = fed.malformed;
        for (const SseEvent& event : parser.add(fed.text))
            out << event.to_string();
        if (parser.overflowed()) {
            out << QStringLiteral("too long");
            return out;
        }
    }
    if (malformed || !decoder.complete()) {
        out << QStringLiteral("malformed");
        return out;
    }
    for (const SseEvent& event : parser.close())
        out << event.to_string();
    if (parser.overflowed()) out << QStringLiteral("too long");
    return out;
}

// One fuzz input as a chat stream's body: the first byte picks a piece size and a block cap
// small enough for the fuzzer to pass, the rest is the body. Reading it in pieces must give
// exactly the events (and the failure) of reading it whole. Shared by the libFuzzer target
// and the replay test.
inline void run_sse_input(const uint8_t* data, size_t size)
{
    if (size == 0) return;
    const qsizetype piece = 1 + data[0] % 17;
    const qsizetype block_max
        = data[0] >= 0x80 ? 4 + (data[0] & 0x3f) : SseParser::kDefaultBlockMax;
    const QByteArray body(
        reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QStringList whole = read_events(body, 0, block_max);
    const QStringList pieces = read_events(body, piece, block_max);
    // The text before a malformed byte is the same however the body came, and so are the
    // events it completed.
    ZRV_VERIFY(whole == pieces);
}

} // namespace zrv::cloud::fuzz
