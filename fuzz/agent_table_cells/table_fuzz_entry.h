#pragma once

#include "app/core/agent/table_text.h"
#include "engine/base/assert.h"

#include <cstddef>
#include <cstdint>

namespace zrv::agent::fuzz {

// One fuzz input as an output file the table preview reads: the first byte picks the
// separator (CSV or TSV), the rest is the text. The table has at most one header and the row
// limit, every row as wide as the widest, and a line's cells never hold more characters than
// the line. Shared by the libFuzzer target and the replay test.
inline void run_table_input(const uint8_t* data, size_t size)
{
    if (size == 0) return;
    const QChar separator = data[0] & 1 ? QChar(u'\t') : QChar(u',');
    const QString text = QString::fromUtf8(
        reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const std::vector<QStringList> rows = table_rows(text, separator);
    ZRV_VERIFY(rows.size() <= size_t(kMaxTableRows) + 1);
    for (const QStringList& row : rows)
        ZRV_VERIFY(row.size() == rows.front().size());
    qsizetype cells = 0;
    for (const QString& cell : split_cells(text, separator))
        cells += cell.size();
    ZRV_VERIFY(cells <= text.size());
}

} // namespace zrv::agent::fuzz
