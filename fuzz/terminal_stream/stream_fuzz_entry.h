#pragma once

#include "app/core/terminal/term_stream_reader.h"
#include "engine/base/assert.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace zrv::terminal::fuzz {

// The first two bytes seed the cuts; the rest is a stream body. Read whole or in random
// pieces, it gives the same events, or fails as malformed both ways.
inline void run_stream_input(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    unsigned seed = data[0] | (data[1] << 8);
    const QByteArray body(
        reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    TermStreamReader whole_reader;
    TermStreamReader::Fed const whole = whole_reader.feed(body);

    TermStreamReader reader;
    std::vector<TermStreamEvent> events;
    bool malformed = false;
    qsizetype at = 0;
    while (at < body.size() && !malformed) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype len = std::min<qsizetype>(body.size() - at, 1 + (seed >> 16) % 16);
        TermStreamReader::Fed fed = reader.feed(body.mid(at, len));
        malformed = fed.malformed;
        events.insert(events.end(), fed.events.begin(), fed.events.end());
        at += len;
    }
    ZRV_VERIFY(malformed == whole.malformed);
    if (!malformed) ZRV_VERIFY(events == whole.events);
}

} // namespace zrv::terminal::fuzz
