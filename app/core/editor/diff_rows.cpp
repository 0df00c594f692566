#include "app/core/editor/diff_rows.h"

#include <algorithm>

namespace zrv::editor {

std::vector<DiffRow> diff_rows(const std::vector<DiffEntry>& entries)
{
    const qsizetype n = qsizetype(entries.size());
    std::vector<bool> marked(size_t(n), false);
    for (qsizetype i = 0; i < n; ++i) {
        if (entries[size_t(i)].kind == ' ') continue;
        for (qsizetype k = std::max<qsizetype>(0, i - 3); k <= std::min(n - 1, i + 3); ++k)
            marked[size_t(k)] = true;
    }
    std::vector<DiffRow> rows;
    int old_line = 0;
    int new_line = 0;
    int hidden = 0;
    auto flush = [&] {
        if (hidden == 0) return;
        rows.push_back(
            { DiffRow::Kind::Skip, std::nullopt, std::nullopt, QString::number(hidden) });
        hidden = 0;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const DiffEntry& e = entries[size_t(i)];
        if (e.kind != '+') ++old_line;
        if (e.kind != '-') ++new_line;
        if (!marked[size_t(i)]) {
            ++hidden;
            continue;
        }
        flush();
        DiffRow row;
        row.kind = e.kind == '+' ? DiffRow::Kind::Added
            : e.kind == '-'      ? DiffRow::Kind::Removed
                                 : DiffRow::Kind::Same;
        if (e.kind != '+') row.old_line = old_line;
        if (e.kind != '-') row.new_line = new_line;
        row.text = e.text;
        rows.push_back(std::move(row));
    }
    flush();
    return rows;
}

} // namespace zrv::editor
