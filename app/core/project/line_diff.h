#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace zrv::project {

// One entry of a line diff: ' ' (in both texts), '-' (old only) or '+' (new only).
struct DiffEntry {
    char kind { ' ' };
    QString text;
    bool operator==(const DiffEntry&) const = default;
};

// One entry of a line diff as the place of its line: `size` characters from `from` in the old
// text for ' ' and '-', in the new text for '+'. The line feed is not part of the line.
struct DiffSpan {
    qsizetype from { 0 };
    qsizetype size { 0 };
    char kind { ' ' };
    bool operator==(const DiffSpan&) const = default;
};

// The line diff of two texts split at "\n": common leading and trailing lines, the middle by
// Myers' shortest edit script. A middle that needs more than `max_edits` edits comes back as
// all removed then all added, so no pair of texts costs more than bounded work. Pure; any
// thread.
[[nodiscard]] std::vector<DiffSpan> line_diff_spans(
    QStringView before, QStringView after, int max_edits = 2000);

// The same diff with each line's text.
[[nodiscard]] std::vector<DiffEntry> line_diff(
    const QString& before, const QString& after, int max_edits = 2000);

// The text of a span of `line_diff_spans(before, after)`.
[[nodiscard]] inline QStringView span_text(
    const DiffSpan& span, QStringView before, QStringView after)
{
    return (span.kind == '+' ? after : before).sliced(span.from, span.size);
}

} // namespace zrv::project
