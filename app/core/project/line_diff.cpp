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
    const std::optional<std::vector<int>> script = myers(ma, mb, max_edits);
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
