#pragma once

#include <QString>

#include <vector>

namespace zrv::project {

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

} // namespace zrv::project
