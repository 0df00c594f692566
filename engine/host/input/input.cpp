/*
 * Settles which one thing a press drags, then drives it. begin_gesture collects the candidates
 * under the press point once; on_move picks a target when the finger has passed the slop and
 * repeats it on later moves. apply_gesture_move turns that answer into calls on scroll
 * controllers, swiper, slider, video seek or edge-back state. A vertical area drag can still
 * change hands midway, to another area through nested_scroll or to the page through
 * handoff_to_page. end_drags closes what is running and empties the slot, so the next press needs
 * a new begin_gesture.
 */
#include "engine/host/input/input.h"

#include "engine/host/input/engine_swiper.h"
#include "engine/host/services/video.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/components/video/ui.h"
#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zrv::host::input {

namespace {

using Kind = GestureTarget::Kind;
using Act = DragGesture::Action::Kind;

const char* axis_name(Axis a)
{
    return a == Axis::Horizontal ? "Horizontal" : "Vertical";
}

// A range of half a pixel or less counts as content that fits, so layout rounding does not make an
// area scrollable.
bool can_scroll(const interaction::ScrollController* c)
{
    return c && c->max_offset > 0.5f;
}

bool at_top(const interaction::ScrollController& c)
{
    return c.offset <= c.lower_bound() + 1;
}

// Within one pixel of the end is enough: with max_offset 300, offset 299 is the bottom. Content
// that fits is at its bottom at any offset.
bool at_bottom(const interaction::ScrollController& c)
{
    return c.max_offset <= 0.5f || c.offset >= c.max_offset - 1;
}

// Only the presence of the variable counts; an empty value turns the log on too.
bool scroll_log()
{
    return std::getenv("ZORV_SCROLL_LOG") != nullptr;
}

} // namespace

std::string GestureTarget::debug() const
{
    switch (kind) {
    case Kind::Undecided:
        return "Undecided";
    case Kind::Blocked:
        return "Blocked";
    case Kind::Page:
        return "Page";
    case Kind::Area:
        return fmt::format("Area {{ id: \"{}\", axis: {} }}", id, axis_name(axis));
    case Kind::Swiper:
        return fmt::format("Swiper {{ id: \"{}\", axis: {} }}", id, axis_name(axis));
    case Kind::Slider:
        return fmt::format("Slider {{ id: \"{}\" }}", id);
    case Kind::VideoSeek:
        return fmt::format("VideoSeek {{ key: \"{}\" }}", id);
    case Kind::EdgeBack:
        return "EdgeBack";
    }
    return "Undecided";
}

// Both points advance before the decision, because the nested hand-over later needs prev_y. A
// settled target is answered straight away with start false; start is true only on the move that
// picks the target.
DragGesture::Action DragGesture::on_move(float nx, float nvy)
{
    prev_x = x;
    prev_y = y;
    x = nx;
    y = nvy;
    switch (target.kind) {
    case Kind::Blocked:
        return {};
    case Kind::Page:
        return { Act::Page, false, {}, Axis::Vertical };
    case Kind::Area:
        return { Act::Area, false, target.id, target.axis };
    case Kind::Swiper:
        return { Act::Swiper, false, target.id, target.axis };
    case Kind::Slider:
        return { Act::Slider, false, target.id, Axis::Horizontal };
    case Kind::VideoSeek:
        return { Act::Seek, false, target.id, Axis::Horizontal };
    case Kind::EdgeBack:
        return { Act::EdgeBack, false, {}, Axis::Horizontal };
    case Kind::Undecided:
        break;
    }
    const float dx = x - start_x;
    const float adx = std::fabs(dx);
    const float ady = std::fabs(y - start_y);
    // The slop is measured from the press point on the larger axis, and slop_base can raise the 4
    // px floor but not lower it. Pressed at (100, 100), a move to (103, 102) stays undecided and
    // (105, 102) is a horizontal drag.
    if (std::max(adx, ady) < std::max(slop_base, kMinSlop)) return {};
    // Edge-back, slider and seek are tested before catch_move, so a caught touchmove does not stop
    // them. They need a strictly larger horizontal distance; an exact diagonal counts as vertical.
    if (dx > 0 && adx > ady && edge_back) {
        target = { Kind::EdgeBack, {}, Axis::Horizontal };
        return { Act::EdgeBack, true, {}, Axis::Horizontal };
    }
    if (adx > ady && slider) {
        target = { Kind::Slider, *slider, Axis::Horizontal };
        return { Act::Slider, true, *slider, Axis::Horizontal };
    }
    if (adx > ady && seek) {
        target = { Kind::VideoSeek, *seek, Axis::Horizontal };
        return { Act::Seek, true, *seek, Axis::Horizontal };
    }
    if (ady >= adx && sheet) {
        const bool down = y - start_y > 0;
        const bool vertical_scroll = scroll && scroll->axis == Axis::Vertical;
        // The inner list takes the drag upwards only when the sheet is full, and downwards only
        // when it is not at its top. On a half-open sheet with the list at offset 50, a downward
        // drag scrolls the list while an upward one leaves the scroll targets alone.
        const bool scroll_takes = sheet->scroll_in_sheet && vertical_scroll && (sheet->full || down)
            && !(down && sheet->scroll_at_top);
        if (!scroll_takes) {
            target = { Kind::Blocked, {}, Axis::Vertical };
            return {};
        }
    }
    if (catch_move) {
        target = { Kind::Blocked, {}, Axis::Vertical };
        return {};
    }
    const Axis m = adx > ady ? Axis::Horizontal : Axis::Vertical;
    auto area = [&] {
        target = { Kind::Area, scroll->id, m };
        return Action { Act::Area, true, scroll->id, m };
    };
    auto swipe = [&] {
        target = { Kind::Swiper, swiper->id, m };
        return Action { Act::Swiper, true, swiper->id, m };
    };
    // With no taker on this axis the press becomes Blocked, and on_move never revisits that: a
    // drag that starts sideways does not scroll the page after turning vertical.
    auto fallback = [&] {
        if (m == Axis::Vertical && page_can_scroll) {
            target = { Kind::Page, {}, Axis::Vertical };
            return Action { Act::Page, true, {}, Axis::Vertical };
        }
        target = { Kind::Blocked, {}, Axis::Vertical };
        return Action {};
    };
    // An axis match decides first and nesting breaks a tie. For a vertical list inside a
    // horizontal swiper, a vertical drag goes to the list and a horizontal one to the swiper,
    // unless the list scrolls on two axes, in which case it keeps both directions.
    if (swiper && scroll) {
        const bool a_m = scroll->axis == m;
        const bool s_m = swiper->axis == m;
        if (a_m && s_m) return swiper_inner ? swipe() : area();
        if (a_m) return area();
        if (s_m) return swiper_inner || !two_axis ? swipe() : area();
        return two_axis ? area() : fallback();
    }
    if (swiper) return swiper->axis == m ? swipe() : fallback();
    if (scroll) return scroll->axis == m || two_axis ? area() : fallback();
    return fallback();
}

// The axis is fixed to vertical because the callers switch areas only during one-axis vertical
// drags.
void DragGesture::retarget_area(std::string id)
{
    target = { Kind::Area, std::move(id), Axis::Vertical };
}

// One way for the rest of the press: once the target is Page, on_move answers Page on every move.
// If the page cannot scroll, the answer is None and the target stays the area.
DragGesture::Action DragGesture::handoff_to_page()
{
    if (page_can_scroll && target.kind == Kind::Area && target.axis == Axis::Vertical) {
        target = { Kind::Page, {}, Axis::Vertical };
        return { Act::Page, true, {}, Axis::Vertical };
    }
    return {};
}

std::optional<DragGesture::Sheet> sheet_at(const GestureWorld& world,
    const std::optional<DragGesture::Candidate>& scroll, bool fixed, float x, float y)
{
    if (!world.renderer) return std::nullopt;
    // A draggable sheet marks its box with its state: "max" when fully open.
    const auto& bindings = world.renderer->paint_state().reg.event_bindings;
    const wxml_renderer::EventBinding* sheet = nullptr;
    // The innermost sheet under the point: the smallest one.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
        if (it->event_type == "__dsheet" && it->in_fixed == fixed && it->rect.contains(x, y)
            && (!sheet || it->rect.area() < sheet->rect.area()))
            sheet = &*it;
    if (!sheet) return std::nullopt;
    DragGesture::Sheet out;
    std::string_view state = sheet->handler;
    // The state is trimmed before the comparison, so " max " counts as fully open. The cast
    // matters because std::isspace is undefined for negative char values.
    while (!state.empty() && std::isspace(static_cast<unsigned char>(state.front())))
        state.remove_prefix(1);
    while (!state.empty() && std::isspace(static_cast<unsigned char>(state.back())))
        state.remove_suffix(1);
    out.full = state == "max";
    // An area without a controller counts as at its top, which leaves a downward drag to the
    // sheet.
    out.scroll_at_top = true;
    if (scroll) {
        if (const auto box
            = world.manager.element_bounds(interaction::scroll_base_id(scroll->id))) {
            const interaction::HitRect& r = box->first;
            // The centre test alone would accept a large area behind the sheet, so the size is
            // compared as well: an area of 400x1200 is refused for a sheet of 400x600 even when
            // its centre lies inside. The extra 1 absorbs rounding when both are equally large.
            out.scroll_in_sheet = sheet->rect.contains(r.x + r.width / 2, r.y + r.height / 2)
                && r.area() <= sheet->rect.area() + 1;
        }
        if (const interaction::ScrollController* c = world.manager.scroll_controller(scroll->id))
            out.scroll_at_top = c->offset <= 0.5f;
    }
    return out;
}

std::optional<DragGesture::Candidate> scroll_candidate_at(
    const interaction::InteractionManager& manager, bool fixed, float scroll_top, float x, float vy)
{
    // Page coordinates are tried first, then the unscrolled point: with scroll_top 500 and vy 120,
    // the lookup uses 620 and, if nothing is found there, 120.
    auto areas = manager.scroll_areas_at(fixed, x, fixed ? vy : vy + scroll_top);
    if (areas.empty() && !fixed) areas = manager.scroll_areas_at(false, x, vy);
    if (areas.empty()) return std::nullopt;
    const interaction::InteractiveElement& e = areas.front();
    const interaction::ScrollController* c = manager.scroll_controller(e.id);
    // The live controller's axis wins over the one recorded with the element, which serves only
    // when there is no controller.
    const bool horizontal = c ? c->horizontal : e.horizontal;
    return DragGesture::Candidate { e.id, horizontal ? Axis::Horizontal : Axis::Vertical };
}

// Takes a snapshot that on_move relies on for the whole press, so a page that becomes scrollable
// later does not change this gesture. The scroll candidate must come first: the swiper nesting,
// the sheet and the slop are all derived from it.
DragGesture begin_gesture(const GestureWorld& world, bool fixed, unsigned page_count,
    bool edge_back_blocked, float x, float vy)
{
    DragGesture g;
    g.start_x = g.x = g.prev_x = x;
    g.start_y = g.y = g.prev_y = vy;
    const float scroll_top = world.page.offset;
    const float y_p = fixed ? vy : vy + scroll_top;
    g.scroll = scroll_candidate_at(world.manager, fixed, scroll_top, x, vy);
    g.catch_move = world.renderer
        && wxml_renderer::hit_test::has_catch_for(
            world.renderer->paint_state().reg, "touchmove", x, y_p);
    // A press in the fixed layer never drives the page, nor does one made while a slider drag is
    // already active.
    g.page_can_scroll = !fixed && !world.manager.slider_drag()
        && (world.page.max_offset > 0.5f || world.page_pulls);
    g.edge_back = !fixed && x <= kEdgeZone && page_count >= 2 && !edge_back_blocked;
    if (auto sw = engine_swiper::swiper_at(world.renderer, fixed, x, y_p)) {
        g.swiper
            = DragGesture::Candidate { sw->id, sw->vertical ? Axis::Vertical : Axis::Horizontal };
        // Which of the two is inside the other is judged by area: a 300x200 swiper in a 300x600
        // list is the inner one. If the list's element is not found, the swiper counts as inner.
        g.swiper_inner = true;
        if (g.scroll) {
            const std::string_view base = interaction::scroll_base_id(g.scroll->id);
            const auto& elements = world.manager.elements();
            for (auto it = elements.rbegin(); it != elements.rend(); ++it)
                if (it->kind == interaction::ElementKind::ScrollArea && it->id == base) {
                    g.swiper_inner = sw->box.area() < it->bounds.area();
                    break;
                }
        }
    }
    g.slider = world.manager.slider_at(fixed, x, y_p);
    g.seek = video::seek_target_at(world.renderer, world.manager, fixed, x, y_p);
    g.sheet = sheet_at(world, g.scroll, fixed, x, y_p);
    if (g.scroll) {
        if (const interaction::ScrollViewState* s = world.manager.scroll_view_state(g.scroll->id)) {
            const float slop = s->min_drag_distance;
            // A NaN or infinite distance from the view state becomes 0, and so does a negative
            // one; kMinSlop then applies.
            g.slop_base = std::isfinite(slop) ? std::max(slop, 0.0f) : 0.0f;
        }
        g.two_axis = world.manager.scroll_is_2d(g.scroll->id);
    }
    return g;
}

namespace {

// Carries out the action of a single move and collects the result bits. It works by reference on
// the gesture that apply_gesture_move has taken out of its slot, so retargets made here last into
// the next move.
struct Mover {
    DragGesture& g;
    const GestureWorld& w;
    std::optional<EdgeBack>& edge;
    std::uint64_t t;
    float width;
    bool log;
    std::uint64_t bits = 0;

    void page(bool start)
    {
        interaction::ScrollController& c = w.page;
        // The page starts at the current finger position, not at the press point. After a handoff
        // it therefore does not jump by the distance the area has already used.
        if (start) c.begin_drag(t, g.y);
        if (c.dragging) c.update_drag(t, g.y);
        bits |= move_bits::kPage;
    }

    void hand_to_page(const std::string& id)
    {
        if (log) {
            const interaction::ScrollController* c = w.manager.scroll_controller(id);
            std::fprintf(stderr, "🖐 %s 不可滚（max_scroll=%s）→ 交给页面\n",
                id.c_str(), c ? fmt::format("Some({})", c->max_offset).c_str() : "None");
        }
        if (g.handoff_to_page().kind == Act::Page) page(true);
    }

    // Decides whether the chosen area can really take the drag, and otherwise offers it to the
    // page. A refresher lets an area take a vertical drag even when its content fits, since the
    // pull needs no scroll range.
    void start_area(const DragGesture::Action& a)
    {
        interaction::InteractionManager& m = w.manager;
        const interaction::ScrollViewState* state = m.scroll_view_state(a.id);
        const bool refresher = state && state->has_refresher;
        const bool two_d = m.scroll_is_2d(a.id);
        if (state && state->scroll_enabled == false) return hand_to_page(a.id);
        std::string id = a.id;
        if (two_d) {
            const bool go = can_scroll(m.scroll_controller(interaction::scroll_x_key(a.id)))
                || (refresher && a.axis == Axis::Vertical) || can_scroll(m.scroll_controller(a.id));
            if (!go) return hand_to_page(a.id);
        } else {
            const bool go
                = (refresher && a.axis == Axis::Vertical) || can_scroll(m.scroll_controller(a.id));
            if (!go) return hand_to_page(a.id);
            // The switch happens before any begin_drag, so no drag has to be closed first. The
            // direction comes from the whole distance since the press.
            if (a.axis == Axis::Vertical)
                if (auto other = nested_scroll::switch_to(
                        m, a.id, g.start_x, g.start_y, w.page.offset, g.y - g.start_y)) {
                    g.retarget_area(*other);
                    id = *other;
                }
        }
        interaction::ScrollController* c = m.get_scroll_controller_mut(id);
        if (!c) return;
        // In a two-axis area the main controller follows y even if the drag was judged horizontal;
        // the one under scroll_x_key follows x. Beginning at the press point includes the slop:
        // pressed at 200 and decided at 192, the drag covers all 8 px.
        const bool along_y = a.axis == Axis::Vertical || two_d;
        c->begin_drag(t, along_y ? g.start_y : g.start_x);
        c->update_drag(t, along_y ? g.y : g.x);
        if (two_d)
            if (interaction::ScrollController* cx
                = m.get_scroll_controller_mut(interaction::scroll_x_key(id))) {
                cx->begin_drag(t, g.start_x);
                cx->update_drag(t, g.x);
            }
        m.set_area_drag(id);
        bits |= move_bits::kRepaint | move_bits::kArea;
    }

    void continue_area(const DragGesture::Action& a)
    {
        interaction::InteractionManager& m = w.manager;
        const bool two_d = m.scroll_is_2d(a.id);
        const float dy = g.y - g.prev_y;
        if (a.axis == Axis::Vertical && !two_d)
            if (auto other
                = nested_scroll::switch_to(m, a.id, g.start_x, g.start_y, w.page.offset, dy)) {
                // The new area begins at prev_y and is then updated to y, so it receives exactly
                // this move's distance. From 300 to 290 that is 10 px, with no jump.
                nested_scroll::hand_over(m, a.id, *other, t, g.prev_y);
                if (interaction::ScrollController* c = m.get_scroll_controller_mut(*other))
                    c->update_drag(t, g.y);
                g.retarget_area(*other);
                bits |= move_bits::kRepaint | move_bits::kArea;
                return;
            }
        interaction::ScrollController* c = m.get_scroll_controller_mut(a.id);
        const float before = c ? c->offset : 0.0f;
        if (c) c->update_drag(t, a.axis == Axis::Vertical || two_d ? g.y : g.x);
        bool companion_moved = false;
        if (two_d)
            if (interaction::ScrollController* cx
                = m.get_scroll_controller_mut(interaction::scroll_x_key(a.id))) {
                const float bx = cx->offset;
                cx->update_drag(t, g.x);
                companion_moved = cx->offset != bx;
            }
        bool hand = false;
        // A negative dy is the finger moving up, towards the bottom of the content. The page gets
        // the drag when the area can go no further that way; a refresher area is kept at its top,
        // where pulling down is its own gesture. A two-axis area that still moved sideways is kept
        // too.
        if (a.axis == Axis::Vertical && !companion_moved) {
            const interaction::ScrollViewState* state = m.scroll_view_state(a.id);
            if (!c) {
                hand = true;
            } else if (!(state && state->has_refresher)) {
                hand = c->max_offset <= 0.5f || (at_bottom(*c) && dy < 0) || (at_top(*c) && dy > 0);
            } else {
                hand = at_bottom(*c) && dy < 0 && c->max_offset > 0.5f;
            }
        }
        if (!hand) {
            bits |= move_bits::kRepaint | move_bits::kArea;
            return;
        }
        // The area may have covered its last pixels in this same move, so the change is noted
        // before the drag ends and still gets its repaint.
        const bool changed = c && c->offset != before;
        (void)m.end_area_drag(t);
        if (changed) bits |= move_bits::kRepaint | move_bits::kArea;
        if (g.handoff_to_page().kind == Act::Page) page(true);
    }

    void edge_move(bool start, float x)
    {
        // Area and page drags are ended first so that nothing scrolls under the finger during the
        // swipe. The width is at least 1, and the distance is held between 0 and that width.
        if (start) {
            (void)w.manager.end_area_drag(t);
            (void)w.page.end_drag(t);
            EdgeBack e;
            e.last_time = t;
            e.state = EdgeBack::State::Dragging;
            e.width = std::max(width, 1.0f);
            e.distance = std::min(std::max(x - g.start_x, 0.0f), e.width);
            e.start_x = g.start_x;
            e.last_x = x;
            edge = e;
            return;
        }
        if (!edge || edge->state != EdgeBack::State::Dragging) return;
        EdgeBack& e = *edge;
        // Times are in milliseconds and unsigned, so the comparison keeps an earlier time from
        // wrapping to a huge difference. The velocity is smoothed: 10 px in 16 ms is 625 px/s,
        // which after a velocity of 0 gives 375.
        const float dt = t > e.last_time ? float(t - e.last_time) / 1000.0f : 0.0f;
        if (dt > 0.0005f) {
            e.velocity = 0.6f * (x - e.last_x) / dt + 0.4f * e.velocity;
            e.last_time = t;
        }
        e.last_x = x;
        e.distance = std::min(std::max(x - e.start_x, 0.0f), e.width);
    }

    void act(const DragGesture::Action& a)
    {
        switch (a.kind) {
        case Act::None:
            return;
        case Act::Seek:
            if (a.start ? components::video::ui::seek_begin(g.x)
                        : components::video::ui::seek_update(g.x))
                bits |= move_bits::kRepaint;
            return;
        case Act::Page:
            return page(a.start);
        case Act::EdgeBack:
            return edge_move(a.start, g.x);
        case Act::Swiper: {
            const float along = a.axis == Axis::Horizontal ? g.x : g.y;
            // The drag begins at the press coordinate on the swiper's own axis, and the update
            // below runs in the same move, so the slop distance is not lost.
            if (a.start)
                (void)engine_swiper::swiper_drag_begin(
                    a.id, a.axis == Axis::Horizontal ? g.start_x : g.start_y);
            (void)engine_swiper::swiper_drag_update(a.id, along);
            bits |= move_bits::kRepaint | move_bits::kSwiper;
            return;
        }
        case Act::Slider: {
            const bool changed = a.start ? w.manager.begin_slider_drag(a.id, g.start_x, g.x)
                                         : w.manager.drag_slider_to(g.x);
            if (changed) bits |= move_bits::kRepaint | move_bits::kSlider;
            return;
        }
        case Act::Area:
            return a.start ? start_area(a) : continue_area(a);
        }
    }
};

} // namespace

std::uint64_t apply_gesture_move(std::optional<DragGesture>& slot, const GestureWorld& world,
    std::optional<EdgeBack>& edge, std::uint64_t t, float width, float x, float vy)
{
    // Non-finite coordinates are dropped before they reach the gesture's points, leaving the slot
    // as it was for the next move.
    if (!slot || !std::isfinite(x) || !std::isfinite(vy)) return 0;
    DragGesture g = std::move(*slot);
    slot.reset();
    const bool log = scroll_log();
    const GestureTarget before = g.target;
    const DragGesture::Action a = g.on_move(x, vy);
    if (log && !(before == g.target))
        std::fprintf(stderr, "🖐 手势归属：%s -> %s\n", before.debug().c_str(),
            g.target.debug().c_str());
    Mover mover { g, world, edge, t, width, log };
    mover.act(a);
    slot = std::move(g);
    return mover.bits;
}

} // namespace zrv::host::input

namespace zrv::host::nested_scroll {

// Keeps two areas moving as one. Going up, the outer area scrolls to its bottom before the inner
// one moves; going down, the inner returns to its top before the outer follows. With an outer
// range of 200, an upward drag takes the outer from 0 to about 200 and then scrolls the inner.
// Nothing is returned when the current area should go on.
std::optional<std::string> switch_to(const interaction::InteractionManager& manager,
    const std::string& current, float start_x, float start_y, float scroll_top, float dy)
{
    if (dy == 0) return std::nullopt;
    bool any_nested = false;
    // Without a nested view there is no pair to find, so the hit test below is skipped on such
    // pages.
    for (const auto& [key, state] : manager.scroll_controllers())
        if (const interaction::ScrollViewState* s = manager.scroll_view_state(key);
            s && s->nested) {
            any_nested = true;
            break;
        }
    if (!any_nested) return std::nullopt;
    // The lookup uses the press point, not the finger's current position, so leaving the area's
    // box during the drag does not by itself change the pair.
    const auto areas = manager.scroll_areas_at(false, start_x, start_y + scroll_top);
    const interaction::InteractiveElement* outer = nullptr;
    const interaction::InteractiveElement* inner = nullptr;
    for (const auto& e : areas) {
        const interaction::ScrollViewState* s = manager.scroll_view_state(e.id);
        const bool nested = s && s->nested;
        if (nested && !outer) outer = &e;
        const interaction::ScrollController* c = manager.scroll_controller(e.id);
        // The first area that is not nested and scrolls vertically is the inner one; a horizontal
        // strip under the finger is passed over.
        if (!nested && !inner && c && !c->horizontal) inner = &e;
    }
    if (!outer || !inner) return std::nullopt;
    const interaction::ScrollController* oc = manager.scroll_controller(outer->id);
    const interaction::ScrollController* ic = manager.scroll_controller(inner->id);
    if (!oc || !ic) return std::nullopt;
    auto top
        = [](const interaction::ScrollController& c) { return c.offset <= c.lower_bound() + 1; };
    auto bottom = [](const interaction::ScrollController& c) {
        return c.max_offset <= 0.5f || c.offset >= c.max_offset - 1;
    };
    if (current == inner->id) {
        if ((dy < 0 && !bottom(*oc)) || (dy > 0 && !top(*oc) && top(*ic))) return outer->id;
    } else if (current == outer->id) {
        if ((dy > 0 && !top(*ic)) || (dy < 0 && bottom(*oc) && !bottom(*ic))) return inner->id;
    }
    return std::nullopt;
}

void hand_over(interaction::InteractionManager& manager, const std::string& from,
    const std::string& to, std::uint64_t t, float y)
{
    if (interaction::ScrollController* c = manager.get_scroll_controller_mut(from)) {
        // end_drag must run first in this condition, because flinging and bouncing are read as it
        // leaves them. A fling keeps running; only a pure bounce is cut short.
        const bool settle_only = c->end_drag(t) && !c->flinging && c->bouncing;
        if (settle_only) {
            // No bounce at the seam: the area rests inside its range at once.
            c->offset = c->raw_offset = std::clamp(c->offset, c->lower_bound(), c->upper_bound());
            c->velocity = 0;
            c->bouncing = false;
            c->idle_time = 0;
            c->spring_time = 0;
        }
    }
    if (interaction::ScrollController* c = manager.get_scroll_controller_mut(to))
        c->begin_drag(t, y);
    manager.set_area_drag(to);
}

} // namespace zrv::host::nested_scroll

namespace zrv::host::input::end {

namespace {

// A drag still at offset 0 has not taken anything over, while any motion that runs by itself
// counts at every offset.
bool took(const interaction::ScrollController& c)
{
    return (c.dragging && c.offset > 0) || c.flinging || c.bouncing || c.tween.has_value()
        || (!c.dragging && c.overscrolled());
}

} // namespace

// The page is compared with its offset at the press: from 120, a drift to 120.4 is ignored and 121
// counts. For a two-axis area either controller is enough, since a sideways scroll shows only in
// the one under scroll_x_key.
bool scroll_took_over(const interaction::ScrollController& page,
    const interaction::InteractionManager& manager, float scroll_at_press)
{
    if (std::fabs(page.offset - scroll_at_press) > 0.5f || engine_swiper::swiper_is_dragging())
        return true;
    const auto& key = manager.area_drag();
    if (!key) return false;
    if (const interaction::ScrollController* c = manager.scroll_controller(*key); c && took(*c))
        return true;
    if (manager.scroll_is_2d(*key))
        if (const interaction::ScrollController* c
            = manager.scroll_controller(interaction::scroll_x_key(*key));
            c && took(*c))
            return true;
    return false;
}

bool stop_running_flings(
    interaction::ScrollController& page, interaction::InteractionManager& manager)
{
    bool stopped = page.stop_motion();
    // stop_motion stands left of the || so that it runs for each controller that is not being
    // dragged; the other way round, the first one stopped would leave the rest moving.
    for (auto& [key, c] : manager.scroll_controllers())
        if (!c.dragging) stopped = c.stop_motion() || stopped;
    return stopped;
}

// For a width of 400, a slow release needs about 140 px, while a flick of 320 px/s needs only 12.
// A slow release at 100 goes back to rest.
bool edge_back_completes(float distance, float width, float velocity)
{
    return distance >= 0.35f * width || (velocity >= 320 && distance >= 12);
}

// The swiper is released through the id in the slot, so the slot is reset last. Only an edge-back
// still in Dragging gets a release point and a target, either the full width or 0; a second call
// therefore does not restart an animation already under way.
bool end_drags(interaction::InteractionManager& manager, interaction::ScrollController& page,
    std::optional<EdgeBack>& edge, std::optional<DragGesture>& slot, std::uint64_t now)
{
    manager.clear_button_pressed();
    if (slot && slot->target.kind == GestureTarget::Kind::Swiper)
        engine_swiper::swiper_drag_end(slot->target.id);
    (void)manager.end_area_drag(now);
    const bool moving = page.end_drag(now);
    if (edge && edge->state == EdgeBack::State::Dragging) {
        const bool go = edge_back_completes(edge->distance, edge->width, edge->velocity);
        edge->release_distance = edge->distance;
        edge->target = go ? edge->width : 0;
        edge->anim_time = 0;
        edge->state = go ? EdgeBack::State::Completing : EdgeBack::State::Cancelling;
    }
    slot.reset();
    return moving;
}

} // namespace zrv::host::input::end
