/*
 * Turns CSV or TSV text into rows of equal length: table_rows cuts the text into lines, has
 * split_cells divide each one, and pads the rows once the widest is known.
 */
#include "app/core/agent/table_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace zrv::agent {

QStringList split_cells(const QString& line, QChar separator)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    // With a comma as separator, the line a,"b,""c""" gives the cells a and b,"c". A quote that is
    // not closed keeps the rest of the line in one cell.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line.at(i);
        if (ch == u'"' && quoted) {
            if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == separator && !quoted) {
            cells << cell;
            cell.clear();
        } else {
            cell += ch;
        }
    }
    cells << cell;
    return cells;
}

std::vector<QStringList> table_rows(const QString& text, QChar separator)
{
    std::vector<QStringList> rows;
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    for (const QString& line : text.split(breaks)) {
        if (line.trimmed().isEmpty()) continue;
        rows.push_back(split_cells(line, separator));
        // The test follows the push, so the loop stops at 301 rows: the header and 300 data rows.
        if (static_cast<int>(rows.size()) > kMaxTableRows) break;
    }
    qsizetype columns = 0;
    for (const QStringList& row : rows)
        columns = std::max(columns, row.size());
    for (QStringList& row : rows)
        while (row.size() < columns)
            row << QString();
    return rows;
}

} // namespace zrv::agent
