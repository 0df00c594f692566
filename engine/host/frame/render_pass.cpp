// The page render pass: the band of the page canvas around the viewport (or listed
// rectangles), the fixed layer and the tab bar, then composition of the frame.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "engine/base/numeric.h"
#include "engine/compositor/frame/present.h"
#include "engine/compositor/frame/tile_shift.h"
#include "engine/host/chrome/navbar.h"
#include "engine/host/chrome/tabbar.h"
#include "engine/host/component_mount.h"
#include "engine/host/frame/background_work.h"
#include "engine/host/frame/kept_canvases.h"
#include "engine/host/frame/tile_bases.h"
#include "engine/host/mini_engine.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/paint/underlay_layer.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/text/text_renderer.h"

namespace zrv::host {

using frame::PagePass;

namespace {

constexpr uint32_t kDefaultPageBg = 0xFFF5F5F5u;

// Phase timing of one pass under the damage log: labels with ms of at least 0.1.
class Phases {
public:
    // With timing off, m_mark stays empty: end() then returns before it reads the clock, m_text
    // stays empty and finish() leaves the log as it is.
    explicit Phases(bool on)
    {
        if (on) m_mark = std::chrono::steady_clock::now();
    }
    // Closes the phase that has run since the previous end() or the constructor. The mark moves on
    // even when the phase is too short to be listed, so its time is not charged to the next one:
    // phases of 0.04 ms and 2.31 ms add just the second label with 2.3.
    void end(std::string_view label)
    {
        if (!m_mark) return;
        const auto now = std::chrono::steady_clock::now();
        const float ms = std::chrono::duration<float, std::milli>(now - *m_mark).count();
        if (ms >= 0.1f) m_text += fmt::format(" {} {:.1f}", label, ms);
        m_mark = now;
    }
    // Puts the listed phases in front of whatever the frame log already holds, and creates the log
    // when it is empty.
    void finish(std::optional<std::string>& frame_log) const
    {
        if (m_text.empty()) return;
        std::string text = "  〔" + m_text + " 〕";
        if (frame_log) text += *frame_log;
        frame_log = std::move(text);
    }

private:
    std::optional<std::chrono::steady_clock::time_point> m_mark;
    std::string m_text;
};

} // namespace

// While a time is pinned, each call returns that same value, so animation time stands still
// between frames; otherwise it is the seconds since the frame clock's origin.
double MiniEngine::anim_seconds() const
{
    if (m_pinned_anim_time) return double(*m_pinned_anim_time);
    return std::chrono::duration<double>(frame_clock::now() - frame_clock::origin()).count();
}

// The top page of the stack decides. An empty stack answers false before back() is reached.
bool MiniEngine::tab_page_now() const
{
    return !m_pages.empty() && is_tab_bar_page(m_pages.back().route);
}

// The page style's own background wins; without a renderer or a styled background the window
// default applies. render_scoped picks its colour by the same rule, so compose_current puts the
// frame together over the colour the page was painted with.
uint32_t MiniEngine::page_background() const
{
    if (m_renderer)
        if (auto bg = m_renderer->page_style().background) return bg->word();
    return chrome::window_api::background(std::nullopt).word();
}

// A controller with no entry in painted_offsets counts as painted at 0: a new scroll view still at
// 0 has not moved, one already at 12 has. The tolerance of 0.001 keeps float noise from asking for
// a repaint.
bool MiniEngine::scrolled_area_moved() const
{
    // A scroll-view whose offset is not the one last painted.
    for (const auto& [key, controller] : m_interaction.scroll_controllers()) {
        auto it = m_fs.painted_offsets.find(key);
        const float painted = it == m_fs.painted_offsets.end() ? 0.0f : it->second;
        if (std::fabs(controller.offset - painted) > 0.001f) return true;
    }
    return false;
}

// Compares in canvas pixels, hence the scaling of the logical scroll values. The viewport is cut
// to the canvas first, so overscroll past either end does not ask for rows that cannot exist.
// Example: at ratio 2 a band of 200 to 2400 covers a 700 high viewport for offsets from 100 to
// 500.
bool MiniEngine::band_covers_viewport() const
{
    const frame::PaintedBand& band = m_fs.painted_band;
    if (!band.valid) return false;
    const float top = m_scroll.offset * m_ratio;
    const float bottom = top + viewport_height() * m_ratio;
    const float canvas_h = float(m_page_canvas->read().height());
    return std::max(top, 0.0f) >= band.top - 0.01f
        && std::min(bottom, canvas_h) <= band.bottom + 0.01f;
}

// Keeps the width and drops all pixels, while painted_band stays as it was. The caller must
// therefore paint the band again, as both uses in render_scoped do with render_page_band.
void MiniEngine::replace_page_canvas(uint32_t height)
{
    m_page_canvas->replace(frame::blank_layer(m_page_canvas->read().width(), height));
}

// Grows the canvas to the laid-out content and brings the scroll range up to date without
// painting. It does not shrink the canvas; the full pass does that, because it repaints
// afterwards.
void MiniEngine::grow_page_canvas_for_content()
{
    if (!m_renderer || !m_renderer->cached_layout()) return;
    const float content = m_renderer->cached_layout()->content_height;
    if (content > 1) {
        // Rounded up so that a last partial row still has a place: content of 1000.3 at ratio 2
        // needs 2001 rows.
        const uint32_t h = saturate_ceil<uint32_t>(content * m_ratio);
        const Canvas& old = m_page_canvas->read();
        if (h > old.height()) {
            // The painted band keeps its pixels: copy its rows into the taller raster.
            Canvas grown = frame::blank_layer(old.width(), h);
            if (m_fs.painted_band.valid) {
                // Rows keep their index in the taller raster, so painted_band stays true without
                // an update. Rows outside the band stay blank, and y1 is held within both heights
                // so that the copy cannot leave either raster.
                const uint32_t y0 = saturate_floor<uint32_t>(m_fs.painted_band.top);
                const uint32_t y1 = std::min({ saturate_ceil<uint32_t>(m_fs.painted_band.bottom),
                    old.height(), grown.height() });
                const uint32_t n = std::min(old.width(), grown.width());
                for (uint32_t y = y0; y < y1; ++y)
                    std::copy_n(old.row(y), n, grown.row(y));
            }
            m_page_canvas->replace(std::move(grown));
        }
    }
    // At least 1, so that the scroll extent is not set up with an empty viewport.
    const float viewport = std::max(viewport_height(), 1.0f);
    m_scroll.viewport_size = viewport;
    const float range = std::max(content - viewport, 0.0f);
    // Differences of up to one logical pixel are ignored, so rounding in the layout does not reset
    // the extent. When content shrinks, an offset past the new end is pulled back to it, except
    // during a drag, where the page would jump under the finger.
    if (std::fabs(content - m_scroll.content_size) > 1.0f
        || std::fabs(m_scroll.max_offset - range) > 1.0f) {
        m_scroll.set_page_extent(viewport, content);
        if (m_scroll.offset > m_scroll.max_offset && !m_scroll.dragging)
            m_scroll.jump_to(m_scroll.max_offset);
    }
}

// Clears and paints the viewport plus 400 canvas pixels on either side, which lets short scrolls
// reuse the band. At ratio 2, scroll 300 and viewport 700 the band is 200 to 2400, or 200 to 1800
// on a canvas of 1800 rows. Returns the content height in logical pixels, or 0 when there is no
// renderer or page, which the full pass takes as no content.
float MiniEngine::render_page_band(uint32_t background, float scroll, float viewport)
{
    const float y = scroll * m_ratio;
    const int32_t top = saturate_floor<int32_t>(y - 400.0f);
    const int32_t bottom = saturate_ceil<int32_t>(y + viewport * m_ratio + 400.0f);
    Canvas& canvas = m_page_canvas->write_band(top, bottom);
    // The rows are clamped as signed numbers because top is negative near the start of the page:
    // at scroll 0 it is -400 and becomes 0.
    const int32_t h = int32_t(std::min<uint32_t>(canvas.height(), INT32_MAX));
    const int32_t t = std::clamp(top, 0, h);
    const int32_t b = std::clamp(bottom, 0, h);
    // Cleared before painting, so that old pixels do not remain where the page draws nothing or
    // draws translucently.
    canvas.clear_band(t, b, background);
    if (!m_renderer || m_pages.empty()) return 0;
    const auto& page = m_pages.back();
    const float content = m_renderer->render_with_scroll_and_viewport(canvas, page.nodes,
        m_render_data.value(), &m_interaction, scroll, viewport, m_render_data.serial());
    // Recorded in whole canvas rows after clamping. band_covers_viewport and the tile shift rely
    // on these rows really holding painted pixels, so anything that discards the pixels must
    // repaint them or reset this.
    m_fs.painted_band = { true, float(t), float(b) };
    return content;
}

// Repaints one rectangle given in canvas pixels. It is widened to whole pixels, so that edge
// pixels covered in part are cleared and redrawn too: x from 10.4 to 15.6 becomes 10 to 16. The
// painted band is not changed.
void MiniEngine::redraw_page_rect(const Rect& r, uint32_t bg, float scroll, float viewport)
{
    if (!m_renderer || m_pages.empty()) return;
    const Canvas& read = m_page_canvas->read();
    const float cw = float(read.width());
    const float ch = float(read.height());
    const float l = std::clamp(std::floor(r.x), 0.0f, cw);
    const float t = std::clamp(std::floor(r.y), 0.0f, ch);
    const float rr = std::clamp(std::ceil(r.right()), 0.0f, cw);
    const float b = std::clamp(std::ceil(r.bottom()), 0.0f, ch);
    // A rectangle wholly outside the canvas collapses to zero size here instead of getting a
    // negative one.
    const Rect whole { l, t, std::max(rr - l, 0.0f), std::max(b - t, 0.0f) };
    Canvas& canvas = m_page_canvas->write_rect(whole);
    canvas.clear_area(whole, bg);
    // The render call walks the page for the whole viewport; the clip keeps its paint inside the
    // cleared rectangle. Without it, translucent parts elsewhere would be painted twice over the
    // same pixels.
    m_renderer->set_paint_clip(
        wxml_renderer::PaintRect { whole.x, whole.y, whole.width, whole.height });
    (void)m_renderer->render_with_scroll_and_viewport(canvas, m_pages.back().nodes,
        m_render_data.value(), &m_interaction, scroll, viewport, m_render_data.serial());
}

// Finishes a tile shift after the damage is painted: first the missing bar strip, then the check
// that the shift still holds, with a repaint of the whole box if it does not. The last step also
// runs without a shift, which is why the full pass calls this with an empty result.
void MiniEngine::settle_tile_shift(
    const std::optional<frame::ShiftResult>& shifted, uint32_t bg, float scroll, float viewport)
{
    if (shifted && shifted->painting) {
        // A bar strip the view did not paint while the band was painted gets its own walk.
        if (m_renderer)
            if (const auto strip = std::exchange(m_renderer->tile_shift().strip_due, std::nullopt))
                redraw_page_rect(strip->to_rect(), bg, scroll, viewport);
        // Read after the strip's repaint, so that the check compares against the canvas as it now
        // stands.
        const compositor::PageCursor at = m_page_canvas->cursor();
        if (m_renderer
            && wxml_renderer::scroll_shift::end(m_renderer->tile_shift(), { at.gen, at.seq })) {
            // The developer check: the moved rows against a repaint of the whole box.
            if (compositor::tile_shift::verify_enabled())
                (void)compositor::tile_shift::verify(m_page_canvas->read(), shifted->area,
                    [&] { redraw_page_rect(shifted->area, bg, scroll, viewport); });
        } else {
            if (m_fs.damage.damage_log)
                std::fprintf(stderr,
                    "🩹 [SDK] 挪画布这一帧没对上（按着了 / 块重建了 / "
                    "滚动条开关变了）：整个盒子重画\n");
            // Moved rows that cannot be confirmed may show old content, so the whole area is
            // painted from the page itself, whatever was moved before.
            redraw_page_rect(shifted->area, bg, scroll, viewport);
        }
    }
    // render_scoped clears the candidates before it paints, and this takes up those the paint has
    // left. Called earlier, it would find none from this pass.
    if (m_renderer)
        frame::adopt_tile_candidates(*m_renderer, m_interaction, *m_page_canvas, m_ratio);
}

void MiniEngine::redraw_xform_ranges(uint32_t bg, float scroll, float viewport)
{
    // Transform layers dropped while painting leave their element out of the page canvas:
    // paint those areas again now. A repaint can drop more; each round drops at least one
    // of the few layers, so this ends.
    if (!m_renderer || m_pages.empty()) return;
    const auto& page = m_pages.back();
    for (int round = 0; round < 8; ++round) {
        // Taking the list empties it, so each round sees just the areas dropped since the last
        // one. The count of 8 bounds the work even if layers keep being dropped.
        const std::vector<wxml_renderer::PaintRect> damage
            = m_renderer->painter().take_xform_damage();
        if (damage.empty()) return;
        const Canvas& read = m_page_canvas->read();
        const float cw = float(read.width());
        const float ch = float(read.height());
        for (const auto& r : damage) {
            const float l = std::clamp(std::floor(r.x), 0.0f, cw);
            const float t = std::clamp(std::floor(r.y), 0.0f, ch);
            const float rr = std::clamp(std::ceil(r.x + r.width), 0.0f, cw);
            const float b = std::clamp(std::ceil(r.y + r.height), 0.0f, ch);
            // Areas that rounding and clamping leave empty are skipped. The tests are negated so
            // that an edge that is not a number is skipped as well.
            if (!(rr > l) || !(b > t)) continue;
            const Rect whole { l, t, rr - l, b - t };
            Canvas& canvas = m_page_canvas->write_rect(whole);
            canvas.clear_area(whole, bg);
            m_renderer->set_paint_clip(
                wxml_renderer::PaintRect { whole.x, whole.y, whole.width, whole.height });
            (void)m_renderer->render_with_scroll_and_viewport(canvas, page.nodes,
                m_render_data.value(), &m_interaction, scroll, viewport, m_render_data.serial());
        }
    }
}

// Brings the records in step with what was just painted. With replace set, the animated areas
// found by this paint stand for the whole page; without it they are merged into the known ones,
// because a partial paint says nothing about animations outside its rectangles.
void MiniEngine::after_page_pass(bool replace, float scroll)
{
    if (m_renderer) {
        // The saved handlers belong to one renderer's layer. The pointer test keeps those of an
        // earlier renderer out of the current page's registry.
        auto& state = m_renderer->paint_state();
        // The page paint kept the fixed layer's other regions but not its handlers.
        if (m_fs.fixed_bindings_of == m_renderer.get())
            wxml_renderer::hit_test::restore_fixed_bindings(
                state.reg, m_fs.fixed_bindings, m_fs.fixed_hit_rects);
        std::vector<Rect> rects;
        for (const auto& r : m_renderer->take_page_animated_bounds())
            rects.push_back(Rect { r.x, r.y, r.width, r.height });
        frame::DamageState& d = m_fs.damage;
        if (replace) {
            d.anim_rects = std::move(rects);
            d.anim_pending = state.wants_frame;
        } else {
            for (const Rect& r : rects)
                if (std::find(d.anim_rects.begin(), d.anim_rects.end(), r) == d.anim_rects.end())
                    d.anim_rects.push_back(r);
            // A partial pass can raise the flag but not drop it, since an animation it did not
            // touch may still be running.
            d.anim_pending = state.wants_frame || d.anim_pending;
        }
        // The page paint reports its own wishes alone. Joining in fixed_anim keeps frames coming
        // while just the fixed layer is animating.
        state.wants_frame = d.fixed_anim || d.anim_pending;
    }
    // Built anew so that controllers which no longer exist leave no entry; scrolled_area_moved
    // compares against these values next time.
    m_fs.painted_offsets.clear();
    for (const auto& [key, controller] : m_interaction.scroll_controllers())
        m_fs.painted_offsets[key] = controller.offset;
    m_fs.painted_scroll = scroll;
}

// Runs one pass in a fixed order: data, under layer, page paint, tile and transform repairs,
// bookkeeping, then the fixed layer and tab bar, and last the composed frame. A NoPage pass leaves
// out the page paint but still composes, so changes to the chrome reach the frame. With no page on
// the stack nothing happens.
void MiniEngine::render_scoped(PagePass pass)
{
    if (m_pages.empty()) return;
    const std::string route = m_pages.back().route;
    Phases phases(m_fs.damage.damage_log);

    // A full pass lays the page out with its newest data, so data marked dirty is taken too.
    if (m_fs.mount_refresh || (pass.kind == PagePass::Kind::Full && m_page_changed)) {
        const auto& top = m_pages.back();
        m_render_data.assign(component_mount::render_data(*m_app, top.nodes, top.templates));
        m_fs.mount_refresh = false;
        m_page_changed = false;
        phases.end("数据");
    }
    const bool tab_page = tab_page_now();
    const float viewport = viewport_height();
    // Taken once for the whole pass. If the new extent moves m_scroll.offset below, painting goes
    // on with this value, and painted_scroll records where the page was really painted.
    const float scroll = m_scroll.offset;
    const uint32_t bg = m_renderer && m_renderer->page_style().background
        ? m_renderer->page_style().background->word()
        : chrome::window_api::background(std::nullopt).word();
    if (m_renderer) m_renderer->paint_state().page_background = Color::from_word(bg);
    apply_underlay();

    // Tile candidates live for one frame.
    if (m_renderer && pass.kind != PagePass::Kind::NoPage)
        wxml_renderer::scroll_shift::clear_candidates(m_renderer->tile_shift());

    switch (pass.kind) {
    case PagePass::Kind::Full: {
        if (m_renderer) {
            const auto& page = m_pages.back();
            (void)m_renderer->update_layout_if_needed(page.nodes, m_render_data.value(),
                wxml_renderer::Viewport { scroll, viewport }, m_render_data.serial());
            if (const auto& layout = m_renderer->cached_layout();
                layout && layout->content_height > 1) {
                // The canvas gets its height from the layout before painting, so that one paint is
                // usually enough. Unlike grow_page_canvas_for_content this also shrinks it, and
                // the old pixels may go because the band is painted next.
                const uint32_t h = saturate_ceil<uint32_t>(layout->content_height * m_ratio);
                if (h != 0 && h != m_page_canvas->read().height()) replace_page_canvas(h);
            }
        }
        phases.end("布局");
        const float content = render_page_band(bg, scroll, viewport);
        phases.end("画");
        if (content > 1.0f) {
            m_scroll.viewport_size = std::max(viewport, 1.0f);
            const float range = std::max(content - viewport, 0.0f);
            if (std::fabs(content - m_scroll.content_size) > 1.0f
                || std::fabs(m_scroll.max_offset - range) > 1.0f) {
                m_scroll.set_page_extent(m_scroll.viewport_size, content);
                if (m_scroll.offset > m_scroll.max_offset && !m_scroll.dragging)
                    m_scroll.jump_to(m_scroll.max_offset);
            }
            // The paint can report another content height than the layout did. The canvas is then
            // replaced, which loses the band just painted, so the band must be painted a second
            // time.
            const uint32_t h = saturate_ceil<uint32_t>(content * m_ratio);
            if (h != 0 && h != m_page_canvas->read().height()) {
                replace_page_canvas(h);
                (void)render_page_band(bg, scroll, viewport);
                phases.end("改高重画");
            }
        }
        settle_tile_shift(std::nullopt, bg, scroll, viewport);
        redraw_xform_ranges(bg, scroll, viewport);
        after_page_pass(true, scroll);
        break;
    }
    case PagePass::Kind::Rects: {
        std::vector<Rect> damage = std::move(pass.rects);
        std::optional<frame::ShiftResult> shifted;
        if (m_renderer) {
            // Rows of one tiled scroll view that only scrolled are moved instead of repainted.
            const auto& layout = m_renderer->cached_layout();
            // On a page with an under layer no rows are moved; its damage is repainted in full.
            const bool underlay = layout && m_renderer->page_has_underlay(*layout);
            if (!frame::tile_shift_disabled() && !underlay) {
                frame::RendererTiles tiles(*m_renderer, m_interaction);
                // Passes on the band and offsets of the previous paint, so the shift must come
                // before after_page_pass overwrites them with the current ones.
                frame::ShiftInput in { m_ratio, scroll, viewport, m_fs.painted_band,
                    &m_fs.painted_offsets };
                shifted = frame::try_tile_shift(tiles, *m_page_canvas, damage, in);
                if (shifted) phases.end("挪行");
            }
            for (const Rect& r : damage)
                redraw_page_rect(r, bg, scroll, viewport);
        }
        phases.end("画");
        // Must follow the loop above: a bar strip still due and the state of the shift are known
        // once the damage has been painted.
        settle_tile_shift(shifted, bg, scroll, viewport);
        redraw_xform_ranges(bg, scroll, viewport);
        after_page_pass(pass.replace_regions, scroll);
        break;
    }
    case PagePass::Kind::NoPage:
        break;
    }
    // A damaged-area pass that repainted the under layer composited only its areas: the rest
    // of the band shows the new under layer too before the frame is composed.
    if (pass.kind != PagePass::Kind::NoPage && m_renderer)
        if (const auto* layers = m_renderer->underlay_layers(); layers && !layers->last_offset) {
            (void)m_renderer->underlay_due(scroll, viewport);
            // Work that underlay_due queued reaches the canvas here, before compose_frame reads
            // it; with nothing pending this does nothing.
            apply_underlay();
        }
    if (pass.kind != PagePass::Kind::NoPage) {
        release_idle_rows(FixedInk {});
        // Image events first, then the sticky headers' changes.
        dispatch_image_events();
        deliver_paint_events();
    }

    // The fixed layer and the tab bar go through render_chrome one at a time, so that each gets
    // its own phase in the log.
    if (pass.chrome) {
        render_chrome(PagePass::no_page(true, false), tab_page);
        phases.end("覆盖层");
    }
    if (pass.tab_bar && tab_page) {
        render_chrome(PagePass::no_page(false, true), tab_page);
        phases.end("tabBar");
    }
    compose_frame(tab_page, bg);
    phases.end("合成");
    phases.finish(m_fs.damage.frame_log);
}

// Draws the fixed layer and the tab bar into their own canvases and leaves the page canvas alone,
// so either can be refreshed without a page paint. The fixed layer's handlers, animation wish and
// inked rows are saved here for later passes.
void MiniEngine::render_chrome(const PagePass& pass, bool tab_page)
{
    const float ratio = m_ratio;
    if (pass.chrome) {
        // 1-2. Size: the window below the navigation bar, above a native tab bar.
        const uint32_t width = saturate_floor<uint32_t>(float(m_page_width) * ratio);
        const uint32_t rows = saturate_floor<uint32_t>(float(m_height) * ratio);
        const uint32_t bar_rows = saturate_round<uint32_t>(nav_height() * ratio);
        // Example: at ratio 2, a window 800 high with an 88 high navigation bar has 1600 - 176 =
        // 1424 rows. A native tab bar of 50 with a bottom inset of 34 takes another 168 and leaves
        // 1256. The min keeps a bar taller than the window from making the height negative.
        int64_t height = int64_t(rows) - int64_t(std::min(rows, bar_rows));
        if (m_config.tab_bar && !m_config.tab_bar->custom && tab_page) {
            float inset = 0;
            if (m_options.safe_area && !m_custom_tab_bar)
                inset = std::max(m_options.safe_area->bottom, 0.0f);
            height -= std::max<int64_t>(1,
                saturate_floor<int64_t>(ratio * (float(chrome::tabbar::tabbar_height()) + inset)));
            height = std::max<int64_t>(height, 0);
        }
        // A tiny window can use up all rows; one is kept so that the canvas is not empty.
        height = std::max<int64_t>(height, 1);
        const Canvas& current = m_fixed_canvas->read();
        if (current.width() != width || current.height() != uint32_t(height)) {
            m_fixed_canvas = std::make_unique<compositor::LayerCanvas>(
                frame::blank_layer(width, uint32_t(height)));
            // A new canvas is known to be blank: its generation is noted as such, and the old row
            // span, which described other pixels, is dropped.
            m_fs.fixed_blank_gen = m_fixed_canvas->gen();
            m_fs.fixed_rows.reset();
            m_fs.damage.fixed_dirty = true;
        }
        // 3. The capsule goes on the fixed layer when no navigation bar carries it.
        const bool bar_carries = std::min(rows, bar_rows) > 0;
        std::optional<CapsuleSpec> capsule;
        if (!bar_carries) {
            bool allowed = true;
            // In split view, mark 1 leaves the capsule out, and mark 2 allows it with at least two
            // pages and no swapped focus. Other marks allow it.
            if (m_split_active) {
                if (m_fs.side_render_mark == 1)
                    allowed = false;
                else if (m_fs.side_render_mark == 2)
                    allowed = m_pages.size() >= 2 && !m_split_focus;
            }
            if (allowed) capsule = capsule_spec_raw();
        }
        // 4-5. Partial updates of the fixed layer need partial redraws; until they land a
        // request falls back to the full render below.
        m_fs.damage.fixed_union.reset();
        m_fs.damage.fixed_move_area.reset();

        // 6-7. Full render.
        const bool was_blank = m_fs.fixed_blank_gen == m_fixed_canvas->gen();
        bool drawn = false;
        Canvas& canvas = m_fixed_canvas->write();
        // Clears just the rows that held something. The stored last row is inclusive, so rows 10
        // to 59 are cleared as 10 up to 60; adding the 1 in 64 bits keeps it from wrapping.
        if (m_fs.fixed_rows) {
            const int32_t y0 = int32_t(m_fs.fixed_rows->first);
            const int32_t y1 = int32_t(
                std::min<uint64_t>(uint64_t(m_fs.fixed_rows->second) + 1, canvas.height()));
            canvas.clear_band(y0, y1, 0);
        }
        if (m_renderer && !m_pages.empty())
            if (const auto& layout = m_renderer->cached_layout()) {
                auto& state = m_renderer->paint_state();
                // Reset so that the flag afterwards tells whether the fixed layer itself wants a
                // frame. That answer goes to fixed_anim, and the page's pending wish is then
                // joined in again.
                state.wants_frame = false;
                // The two marks hold for this walk alone and are put back after it; otherwise
                // later page painting would register its parts as belonging to the fixed layer.
                const bool was = std::exchange(state.painting_fixed_layer, true);
                state.fixed_animated_images.clear();
                state.marking_fixed = true;
                drawn = !m_renderer
                             ->page_fixed_roots(*layout->tree, layout->roots,
                                 wxml_renderer::fixed_layer::Layer::Above)
                             .empty();
                // The fixed layer's interactive parts (pickers, inputs, switches, scroll
                // areas, pressed looks) register as it paints, in the fixed layer.
                m_renderer->painter().render_fixed_layer(
                    canvas, *layout->tree, layout->roots, &m_interaction, float(canvas.height()));
                state.marking_fixed = false;
                state.painting_fixed_layer = was;
                // Copies are kept because a page paint drops these handlers; after_page_pass puts
                // them back, so a page-only pass leaves the fixed layer usable.
                m_fs.fixed_bindings = wxml_renderer::hit_test::fixed_event_bindings(state.reg);
                m_fs.fixed_hit_rects = state.reg.fixed_rects;
                m_fs.fixed_bindings_of = m_renderer.get();
                m_fs.damage.fixed_anim = state.wants_frame;
                state.wants_frame = state.wants_frame || m_fs.damage.anim_pending;
            }
        // 8. The capsule.
        if (capsule) {
            drawn = true;
            m_capsule.draw(canvas, capsule->rect, !capsule->white, m_capsule.pressed(), ratio);
            m_fs.capsule_redraw = false;
        } else if (!bar_carries) {
            m_fs.capsule_redraw = false;
        }
        // 9. Scroll areas in the fixed layer are painted at their offsets now.
        m_fs.damage.fixed_dirty = false;
        for (const auto& [key, controller] : m_interaction.scroll_controllers())
            if (auto b = m_interaction.scroll_area_damage_bounds(key); b && b->second)
                m_fs.painted_offsets[key] = controller.offset;
        // A canvas that was blank and got nothing drawn is still blank, so scanning its rows is
        // skipped. In other cases the scan finds the rows to clear next time and whether there is
        // any ink.
        const compositor::render::RowSpans spans = was_blank && !drawn
            ? compositor::render::RowSpans {}
            : compositor::render::row_spans(m_fixed_canvas->read());
        // A layer without ink is remembered by its generation, which lets the next render take the
        // short way above.
        m_fs.fixed_blank_gen = spans.ink ? std::nullopt : std::optional(m_fixed_canvas->gen());
        m_fs.fixed_rows = spans.alpha;
        release_idle_rows(FixedInk { true, spans.ink });
    }

    // The route drawn for is recorded, then a custom bar with a renderer takes precedence over the
    // native one. The custom canvas is cleared whole first, since its page may leave parts
    // transparent.
    if (pass.tab_bar && tab_page) {
        const std::string route = m_pages.back().route;
        m_fs.damage.tabbar_page = route;
        if (m_custom_tab_bar && m_tabbar_renderer) {
            Canvas& canvas = m_tabbar_canvas->write();
            canvas.clear(0);
            m_tabbar_renderer->render(canvas, custom_tabbar_nodes(), custom_tabbar_data());
        } else if (m_config.tab_bar) {
            const chrome::TabBarConfig effective = chrome::tabbar_api::effective(*m_config.tab_bar);
            Canvas& canvas = m_tabbar_canvas->write();
            chrome::tabbar::render_native_tabbar_w(
                canvas, text::shared_fonts().get(), effective, route, ratio, float(m_page_width));
        }
    }
}

std::pair<uint64_t, uint64_t> MiniEngine::layout_node_counts() const
{
    if (!m_renderer) return { 0, 0 };
    return m_renderer->layout_node_counts();
}

void MiniEngine::apply_underlay()
{
    // The rows the underlay's due work changes are written through the page canvas, so that
    // a GPU mirror of it follows.
    if (!m_renderer) return;
    const wxml_renderer::UnderlayLayers* layers = m_renderer->underlay_layers();
    // Returns before write_rect when nothing is pending, so that the canvas is not opened for
    // writing without a change.
    if (!layers || !layers->pending) return;
    const Canvas& read = m_page_canvas->read();
    const float top = std::clamp(float(layers->pending->row_start), 0.0f, float(read.height()));
    // Using top as the lower limit keeps the height from going negative. On a canvas of 1000 rows,
    // pending rows 900 to 1200 give 900 to 1000, and rows 1100 to 1200 give a height of 0.
    const float bottom = std::clamp(float(layers->pending->row_end), top, float(read.height()));
    Canvas& canvas = m_page_canvas->write_rect(Rect { 0, top, float(read.width()), bottom - top });
    m_renderer->underlay_apply(canvas);
}

// Builds a frame from the canvases as they are, without painting page or chrome. Pending under
// layer rows are written first so that the frame contains them.
bool MiniEngine::compose_current()
{
    apply_underlay();
    const bool tab_page = tab_page_now();
    compose_frame(tab_page, page_background());
    return true;
}

} // namespace zrv::host
