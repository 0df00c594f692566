#pragma once

#include "app/core/terminal/shell_integration.h"
#include "engine/base/assert.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrv::terminal::fuzz {

// Whether a mark candidate in the text runs 64 characters or more before its bell: such a
// fragment is dropped when it arrives cut, so its fate may depend on where the cuts fall.
inline bool has_long_candidate(const QString& text)
{
    const QString prefix = QStringLiteral("\x1b]777;tb");
    for (qsizetype b = text.indexOf(prefix); b >= 0; b = text.indexOf(prefix, b + 1)) {
        const qsizetype bel = text.indexOf(QChar(7), b);
        if ((bel < 0 ? text.size() : bel) - b >= 63) return true;
    }
    return false;
}

// The first two bytes seed the cut points; the rest is output text. The marks found chunk by
// chunk, with the carried rest, must be those of the whole text.
inline void run_input(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    unsigned seed = data[0] | (data[1] << 8);
    const QString text = QString::fromUtf8(
        reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    const std::vector<Mark> whole = scan_marks(text).marks;

    std::vector<Mark> pieces;
    QString carry;
    qsizetype at = 0;
    while (at < text.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype len = std::min<qsizetype>(text.size() - at, 1 + (seed >> 16) % 24);
        ScannedMarks got = scan_marks(carry + text.mid(at, len));
        ZRV_VERIFY(got.rest.size() < 64);
        pieces.insert(pieces.end(), got.marks.begin(), got.marks.end());
        carry = std::move(got.rest);
        at += len;
    }
    if (!has_long_candidate(text)) ZRV_VERIFY(pieces == whole);

    // The report helpers take any text.
    (void)done_in(text);
    (void)plain(cut_output(text));
    (void)clip(drop_echo(text, text.left(8)), 40);
}

} // namespace zrv::terminal::fuzz
