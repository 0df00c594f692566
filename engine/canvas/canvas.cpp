#include "engine/canvas/canvas.h"

#include "engine/canvas/blend.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/canvas/par_rows.h"
#include "engine/canvas/raster_util.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace zrv {

namespace {

using raster::trunc_i32;

// Blocks at least this large are mapped directly, so that untouched pages are never committed
// and release_rows can hand pages back; smaller ones come from calloc.
constexpr size_t kMapThreshold = 128 * 1024;

// Large-page canvases from this size on are mapped a whole number of large pages long, on a
// large-page boundary, so every part of the raster can be backed by large pages. Otherwise the
// unaligned head and tail (up to two large pages' worth) fault in 4 KiB at a time, each fault
// costing tens of microseconds on a virtual machine.
constexpr size_t kLargePage = 2 * 1024 * 1024;
constexpr size_t kLargePageFrom = 256 * 1024;

bool on_large_pages(size_t bytes, CanvasBacking backing)
{
    return backing == CanvasBacking::LargePages && bytes >= kLargePageFrom;
}

size_t mapped_length(size_t bytes, CanvasBacking backing)
{
    if (!on_large_pages(bytes, backing)) return bytes;
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

// Maps `length` bytes of zeroed memory, on a large-page boundary when `aligned` (kernels
// before 6.7 place anonymous mappings on any page): one large page more is mapped and the
// unaligned head and the rest of the tail are given back. Nothing when the system refuses.
void* map_raster(size_t length, bool aligned)
{
    const size_t asked = aligned ? length + kLargePage : length;
    void* memory = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    if (!aligned) return memory;
    const auto start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t first = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (first > start) munmap(memory, first - start);
    const uintptr_t end = start + asked;
    if (end > first + length) munmap(reinterpret_cast<void*>(first + length), end - first - length);
    return reinterpret_cast<void*>(first);
}

DrawBounds bounds_of(const std::optional<Rect>& clip, uint32_t width, uint32_t height)
{
    const int32_t w = clamp_int<int32_t>(width);
    const int32_t h = clamp_int<int32_t>(height);
    if (!clip) return { 0, w, 0, h };
    return {
        std::max(trunc_i32(clip->x), 0),
        std::min(trunc_i32(clip->x + clip->width), w),
        std::max(trunc_i32(clip->y), 0),
        std::min(trunc_i32(clip->y + clip->height), h),
    };
}

void narrow(std::optional<Rect>& clip, const Rect& rect)
{
    clip = clip ? intersect_rects(*clip, rect) : rect;
}

size_t system_page_size()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page <= 4096 ? 4096 : size_t(page);
}

std::atomic<uint64_t> s_image_generation { 0 };

} // namespace

uint64_t next_image_generation()
{
    return s_image_generation.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace blend {

uint32_t over_reference(uint32_t dst, uint32_t src, uint32_t a)
{
    const uint32_t da = dst >> 24;
    if (da == 0) return (src & 0x00FFFFFFu) | (a << 24);
    uint32_t out = 0;
    if (da == 255) {
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t s = (src >> shift) & 0xFF;
            const uint32_t d = (dst >> shift) & 0xFF;
            out |= ((s * a + d * (255 - a)) / 255) << shift;
        }
        return out | 0xFF000000u;
    }
    const uint32_t t = ((255 - a) * da) / 255;
    const uint32_t oa = a + t;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF;
        const uint32_t d = (dst >> shift) & 0xFF;
        out |= (oa ? (s * a + d * t) / oa : 0) << shift;
    }
    return out | oa << 24;
}

} // namespace blend

Canvas::Canvas(uint32_t width, uint32_t height, uint32_t* pixels, size_t count, bool mapped)
    : m_memory(pixels)
    , m_count(count)
    , m_width(width)
    , m_height(height)
    , m_mapped(mapped)
{
}

Canvas::~Canvas()
{
    release_memory();
}

Canvas::Canvas(Canvas&& other) noexcept
    : m_memory(std::exchange(other.m_memory, nullptr))
    , m_order(std::move(other.m_order))
    , m_linearizations(std::exchange(other.m_linearizations, 0))
    , m_count(std::exchange(other.m_count, 0))
    , m_width(std::exchange(other.m_width, 0))
    , m_height(std::exchange(other.m_height, 0))
    , m_mapped(std::exchange(other.m_mapped, false))
    , m_backing(std::exchange(other.m_backing, CanvasBacking::Default))
    , m_state(std::move(other.m_state))
    , m_saved(std::move(other.m_saved))
{
}

Canvas& Canvas::operator=(Canvas&& other) noexcept
{
    if (this != &other) {
        release_memory();
        m_memory = std::exchange(other.m_memory, nullptr);
        m_order = std::move(other.m_order);
        other.m_order.clear();
        m_linearizations = std::exchange(other.m_linearizations, 0);
        m_count = std::exchange(other.m_count, 0);
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_mapped = std::exchange(other.m_mapped, false);
        m_backing = std::exchange(other.m_backing, CanvasBacking::Default);
        m_state = std::move(other.m_state);
        m_saved = std::move(other.m_saved);
    }
    return *this;
}

void Canvas::release_memory()
{
    m_order.clear();
    if (!m_memory) return;
    if (m_mapped)
        munmap(m_memory, mapped_length(m_count * sizeof(uint32_t), m_backing));
    else
        std::free(m_memory);
    m_memory = nullptr;
}

Result<Canvas> Canvas::create(uint32_t width, uint32_t height, CanvasBacking backing)
{
    uint64_t count = uint64_t(width) * uint64_t(height);
    if (count > kMaxPixels) {
        if (width > kMaxPixels) {
            width = uint32_t(kMaxPixels);
            height = 1;
        } else {
            height = uint32_t(kMaxPixels / width);
        }
        count = uint64_t(width) * uint64_t(height);
    }
    if (count == 0) return Canvas(width, height, nullptr, 0, false);

    const size_t bytes = size_t(count) * sizeof(uint32_t);
    if (bytes >= kMapThreshold || on_large_pages(bytes, backing)) {
        const size_t length = mapped_length(bytes, backing);
        void* memory = map_raster(length, on_large_pages(bytes, backing));
        if (!memory) return Error::make(ErrorKind::OutOfMemory, "画布内存不足");
        // Large pages where the system allows them: a window-sized raster is written in bands
        // of thousands of 4 KiB pages, each first touch a fault of its own, which on a fresh
        // raster (every first frame) costs more than drawing into it. Pages are still
        // committed only when written, and release_rows still gives whole rows back.
        (void)madvise(memory, length, MADV_HUGEPAGE);
        Canvas canvas(width, height, static_cast<uint32_t*>(memory), size_t(count), true);
        canvas.m_backing = backing;
        return canvas;
    }
    void* memory = std::calloc(size_t(count), sizeof(uint32_t));
    if (!memory) return Error::make(ErrorKind::OutOfMemory, "画布内存不足");
    return Canvas(width, height, static_cast<uint32_t*>(memory), size_t(count), false);
}

void Canvas::save()
{
    m_saved.push_back(m_state);
}

void Canvas::restore()
{
    if (m_saved.empty()) return;
    m_state = std::move(m_saved.back());
    m_saved.pop_back();
}

void Canvas::clip_rect(const Rect& rect)
{
    narrow(m_state.clip, rect);
    narrow(m_state.structural_clip, rect);
}

void Canvas::clip_damage(const Rect& rect)
{
    narrow(m_state.clip, rect);
}

DrawBounds Canvas::draw_bounds() const
{
    return bounds_of(m_state.clip, m_width, m_height);
}

DrawBounds Canvas::structural_bounds() const
{
    return bounds_of(m_state.structural_clip, m_width, m_height);
}

void Canvas::set_pixel(int32_t x, int32_t y, uint32_t color)
{
    if (x < 0 || y < 0 || int64_t(x) >= int64_t(m_width) || int64_t(y) >= int64_t(m_height)) return;
    if (const auto& clip = m_state.clip) {
        if (x < trunc_i32(clip->x) || x >= trunc_i32(clip->x + clip->width)
            || y < trunc_i32(clip->y) || y >= trunc_i32(clip->y + clip->height))
            return;
    }
    uint32_t& dst = row(uint32_t(y))[x];
    dst = blend::over_word(dst, color);
}

void Canvas::clear(uint32_t value)
{
    // Every row takes the same words, so their order no longer matters.
    m_order.clear();
    par_rows::store_words(m_memory, m_count, value);
}

void Canvas::clear_area(const Rect& rect, uint32_t value)
{
    const IRect r = pixel_rect(rect, m_width, m_height);
    if (r.right <= r.left) return;
    for (uint32_t y = r.top; y < r.bottom; ++y)
        std::fill(row(y) + r.left, row(y) + r.right, value);
}

void Canvas::clear_band(int32_t y0, int32_t y1, uint32_t value)
{
    const int64_t top = std::clamp<int64_t>(y0, 0, m_height);
    const int64_t bottom = std::clamp<int64_t>(y1, 0, m_height);
    if (bottom <= top) return;
    for (int64_t y = top; y < bottom;) {
        const uint32_t n = rows_in_sequence(uint32_t(y), uint32_t(bottom));
        par_rows::store_words(row(uint32_t(y)), size_t(n) * m_width, value);
        y += n;
    }
}

namespace {

// The rows and columns a move of `area` by dy writes: each written row's source, dy rows away,
// lies inside the canvas.
std::optional<IRect> moved_rows(const IRect& area, int32_t dy, uint32_t width, uint32_t height)
{
    if (dy == 0) return std::nullopt;
    const int64_t left = std::min<int64_t>(area.left, width);
    const int64_t right = std::min<int64_t>(area.right, width);
    const int64_t top = std::max<int64_t>(area.top, dy);
    const int64_t bottom
        = std::min({ int64_t(area.bottom), int64_t(height), int64_t(height) + dy });
    if (right <= left || bottom <= top) return std::nullopt;
    return IRect { uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom) };
}

} // namespace

std::optional<IRect> Canvas::shift_rows(const IRect& area, int32_t dy)
{
    const auto moved = moved_rows(area, dy, m_width, m_height);
    if (!moved) return std::nullopt;
    const int64_t left = moved->left;
    const int64_t right = moved->right;
    const int64_t top = moved->top;
    const int64_t bottom = moved->bottom;

    const size_t bytes = size_t(right - left) * sizeof(uint32_t);
    // Move rows in an order that reads every source row before it is overwritten, and memory
    // upwards: rows moved up go top to bottom. Rows moved down go in blocks of dy rows from the
    // bottom block up, each block top to bottom: a block's sources are the rows of the block
    // above, untouched yet, and its old rows were the sources of the block below, done already.
    // Walking every row bottom-up instead reads each row's short run after a jump backwards,
    // which the processor's prefetching does not follow.
    if (dy < 0) {
        for (int64_t r = top; r < bottom; ++r)
            std::memcpy(row(uint32_t(r)) + left, row(uint32_t(r - dy)) + left, bytes);
    } else {
        for (int64_t end = bottom; end > top; end -= dy)
            for (int64_t r = std::max(top, end - dy); r < end; ++r)
                std::memcpy(row(uint32_t(r)) + left, row(uint32_t(r - dy)) + left, bytes);
    }
    return moved;
}

std::optional<std::pair<uint32_t, uint32_t>> Canvas::moved_row_span(
    const IRect& area, int32_t dy) const
{
    const auto moved = moved_rows(area, dy, m_width, m_height);
    if (!moved) return std::nullopt;
    const uint32_t k = uint32_t(std::abs(int64_t(dy)));
    return dy < 0 ? std::pair { moved->top, moved->bottom + k }
                  : std::pair { moved->top - k, moved->bottom };
}

std::optional<IRect> Canvas::rename_rows(const IRect& area, int32_t dy, SideColumns even)
{
    const auto moved = moved_rows(area, dy, m_width, m_height);
    if (!moved) return std::nullopt;
    // The rows written and their sources turn round as one ring of n rows: each written row
    // takes its source's memory, and the k rows only read (at the far end) take the memory the
    // ring frees, which gets their words back whole. The columns beside the moved ones stay
    // with their row: they move k memory rows the other way round the ring, in one pass that
    // reads each memory row's columns and writes them there at once.
    const uint32_t k = uint32_t(std::abs(int64_t(dy)));
    const uint32_t r0 = dy < 0 ? moved->top : moved->top - k;
    const uint32_t n = (dy < 0 ? moved->bottom + k : moved->bottom) - r0;
    const uint32_t left = moved->left;
    const uint32_t right = moved->right;
    const uint32_t sides = left + (m_width - right);
    if (m_order.empty()) {
        m_order.resize(m_height);
        for (uint32_t y = 0; y < m_height; ++y)
            m_order[y] = y;
    }
    // Memory row i of the ring, in the order of the rows before the move.
    auto at = [&](uint32_t i) { return m_memory + size_t(m_order[r0 + i]) * m_width; };
    thread_local std::vector<uint32_t> t_whole;
    thread_local std::vector<uint32_t> t_ring;
    t_whole.resize(size_t(k) * m_width);
    t_ring.resize(size_t(k) * sides);
    // The rows only read: the last k of the ring moving up, the first k moving down.
    const uint32_t read0 = dy < 0 ? n - k : 0;
    for (uint32_t j = 0; j < k; ++j)
        std::memcpy(&t_whole[size_t(j) * m_width], at(read0 + j), size_t(m_width) * 4);
    auto prefetch = [&](const uint32_t* w) {
        for (uint32_t x = 0; x < left; x += 16)
            __builtin_prefetch(w + x, 1);
        if (left) __builtin_prefetch(w + left - 1, 1);
        for (uint32_t x = right; x < m_width; x += 16)
            __builtin_prefetch(w + x, 1);
        if (right < m_width) __builtin_prefetch(w + m_width - 1, 1);
    };
    // Memory row i takes the columns of ring row i - k (moving up) or i + k (moving down),
    // kept in the slot both share; the rows taking the only-read rows' memory take them whole.
    constexpr uint32_t kAhead = 8;
    thread_local std::vector<uint32_t> t_cur;
    t_cur.resize(sides);
    uint32_t* cur = t_cur.data();
    const bool skip_sides = sides == 0 || even == SideColumns::Even;
    auto step = [&](uint32_t i, bool whole, uint32_t whole_row, uint32_t ahead) {
        if (!whole && skip_sides) return;
        if (skip_sides) {
            std::memcpy(at(i), &t_whole[size_t(whole_row) * m_width], size_t(m_width) * 4);
            return;
        }
        uint32_t* w = at(i);
        if (ahead < n) prefetch(at(ahead));
        uint32_t* slot = &t_ring[size_t(i % k) * sides];
        std::memcpy(cur, w, size_t(left) * 4);
        std::memcpy(cur + left, w + right, size_t(m_width - right) * 4);
        if (whole) {
            std::memcpy(w, &t_whole[size_t(whole_row) * m_width], size_t(m_width) * 4);
        } else {
            std::memcpy(w, slot, size_t(left) * 4);
            std::memcpy(w + right, slot + left, size_t(m_width - right) * 4);
        }
        std::memcpy(slot, cur, size_t(sides) * 4);
    };
    if (skip_sides) {
        // Only the rows taking the only-read rows' memory change.
        for (uint32_t j = 0; j < k; ++j)
            step(dy < 0 ? j : n - k + j, true, j, n);
    } else if (dy < 0) {
        for (uint32_t i = 0; i < n; ++i)
            step(i, i < k, i, i + kAhead);
    } else {
        for (uint32_t i = n; i-- > 0;)
            step(i, i >= n - k, i - (n - k), i >= kAhead ? i - kAhead : n);
    }
    const auto first = m_order.begin() + r0;
    const auto last = first + n;
    std::rotate(first, dy < 0 ? first + k : last - k, last);
    return moved;
}

uint32_t Canvas::rows_in_sequence(uint32_t y, uint32_t y1) const
{
    y1 = std::min(y1, m_height);
    if (y >= y1) return 0;
    if (m_order.empty()) return y1 - y;
    uint32_t n = 1;
    while (y + n < y1 && m_order[y + n] == m_order[y] + n)
        ++n;
    return n;
}

void Canvas::put_rows_in_order() const
{
    // Each cycle of the renaming moves its rows one step, through one row kept aside.
    std::vector<uint32_t> held(m_width);
    const size_t bytes = size_t(m_width) * 4;
    for (uint32_t start = 0; start < m_height; ++start) {
        if (m_order[start] == start) continue;
        std::memcpy(held.data(), m_memory + size_t(start) * m_width, bytes);
        uint32_t at = start;
        for (;;) {
            const uint32_t from = m_order[at];
            m_order[at] = at;
            if (from == start) {
                std::memcpy(m_memory + size_t(at) * m_width, held.data(), bytes);
                break;
            }
            std::memcpy(m_memory + size_t(at) * m_width, m_memory + size_t(from) * m_width, bytes);
            at = from;
        }
    }
    m_order.clear();
    ++m_linearizations;
}

size_t Canvas::release_rows(uint32_t y0, uint32_t y1)
{
    y1 = std::min(y1, m_height);
    if (y0 >= y1 || !m_memory) return 0;
    // Memory is given back by address: the rows must be where their numbers say (a renaming
    // that left these rows in place left every other row out of their memory too).
    if (memory_row(y0) != y0 || rows_in_sequence(y0, y1) != y1 - y0) linearize();
    const size_t page = system_page_size();
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_memory);
    const uintptr_t start = base + uint64_t(y0) * m_width * sizeof(uint32_t);
    const uintptr_t end = base + uint64_t(y1) * m_width * sizeof(uint32_t);
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t last = end / page * page;
    if (last <= first) return 0;
    // Only whole pages inside our own block are advised, so this never touches a neighbour's
    // memory even for calloc'd blocks.
    if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return 0;
    return last - first;
}

void Canvas::copy_from(const Canvas& other)
{
    const size_t n = std::min(m_count, other.m_count);
    if (n) std::memcpy(pixels().data(), other.pixels().data(), n * sizeof(uint32_t));
}

std::vector<uint8_t> Canvas::to_rgba() const
{
    std::vector<uint8_t> out(m_count * 4);
    if (m_count == 0) return out;
    if (m_order.empty()) {
        std::memcpy(out.data(), m_memory, m_count * 4);
        return out;
    }
    const size_t row_bytes = size_t(m_width) * 4;
    for (uint32_t y = 0; y < m_height; ++y)
        std::memcpy(out.data() + size_t(y) * row_bytes, row(y), row_bytes);
    return out;
}

Result<void> Canvas::save_png(const std::string& path) const
{
    const uint64_t bytes = uint64_t(m_width) * 4 * uint64_t(m_height);
    if (bytes > m_count * 4 || m_width > uint32_t(INT32_MAX) / 4)
        return Error::make(ErrorKind::InvalidArgument, "Failed to create image buffer");

    auto ends_with_png = [](std::string_view p) {
        if (p.size() < 4) return false;
        std::string ext(p.substr(p.size() - 4));
        std::transform(ext.begin(), ext.end(), ext.begin(),
            [](unsigned char c) { return char(std::tolower(c)); });
        return ext == ".png";
    };
    if (!ends_with_png(path))
        return Error::make(ErrorKind::Unsupported, "The image format could not be determined");
    if (m_width == 0 || m_height == 0)
        return Error::make(ErrorKind::InvalidArgument, "Failed to create image buffer");

    auto encoded = codec::encode_png_rgba(
        reinterpret_cast<const uint8_t*>(pixels().data()), m_width, m_height, size_t(m_width) * 4);
    if (encoded.is_error()) return encoded.error();
    const std::vector<uint8_t>& bytes_out = encoded.value();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return Error::make(
            ErrorKind::Io, "PNG write failed: cannot open " + path + ": " + std::strerror(errno));
    const bool written
        = std::fwrite(bytes_out.data(), 1, bytes_out.size(), file) == bytes_out.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return Error::make(
            ErrorKind::Io, "PNG write failed: " + path + ": " + std::strerror(errno));
    return {};
}

} // namespace zrv
