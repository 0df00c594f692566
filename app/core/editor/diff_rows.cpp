/*
 * Builds the rows of the diff view in two passes over the entries. The first marks every change
 * and up to three neighbours on each side; the second numbers the lines, emits the marked ones and
 * folds the others into skip rows. Both diff_rows overloads share one template and differ only in
 * how they look up an entry.
 */
#include "app/core/editor/diff_rows.h"

#include <algorithm>

namespace zrv::editor {

namespace {

// The rows of `n` entries given by their kinds and, only for the rows shown, their texts.
template <typename KindOf, typename TextOf>
std::vector<DiffRow> rows_of(qsizetype n, KindOf kind_of, TextOf text_of)
{
    std::vector<bool> marked(size_t(n), false);
    for (qsizetype i = 0; i < n; ++i) {
        if (kind_of(i) == ' ') continue;
        // Clamped at both ends: with n = 10, a change at index 1 marks 0 to 4 and one at 8 marks 5
        // to 9.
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
        const char kind = kind_of(i);
        // Counted before the hidden test, so lines that are skipped still advance the numbers of
        // the rows after them.
        if (kind != '+') ++old_line;
        if (kind != '-') ++new_line;
        if (!marked[size_t(i)]) {
            ++hidden;
            continue;
        }
        flush();
        DiffRow row;
        row.kind = kind == '+' ? DiffRow::Kind::Added
            : kind == '-'      ? DiffRow::Kind::Removed
                               : DiffRow::Kind::Same;
        if (kind != '+') row.old_line = old_line;
        if (kind != '-') row.new_line = new_line;
        row.text = text_of(i);
        rows.push_back(std::move(row));
    }
    // A hidden run at the end has no later row to flush it.
    flush();
    return rows;
}

} // namespace

std::vector<DiffRow> diff_rows(const std::vector<DiffEntry>& entries)
{
    return rows_of(
        qsizetype(entries.size()), [&](qsizetype i) { return entries[size_t(i)].kind; },
        [&](qsizetype i) { return entries[size_t(i)].text; });
}

std::vector<DiffRow> diff_rows(
    const std::vector<DiffSpan>& spans, QStringView before, QStringView after)
{
    return rows_of(
        qsizetype(spans.size()), [&](qsizetype i) { return spans[size_t(i)].kind; },
        [&](qsizetype i) { return span_text(spans[size_t(i)], before, after).toString(); });
}

std::vector<DiffRow> diff_texts(const QString& before, const QString& after)
{
    return diff_rows(project::line_diff_spans(before, after), before, after);
}

} // namespace zrv::editor
