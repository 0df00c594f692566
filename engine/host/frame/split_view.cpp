/*
 * Keeps the picture of the pane that is not live up to date and exchanges the two panes' pages on
 * a focus change. side_pane_upkeep() keeps the picture, copies the stored shot, draws a
 * placeholder or has render_side_pane() paint the lower page. side_wheel() only moves that page's
 * saved scroll and marks the picture stale, and side_pixels_into() copies the result out. These
 * steps rely on m_pages, m_keep.covered, m_shots and m_nav_slots staying in step, with the back of
 * m_keep.covered and m_shots belonging to the page just under the live one.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "engine/base/elapsed.h"
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/host/input/input.h"
#include "engine/host/mini_engine.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

// Split view: two panes of half the window each. The engine renders the live page; the other
// pane shows a still picture of its page (the side shot). While side focus is set the live
// page is the left pane's, and the engine's top two pages (with their saved views, page shots
// and navigation-bar states) are exchanged relative to the script's page stack.
namespace zrv::host {

namespace {

using Clock = std::chrono::steady_clock;

// The placeholder picture the package may bring, when it lies inside the package.
std::optional<std::string> placeholder_file(const std::filesystem::path& app)
{
    // Both paths are resolved through symbolic links before they are compared, so a link that
    // leads out of the package gives a relative path starting with ".." and is refused. A missing
    // file makes canonical() fail and gives none.
    std::error_code ec;
    const auto root = std::filesystem::canonical(app, ec);
    if (ec) return std::nullopt;
    const auto file = std::filesystem::canonical(root / "frameset" / "placeholder.png", ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const auto rel = file.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return file.string();
}

// Shot pixels are 0x00RRGGBB. The canvas clear and the image blend in placeholder_shot() spell out
// the same grey, so the three values must change together.
constexpr uint32_t kPlaceholderGrey = 0x00F7F7F7;

} // namespace

bool MiniEngine::frameset_focus(bool left)
{
    // frameset_swap() is a toggle, so it must not run when the wanted side is already live.
    if (!m_split_active || m_pages.size() < 2 || left == m_split_focus) return false;
    frameset_swap();
    return true;
}

void MiniEngine::frameset_swap()
{
    // Each page under the live one needs a saved view: three pages need two. With fewer, the back
    // of m_keep.covered might not belong to the page about to come up.
    if (m_pages.size() < 2 || m_keep.covered.size() + 1 < m_pages.size()) return;
    const auto start = Clock::now();
    pointer_cancel();
    (void)input::end::stop_running_flings(m_scroll, m_interaction);
    drop_route_transition();
    (void)blur_for_request();
    // Data set since the last frame is painted first: the last frame becomes the leaving
    // page's picture, and nothing paints that page again while it stays in the other pane.
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    // The last frame can serve as the picture only if it shows the current data and nothing that
    // belongs to the live pane alone. Otherwise the leaving page is painted once more for the pane
    // it stays in.
    if (m_page_changed || side_shot_needs_repaint(m_split_focus))
        frameset_render_for_side(m_split_focus);

    // The output buffer becomes the leaving page's picture without a copy.
    sync_cpu_frame();
    std::optional<compositor::PageShot> shot;
    const uint32_t w = device_width(), h = device_height();
    // A frame of another size cannot be the picture. `shot` then stays empty and a 0 by 0 shot is
    // stored below, which fails the size test in side_pane_upkeep() and leads to a fresh render.
    if (w && h && m_frame.size() == size_t(w) * h) {
        shot = compositor::PageShot::make(w, h, take_frame());
        m_fs.cpu_frame_written = true;
    }

    SavedView view = take_view();
    if (m_page_changed) {
        m_render_data.assign(top_render_data());
        m_page_changed = false;
    }
    // The render data is saved with the view because render_side_pane() paints the page from this
    // copy while it is not live.
    view.render_data = m_render_data.value();
    if (m_keep.covered.empty()) return;
    // After this exchange `view` holds the page coming live, and the leaving page's view takes its
    // place in the stack. Pages and navigation-bar slots are exchanged the same way to keep the
    // stacks aligned.
    std::swap(m_keep.covered.back(), view);
    std::swap(m_pages[m_pages.size() - 1], m_pages[m_pages.size() - 2]);
    if (m_nav_slots.size() >= 2)
        std::swap(m_nav_slots[m_nav_slots.size() - 1], m_nav_slots[m_nav_slots.size() - 2]);
    if (!m_shots.empty())
        m_shots.back() = shot ? std::move(*shot) : compositor::PageShot::make(0, 0, {});

    // The flag flips before the script call because the call passes the new value: 1 when the left
    // pane becomes live.
    m_split_focus = !m_split_focus;
    // Dropping the side picture makes the next side_pane_upkeep() take the one just stored in
    // m_shots, without another render if the size fits.
    m_fs.side_shot.reset();
    m_fs.frameset_reported = {};

    (void)m_app->eval(fmt::format("__framesetFocus({})", m_split_focus ? 1 : 0));
    // The page coming live renders from its own data: the framework now names it current.
    m_mounted_data.reset();
    remount_top_components();
    put_back_view(std::move(view));
    mark_structural();

    if (const float ms = ms_since(start); ms >= 0.5f)
        m_fs.tick_log += fmt::format("；{} {:.1f}", "分栏：换活页面", ms);
}

bool MiniEngine::side_shot_needs_repaint(bool for_left) const
{
    if (!m_split_active) return false;
    if (for_left && capsule_spec_raw()) {
        // The mark is 1 while a picture for the left pane is painted, 0 for the right one and 2
        // once such a render is done. At 2 the left pane needs a repaint only when two pages are
        // open and the right one is live.
        const uint8_t mark = m_fs.side_render_mark;
        if (mark == 0 || (mark == 2 && m_pages.size() >= 2 && !m_split_focus)) return true;
    }
    // A pressed look, toast, loading box, modal or open picker may be in the last frame's pixels,
    // and a still picture would go on showing it. A picker that is already closing does not count.
    if (m_interaction.pressed_element() && !m_interaction.pressed_visual().empty()) return true;
    if (m_fs.toast || m_fs.loading || m_fs.modal) return true;
    if (const auto& sheet = picker_sheet::slot(); sheet && !sheet->closing) return true;
    return false;
}

void MiniEngine::frameset_render_for_side(bool for_left)
{
    const auto start = Clock::now();
    // With the compositor moved out, this render goes through the CPU path and leaves its pixels
    // where the caller can take them as a picture.
    std::unique_ptr<frame::GpuCompositor> held = std::move(m_fs.gpu);
    m_fs.side_render_mark = for_left ? 1 : 0;
    // The press is cancelled before painting so that the still does not keep the pressed look.
    m_interaction.cancel_press();
    mark_structural();
    m_fs.painted_band = {};
    m_fs.damage.fixed_dirty = true;
    render_scoped(frame::PagePass::full(true, true));
    m_fs.side_render_mark = 2;
    m_fs.gpu = std::move(held);
    // Everything is marked again after the render, because the next frame of the live page must
    // not build on pixels painted for the side pane.
    mark_structural();
    m_fs.damage.fixed_dirty = true;
    if (const float ms = ms_since(start); ms >= 0.5f)
        m_fs.tick_log += fmt::format("；{} {:.1f}", "分栏：按另一栏重画留图", ms);
}

// Paints the page under the live one by making it the top page for a single render, then puts the
// live page back. The caller must have checked that this page has a saved view. Returns none if
// the frame does not come out as pw by ph.
std::optional<compositor::PageShot> MiniEngine::render_side_pane(uint32_t pw, uint32_t ph)
{
    const auto start = Clock::now();
    m_fs.side_render_mark = m_split_focus ? 0 : 1;

    // The lower page comes up for one render, on the CPU, with the data it was saved with.
    navigation::PageInstance live_page = std::move(m_pages.back());
    m_pages.pop_back();
    SavedView lower = std::move(m_keep.covered.back());
    m_keep.covered.pop_back();
    SavedView live = take_view();
    JsonValue live_data
        = m_render_data.exchange(lower.render_data ? std::move(*lower.render_data) : JsonValue());
    // The live page's pending flags and mounted data are set aside. Otherwise the lower page's
    // render could use them up, and the live page would miss its own update.
    const bool live_changed = std::exchange(m_page_changed, false);
    const bool live_refresh = std::exchange(m_fs.mount_refresh, false);
    std::optional<MountedData> live_mounted = std::exchange(m_mounted_data, std::nullopt);
    std::unique_ptr<frame::GpuCompositor> held = std::move(m_fs.gpu);
    // What the lower page keeps for going back (its kept canvas and what that canvas's paint
    // registered) is not this render's.
    const uint64_t keep_token = std::exchange(lower.keep_token, 0);
    interaction::PaintedUi painted = std::move(lower.painted);

    m_scroll = lower.scroll;
    m_renderer = std::move(lower.renderer);
    m_interaction.restore_page_state(std::move(lower.interaction));
    // A view saved without a renderer gets one here; take_view() below then stores it with the
    // page.
    if (!m_renderer) update_renderers();

    mark_structural();
    m_fs.painted_band = {};
    m_fs.damage.fixed_dirty = true;
    render_scoped(frame::PagePass::full(true, true));
    sync_cpu_frame();
    std::optional<compositor::PageShot> shot;
    if (m_frame.size() == size_t(pw) * ph && pw && ph) {
        m_fs.cpu_frame_written = true;
        shot = compositor::PageShot::make(pw, ph, take_frame());
    }

    // The lower page's state must be taken back before the live page's scroll, renderer and
    // interaction state are put in the same members.
    SavedView again = take_view();
    again.render_data = m_render_data.exchange(std::move(live_data));
    // These two go back untouched, so that returning to the lower page still finds the kept canvas
    // and the areas registered with it.
    again.keep_token = keep_token;
    again.painted = std::move(painted);
    m_keep.covered.push_back(std::move(again));
    m_pages.push_back(std::move(live_page));

    m_scroll = live.scroll;
    m_renderer = std::move(live.renderer);
    m_interaction.restore_page_state(std::move(live.interaction));
    if (!m_renderer) update_renderers();
    m_page_changed = live_changed;
    m_fs.mount_refresh = live_refresh;
    m_mounted_data = std::move(live_mounted);
    m_fs.gpu = std::move(held);

    // The members describe the live page again but the last paint was of the lower one, so the
    // next render must cover everything.
    mark_structural();
    m_fs.painted_band = {};
    m_fs.damage.fixed_dirty = true;
    m_fs.side_render_mark = 2;
    if (const float ms = ms_since(start); ms >= 0.5f)
        m_fs.tick_log += fmt::format("；{} {:.1f}", "分栏：重画另一栏", ms);
    // The picture is copied because m_shots keeps one for later and the caller becomes the owner
    // of the other.
    if (shot && !m_shots.empty()) m_shots.back() = compositor::PageShot::make(pw, ph, shot->pixels);
    return shot;
}

// Builds the picture in layers: plain grey, then the capsule if the pane has one, then the
// package's image in the centre. A layer that cannot be made is left out, so grey alone is the
// least it returns.
compositor::PageShot MiniEngine::placeholder_shot(uint32_t width, uint32_t height) const
{
    std::vector<uint32_t> pixels(size_t(width) * height, kPlaceholderGrey);
    if (pixels.empty()) return compositor::PageShot::make(width, height, std::move(pixels));
    if (const auto rect = side_capsule_rect()) {
        if (auto made = Canvas::create(width, height); made.is_ok()) {
            Canvas canvas = made.release_value();
            canvas.clear(0xFFF7F7F7);
            const auto spec = capsule_spec_raw();
            m_capsule.draw(canvas, *rect, !(spec && spec->white), std::nullopt, m_ratio);
            const auto words = canvas.pixels();
            if (words.size() == pixels.size())
                for (size_t i = 0; i < pixels.size(); ++i) {
                    const uint32_t w = words[i];
                    // Canvas words have red in the lowest byte while shots have blue there:
                    // 0xFF332211 becomes 0x00112233.
                    pixels[i] = ((w & 0xFF) << 16) | (w & 0xFF00) | ((w >> 16) & 0xFF);
                }
        }
    }
    if (const auto file = placeholder_file(m_app_path)) {
        const components::SharedImage image = components::load::load_image(*file);
        if (image && image->pixels && image->width && image->height
            && image->pixels->size() >= size_t(image->width) * image->height * 4) {
            // The image is drawn at the device ratio at most and shrinks to fit. A 400x300 image
            // at ratio 2 in a 600x1000 pane gets s = 1.5, so it is 600x450 and starts at row 275.
            const float s = std::min({ m_ratio, float(width) / float(image->width),
                float(height) / float(image->height) });
            const uint32_t dw = saturate_cast<uint32_t>(float(image->width) * s);
            const uint32_t dh = saturate_cast<uint32_t>(float(image->height) * s);
            if (dw && dh && s > 0) {
                const uint32_t x0 = (width - std::min(dw, width)) / 2;
                const uint32_t y0 = (height - std::min(dh, height)) / 2;
                const auto& src = *image->pixels;
                for (uint32_t y = 0; y < dh && y0 + y < height; ++y) {
                    // Each target pixel takes one source pixel, and the minimum stops rounding
                    // from reading past the last row or column.
                    const uint32_t sy
                        = std::min(saturate_cast<uint32_t>(float(y) / s), image->height - 1);
                    for (uint32_t x = 0; x < dw && x0 + x < width; ++x) {
                        const uint32_t sx
                            = std::min(saturate_cast<uint32_t>(float(x) / s), image->width - 1);
                        const uint8_t* p = &src[(size_t(sy) * image->width + sx) * 4];
                        const uint32_t a = p[3];
                        // Blends straight alpha over the grey: black at alpha 128 gives (0 + 247 *
                        // 127) / 255 = 123.
                        const auto over
                            = [&](uint32_t c) { return (c * a + 0xF7 * (255 - a)) / 255; };
                        pixels[size_t(y0 + y) * width + x0 + x]
                            = (over(p[0]) << 16) | (over(p[1]) << 8) | over(p[2]);
                    }
                }
            }
        }
    }
    return compositor::PageShot::make(width, height, std::move(pixels));
}

// Returns true when the side picture was replaced or dropped. `rendered` is set only if the live
// page was painted again here, so the caller can tell that its frame is already done.
bool MiniEngine::side_pane_upkeep(bool& rendered)
{
    if (!m_split_active) {
        const bool had = m_fs.side_shot.has_value();
        m_fs.side_shot.reset();
        return had;
    }
    const uint32_t pw = saturate_cast<uint32_t>(float(m_page_width) * m_ratio);
    const uint32_t ph = saturate_cast<uint32_t>(float(m_height) * m_ratio);
    // Reading the flag clears it, so one scroll of the side pane causes one repaint.
    const bool dirty = std::exchange(m_fs.side_dirty, false);
    // The id ties the side picture to the stored shot: if another shot takes the back of m_shots,
    // the ids differ and the picture is renewed. 0 stands for no shot.
    const uint64_t expected = m_pages.size() >= 2 && !m_shots.empty() ? m_shots.back().id : 0;
    if (!dirty && m_fs.side_shot && m_fs.side_shot->width == pw && m_fs.side_shot->height == ph
        && m_fs.side_shot->has_pixels() && m_fs.side_shot->id == expected)
        return false;

    // A placeholder carries the id the check above expects, or it would be made again on
    // every tick.
    if (m_pages.size() <= 1) {
        m_fs.side_shot = placeholder_shot(pw, ph);
        m_fs.side_shot->id = expected;
        return true;
    }
    if (!m_shots.empty()) {
        compositor::PageShot& last = m_shots.back();
        // The pixels must be unpacked before they can be tested and copied.
        last.unpack();
        if (!dirty && last.width == pw && last.height == ph && last.has_pixels()) {
            compositor::PageShot copy;
            copy.width = pw;
            copy.height = ph;
            copy.pixels = last.pixels;
            // The copy keeps the shot's id, which lets the check at the top accept it on the next
            // tick.
            copy.id = last.id;
            m_fs.side_shot = std::move(copy);
            return true;
        }
    }
    if (m_keep.covered.size() + 1 < m_pages.size()) {
        m_fs.side_shot = placeholder_shot(pw, ph);
        m_fs.side_shot->id = expected;
    } else {
        auto shot = render_side_pane(pw, ph);
        m_fs.side_shot = shot ? std::move(*shot) : placeholder_shot(pw, ph);
    }
    // render_side_pane() used the frame buffer for the other page, so the live page is painted in
    // full again before the frame is shown.
    render_scoped(frame::PagePass::full(true, true));
    rendered = true;
    return true;
}

void MiniEngine::push_split_page()
{
    // The new page opens in the right pane and the live page moves to the left one: with the
    // left pane live, the right pane's page is closed first.
    if (!m_split_active || m_pages.size() < 1) return;
    if (m_split_focus && m_pages.size() >= 2) {
        // The flag changes first because side_shot_needs_repaint() at the end reads it to tell
        // which pane is live.
        m_split_focus = false;
        // The right pane's page is second from the top here: [home, right, left] becomes [home,
        // left]. The backs of the saved views and shots belong to that page and go with it. The
        // script has the two in the other order, so there the page is its top one.
        leave_behind(std::move(m_pages[m_pages.size() - 2]));
        m_pages.erase(m_pages.end() - 2);
        if (!m_keep.covered.empty()) m_keep.covered.pop_back();
        if (!m_shots.empty()) m_shots.pop_back();
        if (m_nav_slots.size() >= 2) m_nav_slots.erase(m_nav_slots.end() - 2);
        (void)m_app->eval("__framesetDropTop()");
        m_fs.side_shot.reset();
    }
    // Its picture, about to be taken, must look as the left pane shows it.
    if (side_shot_needs_repaint(true)) frameset_render_for_side(true);
}

void MiniEngine::side_wheel(bool precise, float dy)
{
    // A NaN delta would pass through every clamp below and stay in the saved offset, so only
    // finite values are accepted.
    if (!m_split_active || m_pages.size() < 2 || m_keep.covered.empty() || !std::isfinite(dy))
        return;
    interaction::ScrollController& s = m_keep.covered.back().scroll;
    const float before = s.offset;
    s.handle_scroll(dy, precise);
    // handle_scroll() may start movement or overscroll. The saved controller is put at rest at its
    // clamped offset, so the page does not carry on moving when it comes live.
    s.tween.reset();
    float offset = std::clamp(s.offset, 0.0f, std::max(s.max_offset, 0.0f));
    const float lower = s.min_offset - s.top_inset;
    // The upper limit is raised to `lower` when the content is short, since std::clamp needs its
    // low end not above its high end. With a minimum of 50 and an inset of 20, the offset stops at
    // 30.
    offset = std::clamp(offset, lower, std::max(s.max_offset, lower));
    s.offset = offset;
    s.raw_offset = offset;
    s.velocity = 0;
    s.flinging = s.bouncing = s.dragging = false;
    s.overscrolled_start = s.overscrolled_end = false;
    if (std::fabs(offset - before) >= 0.01f) {
        m_fs.side_dirty = true;
        mark_structural();
    }
}

std::pair<uint32_t, uint32_t> MiniEngine::side_pixel_size() const
{
    if (!m_fs.side_shot) return { 0, 0 };
    return { m_fs.side_shot->width, m_fs.side_shot->height };
}

// Writes the side picture as opaque 8-bit RGBA or BGRA rows and returns the bytes spanned, or 0
// with `dst` untouched if there is no picture or it does not fit.
size_t MiniEngine::side_pixels_into(uint8_t* dst, size_t len, uint64_t stride, bool bgra)
{
    if (!m_fs.side_shot || !dst) return 0;
    compositor::PageShot& shot = *m_fs.side_shot;
    shot.unpack();
    const uint64_t w = shot.width, h = shot.height;
    if (!w || !h || shot.pixels.size() != w * h || stride < 4 * w) return 0;
    // The last row needs no padding: 100x50 with a stride of 512 takes 400 + 512 * 49 = 25488
    // bytes. Padding between rows is not written.
    const uint64_t need = 4 * w + stride * (h - 1);
    if (len < need) return 0;
    for (uint64_t y = 0; y < h; ++y) {
        uint8_t* row = dst + y * stride;
        const uint32_t* src = &shot.pixels[size_t(y * w)];
        for (uint64_t x = 0; x < w; ++x) {
            const uint32_t p = src[x];
            const uint8_t r = uint8_t(p >> 16), g = uint8_t(p >> 8), b = uint8_t(p);
            row[x * 4 + 0] = bgra ? b : r;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = bgra ? r : b;
            row[x * 4 + 3] = 0xFF;
        }
    }
    return size_t(need);
}

} // namespace zrv::host
