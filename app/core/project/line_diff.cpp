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
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZRV_LINE_DIFF_AVX2 1
#include <immintrin.h>
#else
#define ZRV_LINE_DIFF_AVX2 0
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

    [[nodiscard]] qsizetype count() const
    {
        return qsizetype(m_feeds.size()) + 1;
    }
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

template <typename T> int snake(const T* a, const T* b, int limit)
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

#if ZRV_LINE_DIFF_AVX2
bool has_avx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// Eight diagonals k0, k0 + 2, … of a round at once: each path's x from its neighbours'
// (`left[l]` to the left and `left[l + 1]` above), stored to `out`. Answers the lanes whose
// next elements are equal, whose runs the caller follows.
__attribute__((target("avx2"))) unsigned diagonals_avx2(
    const uint16_t* a, const uint16_t* b, const int* left, int* out, int k0)
{
    const __m256i lv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left));
    const __m256i uv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + 1));
    const __m256i x = _mm256_max_epi32(uv, _mm256_add_epi32(lv, _mm256_set1_epi32(1)));
    const __m256i k
        = _mm256_add_epi32(_mm256_set1_epi32(k0), _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14));
    const __m256i y = _mm256_sub_epi32(x, k);
    // Two elements from each place; the second is masked off.
    const __m256i ga = _mm256_i32gather_epi32(reinterpret_cast<const int*>(a), x, 2);
    const __m256i gb = _mm256_i32gather_epi32(reinterpret_cast<const int*>(b), y, 2);
    const __m256i differ = _mm256_and_si256(_mm256_xor_si256(ga, gb), _mm256_set1_epi32(0xFFFF));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
    return unsigned(_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(differ, _mm256_setzero_si256()))));
}

// The lanes l of eight paths `xs` for which xs[l] + other[-l] reaches n.
__attribute__((target("avx2"))) unsigned overlaps_avx2(const int* xs, const int* other, int n)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs));
    const __m256i o = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other - 7)),
        _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    return unsigned(_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_add_epi32(x, o), _mm256_set1_epi32(n - 1)))));
}
#endif

// The traces of the last search on this thread, kept for the next: a search near the edit
// cap fills about 4 MB, and faulting in that much fresh memory costs more than the search.
// Traces of larger caps are let go after their search.
constexpr size_t kKeptTrace = size_t(1) << 20;

std::array<std::vector<int>, 2>& thread_traces()
{
    thread_local std::array<std::vector<int>, 2> traces;
    return traces;
}

// Myers' search from both ends: the forward and the backward paths of the edit graph grow one
// edit at a time until they overlap, which finds the middle of a shortest edit script and its
// length D in O((n + m) D) time. Each direction keeps its paths of every round (about D² / 8
// integers, bounded by the edit cap), so the half on the side of the direction that found the
// middle is walked back from its trace and only the other half is searched again. The result
// is which elements of each side the script keeps. Both sides are also kept reversed, so that
// the backward paths read their elements at increasing addresses too.
template <typename T> class MyersSearch {
public:
    // Values no element takes, one for each side.
    static constexpr T kOldSentinel = std::numeric_limits<T>::max();
    static constexpr T kNewSentinel = std::numeric_limits<T>::max() - 1;

    MyersSearch(const std::vector<int>& a, const std::vector<int>& b, int max_edits)
        : m_n(int(a.size()))
        , m_m(int(b.size()))
        , m_offset(size_t(std::min<qsizetype>((qsizetype(max_edits) + 1) / 2,
                              qsizetype(a.size() + b.size() + 1) / 2)
              + 2))
        , m_a(a.size() + m_offset + kSnakePad)
        , m_b(b.size() + m_offset + kSnakePad)
        , m_ra(a.size() + m_offset + kSnakePad)
        , m_rb(b.size() + m_offset + kSnakePad)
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
        const bool found = solve(0, m_n, 0, m_m, m_limit);
        for (std::vector<int>& trace : m_traces)
            if (trace.capacity() > kKeptTrace) std::vector<int>().swap(trace);
        return found;
    }

private:
    // The middle point found, the edits of the whole box, and which direction's round found
    // it on which diagonal: that direction's trace then holds one half's path.
    struct Split {
        int x { 0 };
        int y { 0 };
        int edits { 0 };
        bool forward { true };
        int round { 0 };
        int diagonal { 0 };
    };

    static constexpr int kNoDiagonal = std::numeric_limits<int>::min();
    // Paths not started read as unreachable, so each step takes the further of its two
    // neighbours' paths (one down, or one right) without a branch.
    static constexpr int kOutside = std::numeric_limits<int>::min() / 2;

    // Each direction keeps every round's paths (its trace): round r's diagonals -r, -r + 2,
    // …, r between two unreachable entries for diagonals -r - 2 and r + 2. The round before
    // the first holds diagonals -1 (unreachable) and 1 (the start).
    static size_t slot(int r) { return size_t(2 + r * (r + 5) / 2); }
    static int entry(int r, int k) { return (k + r) / 2 + 1; }

    // Makes room for round r's slot in a trace; answers its start.
    static int* ensure_slot(std::vector<int>& trace, int r)
    {
        const size_t needed = slot(r + 1) + 8;
        if (trace.size() < needed) trace.resize(needed);
        if (r == 0) {
            trace[0] = kOutside;
            trace[1] = 0;
        }
        int* at = trace.data() + slot(r);
        at[0] = kOutside;
        at[r + 2] = kOutside;
        return at;
    }

    // The paths of round d of one direction from those of the round before (`left`, whose
    // entry j is diagonal -d + 2j - 1), written to `out` (entry j diagonal -d + 2j). The
    // diagonals from `lo` to `hi` are checked against the other direction's paths on diagonal
    // delta - k (its round `other_round`, slot `other`): the first that overlaps is
    // answered, or kNoDiagonal.
    int round(const T* a, const T* b, const int* left, int* out, int d, int n, int delta,
        const int* other, int other_round, int lo, int hi) const
    {
        int j = 0;
#if ZRV_LINE_DIFF_AVX2
        if constexpr (sizeof(T) == 2) {
            if (has_avx2()) {
                for (; j + 8 <= d + 1; j += 8) {
                    const int k0 = -d + 2 * j;
                    for (unsigned same = diagonals_avx2(a, b, left + j, out + j, k0); same != 0;
                         same &= same - 1) {
                        const int lane = std::countr_zero(same);
                        int x = out[j + lane];
                        int y = x - (k0 + 2 * lane);
                        while (a[x] == b[y]) {
                            ++x;
                            ++y;
                        }
                        out[j + lane] = x;
                    }
                    if (k0 + 14 < lo || k0 > hi) continue;
                    unsigned hits = 0;
                    if (k0 >= lo && k0 + 14 <= hi) {
                        hits = overlaps_avx2(out + j, other + entry(other_round, delta - k0), n);
                    } else {
                        for (int lane = 0; lane < 8; ++lane) {
                            const int k = k0 + 2 * lane;
                            if (k >= lo && k <= hi
                                && out[j + lane] + other[entry(other_round, delta - k)] >= n)
                                hits |= 1U << lane;
                        }
                    }
                    if (hits != 0) return k0 + 2 * std::countr_zero(hits);
                }
            }
        }
#endif
        for (; j <= d; ++j) {
            const int k = -d + 2 * j;
            int x = std::max(left[j + 1], left[j] + 1);
            int y = x - k;
            while (a[x] == b[y]) {
                ++x;
                ++y;
            }
            out[j] = x;
            if (k >= lo && k <= hi && x + other[entry(other_round, delta - k)] >= n) return k;
        }
        return kNoDiagonal;
    }

    // A point on a shortest path strictly inside the box [a0, a1) × [b0, b1), whose ends
    // differ, and the path's length; none when it is longer than `limit`.
    std::optional<Split> middle(int a0, int a1, int b0, int b1, int limit)
    {
        const int n = a1 - a0;
        const int m = b1 - b0;
        const int delta = n - m;
        const bool odd = (delta & 1) != 0;
        // An empty range of diagonals to check.
        constexpr int kNone = std::numeric_limits<int>::max();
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
        std::vector<int>& forward = m_traces[0];
        std::vector<int>& backward = m_traces[1];
        // Room for every round the limit allows, so that a growing trace is never copied.
        for (std::vector<int>* trace : { &forward, &backward })
            trace->reserve(slot(rounds) + 8);
        for (int d = 0; d <= (n + m + 1) / 2; ++d) {
            if (2 * d - 1 > limit) return std::nullopt;
            // Forward paths meet the backward paths of the last round.
            int* out = ensure_slot(forward, d) + 1;
            int k = round(a, b, forward.data() + slot(d - 1), out, d, n, delta,
                backward.data() + slot(d - 1), d - 1, odd ? delta - (d - 1) : kNone,
                odd ? delta + (d - 1) : -kNone);
            if (k != kNoDiagonal) {
                const int x = out[entry(d, k) - 1];
                return Split { a0 + x, b0 + x - k, 2 * d - 1, true, d, k };
            }
            if (2 * d > limit) return std::nullopt;
            out = ensure_slot(backward, d) + 1;
            k = round(ra, rb, backward.data() + slot(d - 1), out, d, n, delta,
                forward.data() + slot(d), d, odd ? kNone : delta - d, odd ? -kNone : delta + d);
            if (k != kNoDiagonal) {
                const int x = out[entry(d, k) - 1];
                return Split { a0 + n - x, b0 + m - (x - k), 2 * d, false, d, k };
            }
        }
        return std::nullopt;
    }

    // Keeps the elements on the path that round d of a direction reached on diagonal k, back
    // to its corner of the box [a0, a0 + n) × [b0, b0 + m): the top left one forward, the
    // bottom right one backward.
    void keep_path(bool forward, int d, int k, int a0, int b0, int n, int m)
    {
        const int* trace = m_traces[forward ? 0 : 1].data();
        auto at
            = [trace](int r, int diagonal) { return trace[slot(r) + size_t(entry(r, diagonal))]; };
        int x = at(d, k);
        for (int r = d;; --r) {
            int start = 0;
            int previous = 0;
            if (r > 0) {
                const int above = at(r - 1, k + 1);
                const int beside = at(r - 1, k - 1);
                previous = above >= beside + 1 ? k + 1 : k - 1;
                start = std::max(above, beside + 1);
            }
            if (x > start) {
                if (forward)
                    keep(a0 + start, b0 + start - k, x - start);
                else
                    keep(a0 + n - x, b0 + m - (x - k), x - start);
            }
            if (r == 0) return;
            x = at(r - 1, previous);
            k = previous;
        }
    }

    // Marks the `count` elements after each of the old side's and the new side's ends
    // (forward and reversed) with the side's sentinel while it lives.
    class Fence {
    public:
        Fence(MyersSearch& owner, std::array<T*, 4> ends, int count)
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
        MyersSearch& m_owner;
        std::array<T*, 4> m_ends;
        size_t m_count;
    };

    void keep(int a0, int b0, int count)
    {
        if (count == 0) return;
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
        const int tail
            = snake(m_ra.data() + (m_n - a1), m_rb.data() + (m_m - b1), std::min(a1 - a0, b1 - b0));
        keep(a1 - tail, b1 - tail, tail);
        a1 -= tail;
        b1 -= tail;
        if (a0 == a1 || b0 == b1) return a1 - a0 + b1 - b0 <= limit;
        const std::optional<Split> split = middle(a0, a1, b0, b1, limit);
        if (!split) return false;
        // The direction that found the middle point holds the path of its half; the other
        // half's edits are fewer than the whole's, so it cannot pass the limit.
        if (split->forward) {
            keep_path(true, split->round, split->diagonal, a0, b0, a1 - a0, b1 - b0);
            return solve(split->x, a1, split->y, b1, split->edits);
        }
        keep_path(false, split->round, split->diagonal, a0, b0, a1 - a0, b1 - b0);
        return solve(a0, split->x, b0, split->y, split->edits);
    }

    int m_n;
    int m_m;
    size_t m_offset;
    std::vector<T> m_a;
    std::vector<T> m_b;
    std::vector<T> m_ra;
    std::vector<T> m_rb;
    std::vector<T> m_saved;
    // The forward and the backward trace, this thread's (see thread_traces).
    std::array<std::vector<int>, 2>& m_traces { thread_traces() };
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
    const bool found = next < MyersSearch<uint16_t>::kNewSentinel
        ? MyersSearch<uint16_t>(fa, fb, limit).run(shared_a, shared_b)
        : MyersSearch<int>(fa, fb, limit).run(shared_a, shared_b);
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
        if (a.end(head) == first_difference
            && (first_difference == lb || tb[first_difference] == u'\n'))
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
