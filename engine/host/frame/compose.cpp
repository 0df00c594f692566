// Frame composition and the finished frame's hand-over to the host.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <sys/mman.h>

#include <fmt/format.h>

#include "engine/base/ascii.h"
#include "engine/base/heap_policy.h"
#include "engine/base/numeric.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/host/chrome/navbar.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/host/engine_video_feed.h"
#include "engine/host/frame/background_work.h"
#include "engine/host/frame/pixels.h"
#include "engine/host/mini_engine.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/renderer/components/video/fullscreen_chrome.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/text_renderer.h"

namespace zrv::host {

namespace {

// 0x00RRGGBB from a colour packed red-first.
uint32_t output_word(uint32_t rgba)
{
    return (rgba & 0xFFu) << 16 | (rgba & 0xFF00u) | ((rgba >> 16) & 0xFFu);
}

} // namespace

uint32_t MiniEngine::frame_width() const
{
    return saturate_cast<uint32_t>(float(m_width) * m_ratio);
}

uint32_t MiniEngine::frame_height() const
{
    return saturate_cast<uint32_t>(float(m_height) * m_ratio);
}

void MiniEngine::draw_nav_bar()
{
    std::optional<NavSig> sig = nav_sig();
    if (!sig) {
        if (m_last_nav_sig) m_last_nav_sig.reset();
        return;
    }
    if (m_last_nav_sig && *m_last_nav_sig == *sig) return;
    if (!m_fs.nav_canvas || m_fs.nav_canvas->read().width() != sig->width
        || m_fs.nav_canvas->read().height() != sig->height) {
        // On large pages a bar smaller than one would take a whole one: 2 MiB for the 0.5 MiB
        // of a phone-sized bar at ratio 2.
        const uint32_t w = std::max<uint32_t>(sig->width, 1);
        const uint32_t h = std::max<uint32_t>(sig->height, 1);
        constexpr uint64_t kLargePage = 2 * 1024 * 1024;
        auto made = Canvas::create(w, h,
            uint64_t(w) * h * sizeof(uint32_t) >= kLargePage ? CanvasBacking::LargePages
                                                             : CanvasBacking::Default);
        if (made.is_error()) return;
        m_fs.nav_canvas = std::make_unique<compositor::LayerCanvas>(made.release_value());
    }
    const float status = m_options.safe_area ? m_options.safe_area->top : 20.0f;
    const float bar = m_options.is_android() ? 48.0f : 44.0f;
    const float width = float(m_width);
    float reserve = 112.0f;
    if (sig->capsule) reserve = 2.0f * std::max(width - sig->capsule->rect.x + 8.0f, 56.0f);
    const float title_width = std::max(width - reserve, 0.0f);
    Canvas& canvas = m_fs.nav_canvas->write();
    chrome::navbar::draw(canvas, sig->bar, text::shared_fonts().get(), sig->back_pressed,
        sig->spinner_phase, width, status, bar, m_ratio, title_width);
    if (sig->capsule) {
        m_capsule.draw(
            canvas, sig->capsule->rect, !sig->capsule->white, sig->capsule->pressed, m_ratio);
        m_fs.capsule_redraw = false;
    }
    m_last_nav_sig = std::move(sig);
}

namespace {

// The frame sized to `words` zero words. A new buffer asks for large pages before it is first
// written: the window-sized frame otherwise faults on each of its thousand-odd 4 KiB pages at
// the first frame. A block the allocator maps on its own (behind a 16-byte header) gets its
// capacity sized so that the mapping comes out a whole number of large pages long, which the
// kernel places on a large-page boundary: then the head and tail of the frame are large pages
// too rather than hundreds of 4 KiB faults. An engine thread's frame comes from its heap
// instead, whose large-page region its head and tail share with other blocks: rounded up
// there, the tail (up to 2 MiB) would be resident and serve nothing. When the block was placed
// otherwise, only the whole pages inside it are marked.
void size_frame(std::vector<uint32_t>& frame, size_t words)
{
    if (words > frame.capacity()) {
        constexpr size_t kLargePage = 2 * 1024 * 1024;
        constexpr size_t kHeader = 16;
        constexpr size_t kPage = 4096;
        std::vector<uint32_t>().swap(frame);
        const size_t bytes = words * sizeof(uint32_t);
        size_t capacity = words;
        if (bytes >= kLargePage / 4 && heap_policy::mapped_on_its_own(bytes)) {
            const size_t mapped = (bytes + 2 * kHeader + kLargePage - 1) / kLargePage * kLargePage;
            capacity = (mapped - 2 * kHeader) / sizeof(uint32_t);
        }
        frame.reserve(capacity);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(frame.data());
        uintptr_t first = (begin + kPage - 1) / kPage * kPage;
        uintptr_t last = (begin + bytes) / kPage * kPage;
        if (capacity != words && (begin - kHeader) % kLargePage == 0) {
            first = begin - kHeader;
            last = first + (capacity * sizeof(uint32_t) + 2 * kHeader);
        }
        if (last > first)
            (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    frame.assign(words, 0);
}

} // namespace

void MiniEngine::compose_frame(bool has_tabbar, uint32_t page_bg)
{
    // A window the host sizes beyond the raster limit is composed in part, as every raster is,
    // rather than failing to allocate: the hand-over then refuses the short buffer.
    constexpr uint64_t kMaxPixels = uint64_t(1) << 27;
    const uint32_t width = uint32_t(std::min<uint64_t>(frame_width(), kMaxPixels));
    const uint32_t height
        = uint32_t(std::min<uint64_t>(frame_height(), kMaxPixels / std::max<uint32_t>(width, 1)));
    const uint64_t words = uint64_t(width) * height;
    if (m_frame.size() != words) {
        size_frame(m_frame, size_t(words));
        m_fs.composed_from.reset();
        m_fs.composed_whole = true;
        m_fs.frame_rows.reset();
    }
    std::string nav_timing;
    {
        const auto nav_start = std::chrono::steady_clock::now();
        draw_nav_bar();
        const float ms
            = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - nav_start)
                  .count();
        if (m_fs.damage.damage_log && ms >= 0.1f)
            nav_timing = fmt::format("  〔 导航栏 {:.1f} 〕", ms);
    }

    compositor::FrameLayers layers;
    layers.width = width;
    layers.height = height;
    layers.scale = m_ratio;
    layers.page = m_page_canvas.get();
    layers.scroll_px = saturate_cast<int32_t>(m_scroll.offset * m_ratio);
    layers.page_bg = output_word(page_bg);
    layers.has_tabbar = has_tabbar;
    if (has_tabbar) {
        float inset = 0;
        if (m_options.safe_area && !m_custom_tab_bar)
            inset = std::max(m_options.safe_area->bottom, 0.0f);
        layers.tabbar = m_tabbar_canvas.get();
        layers.tabbar_px = std::max<uint32_t>(
            saturate_cast<uint32_t>((float(chrome::tabbar::tabbar_height()) + inset) * m_ratio), 1);
    }
    layers.fixed = m_fixed_canvas.get();
    layers.fixed_rows = m_fs.fixed_rows;
    layers.overlays.anim_secs = float(anim_seconds());
    if (m_fs.side_render_mark == 2) {
        layers.overlays.toast = m_fs.toast ? &*m_fs.toast : nullptr;
        layers.overlays.loading = m_fs.loading ? &*m_fs.loading : nullptr;
        layers.overlays.modal = m_fs.modal ? &*m_fs.modal : nullptr;
    }
    layers.overlays.text = text::shared_fonts().get();
    layers.overlays.picker = picker_sheet::painter();
    if (m_debug.console.enabled()) layers.overlays.debug = &m_debug.console;
    layers.edge_back = edge_frame();
    layers.pull = pull_state();
    if (m_fs.nav_canvas && m_last_nav_sig) {
        const uint32_t rows = std::min(height, saturate_round<uint32_t>(nav_height() * m_ratio));
        if (rows != 0) layers.top = compositor::TopBand { rows, m_fs.nav_canvas.get() };
    }
    layers.content_shift = saturate_round<uint32_t>(std::max(m_fs.keyboard.current, 0.0f));
    std::vector<compositor::XformLayer> xforms;
    if (m_renderer) xforms = m_renderer->painter().xform_layers();
    layers.xforms = xforms;

    // The overlays of this thread draw from the states handed in with the layers.
    static thread_local overlay::ui_overlay::Painter t_painter;
    compositor::set_ui_overlays(&t_painter);
    compositor::set_video_overlays(&engine_video_feed::overlays());
    // The full-screen video keeps its controls clear of the host's safe area.
    if (const auto& safe = m_options.safe_area)
        components::video::fullscreen_chrome::set_safe_insets(
            safe->top, safe->right, safe->bottom, safe->left);
    else
        components::video::fullscreen_chrome::set_safe_insets(0, 0, 0, 0);

    const bool split_forced = m_split_active;
    if (m_fs.gpu && !split_forced) {
        frame::PresentOutcome outcome = frame::present_on(m_fs.gpu.get(), layers);
        if (auto* failed = std::get_if<frame::PresentFailed>(&outcome)) {
            std::fprintf(stderr, "%s\n",
                fmt::format(
                    "⚠️ GPU 运行中回退 CPU：{}（帧#{}）", failed->text, failed->frame)
                    .c_str());
            m_fs.gpu.reset();
            m_fs.gpu_spare.reset();
            m_fs.gpu_warm.reset();
            m_backend = backend::BackendStatus::cpu(m_backend.pref, m_backend.source,
                std::string(backend::kFallbackReasonHead) + failed->text);
            m_fs.gpu_failed = "本实例 GPU 已失败过：" + failed->text;
            m_fs.backend_changed = true;
            // The same frame again, now on the CPU.
        } else if (std::holds_alternative<frame::GpuSkipped>(outcome)) {
            m_fs.gpu_present_owed = true;
            return;
        } else if (auto* done = std::get_if<frame::GpuPresented>(&outcome)) {
            if (m_env.gpu_verify) {
                if (!m_fs.gpu_verify) m_fs.gpu_verify = std::make_unique<frame::VerifyLog>();
                frame::verify_frame(*m_fs.gpu, layers, *m_fs.gpu_verify);
            }
            if (m_fs.damage.damage_log) {
                const auto& s = done->stats;
                m_fs.damage.frame_log = nav_timing
                    + fmt::format("  GPU 准备 {:.1f}（CPU 合成 {:.1f}）等 {:.1f} 编码 {:.1f} 提交 "
                                  "{:.1f} 传 {}KB",
                        s.prepare_ms, s.compose_ms, s.wait_ms, s.encode_ms, s.submit_ms,
                        s.uploaded / 1024);
            }
            m_fs.gpu_presented = true;
            m_fs.gpu_present_owed = false;
            m_fs.cpu_frame_pending = std::pair { has_tabbar, page_bg };
            return;
        }
    }

    // The reference run composes every row of every frame, and split view hands the buffer
    // on as a pane's picture.
    const bool whole = m_env.no_damage || split_forced;
    if (whole) m_fs.composed_from.reset();
    compositor::cpu::ChangedRows changed
        = compositor::cpu::compose_changed(m_frame, layers, m_fs.composed_from, m_fs.frame_rows);
    if (whole) m_fs.composed_from.reset();
    // A host that never asks for damage must not grow the list: past a few ranges it stands
    // for the whole frame.
    constexpr size_t kComposedRangesKept = 64;
    if (changed.whole || m_fs.composed_whole
        || m_fs.composed_rows.size() + changed.rows.size() > kComposedRangesKept) {
        m_fs.composed_whole = true;
        m_fs.composed_rows.clear();
    } else {
        m_fs.composed_rows.insert(
            m_fs.composed_rows.end(), changed.rows.begin(), changed.rows.end());
        compositor::cpu::merge_rows(m_fs.composed_rows);
    }
    m_fs.cpu_frame_pending.reset();
    if (split_forced) m_fs.gpu_present_owed = false;
    m_fs.cpu_frame_written = true;
}

compositor::cpu::ChangedRows MiniEngine::take_composed_rows()
{
    compositor::cpu::ChangedRows rows { std::exchange(m_fs.composed_rows, {}),
        m_fs.composed_whole };
    m_fs.composed_whole = false;
    return rows;
}

void MiniEngine::sync_cpu_frame()
{
    auto pending = std::exchange(m_fs.cpu_frame_pending, std::nullopt);
    if (!pending) return;
    std::unique_ptr<frame::GpuCompositor> held = std::move(m_fs.gpu);
    compose_frame(pending->first, pending->second);
    m_fs.gpu = std::move(held);
}

std::span<const uint8_t> MiniEngine::rgba()
{
    sync_cpu_frame();
    const uint64_t bytes = uint64_t(m_frame.size()) * 4;
    if (m_fs.rgba.size() != bytes) {
        m_fs.rgba.assign(size_t(bytes), 0xFF);
        m_fs.cpu_frame_written = true;
    }
    if (!m_fs.cpu_frame_written) return m_fs.rgba;
    frame::pixels::to_rgba(
        m_fs.rgba, m_frame, std::max<uint32_t>(frame_width(), 1), m_fs.frame_rows);
    m_fs.cpu_frame_written = false;
    return m_fs.rgba;
}

size_t MiniEngine::write_pixels(uint8_t* dst, size_t dst_len, uint64_t stride, bool bgra)
{
    sync_cpu_frame();
    return frame::pixels::write_frame(
        dst, dst_len, stride, m_frame, frame_width(), frame_height(), bgra, m_fs.frame_rows);
}

const std::vector<uint32_t>& MiniEngine::frame_buffer() const
{
    m_fs.frame_rows.linearize(m_frame, std::max<uint32_t>(frame_width(), 1));
    return m_frame;
}

const uint32_t* MiniEngine::frame_row(uint32_t y) const
{
    return m_fs.frame_rows.row(m_frame.data(), frame_width(), y);
}

std::vector<uint32_t> MiniEngine::take_frame()
{
    m_fs.frame_rows.linearize(m_frame, std::max<uint32_t>(frame_width(), 1));
    m_fs.frame_rows.reset();
    m_fs.composed_whole = true;
    return std::exchange(m_frame, {});
}

} // namespace zrv::host
