#include "app/core/project/line_diff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrv::project {

namespace {

// The lines of a stretch [from, to) of a text as the places of its line feeds: n feeds give
// n + 1 lines, as QString::split does.
class Lines {
public:
    Lines(const char16_t* text, qsizetype from, qsizetype to)
        : m_from(from)
        , m_to(to)
    {
        const char16_t* s = text;
        m_feeds.reserve(size_t((to - from) / 24 + 16));
        qsizetype i = from;
#if defined(__SSE2__)
        const __m128i feed = _mm_set1_epi16(u'\n');
        for (; i + 16 <= to; i += 16) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
            auto mask = unsigned(_mm_movemask_epi8(
                _mm_packs_epi16(_mm_cmpeq_epi16(lo, feed), _mm_cmpeq_epi16(hi, feed))));
            while (mask != 0) {
                m_feeds.push_back(i + std::countr_zero(mask));
                mask &= mask - 1;
            }
        }
#endif
        for (; i < to; ++i)
            if (s[i] == u'\n') m_feeds.push_back(i);
    }

    [[nodiscard]] qsizetype count() const { return qsizetype(m_feeds.size()) + 1; }
    [[nodiscard]] qsizetype start(qsizetype line) const
    {
        return line == 0 ? m_from : m_feeds[size_t(line - 1)] + 1;
    }
    [[nodiscard]] qsizetype end(qsizetype line) const
    {
        return line < qsizetype(m_feeds.size()) ? m_feeds[size_t(line)] : m_to;
    }

private:
    qsizetype m_from;
    qsizetype m_to;
    std::vector<qsizetype> m_feeds;
};

// How many characters a and b share at their start, looking at most n.
qsizetype common_start(const char16_t* a, const char16_t* b, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const auto same = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)))));
        if (same != 0xFFFF) return i + std::countr_zero(~same) / 2;
    }
#endif
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// How many characters the texts ending before a_end and b_end share at their end, at most n.
qsizetype common_end(const char16_t* a_end, const char16_t* b_end, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const auto same = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a_end - i - 8)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_end - i - 8)))));
        if (same != 0xFFFF) return i + std::countl_zero(~same << 16) / 2;
    }
#endif
    while (i < n && a_end[-1 - i] == b_end[-1 - i])
        ++i;
    return i;
}

uint64_t line_hash(const char16_t* s, qsizetype size)
{
    constexpr uint64_t kMix = 0xbf58476d1ce4e5b9ULL;
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ uint64_t(size);
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        uint64_t word = 0;
        std::memcpy(&word, s + i, 8);
        h = (h ^ word) * kMix;
        h ^= h >> 31;
    }
    if (i < size) {
        uint64_t word = 0;
        for (int shift = 0; i < size; ++i, shift += 16)
            word |= uint64_t(s[i]) << shift;
        h = (h ^ word) * kMix;
        h ^= h >> 31;
    }
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 29);
}

// Numbers for lines, equal texts equal numbers: an open-addressing table of hashes whose
// matches are confirmed against the first line that took the number. Each number notes on
// which sides (1 old, 2 new) its text occurs.
class LineIds {
public:
    explicit LineIds(size_t lines)
    {
        size_t capacity = 16;
        while (capacity < 2 * lines)
            capacity *= 2;
        m_slots.assign(capacity, Slot {});
        m_mask = capacity - 1;
        m_text.reserve(lines);
        m_sides.reserve(lines);
    }

    int id(const char16_t* s, qsizetype size, uint8_t side)
    {
        const uint64_t hash = line_hash(s, size);
        const auto tag = uint32_t(hash >> 32);
        for (size_t at = size_t(hash) & m_mask;; at = (at + 1) & m_mask) {
            Slot& slot = m_slots[at];
            if (slot.id < 0) {
                slot = { tag, int32_t(m_text.size()) };
                m_text.push_back({ s, size });
                m_sides.push_back(side);
                return slot.id;
            }
            if (slot.tag != tag) continue;
            const auto& [text, text_size] = m_text[size_t(slot.id)];
            if (text_size == size
                && (size == 0 || std::memcmp(text, s, size_t(size) * sizeof(char16_t)) == 0)) {
                m_sides[size_t(slot.id)] |= side;
                return slot.id;
            }
        }
    }

    [[nodiscard]] size_t count() const { return m_text.size(); }
    [[nodiscard]] bool on_both_sides(int id) const { return m_sides[size_t(id)] == 3; }

private:
    struct Slot {
        uint32_t tag { 0 };
        int32_t id { -1 };
    };
    std::vector<Slot> m_slots;
    size_t m_mask { 0 };
    std::vector<std::pair<const char16_t*, qsizetype>> m_text;
    std::vector<uint8_t> m_sides;
};

// How many elements a and b share at their start, at most `limit`. Both may be read up to
// kSnakePad elements past `limit`.
constexpr size_t kSnakePad = 8;

template<typename T>
int snake(const T* a, const T* b, int limit)
{
    int s = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 2) {
        for (; s < limit; s += 8) {
            const auto same = unsigned(_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + s)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + s)))));
            if (same != 0xFFFF) return std::min(limit, s + std::countr_zero(~same) / 2);
        }
        return limit;
    }
#endif
    while (s < limit && a[s] == b[s])
        ++s;
    return s;
}

// Myers' linear-space search: the forward and the backward paths of the edit graph grow one
// edit at a time until they overlap, which finds the middle of a shortest edit script and its
// length D in O((n + m) D) time; the two halves are solved the same way. Nothing but the two
// diagonal arrays is kept, so memory stays linear however many edits there are. The result
// is which elements of each side the script keeps. Both sides are also kept reversed, so that
// the backward paths compare runs of elements in memory order too.
template<typename T>
class LinearMyers {
public:
    // Values no element takes, one for each side.
    static constexpr T kOldSentinel = std::numeric_limits<T>::max();
    static constexpr T kNewSentinel = std::numeric_limits<T>::max() - 1;

    LinearMyers(const std::vector<int>& a, const std::vector<int>& b, int max_edits)
        : m_n(int(a.size()))
        , m_m(int(b.size()))
        , m_offset(size_t(std::min<qsizetype>((qsizetype(max_edits) + 1) / 2,
                              qsizetype(a.size() + b.size() + 1) / 2)
              + 2))
        , m_a(a.size() + m_offset + kSnakePad)
        , m_b(b.size() + m_offset + kSnakePad)
        , m_ra(a.size() + m_offset + kSnakePad)
        , m_rb(b.size() + m_offset + kSnakePad)
        , m_forward(2 * m_offset + 1)
        , m_backward(2 * m_offset + 1)
        , m_limit(max_edits)
    {
        std::copy(a.begin(), a.end(), m_a.begin());
        std::copy(b.begin(), b.end(), m_b.begin());
        std::copy(a.rbegin(), a.rend(), m_ra.begin());
        std::copy(b.rbegin(), b.rend(), m_rb.begin());
    }

    // Whether a script of at most `max_edits` edits exists; if so, `kept_a` and `kept_b` mark
    // the elements it keeps (the i-th kept of a pairs with the i-th kept of b).
    bool run(std::vector<uint8_t>& kept_a, std::vector<uint8_t>& kept_b)
    {
        kept_a.assign(size_t(m_n), 0);
        kept_b.assign(size_t(m_m), 0);
        m_kept_a = kept_a.data();
        m_kept_b = kept_b.data();
        return solve(0, m_n, 0, m_m, m_limit);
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
        T* a = m_a.data() + a0;
        T* b = m_b.data() + b0;
        // ra[x] is a[n - 1 - x], the box's old side from its end.
        T* ra = m_ra.data() + (m_n - a1);
        T* rb = m_rb.data() + (m_m - b1);
        // A path reaches at most one element past the box per edit: the elements after the
        // box read as two values no line has, one per side, so that a run of equal elements
        // stops at the box's edge without a bounds check. What they cover is put back after.
        const int rounds = std::min((limit + 1) / 2, (n + m + 1) / 2) + 2;
        const Fence fence(*this, { a + n, b + m, ra + n, rb + m }, rounds);
        for (int d = 0; d <= (n + m + 1) / 2; ++d) {
            if (2 * d - 1 > limit) return std::nullopt;
            if (d > 0) {
                vf[off - d - 1] = kOutside;
                vf[off + d + 1] = kOutside;
            }
            for (int k = -d; k <= d; k += 2) {
                int x = std::max(vf[off + k + 1], vf[off + k - 1] + 1);
                int y = x - k;
                while (a[x] == b[y]) {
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
                while (ra[x] == rb[y]) {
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

    // Marks the `count` elements after each of the old side's and the new side's ends
    // (forward and reversed) with the side's sentinel while it lives.
    class Fence {
    public:
        Fence(LinearMyers& owner, std::array<T*, 4> ends, int count)
            : m_owner(owner)
            , m_ends(ends)
            , m_count(size_t(count))
        {
            std::vector<T>& saved = m_owner.m_saved;
            saved.resize(4 * m_count);
            for (size_t side = 0; side < 4; ++side) {
                std::copy_n(m_ends[side], m_count, saved.begin() + std::ptrdiff_t(side * m_count));
                std::fill_n(m_ends[side], m_count, side % 2 == 0 ? kOldSentinel : kNewSentinel);
            }
        }
        ~Fence()
        {
            const std::vector<T>& saved = m_owner.m_saved;
            for (size_t side = 0; side < 4; ++side)
                std::copy_n(saved.begin() + std::ptrdiff_t(side * m_count), m_count, m_ends[side]);
        }
        Fence(const Fence&) = delete;
        Fence& operator=(const Fence&) = delete;

    private:
        LinearMyers& m_owner;
        std::array<T*, 4> m_ends;
        size_t m_count;
    };

    void keep(int a0, int b0, int count)
    {
        std::memset(m_kept_a + a0, 1, size_t(count));
        std::memset(m_kept_b + b0, 1, size_t(count));
    }

    bool solve(int a0, int a1, int b0, int b1, int limit)
    {
        // Common ends first: what stays between them differs at both ends, so the middle
        // point lies strictly inside and both halves are smaller.
        const int head = snake(m_a.data() + a0, m_b.data() + b0, std::min(a1 - a0, b1 - b0));
        keep(a0, b0, head);
        a0 += head;
        b0 += head;
        const int tail = snake(m_ra.data() + (m_n - a1), m_rb.data() + (m_m - b1),
            std::min(a1 - a0, b1 - b0));
        keep(a1 - tail, b1 - tail, tail);
        a1 -= tail;
        b1 -= tail;
        if (a0 == a1 || b0 == b1) return a1 - a0 + b1 - b0 <= limit;
        const std::optional<Split> split = middle(a0, a1, b0, b1, limit);
        if (!split) return false;
        // The halves' edits add up to the whole's, so neither can pass the limit.
        return solve(a0, split->x, b0, split->y, split->edits)
            && solve(split->x, a1, split->y, b1, split->edits);
    }

    int m_n;
    int m_m;
    size_t m_offset;
    std::vector<T> m_a;
    std::vector<T> m_b;
    std::vector<T> m_ra;
    std::vector<T> m_rb;
    std::vector<T> m_saved;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
    int m_limit;
    uint8_t* m_kept_a { nullptr };
    uint8_t* m_kept_b { nullptr };
};

// Which lines of the middle a shortest script keeps, or false past `max_edits` edits. A line
// whose text occurs only on one side can never be kept, so it is an edit in every shortest
// script: such lines are set aside before the search, which then only sees lines both sides
// share (most edited lines are unique, which shrinks both the search and its edit count).
bool middle_script(const std::vector<int>& ma, const std::vector<int>& mb, const LineIds& ids,
    int max_edits, std::vector<uint8_t>& kept_a, std::vector<uint8_t>& kept_b)
{
    std::vector<int> where_a;
    std::vector<int> where_b;
    std::vector<int> fa;
    std::vector<int> fb;
    where_a.reserve(ma.size());
    where_b.reserve(mb.size());
    for (size_t k = 0; k < ma.size(); ++k)
        if (ids.on_both_sides(ma[k])) where_a.push_back(int(k));
    for (size_t k = 0; k < mb.size(); ++k)
        if (ids.on_both_sides(mb[k])) where_b.push_back(int(k));
    const size_t unique = ma.size() - where_a.size() + mb.size() - where_b.size();
    if (max_edits < 0 || unique > size_t(max_edits)) return false;
    // Numbers of shared lines only, dense, so that small files search over 16-bit ones.
    std::vector<int> dense(ids.count(), -1);
    int next = 0;
    auto number = [&](int id) {
        int& d = dense[size_t(id)];
        if (d < 0) d = next++;
        return d;
    };
    fa.reserve(where_a.size());
    fb.reserve(where_b.size());
    for (const int k : where_a)
        fa.push_back(number(ma[size_t(k)]));
    for (const int k : where_b)
        fb.push_back(number(mb[size_t(k)]));
    std::vector<uint8_t> shared_a;
    std::vector<uint8_t> shared_b;
    const int limit = max_edits - int(unique);
    const bool found = next < LinearMyers<uint16_t>::kNewSentinel
        ? LinearMyers<uint16_t>(fa, fb, limit).run(shared_a, shared_b)
        : LinearMyers<int>(fa, fb, limit).run(shared_a, shared_b);
    if (!found) return false;
    kept_a.assign(ma.size(), 0);
    kept_b.assign(mb.size(), 0);
    for (size_t k = 0; k < where_a.size(); ++k)
        kept_a[size_t(where_a[k])] = shared_a[k];
    for (size_t k = 0; k < where_b.size(); ++k)
        kept_b[size_t(where_b[k])] = shared_b[k];
    return true;
}

} // namespace

std::vector<DiffSpan> line_diff_spans(QStringView before, QStringView after, int max_edits)
{
    const char16_t* ta = before.utf16();
    const char16_t* tb = after.utf16();
    const qsizetype la = before.size();
    const qsizetype lb = after.size();
    // Every line of the old text is in the result; of the new text only the changed middle
    // is looked at, since the common head and tail have the same lines in both.
    const Lines a(ta, 0, la);
    const qsizetype na = a.count();
    // Common head: the lines that end before the texts first differ, and the line there when
    // both end at that point (one text's end against the other's line feed).
    const qsizetype first_difference = common_start(ta, tb, std::min(la, lb));
    qsizetype head = 0;
    {
        qsizetype lo = 0;
        qsizetype hi = na - 1;
        while (lo < hi) {
            const qsizetype mid = (lo + hi) / 2;
            if (a.end(mid) < first_difference)
                lo = mid + 1;
            else
                hi = mid;
        }
        head = lo;
        if (a.end(head) == first_difference && (first_difference == lb || tb[first_difference] == u'\n'))
            ++head;
    }
    // Where the new text's line `head` starts (past its end when it has no such line).
    const qsizetype head_end = head < na ? a.start(head) : first_difference + 1;
    // Common tail: lines as far from the end in both texts, inside the characters both end
    // with. Inside those characters the line feeds are the same; at their edge the new text
    // needs a line start of its own.
    const qsizetype shared_end = common_end(
        ta + la, tb + lb, std::max<qsizetype>(0, std::min(la, lb) - std::min(head_end, la)));
    qsizetype tail = 0;
    qsizetype tail_from_end = -1;
    for (; head < na - tail; ++tail) {
        const qsizetype from_end = la - a.start(na - 1 - tail);
        const qsizetype at = lb - from_end;
        if (from_end > shared_end || at < head_end) break;
        if (from_end == shared_end && at > 0 && tb[at - 1] != u'\n') break;
        tail_from_end = from_end;
    }
    const qsizetype mid_a = na - head - tail;
    // The new text's middle lines lie between its line `head` and the line feed before the
    // tail; none when that line is the tail's first.
    const qsizetype b_end = tail > 0 ? lb - tail_from_end - 1 : lb;
    const Lines b(tb, std::min(head_end, lb), std::max(b_end, std::min(head_end, lb)));
    const qsizetype mid_b = head_end > lb || b_end < head_end ? 0 : b.count();

    std::vector<uint8_t> kept_a;
    std::vector<uint8_t> kept_b;
    bool searched = false;
    if (mid_a > 0 && mid_b > 0) {
        LineIds ids(size_t(mid_a + mid_b));
        std::vector<int> ma(static_cast<size_t>(mid_a));
        std::vector<int> mb(static_cast<size_t>(mid_b));
        for (qsizetype k = 0; k < mid_a; ++k) {
            const qsizetype from = a.start(head + k);
            ma[size_t(k)] = ids.id(ta + from, a.end(head + k) - from, 1);
        }
        for (qsizetype k = 0; k < mid_b; ++k) {
            const qsizetype from = b.start(k);
            mb[size_t(k)] = ids.id(tb + from, b.end(k) - from, 2);
        }
        searched = middle_script(ma, mb, ids, max_edits, kept_a, kept_b);
    }

    std::vector<DiffSpan> out;
    out.reserve(size_t(na + mid_b));
    auto put = [&out](const Lines& lines, qsizetype line, char kind) {
        const qsizetype from = lines.start(line);
        out.push_back({ from, lines.end(line) - from, kind });
    };
    for (qsizetype k = 0; k < head; ++k)
        put(a, k, ' ');
    if (searched) {
        // Between two kept lines, the removed lines come before the added ones.
        qsizetype x = 0;
        qsizetype y = 0;
        for (;;) {
            for (; x < mid_a && !kept_a[size_t(x)]; ++x)
                put(a, head + x, '-');
            for (; y < mid_b && !kept_b[size_t(y)]; ++y)
                put(b, y, '+');
            if (x == mid_a || y == mid_b) break;
            put(a, head + x, ' ');
            ++x;
            ++y;
        }
    } else {
        for (qsizetype k = 0; k < mid_a; ++k)
            put(a, head + k, '-');
        for (qsizetype k = 0; k < mid_b; ++k)
            put(b, k, '+');
    }
    for (qsizetype k = na - tail; k < na; ++k)
        put(a, k, ' ');
    return out;
}

std::vector<DiffEntry> line_diff(const QString& before, const QString& after, int max_edits)
{
    const std::vector<DiffSpan> spans = line_diff_spans(before, after, max_edits);
    std::vector<DiffEntry> out;
    out.reserve(spans.size());
    for (const DiffSpan& span : spans)
        out.push_back({ span.kind, span_text(span, before, after).toString() });
    return out;
}

} // namespace zrv::project
