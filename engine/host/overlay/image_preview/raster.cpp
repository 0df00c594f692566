#include "engine/host/overlay/image_preview/raster.h"

#include "engine/base/numeric.h"
#include "engine/renderer/components/image/load.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrv::overlay::image_preview::raster {

namespace {

// The job table and its lock, never destroyed: a worker may still finish a job while the
// process exits and its statics go.
struct Shared {
    std::mutex mutex;
    Jobs jobs;
};
Shared& shared()
{
    static Shared* s = new Shared();
    return *s;
}

struct CacheEntry {
    Jobs::Key key;
    Fitted fitted;
};
thread_local std::vector<CacheEntry> t_cache;
constexpr size_t kCacheEntries = 4;

std::atomic<bool> s_inline { false };

// Two workers named "zorv-preview", started on first use; a job that finds no worker is
// dropped together with its pending entry.
class Workers {
public:
    bool post(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        if (!m_started) start();
        if (m_running == 0) return false;
        m_queue.push_back(std::move(job));
        m_wake.notify_one();
        return true;
    }

private:
    void start()
    {
        m_started = true;
        for (int i = 0; i < 2; ++i) {
            try {
                std::thread t([this] { run(); });
                pthread_setname_np(t.native_handle(), "zorv-preview");
                t.detach();
                ++m_running;
            } catch (const std::system_error&) {
                // Fewer workers; none at all drops the jobs.
            }
        }
    }
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_queue.empty(); });
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_started { false };
    int m_running { 0 };
};

Workers& workers()
{
    // Never destroyed: the workers outlive every static.
    static Workers* w = new Workers();
    return *w;
}

// c * a / 255 exactly, for 8-bit c and a.
inline uint32_t over_black(uint32_t c, uint32_t a)
{
    return (c * a * 32897u) >> 23;
}

// Span edges in 1/256 of a source pixel: output pixel i of n covers the source from
// edge(i) to edge(i + 1), so neighbours share the partly covered pixel between them.
constexpr uint32_t kUnit = 256;
constexpr uint32_t kMaxSide = uint32_t(1) << 24;

// The source pixels an output pixel's span touches: first .. last, where the two ends weigh
// what the span covers of them (last weighs 0 when the span lies within one pixel) and the
// pixels between weigh kUnit each. total is the sum of the weights.
struct Span {
    uint32_t first { 0 }, last { 0 };
    uint32_t w_first { 0 }, w_last { 0 };
    uint32_t total { 0 };
};

std::vector<Span> spans(uint32_t p, uint32_t n)
{
    auto edge = [&](uint32_t i) {
        return uint32_t((2 * uint64_t(i) * p * kUnit + n) / (2 * uint64_t(n)));
    };
    std::vector<Span> out(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = edge(i), b = edge(i + 1);
        Span& s = out[i];
        s.first = a / kUnit;
        s.last = (b - 1) / kUnit;
        s.total = b - a;
        if (s.first == s.last) {
            s.w_first = b - a;
        } else {
            s.w_first = (s.first + 1) * kUnit - a;
            s.w_last = b - s.last * kUnit;
        }
    }
    return out;
}

// (n + d / 2) / d for n <= 255 d and d < 2^23 as a multiply and a shift: with
// k = 2 bit_width(d) + 9, m = floor(2^k / d) + 1 errs by less than 1 / d, which never reaches
// the next integer, and (n + d / 2) m stays below 2^64.
struct RoundedDivisor {
    uint64_t m { 1 };
    uint32_t k { 0 }, half { 0 };
    explicit RoundedDivisor(uint32_t d)
    {
        k = 2 * uint32_t(std::bit_width(d)) + 9;
        m = (uint64_t(1) << k) / d + 1;
        half = d / 2;
    }
    uint32_t divide(uint32_t n) const { return uint32_t((uint64_t(n + half) * m) >> k); }
};
constexpr uint64_t kPackedTotal = uint64_t(1) << 23;

// Adds (or, for the first row, stores) one source row composited over black to the column
// sums: one 64-bit word a column holding four 16-bit sums (red lowest, alpha highest).
void add_row(const uint8_t* row, uint32_t pw, uint64_t* sums, bool first)
{
    uint32_t c = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step; a group whose alphas are all 255 needs no multiply.
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i k = _mm_set1_epi16(int16_t(32897));
    for (; c + 16 <= pw; c += 16) {
        __m128i p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (size_t(c) + 4 * i) * 4));
        const __m128i all = _mm_and_si128(_mm_and_si128(p[0], p[1]), _mm_and_si128(p[2], p[3]));
        const bool opaque
            = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(all, alpha), alpha)) == 0xFFFF;
        for (int i = 0; i < 4; ++i) {
            __m128i half[2] = { _mm_unpacklo_epi8(p[i], zero), _mm_unpackhi_epi8(p[i], zero) };
            for (int h = 0; h < 2; ++h) {
                __m128i v = half[h];
                if (!opaque) {
                    // c * a fits 16 bits; (c * a * 32897) >> 23 is c * a / 255.
                    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
                    v = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(v, a), k), 7);
                }
                auto* at = reinterpret_cast<__m128i*>(sums + c + 4 * i + 2 * h);
                _mm_storeu_si128(at, first ? v : _mm_add_epi16(_mm_loadu_si128(at), v));
            }
        }
    }
#endif
    for (; c < pw; ++c) {
        const uint8_t* q = row + size_t(c) * 4;
        const uint32_t a = q[3];
        const uint64_t v = uint64_t(over_black(q[0], a)) | uint64_t(over_black(q[1], a)) << 16
            | uint64_t(over_black(q[2], a)) << 32 | uint64_t(over_black(a, a)) << 48;
        sums[c] = first ? v : sums[c] + v;
    }
}

// Rows between the two ends of a span up to this many keep every channel's sum within 16
// bits (255 x 257).
constexpr uint32_t kPackedRows = 257;

// Column values of one output row, four 32-bit lanes a column (red lowest): the rows between
// the span's ends (16-bit sums) weigh kUnit, the two end rows their own weights.
void weigh_rows(const uint64_t* inner, const uint64_t* top, uint32_t w_top, const uint64_t* bottom,
    uint32_t w_bottom, uint32_t pw, uint32_t* v)
{
    uint32_t c = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // 255 x 256 still fits an unsigned 16-bit lane.
    const __m128i wt = _mm_set1_epi16(int16_t(uint16_t(w_top)));
    const __m128i wb = _mm_set1_epi16(int16_t(uint16_t(w_bottom)));
    for (; c + 2 <= pw; c += 2) {
        const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inner + c));
        const __m128i t
            = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + c)), wt);
        const __m128i b
            = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + c)), wb);
        const __m128i lo = _mm_add_epi32(_mm_slli_epi32(_mm_unpacklo_epi16(i, zero), 8),
            _mm_add_epi32(_mm_unpacklo_epi16(t, zero), _mm_unpacklo_epi16(b, zero)));
        const __m128i hi = _mm_add_epi32(_mm_slli_epi32(_mm_unpackhi_epi16(i, zero), 8),
            _mm_add_epi32(_mm_unpackhi_epi16(t, zero), _mm_unpackhi_epi16(b, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 4 * size_t(c)), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 4 * size_t(c) + 4), hi);
    }
#endif
    for (; c < pw; ++c)
        for (int ch = 0; ch < 4; ++ch) {
            const auto lane
                = [&](const uint64_t* s) { return uint32_t(s[c] >> (16 * ch)) & 0xFFFF; };
            v[4 * size_t(c) + ch]
                = lane(inner) * kUnit + lane(top) * w_top + lane(bottom) * w_bottom;
        }
}

// Shrinking where every output pixel's weights total below 2^23 (its sums fit 32 bits) and the
// rows between a span's ends fit 16-bit sums: per output row the source rows are weighed per
// column, then each output column weighs its span of columns, two 32-bit lanes to a word.
void shrink_packed(const uint8_t* src, uint32_t pw, uint32_t fw, uint32_t fh,
    const std::vector<Span>& xs, const std::vector<Span>& ys, uint32_t* out)
{
    std::vector<uint64_t> inner(pw),
        ends[2] = { std::vector<uint64_t>(pw), std::vector<uint64_t>(pw) };
    std::vector<uint32_t> v(size_t(pw) * 4);
    uint32_t narrowest = UINT32_MAX, widest = 0;
    for (const Span& s : xs) {
        narrowest = std::min(narrowest, s.total);
        widest = std::max(widest, s.total);
    }
    std::vector<RoundedDivisor> divisors;
    auto row = [&](uint32_t r) { return src + size_t(r) * pw * 4; };
    // The bottom row of one output row is mostly the top row of the next.
    int cached = 0;
    uint32_t cached_row = UINT32_MAX;
    for (uint32_t y = 0; y < fh; ++y) {
        const Span& sy = ys[y];
        if (sy.first + 1 < sy.last) {
            for (uint32_t r = sy.first + 1; r < sy.last; ++r)
                add_row(row(r), pw, inner.data(), r == sy.first + 1);
        } else {
            std::fill(inner.begin(), inner.end(), 0);
        }
        if (cached_row != sy.first) add_row(row(sy.first), pw, ends[cached].data(), true);
        const uint64_t* top = ends[cached].data();
        const uint64_t* bottom = top;
        if (sy.last != sy.first) {
            add_row(row(sy.last), pw, ends[1 - cached].data(), true);
            bottom = ends[1 - cached].data();
            cached = 1 - cached;
        }
        cached_row = sy.last;
        weigh_rows(inner.data(), top, sy.w_first, bottom, sy.w_last, pw, v.data());
        const auto* words = reinterpret_cast<const uint64_t*>(v.data());
        divisors.clear();
        for (uint32_t w = narrowest; w <= widest; ++w)
            divisors.emplace_back(w * sy.total);
        uint32_t* o = out + size_t(y) * fw;
        for (uint32_t x = 0; x < fw; ++x) {
            const Span& sx = xs[x];
            // Lanes never carry into each other: every partial sum stays below the total.
            uint64_t rg = 0, ba = 0;
            for (uint32_t c = sx.first + 1; c < sx.last; ++c) {
                rg += words[2 * size_t(c)];
                ba += words[2 * size_t(c) + 1];
            }
            rg = rg * kUnit + words[2 * size_t(sx.first)] * sx.w_first
                + words[2 * size_t(sx.last)] * sx.w_last;
            ba = ba * kUnit + words[2 * size_t(sx.first) + 1] * sx.w_first
                + words[2 * size_t(sx.last) + 1] * sx.w_last;
            const RoundedDivisor& d = divisors[sx.total - narrowest];
            o[x] = d.divide(uint32_t(rg)) << 16 | d.divide(uint32_t(rg >> 32)) << 8
                | d.divide(uint32_t(ba));
        }
    }
}

// Shrinking by so much that the sums need more than 32 bits.
void shrink_wide(const uint8_t* src, uint32_t pw, uint32_t fw, uint32_t fh,
    const std::vector<Span>& xs, const std::vector<Span>& ys, uint32_t* out)
{
    std::vector<uint64_t> V(size_t(pw) * 3);
    for (uint32_t y = 0; y < fh; ++y) {
        const Span& sy = ys[y];
        std::fill(V.begin(), V.end(), 0);
        for (uint32_t r = sy.first; r <= sy.last; ++r) {
            const uint32_t w = r == sy.first ? sy.w_first : r == sy.last ? sy.w_last : kUnit;
            const uint8_t* row = src + size_t(r) * pw * 4;
            for (uint32_t c = 0; c < pw; ++c) {
                const uint32_t a = row[c * 4 + 3];
                for (int ch = 0; ch < 3; ++ch)
                    V[3 * size_t(c) + ch] += uint64_t(over_black(row[c * 4 + ch], a)) * w;
            }
        }
        uint32_t* o = out + size_t(y) * fw;
        for (uint32_t x = 0; x < fw; ++x) {
            const Span& sx = xs[x];
            const uint64_t d = uint64_t(sx.total) * sy.total;
            uint32_t px = 0;
            for (int ch = 0; ch < 3; ++ch) {
                uint64_t n = 0;
                for (uint32_t c = sx.first; c <= sx.last; ++c) {
                    const uint32_t w = c == sx.first ? sx.w_first
                        : c == sx.last               ? sx.w_last
                                                     : kUnit;
                    n += V[3 * size_t(c) + ch] * w;
                }
                px |= uint32_t((n + d / 2) / d) << (16 - 8 * ch);
            }
            o[x] = px;
        }
    }
}

void run_job(const Jobs::Key& key, const components::SharedImage& image, uint32_t fw, uint32_t fh)
{
    Fitted f;
    f.pixels = std::make_shared<const std::vector<uint32_t>>(
        resample(*image->pixels, image->width, image->height, fw, fh));
    f.width = fw;
    f.height = fh;
    std::lock_guard lock(shared().mutex);
    std::erase(shared().jobs.pending, key);
    shared().jobs.done.emplace_back(key, std::move(f));
}

} // namespace

std::pair<std::unique_lock<std::mutex>, Jobs*> jobs()
{
    return { std::unique_lock(shared().mutex), &shared().jobs };
}

std::pair<uint32_t, uint32_t> fit_size(uint32_t pw, uint32_t ph, uint32_t bw, uint32_t bh)
{
    if (pw == 0 || ph == 0 || bw == 0 || bh == 0) return { 0, 0 };
    const float s = std::min(float(bw) / float(pw), float(bh) / float(ph));
    const uint32_t w = std::clamp<uint32_t>(saturate_round<uint32_t>(float(pw) * s), 1, bw);
    const uint32_t h = std::clamp<uint32_t>(saturate_round<uint32_t>(float(ph) * s), 1, bh);
    return { w, h };
}

std::vector<uint32_t> resample(
    std::span<const uint8_t> rgba, uint32_t pw, uint32_t ph, uint32_t fw, uint32_t fh)
{
    std::vector<uint32_t> out(size_t(fw) * fh, 0);
    if (pw == 0 || ph == 0 || fw == 0 || fh == 0 || rgba.size() / 4 / pw < ph) return out;
    const float sx = float(pw) / float(fw), sy = float(ph) / float(fh);
    const uint8_t* src = rgba.data();
    if (sx >= 1 && sy >= 1) {
        // Span edges in 1/256 pixel fit 32 bits below 2^24 source pixels a side.
        if (pw >= kMaxSide || ph >= kMaxSide) return out;
        const std::vector<Span> xs = spans(pw, fw), ys = spans(ph, fh);
        uint32_t widest = 0, tallest = 0, most_rows = 0;
        for (const Span& s : xs)
            widest = std::max(widest, s.total);
        for (const Span& s : ys) {
            tallest = std::max(tallest, s.total);
            most_rows = std::max(most_rows, s.last - s.first);
        }
        if (uint64_t(widest) * tallest < kPackedTotal && most_rows <= kPackedRows)
            shrink_packed(src, pw, fw, fh, xs, ys, out.data());
        else
            shrink_wide(src, pw, fw, fh, xs, ys, out.data());
        return out;
    }
    auto channel = [&](uint32_t x, uint32_t y, int c) {
        const uint8_t* p = src + (size_t(y) * pw + x) * 4;
        return float(over_black(p[c], p[3]));
    };
    for (uint32_t y = 0; y < fh; ++y) {
        const float gy = std::clamp(sy * (float(y) + 0.5f) - 0.5f, 0.0f, float(ph - 1));
        const uint32_t y0 = uint32_t(gy), y1 = std::min(y0 + 1, ph - 1);
        const float fy = gy - float(y0);
        for (uint32_t x = 0; x < fw; ++x) {
            const float gx = std::clamp(sx * (float(x) + 0.5f) - 0.5f, 0.0f, float(pw - 1));
            const uint32_t x0 = uint32_t(gx), x1 = std::min(x0 + 1, pw - 1);
            const float fx = gx - float(x0);
            uint32_t px = 0;
            for (int c = 0; c < 3; ++c) {
                const float v = (1 - fy) * ((1 - fx) * channel(x0, y0, c) + fx * channel(x1, y0, c))
                    + fy * ((1 - fx) * channel(x0, y1, c) + fx * channel(x1, y1, c)) + 0.5f;
                px |= std::min<uint32_t>(uint32_t(v), 255) << (16 - 8 * c);
            }
            out[size_t(y) * fw + x] = px;
        }
    }
    return out;
}

std::optional<Fitted> cached(const std::string& url, uint32_t bw, uint32_t bh)
{
    for (const CacheEntry& e : t_cache)
        if (e.key.url == url && e.key.w == bw && e.key.h == bh) return e.fitted;
    return std::nullopt;
}

void adopt_done()
{
    std::vector<std::pair<Jobs::Key, Fitted>> done;
    {
        std::lock_guard lock(shared().mutex);
        done.swap(shared().jobs.done);
    }
    for (auto& [key, fitted] : done) {
        std::erase_if(t_cache, [&k = key](const CacheEntry& e) { return e.key == k; });
        t_cache.insert(t_cache.begin(), CacheEntry { key, std::move(fitted) });
    }
    if (t_cache.size() > kCacheEntries) t_cache.resize(kCacheEntries);
}

void clear_cache()
{
    t_cache.clear();
}

void request(const std::string& url, uint32_t bw, uint32_t bh)
{
    adopt_done();
    if (url.empty() || bw == 0 || bh == 0 || cached(url, bw, bh)) return;
    Jobs::Key key { url, bw, bh };
    {
        std::lock_guard lock(shared().mutex);
        const std::vector<Jobs::Key>& pending = shared().jobs.pending;
        if (std::find(pending.begin(), pending.end(), key) != pending.end()) return;
    }
    // Package files, data URIs and fetched pictures, confined to the package by the loader.
    components::SharedImage image = components::load::load_image(url);
    if (!image || !image->pixels) return;
    // Plain names: clang 14 cannot capture structured bindings.
    const std::pair<uint32_t, uint32_t> fit = fit_size(image->width, image->height, bw, bh);
    const uint32_t fw = fit.first, fh = fit.second;
    if (fw == 0 || image->pixels->size() / 4 / image->width < image->height) return;
    {
        std::lock_guard lock(shared().mutex);
        shared().jobs.pending.push_back(key);
    }
    if (s_inline.load()) {
        run_job(key, image, fw, fh);
        return;
    }
    if (!workers().post([key, image, fw, fh] { run_job(key, image, fw, fh); })) {
        std::lock_guard lock(shared().mutex);
        std::erase(shared().jobs.pending, key);
    }
}

void blit(uint32_t* out, uint32_t ow, uint32_t oh, const Source& src, float x, float y, float w,
    float h, uint32_t alpha)
{
    if (alpha == 0 || !(w >= 1) || !(h >= 1) || src.width == 0 || src.height == 0) return;
    if (!src.screen && !src.rgba) return;
    const int64_t x0 = saturate_round<int64_t>(x), x1 = saturate_round<int64_t>(x + w);
    const int64_t y0 = saturate_round<int64_t>(y), y1 = saturate_round<int64_t>(y + h);
    const int64_t cx0 = std::max<int64_t>(x0, 0), cx1 = std::min<int64_t>(x1, ow);
    const int64_t cy0 = std::max<int64_t>(y0, 0), cy1 = std::min<int64_t>(y1, oh);
    if (cx0 >= cx1 || cy0 >= cy1) return;
    const int64_t sw = src.width, sh = src.height, dw = x1 - x0, dh = y1 - y0;
    if (src.screen && alpha >= 256 && sw == dw && sh == dh) {
        for (int64_t r = cy0; r < cy1; ++r)
            std::copy_n(src.screen + (r - y0) * sw + (cx0 - x0), cx1 - cx0,
                out + size_t(r) * ow + size_t(cx0));
        return;
    }
    std::vector<uint32_t> cols(size_t(cx1 - cx0));
    for (int64_t c = cx0; c < cx1; ++c)
        cols[size_t(c - cx0)] = uint32_t(std::min((c - x0) * sw / dw, sw - 1));
    const uint32_t k = std::min<uint32_t>(alpha, 256);
    for (int64_t r = cy0; r < cy1; ++r) {
        const int64_t sr = std::min(sh * (r - y0) / dh, sh - 1);
        uint32_t* o = out + size_t(r) * ow;
        for (int64_t c = cx0; c < cx1; ++c) {
            const uint32_t sc = cols[size_t(c - cx0)];
            uint32_t s;
            if (src.screen) {
                s = src.screen[size_t(sr) * size_t(sw) + sc] & 0xFFFFFFu;
            } else {
                const uint8_t* p = src.rgba + (size_t(sr) * size_t(sw) + sc) * 4;
                const uint32_t a = p[3];
                s = over_black(p[0], a) << 16 | over_black(p[1], a) << 8 | over_black(p[2], a);
            }
            if (k >= 256) {
                o[c] = s;
                continue;
            }
            const uint32_t d = o[c];
            const uint32_t rb = ((s & 0xFF00FFu) * k + (d & 0xFF00FFu) * (256 - k)) >> 8;
            const uint32_t g = ((s & 0xFF00u) * k + (d & 0xFF00u) * (256 - k)) >> 8;
            o[c] = (rb & 0xFF00FFu) | (g & 0xFF00u);
        }
    }
}

void set_inline_jobs_for_testing(bool on)
{
    s_inline = on;
}

void reset_jobs_for_testing()
{
    std::lock_guard lock(shared().mutex);
    shared().jobs = {};
}

} // namespace zrv::overlay::image_preview::raster
