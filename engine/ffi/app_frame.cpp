/*
 * Adapts one engine to the C interface: most functions forward a single call, while the damage
 * query and the rectangle copy work on the pixels themselves. Those two bring the CPU frame up to
 * date before they read it, and fetch each row through the engine's row accessor. The damage query
 * compares composed rows with a copy the caller keeps, then updates that copy, so each answer is
 * relative to the query before it. A host can pass the resulting rectangle to the copy to refresh
 * just that part of its own buffer.
 */
#include "engine/ffi/app_frame.h"

#include "engine/base/numeric.h"
#include "engine/host/frame/pixels.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace zrv::ffi::app_frame {

uint32_t pump(host::MiniEngine& engine, uint64_t now_ms)
{
    return engine.pump_ex(now_ms);
}

PixelSize pixel_size(const host::MiniEngine& engine)
{
    return { engine.frame_width(), engine.frame_height() };
}

size_t pixels(host::MiniEngine& engine, void* dst, size_t len)
{
    const std::span<const uint8_t> rgba = engine.rgba();
    // All or nothing: a buffer one byte short gets no pixels at all.
    if (rgba.empty() || len < rgba.size()) return 0;
    std::memcpy(dst, rgba.data(), rgba.size());
    return rgba.size();
}

size_t pixels_into(host::MiniEngine& engine, void* dst, size_t len, uint32_t stride, bool bgra)
{
    return engine.write_pixels(static_cast<uint8_t*>(dst), len, stride, bgra);
}

namespace {

// Words compared by one memcmp; equal stretches are skipped this way and a word-by-word scan runs
// only inside a chunk known to differ.
constexpr uint32_t kChunk = 64;

// The first word in [0, limit) where a and b differ, or limit.
uint32_t first_difference(const uint32_t* a, const uint32_t* b, uint32_t limit)
{
    for (uint32_t x = 0; x < limit; x += kChunk) {
        // The last chunk is cut to what is left, so a limit of 100 gives chunks of 64 and 36 and
        // nothing past the limit is read.
        const uint32_t n = std::min(kChunk, limit - x);
        if (std::memcmp(a + x, b + x, size_t(n) * 4) == 0) continue;
        for (uint32_t i = x; i < x + n; ++i)
            if (a[i] != b[i]) return i;
    }
    return limit;
}

// One past the last word in [from, end) where a and b differ, or from.
uint32_t last_difference_end(const uint32_t* a, const uint32_t* b, uint32_t from, uint32_t end)
{
    for (uint32_t x = end; x > from;) {
        // Limiting n to the words left keeps the unsigned x from passing below `from`: for [10,
        // 100) the chunks are [36, 100) and then [10, 36).
        const uint32_t n = std::min(kChunk, x - from);
        x -= n;
        if (std::memcmp(a + x, b + x, size_t(n) * 4) == 0) continue;
        // i stays one past the word tested, so the countdown can reach word 0 without wrapping and
        // i is already the end to return.
        for (uint32_t i = x + n; i > x; --i)
            if (a[i - 1] != b[i - 1]) return i;
    }
    return from;
}

} // namespace

Damage damage(host::MiniEngine& engine, DamageBase& base)
{
    engine.sync_cpu_frame();
    // Rows the engine has not composed since the last query hold what the base holds.
    const compositor::cpu::ChangedRows composed = engine.take_composed_rows();
    const std::vector<uint32_t>& frame = engine.frame_buffer_unordered();
    const uint32_t width = engine.frame_width();
    const uint32_t height = engine.frame_height();
    const Damage whole { { 0, 0, width, height }, true };
    // Dropping the base makes the next query that finds a usable frame take the size-change branch
    // and report the whole frame again.
    if (width == 0 || height == 0 || frame.size() != uint64_t(width) * height) {
        base = {};
        return whole;
    }
    if (base.width != width || base.height != height || base.words.size() != frame.size()) {
        // The base is indexed as row * width, so it is filled from the ordered buffer, not from
        // the unordered one checked above.
        const std::vector<uint32_t>& ordered = engine.frame_buffer();
        base.words.assign(ordered.begin(), ordered.end());
        base.width = width;
        base.height = height;
        return whole;
    }
    std::vector<compositor::cpu::RowRange> rows;
    if (composed.whole) {
        rows.push_back({ 0, height });
    } else {
        // Ranges are half-open. With a height of 100, [90, 120) becomes [90, 100) and [100, 110)
        // is dropped as empty.
        for (const compositor::cpu::RowRange& r : composed.rows)
            if (r.first < std::min(r.second, height))
                rows.push_back({ r.first, std::min(r.second, height) });
        // The searches below take the first differing row as the top and the last one as the
        // bottom, which needs ranges in ascending order.
        compositor::cpu::merge_rows(rows);
    }
    // The frame's rows are read where the engine keeps them.
    auto now_row = [&](uint32_t r) { return engine.frame_row(r); };
    uint32_t* was = base.words.data();
    auto row_same = [&](uint32_t r) {
        return std::memcmp(now_row(r), was + size_t(r) * width, size_t(width) * 4) == 0;
    };
    std::optional<uint32_t> top;
    for (size_t i = 0; i < rows.size() && !top; ++i)
        for (uint32_t r = rows[i].first; r < rows[i].second && !top; ++r)
            if (!row_same(r)) top = r;
    // Rows were composed but came out identical: an empty rectangle that is not `whole`, and the
    // base already matches.
    if (!top) return { {}, false };
    std::optional<uint32_t> last;
    // Searches upwards from the end and stops below `top`, which is known to differ. With range
    // [10, 20) and top 12, rows 19 down to 13 are tested; if none differs, `last` stays empty and
    // the bottom is the top itself.
    for (size_t i = rows.size(); i-- > 0 && !last;)
        for (uint32_t r = rows[i].second; r > std::max(rows[i].first, *top + 1) && !last; --r)
            if (!row_same(r - 1)) last = r - 1;
    const uint32_t bottom = last.value_or(*top);
    // Each row between the two, composed since the last query, widens the columns.
    auto each_row = [&](auto&& fn) {
        for (const compositor::cpu::RowRange& range : rows)
            for (uint32_t r = std::max(range.first, *top); r < range.second && r <= bottom; ++r)
                fn(r);
    };
    // An empty span to start with. The first row visited is `top`, so `left` drops below `width`
    // before `right` is searched; an equal row in that place would push `right` to the full width.
    uint32_t left = width;
    uint32_t right = 0;
    each_row([&](uint32_t r) {
        const uint32_t* a = now_row(r);
        const uint32_t* b = was + size_t(r) * width;
        // Only columns outside the span found so far are compared. If one row differs in 30..39
        // the span is [30, 40); a next row differing in 20..34 moves left to 20, and the search
        // from 40 on leaves right at 40.
        left = first_difference(a, b, left);
        right = last_difference_end(a, b, std::max(right, left), width);
    });
    // A second pass, because the columns are final only once every row has been compared. Words
    // outside the box are equal already and need no copy.
    each_row([&](uint32_t r) {
        std::memcpy(was + size_t(r) * width + left, now_row(r) + left, size_t(right - left) * 4);
    });
    return { { left, top.value(), right - left, bottom - *top + 1 }, false };
}

size_t pixels_rect_into(
    host::MiniEngine& engine, void* dst, size_t len, uint32_t stride, bool bgra, PixelRect rect)
{
    engine.sync_cpu_frame();
    const std::vector<uint32_t>& frame = engine.frame_buffer_unordered();
    const uint32_t width = engine.frame_width();
    const uint32_t height = engine.frame_height();
    // The whole frame's checks, so that a rectangle is refused exactly when the frame is.
    if (width == 0 || height == 0 || !dst) return 0;
    const uint64_t row_bytes = 4 * uint64_t(width);
    if (stride < row_bytes || frame.size() != uint64_t(width) * height) return 0;
    // The last row needs only its pixels, not a full stride: width 10, height 3 and stride 64 span
    // 40 + 2 * 64 = 168 bytes.
    const uint64_t rows_before = uint64_t(height) - 1;
    const uint64_t span = row_bytes + uint64_t(stride) * rows_before;
    if (span > SIZE_MAX || len < span) return 0;
    const uint32_t x0 = std::min(rect.x, width);
    // Added in 64 bits, since x = 4294967290 with width 10 would wrap to 4 in 32 bits and lose the
    // rectangle's right part.
    const uint32_t x1 = uint32_t(std::min<uint64_t>(uint64_t(rect.x) + rect.width, width));
    const uint32_t y0 = std::min(rect.y, height);
    const uint32_t y1 = uint32_t(std::min<uint64_t>(uint64_t(rect.y) + rect.height, height));
    auto* out = static_cast<uint8_t*>(dst);
    // A rectangle that is empty after clipping writes nothing, yet the call still returns the
    // span. Pixels land at their frame position in dst, not packed at its start.
    for (uint32_t r = y0; x0 < x1 && r < y1; ++r)
        host::frame::pixels::write_row(out + size_t(r) * stride + size_t(x0) * 4,
            size_t(x1 - x0) * 4, engine.frame_row(r) + x0, x1 - x0, bgra);
    return size_t(span);
}

bool resize(host::MiniEngine& engine, uint32_t width, uint32_t height, float dpr)
{
    return engine.resize(width, height, dpr);
}

int32_t set_safe_area(host::MiniEngine& engine, float top, float right, float bottom, float left)
{
    return engine.set_safe_area(host::SafeArea { top, right, bottom, left }) ? 1 : 0;
}

void set_keyboard_shift(host::MiniEngine& engine, float shift)
{
    engine.set_keyboard_shift(shift);
}

void set_device_orientation(host::MiniEngine& engine, int32_t orientation)
{
    (void)engine.set_device_orientation(orientation);
}

std::pair<uint32_t, uint32_t> side_pixel_size(const host::MiniEngine& engine)
{
    return engine.side_pixel_size();
}

size_t side_pixels_into(host::MiniEngine& engine, void* dst, size_t len, uint32_t stride, bool bgra)
{
    return engine.side_pixels_into(static_cast<uint8_t*>(dst), len, stride, bgra);
}

void side_wheel(host::MiniEngine& engine, float dy, bool precise)
{
    // The engine takes these two in the opposite order.
    engine.side_wheel(precise, dy);
}

bool frameset_focus(host::MiniEngine& engine, bool left)
{
    return engine.frameset_focus(left);
}

bool gpu_active(const host::MiniEngine& engine)
{
    return engine.gpu_presenting();
}

std::string backend_reason(const host::MiniEngine& engine)
{
    return engine.backend_status().reason;
}

void set_backend(host::MiniEngine& engine, int32_t pref)
{
    // The cast checks nothing; the range test is in zrv_app_set_backend, so another caller has to
    // make its own.
    engine.set_backend_pref(static_cast<backend::BackendPref>(pref));
}

int32_t prewarm_gpu(host::MiniEngine& engine)
{
    return engine.prewarm_gpu() ? 1 : 0;
}

void detach_surface(host::MiniEngine& engine)
{
    engine.detach_surface();
}

int32_t attach_x11_window(host::MiniEngine& engine, void* window)
{
    return int32_t(
        backend::code(engine.attach_native_surface(backend::SurfaceKind::X11Window, window)));
}

void set_device_info(host::MiniEngine& engine, uint64_t mem_bytes, bool low_ram, uint32_t api)
{
    backend::DeviceInfo info;
    info.total_memory = mem_bytes;
    info.low_ram = low_ram;
    info.api_level = api;
    engine.set_device_info(info);
}

} // namespace zrv::ffi::app_frame
