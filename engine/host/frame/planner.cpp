// Damage planning: once per tick, everything marked since the previous tick becomes one
// decision: no frame, composition only, a few rectangles, a refilled band or the whole band.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "engine/base/elapsed.h"
#include "engine/base/numeric.h"
#include "engine/compositor/draw_profile.h"
#include "engine/compositor/frame_cost.h"
#include "engine/host/component_mount.h"
#include "engine/host/frame/background_work.h"
#include "engine/host/frame/band_plan.h"
#include "engine/host/frame/tile_bases.h"
#include "engine/host/mini_engine.h"
#include "engine/renderer/components/video/fullscreen.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host {

using frame::PagePass;
using frame::RedrawKind;

namespace {

Rect to_rect(const wxml_renderer::PaintRect& r)
{
    return Rect { r.x, r.y, r.width, r.height };
}

} // namespace

// Asks for a repaint of the whole band at the next plan. While the damage log is on, the first
// caller since the cause was last taken is remembered; later ones do not replace it, so the log
// names what started the repaint.
void MiniEngine::mark_structural(SourceLocation at)
{
    m_fs.structural = true;
    if (m_fs.damage.damage_log && !m_fs.damage.structure_cause)
        m_fs.damage.structure_cause = frame::Cause::from(at);
}

// Takes a box in logical units and records it in canvas pixels. An empty box says nothing about
// where the change is, so it falls back to a structural repaint.
void MiniEngine::damage_box(const Rect& logical, bool fixed_layer)
{
    if (frame::is_empty(logical)) {
        mark_structural();
        return;
    }
    // The box grows by 4 logical units on each side before scaling. With a ratio of 2, x 10 and
    // width 20 become x 12 and width 56, which covers 6 to 34 in logical units.
    const Rect grown { (logical.x - 4) * m_ratio, (logical.y - 4) * m_ratio,
        (logical.width + 8) * m_ratio, (logical.height + 8) * m_ratio };
    if (fixed_layer) {
        frame::fold(m_fs.damage.fixed_box, grown);
        // The mark is kept apart from the box because the planner tells a marked layer with a
        // known box from one marked without any, which cannot be limited to a rectangle.
        m_fs.damage.fixed_marked = true;
    } else {
        frame::fold(m_fs.damage.union_rect, grown);
    }
}

// Steps shorter than 0.5 ms are left out so that the log line shows only what cost time.
void MiniEngine::note_tick_step(std::string_view label, Instant start)
{
    if (!m_fs.damage.damage_log) return;
    const float ms = ms_since(start);
    if (ms >= 0.5f) m_fs.tick_log += fmt::format("；{} {:.1f}", label, ms);
}

// Tells whether a current animated picture is on screen or within 400 canvas pixels above or below
// it, the same margin the planner uses when it asks for due pictures. Pictures in the fixed layer
// do not scroll, so they need only a positive width.
bool MiniEngine::animated_images_visible() const
{
    if (!m_renderer) return false;
    const float top = m_scroll.offset * m_ratio;
    const float bottom = top + viewport_height() * m_ratio;
    const float width = m_renderer->viewport_width() * m_ratio;
    for (const auto& mark : m_renderer->paint_state().fixed_animated_images)
        if (mark.rect.width > 0 && mark.current()) return true;
    for (const auto& mark : m_renderer->paint_state().animated_images) {
        const auto& r = mark.rect;
        if (!(r.width > 0)) continue;
        if (r.x < width && r.x + r.width > 0 && r.y < bottom + 400 && r.y + r.height > top - 400
            && mark.current())
            return true;
    }
    return false;
}

// Makes and carries out the decision for one tick; returns false only when nothing was composed or
// painted. The steps run from the broadest cause to the narrowest: the first that settles on a
// kind sets `decided`, and later steps then skip their work. If none does, the collected
// rectangles go to frame::decide_band. The marks are consumed on the way, so a second call without
// new marks does not repeat the same damage.
bool MiniEngine::redraw_as_needed(bool tab_bar_anim, bool media_active, bool scrolled)
{
    frame::DamageState& d = m_fs.damage;
    // Marks the engine core raises by its own names.
    if (std::exchange(m_full_repaint, false) || std::exchange(m_redraw_all, false))
        mark_structural();
    // Changed overlays leave the page's pixels valid, so they ask only for a composition.
    if (std::exchange(m_overlays_dirty, false)) d.force_compose = true;

    const auto plan_start = std::chrono::steady_clock::now();
    const bool gpu_attached = m_fs.gpu != nullptr;
    const float scale = m_ratio;
    const float scroll = m_scroll.offset;
    const float viewport = viewport_height();
    const float canvas_h = float(m_page_canvas->read().height());
    const std::string route = current_route();

    // 1. A full-screen video: only the video layer changes.
    if (components::video::fullscreen::active()) {
        // The exchange stands first so that the wish is consumed even when the other conditions
        // would already be enough; placed later, it could be skipped and cause one more
        // composition afterwards.
        const bool needed = std::exchange(d.force_compose, false) || gpu_attached
            || components::video::players::has_playing();
        if (!needed) {
            d.last_kind = RedrawKind::Idle;
            return false;
        }
        d.last_kind = RedrawKind::ComposeOnly;
        (void)compose_current();
        m_fs.structural = false;
        return true;
    }

    // 3. Held animations: the hold follows its switch on every plan (off drops its entries).
    // Then the underlay: painted straight into the page it needs the band on every scroll;
    // kept in layers it says which rows a scroll or its animations change.
    std::optional<std::pair<int32_t, int32_t>> underlay_rows;
    if (m_renderer) {
        m_renderer->set_anim_hold(anim_hold_wanted());
        if (!m_pages.empty() && scrolled && m_renderer->underlay_needs_band_on_scroll()) {
            mark_structural();
        } else if (!m_pages.empty() && m_renderer->underlay_layers_lost()) {
            // A page back from under another gave its layers up: a whole render makes them.
            mark_structural();
        } else if (!m_pages.empty()) {
            m_renderer->paint_state().page_background = Color::from_word(page_background());
            underlay_rows = m_renderer->underlay_due(scroll, viewport);
        }
    }

    // 4. Compose wish.
    const bool forced = std::exchange(d.force_compose, false);
    // An attached GPU makes every plan wish for at least a composition, even when nothing moved or
    // was marked.
    const bool compose_wanted = scrolled || forced || gpu_attached;

    RedrawKind kind = RedrawKind::Idle;
    PagePass pass = PagePass::full();
    bool decided = false;

    // 6. Tab bar.
    bool tab_bar = tab_page_now() && (tab_bar_anim || d.tabbar_page != route);

    // 5. Reference mode: any change repaints the whole band.
    // Sticky elements pinned to the page move with every scroll: their old and new places are
    // damage even when the band still covers the viewport.
    std::vector<Rect> sticky_rects;
    if (m_renderer && !m_pages.empty())
        for (const auto& r : m_renderer->sticky_damage(scroll, viewport))
            sticky_rects.push_back(to_rect(r));

    if (d.no_damage) {
        const bool sticky = !sticky_rects.empty();
        // Animated pictures repaint here too, or the reference frames would show them still.
        const bool images_due = m_renderer
            && !m_renderer
                    ->animated_images_due(std::max(scroll * scale - 400.0f, 0.0f),
                        std::min((scroll + viewport) * scale + 400.0f, canvas_h))
                    .empty();
        // Gathered before the marks are cleared below, since it reads them. Plain scrolling is not
        // in the list: it repaints only if the painted band no longer covers the viewport.
        const bool any = images_due || media_active || tab_bar_anim || d.union_rect
            || d.fixed_marked || !d.pending_rects.empty() || forced || m_page_changed
            || d.anim_pending || d.fixed_anim || scrolled_area_moved() || sticky;
        // The whole band is repainted for any of these marks, so their rectangles are dropped;
        // left in place they would count as new damage on the next tick.
        d.union_rect.reset();
        d.fixed_box.reset();
        d.fixed_marked = false;
        d.pending_rects.clear();
        if (m_page_changed) {
            m_page_changed = false;
            m_fs.mount_refresh = true;
            if (m_renderer && !m_pages.empty()) {
                (void)m_renderer->plan_frame(m_pages.back().nodes,
                    component_mount::render_data(
                        *m_app, m_pages.back().nodes, m_pages.back().templates),
                    wxml_renderer::Viewport { d.scroll_override.value_or(scroll), viewport });
            }
        }
        if (m_fs.structural)
            kind = RedrawKind::FullStructure;
        else if (any)
            kind = RedrawKind::FullReference;
        else if (!compose_wanted)
            kind = RedrawKind::Idle;
        else
            kind = band_covers_viewport() ? RedrawKind::ComposeOnly : RedrawKind::FullReference;
        pass = PagePass::full(true, true);
        decided = true;
    }

    // 7. Inputs.
    std::optional<Rect> union_rect = std::exchange(d.union_rect, std::nullopt);
    std::optional<Rect> fixed_box = std::exchange(d.fixed_box, std::nullopt);
    const bool fixed_marked = std::exchange(d.fixed_marked, false);
    std::vector<Rect> pending = std::exchange(d.pending_rects, {});
    d.fixed_union.reset();
    d.fixed_move_area.reset();

    // 8. Early full kinds.
    if (!decided) {
        // Order matters when several causes meet: a structural change wins over an animation, and
        // that over playing media. An animation counts here only if it gave no rectangles, since
        // then its extent is unknown and the whole band must be painted.
        if (m_fs.structural) {
            kind = RedrawKind::FullStructure;
            pass = PagePass::full(true, true);
            decided = true;
        } else if (d.anim_pending && d.anim_rects.empty()) {
            kind = RedrawKind::FullAnimation;
            pass = PagePass::full(fixed_marked || d.fixed_dirty || d.fixed_anim || m_page_changed,
                tab_bar || m_page_changed);
            decided = true;
        } else if (media_active) {
            kind = RedrawKind::FullMedia;
            pass = PagePass::full(true, tab_bar);
            decided = true;
        }
    }

    // 9. Collecting damage.
    const float top = scroll * scale;
    const float bottom = top + viewport * scale;
    const float wanted_start = std::max(top - 400.0f, 0.0f);
    const float wanted_end = std::min(bottom + 400.0f, canvas_h);
    std::vector<Rect> images_due;
    std::vector<Rect> held;
    std::vector<Rect> parts;
    std::optional<Rect> area_fixed_rect;
    bool damage = false;
    if (!decided) {
        if (m_renderer)
            for (const auto& r : m_renderer->animated_images_due(wanted_start, wanted_end))
                images_due.push_back(to_rect(r));
        if (d.anim_pending && m_renderer) {
            // Animations that barely move or repainted too recently for their cost wait.
            std::vector<wxml_renderer::PaintRect> candidates;
            for (const Rect& r : d.anim_rects)
                candidates.push_back({ r.x, r.y, r.width, r.height });
            for (const auto& r : m_renderer->anim_hold_plan(candidates))
                held.push_back(to_rect(r));
        } else if (d.anim_pending) {
            // Without a renderer there is nobody to hold animations back, so all their rectangles
            // are repainted.
            held = d.anim_rects;
        }
        // Only page damage counts here. Changes to the fixed layer and the tab bar reach the band
        // decision through fields of their own, so they do not make the page look damaged.
        damage = (union_rect && !frame::is_empty(*union_rect)) || !held.empty()
            || !images_due.empty() || !pending.empty();

        if (m_page_changed) {
            // The fixed layer is presumed dirty until the comparison says otherwise. If planning
            // is impossible or asks for a whole repaint, the presumption stands.
            d.fixed_dirty = true;
            m_page_changed = false;
            m_fs.mount_refresh = true;
            damage = true;
            if (!m_renderer || m_pages.empty()) {
                kind = RedrawKind::FullData;
                decided = true;
            } else {
                const auto& top_page = m_pages.back();
                auto timed = std::chrono::steady_clock::now();
                // The data is stored before planning so that plan_frame receives the value
                // together with the serial that belongs to it.
                m_render_data.assign(
                    component_mount::render_data(*m_app, top_page.nodes, top_page.templates));
                m_fs.mount_refresh = false;
                note_tick_step("取页面数据（JS → JSON）", timed);
                timed = std::chrono::steady_clock::now();
                // The comparison has three results: nothing changed, everything must be painted,
                // or a set of parts did. An override of the scroll position, when set, takes the
                // place of the current one for this layout.
                const auto outcome = m_renderer->plan_frame(top_page.nodes, m_render_data.value(),
                    wxml_renderer::Viewport { d.scroll_override.value_or(scroll), viewport },
                    m_render_data.serial());
                note_tick_step("重建布局 + 比对", timed);
                if (d.damage_log)
                    if (auto t = m_renderer->take_layout_timings())
                        m_fs.tick_log += fmt::format(
                            "〔模板 {:.1f} 建树 {:.1f} 布局 {:.1f} 换行 {:.1f} 比对 {:.1f}〕",
                            t->expand, t->build, t->layout, t->corrections, t->rest);
                using OK = wxml_renderer::LayoutOutcome::Kind;
                if (outcome.kind == OK::Unchanged) {
                    d.fixed_dirty = false;
                } else if (outcome.kind == OK::Whole) {
                    kind = RedrawKind::FullData;
                    decided = true;
                    if (d.damage_log) d.data_cause = m_renderer->take_last_full_reason();
                } else {
                    d.fixed_dirty = outcome.fixed_changed;
                    d.fixed_moved = outcome.fixed_changed;
                    // New content may be taller than the old, so the canvas is grown before the
                    // parts are painted. The parts stay separate: two small changes far apart
                    // would otherwise become one large rectangle.
                    grow_page_canvas_for_content();
                    for (const auto& p : m_renderer->take_damage_parts(outcome.rect))
                        parts.push_back(to_rect(p));
                }
            }
        }

        // Scroll areas: a moved area repaints its bounds; one without bounds the whole band.
        if (!decided) {
            // Compares the current offsets of the scroll areas with those last painted. This is
            // skipped once a whole repaint is decided, which covers every area anyway.
            const frame::ScrollDamage moved
                = frame::scroll_area_damage(m_interaction, m_fs.painted_offsets, scale);
            using SK = frame::ScrollDamage::Kind;
            if (moved.kind == SK::Unbounded) {
                kind = RedrawKind::FullScrollArea;
                decided = true;
            } else {
                if (moved.page) {
                    // Kept apart from the frame's other damage: a tiled view moves its rows
                    // only when its own box is damaged alone (a swiper turning beside it
                    // would otherwise join it into one larger rect).
                    pending.push_back(*moved.page);
                    damage = true;
                }
                // Movement inside the fixed layer is not page damage, so it is set aside for the
                // next step.
                area_fixed_rect = moved.fixed;
            }
        }

        // Fixed layer.
        if (!decided) {
            // `fixed_union` limits the repaint of the fixed layer and is set only while the known
            // boxes account for all its damage. If the layer was already dirty, for instance from
            // new data, it stays empty. A box with y 0 and height 50 joined with an area with y 40
            // and height 60 gives y 0 and height 100.
            if (fixed_marked) {
                if (fixed_box && !d.fixed_dirty) {
                    Rect u = *fixed_box;
                    if (area_fixed_rect) u = frame::union_of(u, *area_fixed_rect);
                    d.fixed_union = u;
                }
                d.fixed_dirty = true;
            } else if (area_fixed_rect) {
                if (!d.fixed_dirty) d.fixed_union = *area_fixed_rect;
                d.fixed_dirty = true;
            }
            // Animated boxes widen an existing limit or form one on an otherwise clean layer. A
            // dirty layer without a limit gets none here, since these boxes alone would leave out
            // the other damage.
            if (d.fixed_anim && !d.fixed_rects.empty()) {
                std::optional<Rect> bound;
                for (const Rect& r : d.fixed_rects)
                    frame::fold(bound, r);
                if (!d.fixed_dirty)
                    d.fixed_union = bound;
                else if (d.fixed_union)
                    d.fixed_union = frame::union_of(*d.fixed_union, *bound);
            }
            // After a relayout changed the fixed layer, the boxes known from marks, scroll areas
            // and animations are gathered separately. A mark without a box or an animation without
            // rectangles has no known extent, so no area is given then.
            if (d.fixed_moved && !(fixed_marked && !fixed_box)
                && !(d.fixed_anim && d.fixed_rects.empty())) {
                std::optional<Rect> area;
                if (fixed_marked && fixed_box) frame::fold(area, *fixed_box);
                if (area_fixed_rect) frame::fold(area, *area_fixed_rect);
                if (d.fixed_anim)
                    for (const Rect& r : d.fixed_rects)
                        frame::fold(area, r);
                d.fixed_move_area = area;
            }
        }
        // 10.
        if (decided) {
            // Reached when new data or an unbounded scroll area forced a whole repaint during
            // collection. New data may also have changed the tab bar, so it is included; a scroll
            // area leaves it to its own test. The fixed layer is painted too, so its partial area
            // no longer applies.
            pass = PagePass::full(true, kind == RedrawKind::FullData ? true : tab_bar);
            d.fixed_move_area.reset();
        }
    }

    // 11. The band decision.
    if (!decided) {
        frame::BandInput in;
        // The painted band goes in as the record of which rows are valid and is replaced below by
        // the decision's band, so the next plan starts from what this one arranges to have
        // painted.
        in.band = m_fs.painted_band;
        in.top = top;
        in.bottom = bottom;
        in.canvas_height = canvas_h;
        in.width = float(frame_width());
        in.compose_wanted = compose_wanted;
        in.data_changed = damage;
        in.chrome = d.fixed_dirty || d.fixed_anim;
        in.tab_bar = tab_bar;
        in.union_rect = union_rect;
        in.parts = std::move(parts);
        in.pending = std::move(pending);
        in.images_due = std::move(images_due);
        in.held = std::move(held);
        in.anim_pending = d.anim_pending;
        // This is the full list of animated rectangles, while `held` has only those the hold plan
        // let through this time. The list is copied because the damage state keeps it; the vectors
        // moved above are not used again.
        in.anim_rects = d.anim_rects;
        in.sticky = std::move(sticky_rects);
        frame::BandDecision decision = frame::decide_band(in);
        kind = decision.kind;
        pass = std::move(decision.pass);
        m_fs.painted_band = decision.band;
        if (decision.anim_left_band) {
            // Page animations that are outside the band stop asking for frames, so the page can go
            // idle. Animations in the fixed layer do not scroll away and keep their wish.
            d.anim_pending = false;
            if (m_renderer) m_renderer->paint_state().wants_frame = d.fixed_anim;
        }
    }

    // 12. Recording. Underlay rows to composite make an idle frame a composition.
    if (kind == RedrawKind::Idle && underlay_rows) kind = RedrawKind::ComposeOnly;
    d.last_kind = kind;
    // Taken on every plan that gets this far, logged or not, so that an old cause is not blamed
    // for a later repaint.
    const std::optional<frame::Cause> cause = std::exchange(d.structure_cause, std::nullopt);

    // The damage log's head.
    std::string head;
    // The text is built before acting because the pass, with its rectangles, is moved into
    // render_scoped below.
    if (d.damage_log && kind != RedrawKind::Idle) {
        std::string rects;
        if (pass.kind == PagePass::Kind::Rects)
            rects = frame::rect_list_text(pass.rects);
        else if (pass.kind == PagePass::Kind::Full && kind != RedrawKind::ComposeOnly)
            rects = " 整条带";
        const bool compose_only = kind == RedrawKind::ComposeOnly;
        std::string band;
        if (m_fs.painted_band.valid)
            band = fmt::format(" 条带 {}..{}", m_fs.painted_band.top, m_fs.painted_band.bottom);
        std::string why;
        if (kind == RedrawKind::FullStructure && cause)
            why = fmt::format(" ← {}:{}", cause->file, cause->line);
        else if (kind == RedrawKind::FullData && d.data_cause)
            why = fmt::format(" ← {}", *std::exchange(d.data_cause, std::nullopt));
        head = fmt::format("🩹 [SDK] {}{}{}{}  滚动 {:.1f}{}{}{}", frame::label(kind), rects,
            !compose_only && pass.chrome ? " +覆盖层" : "",
            !compose_only && pass.tab_bar ? " +tabBar" : "", scroll, band, "", why);
    }

    // 13. Acting.
    if (kind == RedrawKind::Idle) return false;
    if (kind == RedrawKind::ComposeOnly) {
        (void)compose_current();
    } else {
        // Only repaints are timed for the hold; a frame that is merely composed does not change
        // how far apart held animations are spaced.
        const auto painted_from = std::chrono::steady_clock::now();
        render_scoped(std::move(pass));
        // Held animations space their repaints by what this one cost.
        if (m_renderer) m_renderer->anim_hold_cost(ms_since(painted_from));
    }
    m_fs.structural = false;
    // The underlay's report of this redraw goes to the statistics (and the damage log line),
    // so that a later frame never shows it as its own.
    std::optional<wxml_renderer::UnderlayReport> underlay_report;
    if (m_renderer) underlay_report = m_renderer->take_underlay_report();
    if (underlay_report)
        m_fs.stats.note_underlay(underlay_report->rows,
            underlay_report->repaint != wxml_renderer::UnderlayReport::Repaint::Nothing,
            float(underlay_report->ms));
    if (d.damage_log) {
        std::string cost;
        if (auto text = frame_cost::take_line(1.0)) cost = std::move(*text);
        std::string profile;
        if (auto summary = draw_profile::summary(6)) profile = "  " + *summary;
        // The per-frame text is moved out so that it appears once. The time printed below runs
        // from the start of planning and so includes painting and composition.
        std::string log = d.frame_log ? *std::exchange(d.frame_log, std::nullopt) : "";
        if (underlay_report) log += underlay_report->text();
        std::fprintf(stderr, "%s\n",
            fmt::format("{}{}{}  {:.1f}ms{}{}", head, "", log, ms_since(plan_start), cost, profile)
                .c_str());
    } else if (draw_profile::enabled()) {
        // The draw attribution alone, for a developer who asked for it without the damage log.
        if (auto summary = draw_profile::summary(6))
            std::fprintf(stderr, "%s\n", ("🖌 [SDK] " + *summary).c_str());
    }
    return true;
}

} // namespace zrv::host
