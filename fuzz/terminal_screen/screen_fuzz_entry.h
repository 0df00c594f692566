#pragma once

#include "app/core/terminal/term_screen.h"
#include "engine/base/assert.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace zrv::terminal::fuzz {

// Program output into the screen model, with size changes: the byte 0xFE followed by two
// bytes resizes to (1 + a % 200) columns and (1 + b % 60) rows. Every cell stays readable.
inline void run_screen_input(const uint8_t* data, size_t size)
{
    TermScreen screen(80, 24);
    QObject::connect(&screen, &TermScreen::reply, [](const QByteArray&) {});
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != 0xFE)
            ++end;
        screen.write(
            QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(end - at)));
        if (end + 2 < size) screen.resize(1 + data[end + 1] % 200, 1 + data[end + 2] % 60);
        at = end + 3;
    }
    ZRV_VERIFY(screen.cursor_row() >= 0 && screen.cursor_row() < screen.rows());
    ZRV_VERIFY(screen.cursor_column() >= 0 && screen.cursor_column() <= screen.columns());
    for (int row = -screen.scrollback(); row < screen.rows(); ++row)
        (void)screen.row_text(row);
}

} // namespace zrv::terminal::fuzz
