#include "app/core/project/line_diff.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace zrv::project {

namespace {

// Myers' linear-space search: the forward and the backward paths of the edit graph grow one
// edit at a time until they overlap, which finds the middle of a shortest edit script and its
// length D in O((n + m) D) time; the two halves are solved the same way. Nothing but the two
// diagonal arrays is kept, so memory stays linear however many edits there are.
class LinearMyers {
public:
    LinearMyers(const std::vector<int>& a, const std::vector<int>& b)
        : m_a(a)
        , m_b(b)
        , m_offset(a.size() + b.size() + 1)
        , m_forward(2 * m_offset + 1)
        , m_backward(2 * m_offset + 1)
    {
    }

    // The script of 0 (keep), -1 (remove) and +1 (add); none past `max_edits` edits.
    std::optional<std::vector<int>> run(int max_edits)
    {
        std::vector<int> script;
        script.reserve(m_a.size() + m_b.size());
        if (!solve(0, int(m_a.size()), 0, int(m_b.size()), max_edits, script)) return std::nullopt;
        return script;
    }

private:
    struct Split {
        int x { 0 };
        int y { 0 };
        int edits { 0 };
    };

    // A point on a shortest path strictly inside the box [a0, a1) × [b0, b1), whose ends
    // differ, and the path's length; none when it is longer than `limit`.
    std::optional<Split> middle(int a0, int a1, int b0, int b1, int limit)
    {
        const int n = a1 - a0;
        const int m = b1 - b0;
        const int delta = n - m;
        const bool odd = (delta & 1) != 0;
        const int off = int(m_offset);
        int* vf = m_forward.data();
        int* vb = m_backward.data();
        // The diagonals just outside a round's range read as unreachable, so each step takes
        // the further of its two neighbours' paths (one down, or one right) without a branch.
        constexpr int kOutside = std::numeric_limits<int>::min() / 2;
        vf[off + 1] = 0;
        vb[off + 1] = 0;
        vf[off - 1] = kOutside;
        vb[off - 1] = kOutside;
        const int* a = m_a.data() + a0;
        const int* b = m_b.data() + b0;
        for (int d = 0; d <= (n + m + 1) / 2; ++d) {
            if (2 * d - 1 > limit) return std::nullopt;
            if (d > 0) {
                vf[off - d - 1] = kOutside;
                vf[off + d + 1] = kOutside;
            }
            for (int k = -d; k <= d; k += 2) {
                int x = std::max(vf[off + k + 1], vf[off + k - 1] + 1);
                int y = x - k;
                while (x < n && y < m && a[x] == b[y]) {
                    ++x;
                    ++y;
                }
                vf[off + k] = x;
                // The backward paths of the last round on the same diagonal.
                if (odd && k >= delta - (d - 1) && k <= delta + (d - 1)
                    && x + vb[off + delta - k] >= n)
                    return Split { a0 + x, b0 + y, 2 * d - 1 };
            }
            if (2 * d > limit) return std::nullopt;
            if (d > 0) {
                vb[off - d - 1] = kOutside;
                vb[off + d + 1] = kOutside;
            }
            for (int k = -d; k <= d; k += 2) {
                int x = std::max(vb[off + k + 1], vb[off + k - 1] + 1);
                int y = x - k;
                while (x < n && y < m && a[n - 1 - x] == b[m - 1 - y]) {
                    ++x;
                    ++y;
                }
                vb[off + k] = x;
                if (!odd && k >= delta - d && k <= delta + d && x + vf[off + delta - k] >= n)
                    return Split { a0 + n - x, b0 + m - y, 2 * d };
            }
        }
        return std::nullopt;
    }

    bool solve(int a0, int a1, int b0, int b1, int limit, std::vector<int>& script)
    {
        // Common ends first: what stays between them differs at both ends, so the middle
        // point lies strictly inside and both halves are smaller.
        int head = 0;
        while (a0 + head < a1 && b0 + head < b1 && m_a[size_t(a0 + head)] == m_b[size_t(b0 + head)])
            ++head;
        int tail = 0;
        while (a1 - tail > a0 + head && b1 - tail > b0 + head
            && m_a[size_t(a1 - 1 - tail)] == m_b[size_t(b1 - 1 - tail)])
            ++tail;
        script.insert(script.end(), size_t(head), 0);
        a0 += head;
        b0 += head;
        a1 -= tail;
        b1 -= tail;
        if (a0 == a1 || b0 == b1) {
            if (a1 - a0 + b1 - b0 > limit) return false;
            script.insert(script.end(), size_t(a1 - a0), -1);
            script.insert(script.end(), size_t(b1 - b0), 1);
        } else {
            const std::optional<Split> split = middle(a0, a1, b0, b1, limit);
            if (!split) return false;
            // The halves' edits add up to the whole's, so neither can pass the limit.
            if (!solve(a0, split->x, b0, split->y, split->edits, script)
                || !solve(split->x, a1, split->y, b1, split->edits, script))
                return false;
        }
        script.insert(script.end(), size_t(tail), 0);
        return true;
    }

    const std::vector<int>& m_a;
    const std::vector<int>& m_b;
    size_t m_offset;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
};

// The shortest edit script between a and b (ids of lines), as entries of 0 (keep), -1
// (remove from a) and +1 (add from b); none when it needs more than max_edits.
std::optional<std::vector<int>> myers(
    const std::vector<int>& a, const std::vector<int>& b, int max_edits)
{
    return LinearMyers(a, b).run(max_edits);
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

// The text's lines split at "\n" (as QString::split does: n separators give n + 1 lines).
std::vector<QStringView> split_lines(QStringView text)
{
    std::vector<QStringView> lines;
    lines.reserve(size_t(text.size() / 32 + 1));
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', from);
        if (end < 0) break;
        lines.push_back(text.sliced(from, end - from));
        from = end + 1;
    }
    lines.push_back(text.sliced(from));
    return lines;
}

} // namespace

std::vector<DiffEntry> line_diff(const QString& before, const QString& after, int max_edits)
{
    // Lines as views into the texts: only the lines the result holds are copied.
    const std::vector<QStringView> a = split_lines(before);
    const std::vector<QStringView> b = split_lines(after);
    const qsizetype na = qsizetype(a.size());
    const qsizetype nb = qsizetype(b.size());
    qsizetype head = 0;
    while (head < na && head < nb && a[size_t(head)] == b[size_t(head)])
        ++head;
    qsizetype tail = 0;
    while (tail < na - head && tail < nb - head
        && a[size_t(na - 1 - tail)] == b[size_t(nb - 1 - tail)])
        ++tail;
    std::vector<DiffEntry> out;
    out.reserve(size_t(std::max(na, nb) + 8));
    auto put = [&out](char kind, QStringView line) { out.push_back({ kind, line.toString() }); };
    for (qsizetype k = 0; k < head; ++k)
        put(' ', a[size_t(k)]);
    // Lines as numbers, equal texts equal numbers.
    QHash<QStringView, int> ids;
    auto id_of = [&ids](QStringView line) {
        const auto it = ids.constFind(line);
        if (it != ids.constEnd()) return *it;
        const int id = int(ids.size());
        ids.insert(line, id);
        return id;
    };
    std::vector<int> ma;
    std::vector<int> mb;
    ma.reserve(size_t(na - head - tail));
    mb.reserve(size_t(nb - head - tail));
    for (qsizetype k = head; k < na - tail; ++k)
        ma.push_back(id_of(a[size_t(k)]));
    for (qsizetype k = head; k < nb - tail; ++k)
        mb.push_back(id_of(b[size_t(k)]));
    const std::optional<std::vector<int>> script
        = middle_script(ma, mb, int(ids.size()), max_edits);
    qsizetype x = head;
    qsizetype y = head;
    if (script) {
        for (const int step : *script) {
            if (step == 0) {
                put(' ', a[size_t(x++)]);
                ++y;
            } else if (step < 0) {
                put('-', a[size_t(x++)]);
            } else {
                put('+', b[size_t(y++)]);
            }
        }
    } else {
        for (; x < na - tail; ++x)
            put('-', a[size_t(x)]);
        for (; y < nb - tail; ++y)
            put('+', b[size_t(y)]);
    }
    for (qsizetype k = na - tail; k < na; ++k)
        put(' ', a[size_t(k)]);
    return out;
}

} // namespace zrv::project
