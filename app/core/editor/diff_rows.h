#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zrv::editor {

// One entry of a line diff: ' ' (in both texts), '-' (old only) or '+' (new only).
struct DiffEntry {
    char kind { ' ' };
    QString text;
    bool operator==(const DiffEntry&) const = default;
};

// The line diff of two texts split at "\n": common leading and trailing lines, the middle by
// Myers' shortest edit script. A middle that needs more than `max_edits` edits comes back as
// all removed then all added, so no pair of texts costs more than bounded work. Pure; any
// thread.
[[nodiscard]] std::vector<DiffEntry> line_diff(
    const QString& before, const QString& after, int max_edits = 2000);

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

} // namespace zrv::editor
