#include "app/core/project/line_diff.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace zrv::project {

namespace {

// The shortest edit script between a and b (ids of lines), as entries of 0 (keep), -1
// (remove from a) and +1 (add from b); none when it needs more than max_edits.
std::optional<std::vector<int>> myers(
    const std::vector<int>& a, const std::vector<int>& b, int max_edits)
{
    const int n = int(a.size());
    const int m = int(b.size());
    const int limit = std::min(n + m, max_edits);
    // v[k] for the diagonals -d..d of each round, kept for the walk back.
    std::vector<std::vector<int>> trace;
    std::vector<int> v(size_t(2 * limit + 3), 0);
    const int offset = limit + 1;
    for (int d = 0; d <= limit; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x;
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)];
            else
                x = v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
                // Walk back through the rounds.
                std::vector<int> script;
                int cx = n;
                int cy = m;
                for (int round = d; round > 0; --round) {
                    const std::vector<int>& prev = trace[size_t(round - 1)];
                    auto at = [&prev, round](
                                  int diagonal) { return prev[size_t(diagonal + (round - 1))]; };
                    const int ck = cx - cy;
                    const bool down = ck == -round || (ck != round && at(ck - 1) < at(ck + 1));
                    const int pk = down ? ck + 1 : ck - 1;
                    const int px = at(pk);
                    const int py = px - pk;
                    while (cx > px + (down ? 0 : 1) && cy > py + (down ? 1 : 0)) {
                        script.push_back(0);
                        --cx;
                        --cy;
                    }
                    script.push_back(down ? 1 : -1);
                    cx = px;
                    cy = py;
                }
                while (cx > 0 && cy > 0) {
                    script.push_back(0);
                    --cx;
                    --cy;
                }
                std::reverse(script.begin(), script.end());
                return script;
            }
        }
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    return std::nullopt;
}

// The edit script of the middle, or none past `max_edits` edits. A line that occurs only on
// one side can never be matched, so it is an edit in every shortest script: such lines are
// set aside before the search, which then only sees lines both sides share (most edited
// lines are unique, which shrinks both the search and its edit count), and are put back in
// place afterwards. Within each changed run removals come before additions.
std::optional<std::vector<int>> middle_script(
    const std::vector<int>& ma, const std::vector<int>& mb, int id_count, int max_edits)
{
    std::vector<unsigned char> in_a(size_t(id_count), 0);
    std::vector<unsigned char> in_b(size_t(id_count), 0);
    for (const int id : ma)
        in_a[size_t(id)] = 1;
    for (const int id : mb)
        in_b[size_t(id)] = 1;
    std::vector<int> keep_a;
    std::vector<int> keep_b;
    std::vector<int> fa;
    std::vector<int> fb;
    for (size_t k = 0; k < ma.size(); ++k)
        if (in_b[size_t(ma[k])]) {
            keep_a.push_back(int(k));
            fa.push_back(ma[k]);
        }
    for (size_t k = 0; k < mb.size(); ++k)
        if (in_a[size_t(mb[k])]) {
            keep_b.push_back(int(k));
            fb.push_back(mb[k]);
        }
    const int unique = int(ma.size() - fa.size() + mb.size() - fb.size());
    if (unique > max_edits) return std::nullopt;
    const std::optional<std::vector<int>> core = myers(fa, fb, max_edits - unique);
    if (!core) return std::nullopt;

    // Put the set-aside lines back before the shared line that follows them.
    std::vector<int> full;
    full.reserve(ma.size() + mb.size());
    size_t ia = 0;
    size_t ib = 0;
    size_t pa = 0;
    size_t pb = 0;
    auto removals_to = [&](size_t end) {
        for (; ia < end; ++ia)
            full.push_back(-1);
    };
    auto additions_to = [&](size_t end) {
        for (; ib < end; ++ib)
            full.push_back(1);
    };
    for (const int step : *core) {
        if (step <= 0) removals_to(size_t(keep_a[pa]));
        if (step >= 0) additions_to(size_t(keep_b[pb]));
        if (step <= 0) ++pa;
        if (step >= 0) ++pb;
        full.push_back(step);
        if (step <= 0) ++ia;
        if (step >= 0) ++ib;
    }
    removals_to(ma.size());
    additions_to(mb.size());
    // Removals first within every changed run.
    for (size_t start = 0; start < full.size();) {
        if (full[start] == 0) {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < full.size() && full[end] != 0)
            ++end;
        std::stable_partition(full.begin() + std::ptrdiff_t(start),
            full.begin() + std::ptrdiff_t(end), [](int op) { return op < 0; });
        start = end;
    }
    return full;
}

} // namespace

std::vector<DiffEntry> line_diff(const QString& before, const QString& after, int max_edits)
{
    const QStringList a = before.split(u'\n');
    const QStringList b = after.split(u'\n');
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head
        && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    std::vector<DiffEntry> out;
    out.reserve(size_t(std::max(a.size(), b.size()) + 8));
    for (qsizetype k = 0; k < head; ++k)
        out.push_back({ ' ', a[k] });
    // Lines as numbers, equal texts equal numbers.
    QHash<QString, int> ids;
    auto id_of = [&ids](const QString& line) {
        const auto it = ids.constFind(line);
        if (it != ids.constEnd()) return *it;
        const int id = int(ids.size());
        ids.insert(line, id);
        return id;
    };
    std::vector<int> ma;
    std::vector<int> mb;
    for (qsizetype k = head; k < a.size() - tail; ++k)
        ma.push_back(id_of(a[k]));
    for (qsizetype k = head; k < b.size() - tail; ++k)
        mb.push_back(id_of(b[k]));
    const std::optional<std::vector<int>> script
        = middle_script(ma, mb, int(ids.size()), max_edits);
    qsizetype x = head;
    qsizetype y = head;
    if (script) {
        for (const int step : *script) {
            if (step == 0) {
                out.push_back({ ' ', a[x++] });
                ++y;
            } else if (step < 0) {
                out.push_back({ '-', a[x++] });
            } else {
                out.push_back({ '+', b[y++] });
            }
        }
    } else {
        for (; x < a.size() - tail; ++x)
            out.push_back({ '-', a[x] });
        for (; y < b.size() - tail; ++y)
            out.push_back({ '+', b[y] });
    }
    for (qsizetype k = a.size() - tail; k < a.size(); ++k)
        out.push_back({ ' ', a[k] });
    return out;
}

} // namespace zrv::project
