#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <vector>

namespace zrv::agent {

// The most data rows a table preview reads after its header row.
inline constexpr int kMaxTableRows = 300;

// A line of a CSV or TSV text split into cells: separators inside double quotes stay, a doubled
// quote inside quotes gives one, quotes themselves are dropped. Any thread.
[[nodiscard]] QStringList split_cells(const QString& line, QChar separator);

// The rows of a table text: any line break ends a row, blank lines are skipped, at most
// kMaxTableRows + 1 rows are read, and short rows are filled with empty cells to the widest.
// Any thread.
[[nodiscard]] std::vector<QStringList> table_rows(const QString& text, QChar separator);

} // namespace zrv::agent
