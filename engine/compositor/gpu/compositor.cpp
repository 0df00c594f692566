/*
 * Draws a frame's layers with OpenGL, either to an X11 window or to an offscreen target that can
 * be read back. For each frame, prepare uploads what changed and fills the uniforms, draw_submit
 * queues the draw, and present then swaps. Overlays listed by pass_reason are composed on the CPU
 * into m_pass_scratch and uploaded as a texture, over the GPU layers or in place of them. GL work
 * is handed to m_gpu through run or sync, so its errors are posted and picked up by fatal(). The
 * textures are caches keyed by generation, serial or id, and each must be dropped together with
 * its key or marked stale.
 */
#include "engine/compositor/gpu/compositor.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "engine/compositor/backend/diag.h"
#include "engine/compositor/backend/select.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/compositor/frame/present.h"
#include "engine/host/overlay/states.h"

namespace zrv::compositor::gpu {

using backend::fault::FaultKind;

namespace {

// Shared by every compositor in the process. Relaxed order is enough because the flag guards no
// other data.
std::atomic<bool> g_xform_off { false };

using Clock = std::chrono::steady_clock;

float ms_since(Clock::time_point start)
{
    return std::chrono::duration<float, std::milli>(Clock::now() - start).count();
}

// Keeps the texture while it holds width × height; textures only grow, so their size class
// (and the driver's sampling code compiled for it) stays the same frame after frame.
bool grow(std::optional<Tex>& slot, const Gpu& gpu, uint32_t width, uint32_t height)
{
    const uint32_t w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
    if (slot && slot->id() != 0 && slot->width() >= w && slot->height() >= h) return false;
    // Each side is the larger of the request and the present size, so a 512×512 slot asked for
    // 600×100 passes 600 and 512 to npot and loses no height. The new texture holds none of the
    // old pixels: whoever gets true back has to upload everything again.
    slot = Tex::make(gpu, npot(std::max(w, slot ? slot->width() : 0)),
        npot(std::max(h, slot ? slot->height() : 0)));
    return true;
}

// A view of the same memory, not a copy: the words must outlive the span.
std::span<const uint8_t> word_bytes(std::span<const uint32_t> words)
{
    return { reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4 };
}

GpuError lost(std::string text)
{
    return { GpuError::Kind::DeviceLost, std::move(text) };
}

// Everything a frame whose only overlay is the modal composes its rows from: the page layers and
// the modal's own state. The modal draws from nothing else (no clock, no animation), so two
// frames with equal keys compose the same words.
struct ModalKey {
    // One transform layer's inputs. The canvas is compared by address and serial rather than by
    // pixels, so a repaint has to change the serial to be noticed.
    struct Xf {
        const Canvas* src { nullptr };
        uint64_t serial { 0 };
        Point src_pos;
        Point center;
        compose::Transform transform;
        float opacity { 1 };
        std::optional<compose::ContentBox> content;
        bool operator==(const Xf& o) const
        {
            return src == o.src && serial == o.serial && src_pos.x == o.src_pos.x
                && src_pos.y == o.src_pos.y && center.x == o.center.x && center.y == o.center.y
                && transform == o.transform && opacity == o.opacity && content == o.content;
        }
    };
    uint32_t width { 0 };
    uint32_t height { 0 };
    float scale { 1 };
    uint64_t page_gen { 0 };
    uint64_t page_seq { 0 };
    const PageCanvas* page { nullptr };
    int32_t scroll_px { 0 };
    uint32_t page_bg { 0 };
    bool has_tabbar { false };
    uint32_t tabbar_px { 0 };
    std::optional<std::pair<const LayerCanvas*, uint64_t>> tabbar;
    std::optional<std::pair<const LayerCanvas*, uint64_t>> fixed;
    std::optional<std::pair<uint32_t, uint32_t>> fixed_rows;
    std::optional<std::tuple<uint32_t, const LayerCanvas*, uint64_t>> band;
    uint32_t content_shift { 0 };
    std::vector<Xf> xforms;
    const text::TextRenderer* text { nullptr };
    overlay::ModalState modal;

    // Every field has to be compared here. One added to the struct but left out of this test would
    // let sync_pass show an old frame as the current one. Floats are compared exactly, and the
    // worst outcome of a tiny difference is one more composition.
    bool operator==(const ModalKey& o) const
    {
        const overlay::ModalState& a = modal;
        const overlay::ModalState& b = o.modal;
        return width == o.width && height == o.height && scale == o.scale && page_gen == o.page_gen
            && page_seq == o.page_seq && page == o.page && scroll_px == o.scroll_px
            && page_bg == o.page_bg && has_tabbar == o.has_tabbar && tabbar_px == o.tabbar_px
            && tabbar == o.tabbar && fixed == o.fixed && fixed_rows == o.fixed_rows
            && band == o.band && content_shift == o.content_shift && xforms == o.xforms
            && text == o.text && a.title == b.title && a.content == b.content
            && a.cancel_text == b.cancel_text && a.confirm_text == b.confirm_text
            && a.pressed == b.pressed && a.cancel_color == b.cancel_color
            && a.confirm_color == b.confirm_color && a.show_cancel == b.show_cancel
            && a.visible == b.visible;
    }
};

// The key of a frame whose only overlay is the modal; none for any other frame.
std::optional<ModalKey> modal_key(const FrameLayers& l)
{
    const OverlayRefs& o = l.overlays;
    if (!o.modal || o.toast || o.loading || o.picker || o.debug || l.pull || l.edge_back)
        return std::nullopt;
    // These overlays live outside FrameLayers and nothing of their state is in the key, so a frame
    // showing one of them gets no key.
    const VideoOverlays& video = video_overlays();
    const UiOverlays& ui = ui_overlays();
    if (video.fullscreen() || video.pip_reach(l.scale, l.height) || ui.action_sheet_visible()
        || ui.image_preview_visible())
        return std::nullopt;
    ModalKey k;
    k.width = l.width;
    k.height = l.height;
    k.scale = l.scale;
    k.page = l.page;
    k.page_gen = l.page ? l.page->gen() : 0;
    k.page_seq = l.page ? l.page->seq() : 0;
    k.scroll_px = l.scroll_px;
    k.page_bg = l.page_bg;
    k.has_tabbar = l.has_tabbar;
    k.tabbar_px = l.tabbar_px;
    if (l.tabbar) k.tabbar = std::pair { l.tabbar, l.tabbar->gen() };
    if (l.fixed) k.fixed = std::pair { l.fixed, l.fixed->gen() };
    k.fixed_rows = l.fixed_rows;
    if (l.top)
        k.band
            = std::tuple { l.top->rows, l.top->canvas, l.top->canvas ? l.top->canvas->gen() : 0 };
    k.content_shift = l.content_shift;
    // The serial counts as 0 for a layer without a source, so two such layers differ only by their
    // placement.
    for (const XformLayer& x : l.xforms)
        k.xforms.push_back({ x.src, x.src ? x.serial : 0, x.src_pos, x.center, x.transform,
            x.opacity, x.content });
    k.text = o.text;
    k.modal = *o.modal;
    return k;
}

} // namespace

// The last modal-only frame: its key, the uniforms it produced and whether it covered the whole
// frame. It holds only while m_pass_scratch and the pass texture keep that frame's rows, so any
// code that rewrites or drops either one must reset m_still first.
struct Compositor::StillPass {
    ModalKey key;
    Uniforms u;
    bool whole { false };
};

// Tells why a frame needs the CPU pass, or null when the GPU layers alone can draw it. With
// several overlays up, the first match names the reason. The texts are literals, so Prepared can
// hold the bare pointer.
const char* pass_reason(const FrameLayers& l)
{
    if (l.overlays.modal) return "Modal";
    if (l.overlays.toast) return "Toast";
    if (l.overlays.loading) return "Loading";
    if (l.overlays.picker && l.overlays.picker->reach(l.height, l.scale)) return "picker";
    if (l.overlays.debug) return "调试面板";
    const VideoOverlays& video = video_overlays();
    if (video.fullscreen()) return "全屏视频";
    const UiOverlays& ui = ui_overlays();
    if (ui.action_sheet_visible() || ui.image_preview_visible()) return "操作菜单 / 图片预览";
    if (video.pip_reach(l.scale, l.height)) return "小窗";
    return nullptr;
}

void disable_gpu_xform()
{
    g_xform_off.store(true, std::memory_order_relaxed);
}

bool gpu_xform_off()
{
    return g_xform_off.load(std::memory_order_relaxed);
}

Compositor::~Compositor()
{
    // The window goes back to the host from where the frames were drawn; then the GL thread
    // runs what was handed to it and lets the context go.
    if (m_gpu) {
        // Detaching comes before the GL thread is switched off, because the surface must be
        // unbound on the thread where it is current.
        detach_surface();
        m_gpu->set_threaded(false);
    }
    // Objects are deleted only where their context is current; a compositor handed to this
    // thread makes it current first, so its textures do not outlive it in the driver.
    if (m_gpu && m_gpu->context() != EGL_NO_CONTEXT) (void)m_gpu->make_current();
    m_page.reset();
    m_tabbar = {};
    m_fixed = {};
    m_top = {};
    m_shot_tex.reset();
    m_pull.reset();
    m_xf = {};
    m_pass.reset();
    m_sheet_tex.reset();
    m_band_tex.reset();
    m_pipe.reset();
    if (m_gpu) m_gpu->release_current();
}

Result<std::unique_ptr<Compositor>> Compositor::from_gpu(std::unique_ptr<Gpu> gpu,
    uint32_t margin_px, std::optional<backend::fault::FaultSpec> fault, bool log)
{
    // Building the pipeline needs a current context. On either error the Gpu is destroyed along
    // with the argument that owns it.
    if (auto made = gpu->make_current(); made.is_error()) return made.error();
    auto pipe = Pipeline::make(*gpu);
    if (pipe.is_error()) return pipe.error();
    std::unique_ptr<Compositor> c(new Compositor());
    // At least 1, so that the cap applied in prepare cannot bring the page ring down to zero
    // layers.
    c->m_max_ring_layers = std::max<uint32_t>(gpu->facts().max_texture_array_layers, 1);
    c->m_gpu = std::move(gpu);
    c->m_pipe = pipe.release_value();
    c->m_margin_px = margin_px;
    c->m_fault = fault;
    c->log = log;
    return c;
}

Result<void> Compositor::attach_surface(uint64_t window, uint32_t width, uint32_t height)
{
    const gl::Display& d = m_gpu->display();
    if (d.platform != gl::Platform::X11)
        return Error::make(ErrorKind::Unsupported, "原来的适配器不支持这块新 surface");
    if (window == 0) return Error::make(ErrorKind::InvalidArgument, "创建 surface 失败：窗口为 0");
    // The platform and window checks come first, so a request they reject leaves the old surface
    // attached. From here on a failure leaves the compositor without a surface.
    detach_surface();
    Result<void> attached {};
    // The surface is made current where the frames are drawn.
    m_gpu->sync([&] { attached = make_surface(window, width, height); });
    return attached;
}

Result<void> Compositor::make_surface(uint64_t window, uint32_t width, uint32_t height)
{
    const gl::Display& d = m_gpu->display();
    const EGLint attributes[] = { EGL_NONE };
    EGLSurface s = d.egl->eglCreateWindowSurface(
        d.display, m_gpu->config(), static_cast<EGLNativeWindowType>(window), attributes);
    if (s == EGL_NO_SURFACE)
        return Error::make(ErrorKind::Unsupported,
            fmt::format("创建 surface 失败：{}", gl::egl_error_name(d.egl->eglGetError())));
    // Stored before it is made current, so that destroy_surface can undo it if that fails. With
    // the size unknown, the first frame drawn to the window clears it.
    m_surface = s;
    m_surface_size.reset();
    m_pipe->forget_state();
    if (!d.egl->eglMakeCurrent(d.display, s, s, m_gpu->context())) {
        // Read before the cleanup, since eglGetError reports on the latest EGL call and
        // destroy_surface makes more of them.
        const EGLint code = d.egl->eglGetError();
        destroy_surface();
        return Error::make(
            ErrorKind::Unsupported, fmt::format("创建 surface 失败：{}", gl::egl_error_name(code)));
    }
    gl::thread_owner() = kCompositorOwner;
    // Applies to the surface bound to the current context, so it must follow eglMakeCurrent. An
    // interval of 1 limits swaps to one per display refresh.
    d.egl->eglSwapInterval(d.display, 1);
    if (log)
        std::fprintf(stderr, "%s\n",
            fmt::format("🧩 surface 格式 RGB8（X11 窗口 {:#x}），{}×{}，Fifo", window,
                width, height)
                .c_str());
    return {};
}

// Must run on the thread that draws the frames: detach_surface gets it there through sync, and
// make_surface is already there.
void Compositor::destroy_surface()
{
    const gl::Display& d = m_gpu->display();
    // The window goes back to the host: unbind it from the context before destroying it.
    if (d.egl->eglGetCurrentContext() == m_gpu->context())
        d.egl->eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_gpu->context());
    d.egl->eglDestroySurface(d.display, m_surface);
    m_surface = EGL_NO_SURFACE;
}

void Compositor::detach_surface()
{
    // With no surface attached nothing is dropped, so textures filled by offscreen frames survive
    // the first attach.
    if (m_surface == EGL_NO_SURFACE) return;
    m_gpu->sync([&] { destroy_surface(); });
    release_caches();
    reset_mirrors();
    m_sheet_tex.reset();
    m_band_tex.reset();
    m_sheet_id.reset();
}

void Compositor::set_threaded(bool on)
{
    m_gpu->set_threaded(on);
}

void Compositor::release_current()
{
    // A GL thread keeps the context wherever the compositor goes.
    if (!m_gpu->threaded()) m_gpu->release_current();
}

Result<void, GpuError> Compositor::wait_idle()
{
    if (auto made = make_current(); made.is_error()) return made.error();
    // Waiting through sync lets the work queued earlier run first, so the check below also sees
    // the errors that work posted.
    m_gpu->sync([&] { m_gpu->wait_idle(); });
    if (auto f = fatal()) return *f;
    return {};
}

// Drops what the CPU pass, the transform layers and the edge-back shot built up, while the page,
// tab bar, fixed and top mirrors stay. Clearing m_offscreen_drawn makes read_back refuse until
// another offscreen frame is composed.
void Compositor::release_caches()
{
    m_still.reset();
    m_pass.reset();
    m_pass_scratch = {};
    m_pass_shown = {};
    m_pass_row_shown = {};
    m_pass_shown_size.reset();
    m_offscreen_drawn = false;
    m_shot_tex.reset();
    m_shot_id.reset();
    m_xf = {};
}

void Compositor::reset_mirrors()
{
    m_still.reset();
    m_page.reset();
    m_tabbar = {};
    m_fixed = {};
    m_top = {};
    m_pull.reset();
    // The record in m_pass_shown may stay: grow answers true for the empty slot, and
    // upload_pass_rows then starts the record afresh.
    m_pass.reset();
    m_xf = {};
    // The shot's texture is kept, but without its id the next edge-back frame uploads the pixels
    // again.
    m_shot_id.reset();
}

Result<void, GpuError> Compositor::make_current()
{
    if (auto f = m_gpu->health()->fatal()) return *f;
    if (m_gpu->on_gl_thread()) return current_here(m_surface);
    // Made current where the frame runs; a failure reaches the next frame.
    m_gpu->run([this, surface = m_surface] {
        if (auto made = current_here(surface); made.is_error()) m_gpu->post_error(made.error());
    });
    return {};
}

Result<void, GpuError> Compositor::current_here(EGLSurface surface)
{
    const gl::Display& d = m_gpu->display();
    if (surface != EGL_NO_SURFACE) {
        // The switch is skipped only when context, draw surface and owner mark all match. A
        // foreign mark forces it even if EGL already reports the right context and surface.
        if (d.egl->eglGetCurrentContext() != m_gpu->context()
            || d.egl->eglGetCurrentSurface(EGL_DRAW) != surface
            || gl::thread_owner() != kCompositorOwner) {
            if (!d.egl->eglMakeCurrent(d.display, surface, surface, m_gpu->context()))
                return lost(fmt::format(
                    "eglMakeCurrent 失败：{}", gl::egl_error_name(d.egl->eglGetError())));
            gl::thread_owner() = kCompositorOwner;
        }
        return {};
    }
    // Without a window the Gpu makes its own context current, and a failure there is reported as a
    // lost device.
    if (auto made = m_gpu->make_current(); made.is_error()) return lost(made.error().message);
    return {};
}

std::optional<GpuError> Compositor::fatal()
{
    if (m_gpu->on_gl_thread()) m_gpu->poll_now();
    auto health = m_gpu->health()->fatal();
    // A lost device outranks everything, and a posted error is then left untaken. Next comes a
    // posted error, and last any other failure the health state holds.
    if (health && health->kind == GpuError::Kind::DeviceLost) return health;
    if (auto posted = m_gpu->take_error()) return posted;
    return health;
}

// The span views m_pass_scratch directly, so it is good only until the next CPU pass or
// release_caches rewrites or frees that memory.
std::optional<std::span<const uint32_t>> Compositor::last_passthrough() const
{
    if (!m_last_pass) return std::nullopt;
    return std::span<const uint32_t>(m_pass_scratch);
}

// Composes the overlays on the CPU, trying the cheapest way first: reuse the last modal frame,
// draw the action sheet from its cached raster, compose only the rows the overlays reach, then
// compose the whole frame. Returns the bytes uploaded and whether the pass covers the whole frame,
// in which case prepare skips the GPU layers.
std::pair<uint64_t, bool> Compositor::sync_pass(const FrameLayers& l, Uniforms& u)
{
    const size_t words = size_t(l.width) * l.height;
    // Equal keys imply equal sizes, so this leaves the rows of a reusable modal frame untouched.
    m_pass_scratch.resize(words, 0);
    const auto start = Clock::now();
    // A modal over a page that has not changed: the scratch and the pass texture already hold
    // this frame's rows.
    auto key = full_reference ? std::nullopt : modal_key(l);
    if (key && m_still && m_still->key == *key) {
        u = m_still->u;
        m_pass_compose_ms = 0;
        m_pass_reused = true;
        return { 0, m_still->whole };
    }
    // The scratch is about to be overwritten, so the kept frame must go now and not after
    // composing.
    m_still.reset();
    std::span<uint32_t> buf(m_pass_scratch);
    const auto reach = full_reference ? std::nullopt : cpu::overlay_reach(l);
    if (reach) {
        // The action sheet alone: the CPU draws only its rounded corner rows, the panel below
        // them comes from the cached raster.
        if (auto panel = cpu::sheet_layer(l)) {
            const auto [top, corner, rows, id] = *panel;
            if (auto sent = sync_sheet_layer(l, u, top, corner, rows, id)) return { *sent, false };
        }
    }
    // Under 85% of the height counts as small: 800 rows of 1000 do, 900 do not. The min turns an
    // inverted range into zero rows instead of a wrapped huge count.
    auto small = [&](cpu::RowRange r) {
        return float(r.second - std::min(r.first, r.second)) < float(l.height) * 0.85f;
    };
    Footprint fp;
    bool composed = false;
    if (reach && small(reach->first)) {
        const auto [a, b] = reach->first;
        // Only the band is cleared. Rows outside it may hold older pixels, which do not show
        // because pass_y0 and pass_y1 limit the rows taken from the pass.
        std::fill(buf.begin() + ptrdiff_t(size_t(a) * l.width),
            buf.begin() + ptrdiff_t(size_t(b) * l.width), 0u);
        fp = cpu::compose_rows(buf, l, { a, b });
        // The footprint must lie within the band. If [100, 300) was told and [90, 300) was drawn,
        // the band cannot be used and the whole frame is composed below.
        composed = !fp.full && (!fp.rows || (fp.rows->first >= a && fp.rows->second <= b));
    }
    if (!composed) {
        // The overlays reached outside the rows told beforehand: the whole frame instead.
        std::fill(buf.begin(), buf.end(), 0u);
        fp = cpu::compose(buf, l);
    }
    m_pass_compose_ms = ms_since(start);
    const auto rows = fp.rows.value_or(std::pair<uint32_t, uint32_t> { 0, 0 });
    const bool whole = fp.full || !small(rows);
    uint32_t y0 = 0, y1 = l.height;
    // Rows [700, 900) of a 1000-row frame are small, so only those are sent and the GPU layers
    // supply the rest. A whole pass keeps 0 to 1000.
    if (!whole) {
        y0 = std::min(rows.first, l.height);
        y1 = std::min(rows.second, l.height);
        if (fp.lut) {
            u.lut_on = 1;
            u.lut = pack_lut(*fp.lut);
        }
    }
    u.mode = 1;
    u.pass_y0 = y0;
    u.pass_y1 = y1;
    const uint64_t sent = upload_pass_rows(l.width, l.height, y0, y1);
    // Stored last, once u is complete and the rows have been handed to the texture. A frame
    // without a key leaves m_still empty.
    if (key) m_still.reset(new StillPass { std::move(*key), u, whole });
    return { sent, whole };
}

// Sends rows [y0, y1) of the scratch to the pass texture, skipping those it already holds.
// m_pass_shown mirrors the texture's pixels, and m_pass_row_shown tells which of its rows were
// ever sent.
uint64_t Compositor::upload_pass_rows(uint32_t width, uint32_t height, uint32_t y0, uint32_t y1)
{
    if (y1 <= y0) return 0;
    // A change of size resets the record even when the texture is big enough, since rows stored at
    // another width cannot be compared.
    if (grow(m_pass, *m_gpu, width, height) || m_pass_shown_size != std::pair { width, height }) {
        m_pass_shown.assign(size_t(width) * height, 0);
        m_pass_row_shown.assign(height, false);
        m_pass_shown_size = std::pair { width, height };
    }
    // A static overlay over a still page composes the same rows frame after frame: only the
    // rows that differ from what the texture holds are uploaded.
    uint64_t sent = 0;
    const size_t pitch = width;
    auto row = [&](std::vector<uint32_t>& v, uint32_t y) { return v.data() + size_t(y) * pitch; };
    for (uint32_t y = y0; y < y1;) {
        if (m_pass_row_shown[y]
            && std::memcmp(row(m_pass_scratch, y), row(m_pass_shown, y), pitch * 4) == 0) {
            ++y;
            continue;
        }
        // Neighbouring changed rows go out in one upload: with rows 5, 6 and 9 changed there are
        // two uploads, of two rows and of one.
        uint32_t end = y + 1;
        while (end < y1
            && !(m_pass_row_shown[end]
                && std::memcmp(row(m_pass_scratch, end), row(m_pass_shown, end), pitch * 4) == 0))
            ++end;
        sent += m_pass->upload_rows(*m_gpu, word_bytes(m_pass_scratch), width, y, end - y, width);
        // The record has to follow each upload exactly. A row marked as shown with other content
        // would be skipped later and leave wrong pixels on screen.
        std::memcpy(row(m_pass_shown, y), row(m_pass_scratch, y), size_t(end - y) * pitch * 4);
        std::fill(m_pass_row_shown.begin() + y, m_pass_row_shown.begin() + end, true);
        y = end;
    }
    return sent;
}

// Draws the action sheet without CPU rows. m_sheet_tex holds the panel's raster, and m_band_tex
// holds one word per pixel for its top `corner` rows: kBandCopy, the bits of an edge alpha, or 0
// for nothing. Both stay valid for one id, so a sliding sheet sends only the band rows whose
// alphas changed. None means the caller must compose the sheet itself.
std::optional<uint64_t> Compositor::sync_sheet_layer(
    const FrameLayers& l, Uniforms& u, int32_t top, uint32_t corner, uint32_t rows, uint64_t id)
{
    const auto start = Clock::now();
    const UiOverlays& ui = ui_overlays();
    uint64_t sent = 0;
    m_still.reset();
    if (m_sheet_id != id || !m_sheet_tex || !m_band_tex) {
        // A raster of another width is not drawn by the CPU either: the frame goes the plain
        // passthrough way.
        const auto px = ui.sheet_panel_pixels();
        if (!px || px->width != l.width || px->rows == 0) return std::nullopt;
        const auto runs = ui.sheet_band_runs();
        // Checking only the last run relies on the runs being in row order. A run at or past
        // `corner` would write beyond m_band_words.
        if (!runs.empty() && runs.back().row >= corner) return std::nullopt;
        grow(m_sheet_tex, *m_gpu, px->width, px->rows);
        sent += m_sheet_tex->upload_rows(
            *m_gpu, word_bytes(px->words), px->width, 0, px->rows, px->width);
        // The band's pixels the raster covers fully are copied from it; the edge's alphas come
        // in with each placement.
        m_band_words.assign(size_t(l.width) * corner, 0);
        for (const SheetBandRun& run : runs)
            if (run.copy)
                std::fill(m_band_words.begin() + ptrdiff_t(size_t(run.row) * l.width + run.from),
                    m_band_words.begin() + ptrdiff_t(size_t(run.row) * l.width + run.to),
                    kBandCopy);
        grow(m_band_tex, *m_gpu, l.width, corner);
        // The texture may still hold another sheet's band, so every row is sent again; without a
        // placement the alphas are also filled in anew.
        m_band_dirty.assign(corner, true);
        m_band_placed.reset();
        m_sheet_id = id;
    }
    // The edge's alphas follow the placement; a sheet at rest keeps them, and so does a slide
    // while they come out the same.
    const BandPlacement placed { top, l.width, l.height };
    if (m_band_placed && m_band_placed != placed && m_band_placed->width == l.width
        && m_band_placed->height == l.height
        && ui.sheet_edge_alphas_unchanged(l.width, l.height, m_band_placed->top))
        m_band_placed = placed;
    if (m_band_placed != placed) {
        ui.sheet_edge_alphas(l.width, l.height, m_edge_alphas);
        // Counts through m_edge_alphas over the edge runs alone. Copy runs have no alphas and must
        // not advance it, or every later edge pixel would take its neighbour's value.
        size_t i = 0;
        for (const SheetBandRun& run : ui.sheet_band_runs()) {
            if (run.copy) continue;
            uint32_t* word = &m_band_words[size_t(run.row) * l.width + run.from];
            bool changed = false;
            for (uint32_t x = run.from; x < run.to; ++x, ++word, ++i) {
                const float a = i < m_edge_alphas.size() ? m_edge_alphas[i] : 0.0f;
                // Alphas this small leave every channel as it is.
                const uint32_t bits = a > 0x1p-32f ? std::bit_cast<uint32_t>(a) : 0u;
                // The float is stored by its bit pattern, so 0.5 becomes 0x3f000000. Comparing
                // bits keeps a row clean when the new placement gives the same alphas.
                changed |= *word != bits;
                *word = bits;
            }
            if (changed) m_band_dirty[run.row] = true;
        }
        m_band_placed = placed;
    }
    for (uint32_t y = 0; y < corner;) {
        if (!m_band_dirty[y]) {
            ++y;
            continue;
        }
        uint32_t end = y + 1;
        while (end < corner && m_band_dirty[end])
            ++end;
        sent += m_band_tex->upload_rows(
            *m_gpu, word_bytes(m_band_words), l.width, y, end - y, l.width);
        std::fill(m_band_dirty.begin() + y, m_band_dirty.begin() + end, false);
        y = end;
    }
    // The sheet's frame with no row for the CPU to draw: its clock moves on and its mask's table
    // comes back.
    ui.set_sheet_panel_on_gpu(true);
    // The top may be negative or below the frame while the sheet slides. The range passed on is
    // empty, so no pixel row is asked for.
    const uint32_t y0 = uint32_t(std::clamp<int64_t>(top, 0, l.height));
    const Footprint fp = ui.render_sheet_overlays(m_pass_scratch, l, { y0, y0 });
    // The flag covers just this one call, so a CPU composition that follows finds it off again.
    ui.set_sheet_panel_on_gpu(false);
    m_pass_compose_ms = ms_since(start);
    auto clamp_row = [&](int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, l.height)); };
    u.mode = 1;
    u.pass_y0 = 0;
    u.pass_y1 = 0;
    if (fp.lut) {
        u.lut_on = 1;
        u.lut = pack_lut(*fp.lut);
    }
    u.sheet_on = 1;
    u.sheet_top = top;
    // With top 600, corner 24, 500 rows and a height of 1000, the panel's body runs from 624 to
    // 1000, because 1100 is clamped. The sums are made in 64 bits so a large top cannot overflow.
    u.sheet_y0 = clamp_row(int64_t { top } + corner);
    u.sheet_y1 = clamp_row(int64_t { top } + rows);
    return sent;
}

// Each slot mirrors the layer at the same index, and layers beyond kXfSlots get no texture. A slot
// whose layer is gone frees its texture.
uint64_t Compositor::sync_xforms(const FrameLayers& l)
{
    uint64_t sent = 0;
    for (uint32_t i = 0; i < kXfSlots; ++i) {
        XfSlot& slot = m_xf[i];
        if (i >= l.xforms.size() || !l.xforms[i].src) {
            slot = {};
            continue;
        }
        const XformLayer& x = l.xforms[i];
        // The serial alone decides, so it has to differ between any two sources whose pixels
        // differ.
        if (slot.serial == x.serial && slot.tex) continue;
        const Canvas& src = *x.src;
        grow(slot.tex, *m_gpu, src.width(), src.height());
        sent += slot.tex->upload_rows(
            *m_gpu, color_bytes(src.pixels()), src.width(), 0, src.height(), src.width());
        slot.serial = x.serial;
    }
    return sent;
}

// Brings the textures up to date with the layers and builds the frame's uniforms, without drawing.
// The CPU pass goes first because its answer decides whether the GPU layers are needed at all. An
// error left by earlier work ends the frame here.
Result<Compositor::Prepared, GpuError> Compositor::prepare(const FrameLayers& l)
{
    if (auto f = fatal()) return *f;
    const auto start = Clock::now();
    Prepared p;
    const Gpu& gpu = *m_gpu;
    p.pass_why = pass_reason(l);
    m_last_pass = p.pass_why != nullptr;
    m_pass_reused = false;

    // The min keeps the subtraction from wrapping when the tab bar is taller than the frame.
    const uint32_t content_h = l.has_tabbar ? l.height - std::min(l.tabbar_px, l.height) : l.height;
    uint32_t ring_rows = m_page ? m_page->ring_rows() : 1;
    Uniforms u;
    bool whole_pass = false;
    if (p.pass_why) {
        auto [bytes, whole] = sync_pass(l, u);
        p.upload_bytes += bytes;
        whole_pass = whole;
    }
    if (!whole_pass) {
        if (l.page) {
            const PageCanvas& page = *l.page;
            const uint64_t rows_seen = uint64_t(content_h) + l.content_shift;
            const Rows visible { l.scroll_px,
                int32_t(std::clamp<int64_t>(
                    int64_t { l.scroll_px } + int64_t(rows_seen), INT32_MIN, INT32_MAX)) };
            // Rounds up: if a slice had 256 rows, 1000 visible rows would take 4 layers and 1025
            // would take 5.
            const uint32_t by_view
                = uint32_t((uint64_t(visible.len()) + kSliceRows - 1) / kSliceRows);
            const uint32_t want
                = std::min(std::max(backend::select::ring_layers(l.height, m_margin_px), by_view),
                    m_max_ring_layers);
            const uint32_t width = page.read().width();
            // A new page generation alone keeps the ring and only invalidates it. Another width or
            // too few layers needs a new ring, while one with more layers than wanted is kept, so
            // the ring does not shrink when the window does.
            if (!m_page || m_page->width() != std::max<uint32_t>(width, 1)
                || m_page_gen != page.gen() || m_page->layers() < want) {
                if (!m_page || m_page->width() != std::max<uint32_t>(width, 1)
                    || m_page->layers() < want) {
                    if (!m_selftesting)
                        std::fprintf(stderr, "%s\n",
                            fmt::format("🎨 GPU 页面环 {}{} 层（{} 行；画布宽 {}，本帧输出高 {}）",
                                m_page ? fmt::format("{} → ", m_page->layers()) : std::string(),
                                want, want * kSliceRows, width, l.height)
                                .c_str());
                    m_page = PageMirror::make(gpu, width, want);
                }
                m_page->invalidate(page.gen());
                m_page_gen = page.gen();
            }
            p.upload_bytes += m_page->sync(gpu, page, visible);
            // Read again because the ring may just have been replaced, and layer_uniforms needs
            // the current row count.
            ring_rows = m_page->ring_rows();
        }
        p.upload_bytes += sync_layer(m_tabbar, gpu, l.tabbar, std::nullopt, false);
        p.upload_bytes += sync_layer(m_fixed, gpu, l.fixed, l.fixed_rows, true);
        p.upload_bytes
            += sync_layer(m_top, gpu, l.top ? l.top->canvas : nullptr, std::nullopt, false);
        if (l.edge_back && l.edge_back->shot) {
            const PageShot& shot = *l.edge_back->shot;
            // A shot is sent once per id, and only when its size is exactly the frame's.
            if (shot.has_pixels() && shot.width == l.width && shot.height == l.height
                && m_shot_id != shot.id) {
                grow(m_shot_tex, gpu, shot.width, shot.height);
                p.upload_bytes += m_shot_tex->upload_rows(
                    gpu, word_bytes(shot.pixels), shot.width, 0, shot.height, shot.width);
                m_shot_id = shot.id;
            }
        }
        p.upload_bytes += sync_xforms(l);
    }
    // Every field but the passthrough ones follows the layers.
    Uniforms layered = layer_uniforms(l, ring_rows);
    // layer_uniforms starts from the layers alone, so what sync_pass wrote has to be carried over
    // by hand. A new passthrough field needs a line here too, or it is lost.
    layered.mode = u.mode;
    layered.pass_y0 = u.pass_y0;
    layered.pass_y1 = u.pass_y1;
    layered.lut_on = u.lut_on;
    layered.lut = u.lut;
    layered.sheet_on = u.sheet_on;
    layered.sheet_top = u.sheet_top;
    layered.sheet_y0 = u.sheet_y0;
    layered.sheet_y1 = u.sheet_y1;
    // Must follow layer_uniforms, which would otherwise set the value again.
    if (gpu_xform_off()) layered.xf_n = 0;
    layered.pull_rows = 0;
    if (l.pull && !whole_pass) {
        const uint32_t top = l.top ? l.top->rows : 0;
        // Guards against wrapping when the top band is taller than the frame. With 20 rows left
        // and an indicator 60 rows high, pull_rows becomes 20.
        const uint32_t below = l.height > top ? l.height - top : 0;
        if (auto band = render::pull_indicator_band(l.width, below, l.scale, l.pull->gap_logical,
                l.pull->refreshing, l.pull->progress, l.pull->phase)) {
            grow(m_pull, gpu, band->width(), band->height());
            p.upload_bytes += m_pull->upload_rows(
                gpu, color_bytes(band->pixels()), band->width(), 0, band->height(), band->width());
            layered.pull_top = top;
            layered.pull_rows = std::min(band->height(), below);
        }
    }
    layered.fault_tint = m_fault && m_fault->kind == FaultKind::Tint && !m_selftesting ? 1 : 0;
    p.u = layered;
    // The uniforms are captured by value, since the queued call may run after `p` has been
    // returned and moved.
    m_gpu->run([this, u = p.u] { m_pipe->write_uniforms(*m_gpu, u); });
    p.ms = ms_since(start);
    return p;
}

// Collects the texture ids, queues the draw and fills in the statistics. Slot numbers are fixed
// positions shared with the pipeline, and id 0 means no texture.
Result<GpuFrameStats, GpuError> Compositor::draw_submit(
    const Prepared& prep, uint32_t width, uint32_t height, bool window)
{
    const auto start = Clock::now();
    std::array<GLuint, kSlotCount> slots {};
    auto id = [](const std::optional<Tex>& t) { return t ? t->id() : 0u; };
    // When the pass covers every row, prepare did not sync the page ring, so it is not bound.
    const bool whole = prep.u.mode == 1 && prep.u.pass_y0 == 0 && prep.u.pass_y1 == height;
    if (!whole && m_page) slots[0] = m_page->texture();
    slots[1] = id(m_tabbar.tex);
    slots[2] = id(m_fixed.tex);
    slots[3] = id(m_pull);
    slots[4] = id(m_pass);
    slots[5] = id(m_top.tex);
    slots[6] = id(m_shot_tex);
    slots[7] = id(m_sheet_tex);
    slots[12] = id(m_band_tex);
    // These start at 8 and must end before the band's slot 12, so kXfSlots may be at most 4.
    for (uint32_t i = 0; i < kXfSlots; ++i)
        slots[8 + i] = id(m_xf[i].tex);
    m_gpu->run([this, slots, width, height, window] {
        // Set by the bind that compose_offscreen queued just before, so it is read here, when the
        // draw runs, and not when it is queued.
        if (!window && m_offscreen_failed) return;
        // A window of another size than the frame keeps black around it; an offscreen target
        // has the frame's size, every pixel drawn.
        const bool clear = window && m_surface_size != std::pair { width, height };
        m_pipe->draw(*m_gpu, slots, width, height, window, clear);
    });
    GpuFrameStats stats;
    stats.encode_ms = prep.ms + ms_since(start);
    stats.prepare_ms = prep.ms;
    stats.upload_bytes = prep.upload_bytes;
    stats.passthrough = prep.pass_why != nullptr;
    stats.pass_compose_ms = stats.passthrough ? m_pass_compose_ms : 0;
    stats.pass_reused = stats.passthrough && m_pass_reused;
    ++m_gpu_frame;
    stats.gpu_frame = m_gpu_frame;
    if (log)
        backend::diag::emit(prep.pass_why
                ? backend::diag::mode_passthrough(prep.pass_why, prep.upload_bytes)
                : backend::diag::mode_layered(prep.upload_bytes));
    // Checked after the counter went up, so it matches the frame just drawn. Through sync the loss
    // is in place before fatal() looks, and this same call reports it.
    if (m_fault && m_fault->kind == FaultKind::Lost && !m_selftesting
        && m_gpu_frame == m_fault->frame)
        m_gpu->sync([&] { m_gpu->destroy_lost("Destroyed（注入故障 lost）"); });
    if (auto f = fatal()) return *f;
    return stats;
}

Result<PresentOutcome, GpuError> Compositor::present(const FrameLayers& l)
{
    // The number draw_submit will give this frame if it gets that far.
    const uint32_t next = m_gpu_frame + 1;
    if (auto made = make_current(); made.is_error()) return made.error();
    auto prep = prepare(l);
    // Done before the surface check, so the textures are brought up to date even when there is no
    // window to draw to.
    if (prep.is_error()) return prep.error();
    if (m_surface == EGL_NO_SURFACE)
        return GpuError { GpuError::Kind::SurfaceLost, "没有挂载 surface" };
    const bool injected = m_fault && !m_selftesting && m_fault->frame == next;
    if (injected && m_fault->kind == FaultKind::Timeout) {
        // This path does not reach draw_submit, so the count moves on here. Otherwise the next
        // frame would have the same number and meet the same fault again.
        ++m_gpu_frame;
        return PresentOutcome { Skipped { "等 surface 超时" } };
    }
    if (injected && m_fault->kind == FaultKind::SurfaceLost) {
        ++m_gpu_frame;
        return GpuError { GpuError::Kind::SurfaceLost, "注入故障 surface-lost" };
    }
    // Framebuffer 0 is the window's own; an earlier offscreen frame may have left another one
    // bound.
    m_gpu->run([this] { m_gpu->gl().glBindFramebuffer(GL_FRAMEBUFFER, 0); });
    auto drawn = draw_submit(
        prep.value(), std::max<uint32_t>(l.width, 1), std::max<uint32_t>(l.height, 1), true);
    if (drawn.is_error()) return drawn.error();
    GpuFrameStats stats = drawn.value();
    const auto swap_start = Clock::now();
    m_gpu->run([this, surface = m_surface] {
        if (auto e = swap(surface)) m_gpu->post_error(*e);
    });
    m_gpu->submit();
    // Unthreaded, this frame's swap; threaded, a failure of the frame before.
    if (auto f = fatal()) return *f;
    stats.present_ms = ms_since(swap_start);
    return PresentOutcome { Presented { stats } };
}

std::optional<GpuError> Compositor::swap(EGLSurface surface)
{
    const gl::Display& d = m_gpu->display();
    if (!d.egl->eglSwapBuffers(d.display, surface)) {
        const EGLint code = d.egl->eglGetError();
        // A lost context is reported as a lost device, since all its textures are gone with it.
        // Any other failure concerns the surface alone.
        if (code == EGL_CONTEXT_LOST) return lost("EGL_CONTEXT_LOST");
        return GpuError { GpuError::Kind::SurfaceLost,
            fmt::format("eglSwapBuffers 失败：{}", gl::egl_error_name(code)) };
    }
    // A round trip on the display's own connection (the driver asks the server for the
    // window's geometry): the frame's image requests are flushed and processed before the
    // swap counts as done, so the window shows this frame rather than the one before it.
    EGLint shown_w = 0, shown_h = 0;
    d.egl->eglQuerySurface(d.display, surface, EGL_WIDTH, &shown_w);
    d.egl->eglQuerySurface(d.display, surface, EGL_HEIGHT, &shown_h);
    // Kept for the next frame, where draw_submit clears the window if its size differs from the
    // frame's.
    m_surface_size = std::pair { uint32_t(std::max(shown_w, 0)), uint32_t(std::max(shown_h, 0)) };
    return std::nullopt;
}

Result<GpuFrameStats, GpuError> Compositor::compose_offscreen(const FrameLayers& l, bool wait)
{
    if (auto made = make_current(); made.is_error()) return made.error();
    auto prep = prepare(l);
    if (prep.is_error()) return prep.error();
    m_gpu->run([this, w = l.width, h = l.height] {
        auto bound = m_offscreen.bind(*m_gpu, w, h);
        // Written where the draw runs and ahead of it, so a failed bind keeps the draw from
        // landing in whatever framebuffer is bound.
        m_offscreen_failed = bound.is_error();
        if (bound.is_error())
            m_gpu->post_error({ GpuError::Kind::Validation, bound.error().message });
    });
    const auto start = Clock::now();
    auto drawn = draw_submit(
        prep.value(), std::max<uint32_t>(l.width, 1), std::max<uint32_t>(l.height, 1), false);
    if (drawn.is_error()) return drawn.error();
    GpuFrameStats stats = drawn.value();
    if (wait) {
        m_gpu->sync([&] { m_gpu->wait_idle(); });
        // Leaves only the time spent waiting: with 3 ms to prepare, 2 to draw and 5 to wait, it is
        // 7 + 3 - 5 = 5. The max absorbs rounding below zero.
        stats.gpu_done_ms = std::max(ms_since(start) + prep.value().ms - stats.encode_ms, 0.0f);
    } else {
        m_gpu->submit();
    }
    if (auto f = fatal()) return *f;
    m_offscreen_drawn = true;
    return stats;
}

Result<std::vector<uint8_t>, GpuError> Compositor::read_back()
{
    if (!m_offscreen_drawn) return GpuError { GpuError::Kind::Readback, "还没有离屏合成过" };
    if (auto made = make_current(); made.is_error()) return made.error();
    std::vector<uint32_t> words;
    Result<void> read {};
    m_gpu->sync([&] {
        // The target is sized by queued work, so its dimensions are read inside sync, after any
        // pending bind has run.
        words.resize(size_t(m_offscreen.width()) * m_offscreen.height());
        read = m_offscreen.read_back(*m_gpu, words);
    });
    if (auto f = fatal()) return *f;
    if (read.is_error()) return GpuError { GpuError::Kind::Readback, read.error().message };
    return cpu_rgba(words);
}

// Compares two RGBA buffers and ignores alpha. A pixel's difference is that of its worst channel:
// (10, 20, 30) against (12, 20, 29) gives 2, which adds one to `bad`. Pixels beyond the shorter
// buffer are not counted.
XformDiff rgb_diff(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    XformDiff d;
    const size_t n = std::min(a.size(), b.size()) / 4;
    for (size_t i = 0; i < n; ++i) {
        uint32_t m = 0;
        for (size_t c = 0; c < 3; ++c)
            m = std::max<uint32_t>(m, uint32_t(std::abs(int(a[4 * i + c]) - int(b[4 * i + c]))));
        if (m > 0) ++d.bad;
        d.worst = std::max(d.worst, m);
    }
    return d;
}

bool xform_within(XformDiff diff, uint64_t area)
{
    // At most 1% of the area may differ, and by no more than 2 per channel: an area of 5000 allows
    // 50 such pixels but not 51. An area of 0 counts as 1, which allows none. The product is
    // 64-bit, so it cannot overflow.
    return uint64_t { diff.bad } * 1000 <= std::max<uint64_t>(area, 1) * 10 && diff.worst <= 2;
}

} // namespace zrv::compositor::gpu
