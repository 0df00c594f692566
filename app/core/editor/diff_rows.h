#pragma once

#include "app/core/project/line_diff.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zrv::editor {

using project::DiffEntry;
using project::DiffSpan;
using project::line_diff;

// A row of the diff view: a change or context line with its numbers, or a run of hidden
// unchanged lines (kind "skip", text the count).
struct DiffRow {
    enum class Kind { Same, Removed, Added, Skip } kind { Kind::Same };
    std::optional<int> old_line;
    std::optional<int> new_line;
    QString text;
    bool operator==(const DiffRow&) const = default;
};

// Three unchanged lines of context around each change; every longer unchanged run becomes one
// skip row. Numbers stay true across skips.
[[nodiscard]] std::vector<DiffRow> diff_rows(const std::vector<DiffEntry>& entries);
// The same rows from the spans of `line_diff_spans(before, after)`: only the lines shown are
// copied out of the texts.
[[nodiscard]] std::vector<DiffRow> diff_rows(
    const std::vector<DiffSpan>& spans, QStringView before, QStringView after);

// The rows of the line diff of two texts.
[[nodiscard]] std::vector<DiffRow> diff_texts(const QString& before, const QString& after);

} // namespace zrv::editor
