/*
 * Brings GPU textures in line with CPU canvases while sending as few rows as it can. PageMirror
 * uses an array texture as a ring: canvas row r sits at slot r mod ring length, and the slot gives
 * slice and row. One contiguous span, m_valid, says which rows match the canvas at m_cursor; sync
 * replays the dirty operations since that cursor to patch, shift or forget rows, then uploads what
 * the visible range still lacks. sync_layer does the simpler job for layers, going by a generation
 * number, and the last two functions compare CPU and GPU pixels.
 */
#include "engine/compositor/gpu/mirror.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <fmt/format.h>

namespace zrv::compositor::gpu {

namespace {

std::atomic<bool> g_shift_off { false };

// Saturates, so that a large unsigned edge does not turn into a negative row or column.
int32_t si(uint32_t v)
{
    return int32_t(std::min<uint32_t>(v, INT32_MAX));
}

} // namespace

std::optional<Rows> subtract(std::optional<Rows> valid, Rows cut)
{
    if (!valid) return std::nullopt;
    if (cut.len() == 0 || cut.b <= valid->a || cut.a >= valid->b) return valid;
    const Rows left { valid->a, std::min(cut.a, valid->b) };
    const Rows right { std::max(cut.b, valid->a), valid->b };
    const Rows keep = left.len() >= right.len() ? left : right;
    if (keep.len() == 0) return std::nullopt;
    return keep;
}

// Up to two pieces, one on each side of the valid span: valid 10..20 and need 5..30 give 5..10 and
// 20..30.
std::vector<Rows> missing(std::optional<Rows> valid, Rows need)
{
    if (need.len() == 0) return {};
    if (!valid) return { need };
    std::vector<Rows> out;
    const Rows above { need.a, std::min(need.b, valid->a) };
    const Rows below { std::max(need.a, valid->b), need.b };
    if (above.len() > 0) out.push_back(above);
    if (below.len() > 0) out.push_back(below);
    return out;
}

// Spans that touch or overlap are joined, but only while the union fits the ring. With a ring of
// 400, valid 0..300 and need 250..450 would give 450 rows, where row 400 has overwritten row 0; so
// only the needed 250..450 remains valid.
std::optional<Rows> merged(std::optional<Rows> valid, Rows need, uint32_t ring_rows)
{
    if (need.len() == 0) return valid;
    if (valid && valid->a <= need.b && need.a <= valid->b) {
        const Rows u { std::min(valid->a, need.a), std::max(valid->b, need.b) };
        return u.len() <= int64_t { ring_rows } ? u : need;
    }
    return need;
}

void disable_gpu_shift()
{
    g_shift_off.store(true, std::memory_order_relaxed);
}

void enable_gpu_shift_for_testing()
{
    g_shift_off.store(false, std::memory_order_relaxed);
}

bool gpu_shift_off()
{
    return g_shift_off.load(std::memory_order_relaxed);
}

PageMirror::~PageMirror()
{
    release();
}

// The assignment releases what this object holds first, so the members' initial values must stand
// for no GPU and no textures.
PageMirror::PageMirror(PageMirror&& other) noexcept
{
    *this = std::move(other);
}

// The source loses its GPU pointer and texture names, so its destructor deletes nothing.
PageMirror& PageMirror::operator=(PageMirror&& other) noexcept
{
    if (this != &other) {
        release();
        m_gpu = std::exchange(other.m_gpu, nullptr);
        m_context = std::exchange(other.m_context, EGL_NO_CONTEXT);
        m_tex = std::exchange(other.m_tex, 0);
        m_scratch = std::exchange(other.m_scratch, 0);
        m_width = other.m_width;
        m_layers = other.m_layers;
        m_cursor = other.m_cursor;
        m_valid = other.m_valid;
        m_gpu_shifts = other.m_gpu_shifts;
    }
    return *this;
}

void PageMirror::release()
{
    const Gpu* gpu = std::exchange(m_gpu, nullptr);
    const GLuint tex = std::exchange(m_tex, 0), scratch = std::exchange(m_scratch, 0);
    if (!gpu) return;
    // Captures the names by value, because the job may run after the mirror is gone; the Gpu
    // itself must still exist then.
    auto drop = [gpu, tex, scratch] {
        if (tex) gpu->gl().glDeleteTextures(1, &tex);
        if (scratch) gpu->gl().glDeleteTextures(1, &scratch);
    };
    if (!gpu->on_gl_thread()) {
        gpu->run(drop);
        return;
    }
    // Textures of a context that is not current here go with that context.
    auto egl = gl::egl_library();
    // Texture names are meaningful only within their context: deleting them under another one
    // could hit unrelated textures with the same numbers.
    if (egl.is_ok() && egl.value()->eglGetCurrentContext() == m_context) drop();
}

// The mirror keeps a pointer to `gpu`, which must outlive it. The members hold the requested size
// (at least 1), while the texture may be larger: a width of 1024 is allocated as 1025.
PageMirror PageMirror::make(const Gpu& gpu, uint32_t width, uint32_t layers)
{
    PageMirror m;
    m.m_gpu = &gpu;
    m.m_context = gpu.context();
    m.m_width = std::max<uint32_t>(width, 1);
    m.m_layers = std::max<uint32_t>(layers, 1);
    // Waits, since the job writes the texture name into the local mirror that is about to be
    // returned.
    gpu.sync([&] {
        const gl::Gles& g = gpu.gl();
        g.glGenTextures(1, &m.m_tex);
        g.glBindTexture(GL_TEXTURE_2D_ARRAY, m.m_tex);
        // One row more than a slice uses, and edges out of the power-of-two class (see npot).
        gpu.ext().glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8UI, GLsizei(npot(m.m_width)),
            GLsizei(kSliceRows + 1), GLsizei(npot(m.m_layers)));
        // Integer textures are complete only with nearest filtering.
        g.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        g.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    });
    return m;
}

void PageMirror::invalidate(uint64_t page_gen)
{
    m_valid.reset();
    // A sequence no canvas reaches: the next replay finds the cursor foreign and starts over.
    m_cursor = { page_gen, UINT64_MAX };
}

// Copies columns x0..x1 of the rows, clipped to the canvas and the mirror, and returns the bytes
// sent. It leaves m_valid alone; the caller has to account for the rows.
uint64_t PageMirror::upload(const Gpu& gpu, const Canvas& canvas, Rows rows, int32_t x0, int32_t x1)
{
    const int32_t cw = int32_t(std::min<uint32_t>(canvas.width(), INT32_MAX));
    x0 = std::clamp(x0, 0, std::min(cw, int32_t(m_width)));
    x1 = std::clamp(x1, 0, std::min(cw, int32_t(m_width)));
    if (x0 >= x1) return 0;
    const int32_t ch = int32_t(std::min<uint32_t>(canvas.height(), INT32_MAX));
    const int32_t end = std::min(std::max(rows.b, 0), ch);
    uint64_t sent = 0;
    const uint32_t ring = ring_rows();
    for (int32_t r = std::max(rows.a, 0); r < end;) {
        const uint32_t k = uint32_t(r) % ring;
        // Rows renamed by a move lie in runs of their own: each run is sent from its memory.
        const int32_t n = int32_t(std::min<int64_t>({ end - r, kSliceRows - k % kSliceRows,
            canvas.rows_in_sequence(uint32_t(r), uint32_t(end)) }));
        const auto* words = reinterpret_cast<const uint8_t*>(canvas.row(uint32_t(r)) + x0);
        gpu.upload(GL_TEXTURE_2D_ARRAY, m_tex, x0, int32_t(k % kSliceRows), int32_t(k / kSliceRows),
            uint32_t(x1 - x0), uint32_t(n), words, size_t(cw) * 4);
        sent += uint64_t(x1 - x0) * uint64_t(n) * 4;
        r += n;
    }
    return sent;
}

// Copies rows r to r + dy inside the ring without reading the canvas. Source and destination must
// both lie in the valid span, which sync checks: that span fits the ring, so no two of its rows
// share a slot.
void PageMirror::shift_rows(const Gpu& gpu, Rows source, int32_t dy, int32_t x0, int32_t x1)
{
    x0 = std::min(x0, int32_t(m_width));
    x1 = std::min(x1, int32_t(m_width));
    if (x0 < 0) x0 = 0;
    if (x0 >= x1 || source.a < 0 || int64_t { source.a } + dy < 0) return;
    const uint32_t ring = ring_rows();
    struct Seg {
        int32_t r;
        int32_t n;
    };
    std::vector<Seg> segs;
    for (int32_t r = source.a; r < source.b;) {
        const uint32_t ks = uint32_t(int64_t { r }) % ring;
        const uint32_t kd = uint32_t(int64_t { r } + dy) % ring;
        // Ends a segment at whichever slice boundary comes first, source or destination, so each
        // copy touches one layer on either side. With 100-row slices, moving 80..130 by 30 gives
        // segments 80..100 and 100..130.
        const int32_t n = int32_t(std::min<int64_t>({ int64_t { source.b } - r,
            int64_t { kSliceRows } - ks % kSliceRows, int64_t { kSliceRows } - kd % kSliceRows }));
        segs.push_back({ r, n });
        r += n;
    }
    // Moving down copies the last segment first, as an overlapping memory move does.
    if (dy > 0) std::reverse(segs.begin(), segs.end());
    // Made on the first shift and kept. One slice of rows is enough, as no segment is longer, and
    // waiting ensures the name is set before the job below copies it.
    if (m_scratch == 0) {
        gpu.sync([&] {
            const gl::Gles& g = gpu.gl();
            g.glGenTextures(1, &m_scratch);
            g.glBindTexture(GL_TEXTURE_2D, m_scratch);
            gpu.ext().glTexStorage2D(
                GL_TEXTURE_2D, 1, GL_RGBA8UI, GLsizei(m_width), GLsizei(kSliceRows));
            g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        });
    }
    // GL forbids a copy within one image whose regions overlap: through the scratch.
    gpu.run([&gpu, segs = std::move(segs), tex = m_tex, scratch = m_scratch, ring, dy, x0, x1] {
        for (const Seg& s : segs) {
            const uint32_t ks = uint32_t(int64_t { s.r }) % ring;
            const uint32_t kd = uint32_t(int64_t { s.r } + dy) % ring;
            gpu.ext().glCopyImageSubData(tex, GL_TEXTURE_2D_ARRAY, 0, x0, GLint(ks % kSliceRows),
                GLint(ks / kSliceRows), scratch, GL_TEXTURE_2D, 0, x0, 0, 0, x1 - x0, s.n, 1);
            gpu.ext().glCopyImageSubData(scratch, GL_TEXTURE_2D, 0, x0, 0, 0, tex,
                GL_TEXTURE_2D_ARRAY, 0, x0, GLint(kd % kSliceRows), GLint(kd / kSliceRows), x1 - x0,
                s.n, 1);
        }
    });
}

// Returns the bytes uploaded. The page must not change during the call, since the uploads and the
// stored cursor have to describe the same state.
uint64_t PageMirror::sync(const Gpu& gpu, const PageCanvas& page, Rows visible)
{
    const Canvas& canvas = page.read();
    const int32_t h = int32_t(std::min<uint32_t>(canvas.height(), INT32_MAX));
    uint64_t sent = 0;
    std::optional<Rows> hull;
    auto ops = page.ops_since(m_cursor);
    // The operations since the cursor are not available, so nothing in the texture can be relied
    // on.
    if (!ops) {
        m_valid.reset();
    } else {
        for (const DirtyOp& op : *ops) {
            if (const auto* band = std::get_if<DirtyBand>(&op)) {
                // Animated pages redraw whole bands every frame: forget them now, upload only
                // what a frame samples.
                m_valid = subtract(m_valid, { std::max(band->y0, 0), std::min(band->y1, h) });
            } else if (const auto* rect = std::get_if<DirtyRect>(&op)) {
                const IRect& r = rect->rect;
                if (r.left >= r.right || r.top >= r.bottom || !m_valid) continue;
                // Only valid rows need patching; the others are uploaded whole once they become
                // visible.
                const Rows rows { std::max(si(r.top), m_valid->a),
                    std::min(si(r.bottom), m_valid->b) };
                if (rows.len() == 0) continue;
                // This sends the canvas as it is now, after all the operations, not as it was at
                // this step of the replay. The hull remembers which rows are thus ahead of the
                // replay.
                sent += upload(gpu, canvas, rows, si(r.left), si(r.right));
                hull = hull ? Rows { std::min(hull->a, rows.a), std::max(hull->b, rows.b) } : rows;
            } else if (const auto* shift = std::get_if<DirtyShift>(&op)) {
                const IRect& r = shift->rect;
                const Rows dest { si(r.top), si(r.bottom) };
                if (dest.len() == 0 || r.left >= r.right) continue;
                // The rectangle names the destination: rows 100..200 with dy 20 come from 80..180.
                const Rows src { int32_t(int64_t { dest.a } - shift->dy),
                    int32_t(int64_t { dest.b } - shift->dy) };
                auto inside
                    = [&](Rows x) { return m_valid && x.a >= m_valid->a && x.b <= m_valid->b; };
                // Rows already sent in their final state must not be a shift's source, or their
                // pixels would be moved a second time. The hull also spans gaps between
                // rectangles, so it may refuse a harmless shift, which only costs an upload.
                const bool overlaps_hull = hull && src.a < hull->b && hull->a < src.b;
                if (inside(src) && inside(dest) && !overlaps_hull && !gpu_shift_off()) {
                    shift_rows(gpu, src, shift->dy, si(r.left), si(r.right));
                    ++m_gpu_shifts;
                } else {
                    m_valid = subtract(m_valid, dest);
                }
            }
        }
    }
    m_cursor = page.cursor();

    Rows need { std::max(visible.a, 0), std::min(visible.b, h) };
    const uint32_t ring = ring_rows();
    // Beyond one ring length, later rows would overwrite the first ones, so the range is cut: with
    // a ring of 400, 0..500 becomes 0..400.
    if (need.len() > int64_t { ring }) {
        std::fprintf(stderr, "%s\n",
            fmt::format("⚠ GPU 镜像：要采样 {} 行超过环长 {}", need.len(), ring).c_str());
        need.b = int32_t(int64_t { need.a } + ring);
    }
    // Has to use the old span: merging first would make the rows still to be sent look present.
    for (const Rows piece : missing(m_valid, need))
        sent += upload(gpu, canvas, piece, 0, int32_t(m_width));
    m_valid = merged(m_valid, need, ring);
    return sent;
}

// `rows` is an inclusive first and last row, and limits a full upload only when `fixed` is set;
// otherwise the whole canvas goes up. Returns the bytes sent, and leaves the slot untouched
// without a canvas.
uint64_t sync_layer(LayerSlot& slot, const Gpu& gpu, const LayerCanvas* canvas,
    std::optional<std::pair<uint32_t, uint32_t>> rows, bool fixed)
{
    if (!canvas) return 0;
    const Canvas& c = canvas->read();
    const uint32_t w = std::max<uint32_t>(c.width(), 1), h = std::max<uint32_t>(c.height(), 1);
    // Grown only, never shrunk: a layer that changes size keeps its texture (and the driver
    // its compiled sampling code for that size class).
    const bool stale
        = !slot.tex || slot.tex->id() == 0 || slot.tex->width() < w || slot.tex->height() < h;
    // A new texture holds no pixels yet, so the slot's history is cleared and both shortcuts below
    // are skipped.
    if (stale) {
        slot.tex = Tex::make(gpu, npot(w), npot(h));
        slot.gen = 0;
        slot.rows.reset();
    }
    const auto bytes = color_bytes(c.pixels());
    auto send = [&](uint32_t y0, uint32_t y1) -> uint64_t {
        y0 = std::min(y0, c.height());
        y1 = std::min(y1, c.height());
        if (y0 >= y1) return 0;
        return slot.tex->upload_rows(gpu, bytes, c.width(), y0, y1 - y0, c.width());
    };
    if (!stale && slot.gen == canvas->gen() && slot.rows == rows) return 0;
    // With the same row range, only the rows changed since the slot's generation are sent. Their
    // end is exclusive, unlike that of `rows`. If the canvas cannot tell them, the full path
    // follows.
    if (!stale && slot.rows == rows && slot.gen != 0) {
        if (auto part = canvas->partial_since(slot.gen)) {
            slot.gen = canvas->gen();
            return send(part->first, part->second);
        }
    }
    slot.gen = canvas->gen();
    slot.rows = rows;
    if (!fixed) return send(0, c.height());
    if (!rows) return 0;
    // Turns the inclusive last row into an end: 10 and 19 send ten rows. UINT32_MAX stays as it
    // is, since adding 1 would wrap to 0; send clamps it to the height.
    const uint32_t after = rows->second == UINT32_MAX ? UINT32_MAX : rows->second + 1;
    return send(rows->first, after);
}

// Drops the top byte of each word and writes 255 as alpha: 0x80112233 becomes 11 22 33 FF.
std::vector<uint8_t> cpu_rgba(std::span<const uint32_t> words)
{
    std::vector<uint8_t> out;
    out.reserve(words.size() * 4);
    for (const uint32_t w : words) {
        out.push_back(uint8_t(w >> 16));
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
        out.push_back(255);
    }
    return out;
}

// Compares only the pixels both buffers have. All four bytes count, but the report carries just
// the first three, so a difference in alpha alone shows two equal colours. Pixel 13 at width 5 is
// reported as column 3, row 2.
std::optional<Mismatch> first_mismatch(
    std::span<const uint8_t> cpu, std::span<const uint8_t> gpu, uint32_t width)
{
    const size_t n = std::min(cpu.size(), gpu.size()) / 4;
    const uint32_t w = std::max<uint32_t>(width, 1);
    auto rgb = [](std::span<const uint8_t> p, size_t i) {
        return uint32_t { p[4 * i] } << 16 | uint32_t { p[4 * i + 1] } << 8 | p[4 * i + 2];
    };
    for (size_t i = 0; i < n; ++i) {
        if (std::equal(cpu.begin() + ptrdiff_t(4 * i), cpu.begin() + ptrdiff_t(4 * i + 4),
                gpu.begin() + ptrdiff_t(4 * i)))
            continue;
        return Mismatch { uint32_t(i % w), uint32_t(i / w), rgb(cpu, i), rgb(gpu, i) };
    }
    return std::nullopt;
}

} // namespace zrv::compositor::gpu
