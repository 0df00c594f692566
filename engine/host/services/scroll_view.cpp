/*
 * Once per tick this turns the motion of the scroll controllers into script events, and it turns
 * the script's page scroll requests into controller moves. The tick compares each painted
 * scroll-view's controller with the state kept under the view's key, queues the events in a fixed
 * order, lets the refresher's machine append its own and then hands them to own_events. The kept
 * state holds what was last seen or reported, so a comparison has to come before the write that
 * replaces the old value. Questions to the script go through eval and come back as text, and
 * setData sequence numbers tell whether a bound key was written since an earlier look.
 */
#include "engine/host/services/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/host/services/own_events.h"
#include "engine/host/services/selector_query.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/json/json.h"
#include "engine/json/number_text.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host::scroll_view {

using interaction::RefresherCommand;
using interaction::RefresherPhase;
using wxml_renderer::ScrollViewInfo;

namespace {

// Offsets this close count as equal, both when deciding that a view moved and when deciding that
// it lies inside its range, so float noise neither reports a scroll nor keeps a view settling.
constexpr float kMoved = 0.01f;

JsonValue f32(float v)
{
    // JSON has no NaN or infinity, so a number that is not finite reaches the handler as null.
    return std::isfinite(v) ? JsonValue(double(v)) : JsonValue(nullptr);
}

std::string js_string(std::string_view text)
{
    // The JSON form serves as a string literal in evaluated script, and as the quoted selector in
    // a log line.
    std::string out;
    json::write_string(text, out);
    return out;
}

std::string js_keys(const std::vector<std::string>& keys)
{
    JsonValue list = JsonValue::array();
    for (const std::string& k : keys)
        list.push_back(k);
    return json::write(list);
}

// Whether the page set (or changed) one of the keys since a setData sequence number.
bool keys_since(runtime::MiniApp& app, std::string_view function, const std::string& owner,
    const std::vector<std::string>& keys, uint64_t seq)
{
    // Builds a call such as __setSince("c1", ["open"], 7), where the last argument is the sequence
    // number to look back to.
    auto r = app.eval(std::string(function) + "(" + js_string(owner) + ", " + js_keys(keys) + ", "
        + std::to_string(seq) + ")");
    // A failed evaluation counts as no change, so an error in the script neither ends a refresh
    // nor re-arms a view.
    if (r.is_error()) return false;
    // The view points into r, which has to stay alive until the comparison below.
    std::string_view text = r.value();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text == "1" || text == "true";
}

// Events wait in this form until the view's state is fully updated; the detail is moved out when
// the event is dispatched.
struct Pending {
    std::string name;
    JsonValue detail;
};

bool settling_of(const interaction::ScrollController& c)
{
    // Motion the controller carries on by itself counts as settling even while the offset is
    // within range.
    if (c.flinging || c.tween || c.bouncing) return true;
    // The top inset widens the range upwards: with a minimum of 0 and an inset of 45, resting at
    // -45 is in range, while -46 still has to spring back.
    return !c.dragging
        && (c.offset < c.min_offset - c.top_inset - kMoved || c.offset > c.max_offset + kMoved);
}

// Stricter than the opposite of settling_of: it is also false while the view is dragged.
bool settled(const interaction::ScrollController& c)
{
    return !c.dragging && !c.flinging && !c.tween && !c.bouncing
        && c.offset >= c.min_offset - c.top_inset - kMoved && c.offset <= c.max_offset + kMoved;
}

// The refresher's machine for one view; appends its events.
void refresher_step(runtime::MiniApp& app, const ScrollViewInfo& view,
    interaction::ScrollViewState& st, interaction::ScrollController* c, bool was_dragging,
    bool dragging, std::vector<Pending>& events)
{
    // Needs a view with a refresher; tick checks that before it calls.
    const auto& config = *view.refresher;
    // The floor of 1 keeps a zero or negative threshold from being met without a pull.
    const float threshold = std::max(config.threshold, 1.0f);
    // The distance the content is pulled below its top edge: a minimum of 0 and an offset of -30
    // give 30. Without a controller it is 0.
    const float pull = c ? std::max(c->min_offset - c->offset, 0.0f) : 0.0f;
    float last_pull = st.last_pull;
    const RefresherPhase phase = st.phase;
    // Commands are taken out whether or not the current phase can use them, so one that comes at
    // the wrong time is dropped, not kept for later.
    const RefresherCommand refresh_cmd = std::exchange(st.pending_refresh, RefresherCommand::None);
    const RefresherCommand two_cmd = std::exchange(st.pending_two_level, RefresherCommand::None);
    // Empty means no earlier value is known. It equals neither true nor false in the tests below,
    // so only a real change between two looks counts as an edge.
    const std::optional<bool> previous = st.last_triggered;
    st.last_triggered = config.triggered;
    const bool released = was_dragging && !dragging;

    // The branches below only record decisions. Status, inset and phase are derived from them
    // afterwards, each in the same precedence: open two-level, close two-level, start, finish.
    bool start = false, finish = false, open_two = false, close_two = false;
    RefresherPhase next = phase;
    const auto& two = config.two_level;

    // Phase transition.
    if ((phase == RefresherPhase::Idle || phase == RefresherPhase::Pulling) && dragging
        && pull > 0) {
        // The pull is compared with the last reported one, so slow steps add up until they pass
        // half a pixel. With a threshold of 45, going from 40 to 50 sends refresherwillrefresh and
        // then refresherpulling.
        if (std::fabs(pull - last_pull) > 0.5f) {
            if (last_pull < threshold && threshold <= pull)
                events.push_back({ "refresherwillrefresh", { { "dy", f32(pull) } } });
            events.push_back({ "refresherpulling", { { "dy", f32(pull) } } });
            last_pull = pull;
        }
        next = RefresherPhase::Pulling;
    } else if (phase == RefresherPhase::Idle) {
        // The page started this refresh by turning triggered on, so no refresherrefresh is sent. A
        // value that was already true when the view was first seen is no edge and starts nothing.
        start = previous == false && config.triggered;
    } else if (phase == RefresherPhase::Pulling) {
        // A finger that pushes the content back to the top without lifting has a pull of 0 and
        // stays in Pulling; only the release decides.
        if (released) {
            bool past = false;
            float release_pull = 0;
            if (c) {
                // The release is judged by what the controller recorded, not by this tick's
                // offset. Both values are reset so they cannot count for a later release.
                past = std::exchange(c->refresh_triggered, false);
                release_pull = std::exchange(c->last_pull, 0.0f);
            }
            last_pull = 0;
            // The second level is tested before the refresh: with thresholds of 120 and 45, a
            // release at 150 opens the second level and one at 60 can only refresh.
            if (c && two && release_pull >= std::max(two->threshold, 1.0f)) {
                open_two = true;
            } else if (c && past) {
                events.push_back({ "refresherrefresh", { { "dy", f32(threshold) } } });
                start = true;
            } else {
                events.push_back({ "refresherabort", { { "dy", f32(0) } } });
                next = RefresherPhase::Idle;
            }
        }
    } else if (phase == RefresherPhase::Refreshing) {
        // A refresh begun by pulling may run while triggered is false throughout. The page then
        // ends it by writing false again, which is no edge, so the script is asked whether a bound
        // key was set since the refresh began.
        finish = !config.triggered
            && (previous == true
                || (!config.rt_keys.empty()
                    && keys_since(app, "__setSince", view.comp, config.rt_keys, st.refresh_seq)));
    }

    // Two-level commands.
    if (two) {
        const std::optional<bool> before = st.last_two_level_triggered;
        st.last_two_level_triggered = two->triggered;
        const bool went_on = before == false && two->triggered;
        const bool went_off = before == true && !two->triggered;
        // An open second level of height 300 rests at offset -300.
        const float open_at = -two->height;
        if (phase != RefresherPhase::TwoLevel) {
            if (two_cmd == RefresherCommand::Trigger || went_on) open_two = true;
        } else if (two_cmd == RefresherCommand::Close || went_off) {
            close_two = true;
            if (c && dragging && !two->scroll_enabled) c->set_position(open_at);
        } else {
            // With scrolling off, the finger cannot move the open level: each dragging tick puts
            // it back.
            if (c && dragging && !two->scroll_enabled) c->set_position(open_at);
            if (c && released) {
                // With a height of 300 and a close threshold of 50, letting go at a pull of 240
                // closes the level, since 60 is enough; at 270 it returns to the open position
                // over 0.3 seconds.
                if (two->scroll_enabled
                    && two->height - pull >= std::max(two->close_threshold, 1.0f))
                    close_two = true;
                else
                    (void)animate_to(*c, open_at, 0.3f);
            }
        }
        // A running refresh wins. The request is dropped, not postponed, because the command and
        // the edge were already consumed above.
        if (open_two && phase == RefresherPhase::Refreshing) open_two = false;
    }

    // Refresh commands.
    if (refresh_cmd == RefresherCommand::Close)
        finish = finish || phase == RefresherPhase::Refreshing;
    // The test of start keeps a release or a triggered edge in the same tick from starting the
    // refresh twice.
    if (refresh_cmd == RefresherCommand::Trigger && phase != RefresherPhase::Refreshing && !start) {
        events.push_back({ "refresherrefresh", { { "dy", f32(threshold) } } });
        start = true;
    }

    // Status.
    std::uint8_t status = 0;
    // The values chosen below are 0 for a pull short of the threshold or rest, 1 past the
    // threshold, 2 refreshing, 3 refresh ending, 5 past the two-level threshold, 6 second level
    // opening, 7 open and 8 closing.
    bool report = true;
    if (open_two)
        status = 6;
    else if (close_two)
        status = 8;
    else if (start)
        status = 2;
    else if (finish)
        status = 3;
    else if (next == RefresherPhase::Refreshing)
        status = 2;
    else if (next == RefresherPhase::TwoLevel)
        status = (c && !settled(*c) && st.last_status == 6) ? 6 : 7;
    else if (next == RefresherPhase::Pulling)
        status = two && pull >= std::max(two->threshold, 1.0f) ? 5 : pull >= threshold ? 1 : 0;
    else if ((st.last_status == 3 || st.last_status == 8) && pull > 0.5f) {
        // Still springing back after a refresh or a two-level close.
        status = st.last_status;
        // Holding 3 or 8 puts off the final 0 until the pull is down to half a pixel. events_owed
        // reads the held value to know that this event is still due.
        report = false;
    }
    if (report && status != st.last_status)
        events.push_back(
            { "refresherstatuschange", { { "status", int(status) }, { "dy", f32(pull) } } });
    // Taken before the queued events are dispatched, so whatever a refresherrefresh handler sets
    // comes after this mark.
    if (start) st.refresh_seq = set_data_seq(app);

    // Top inset, through the controller: an inset that opens holds the content at it (a
    // spring from where the release left it), one that closes lets it come back.
    if (c) {
        if (open_two)
            c->set_top_inset(two ? two->height : 0.0f);
        else if (close_two)
            c->set_top_inset(0);
        else if (start)
            c->set_top_inset(threshold);
        else if (finish)
            c->set_top_inset(0);
    }

    // New phase.
    if (open_two)
        next = RefresherPhase::TwoLevel;
    else if (close_two)
        next = RefresherPhase::Idle;
    else if (start)
        next = RefresherPhase::Refreshing;
    else if (finish) {
        next = RefresherPhase::Idle;
        // Queued after the status change to 3, so handlers hear the status first. Closing the
        // second level sends no such event.
        events.push_back({ "refresherrestore", JsonValue::object() });
    }
    st.phase = next;
    st.last_pull = last_pull;
    st.last_status = status;
}

} // namespace

// Creates the entry on first use; events_owed looks entries up through scroll_view_state instead
// and skips views that have none.
interaction::ScrollViewState& state(
    interaction::InteractionManager& interaction, const std::string& id)
{
    return interaction.ensure_scroll_view_state(id);
}

// Reads an unsigned decimal number with optional blanks around it and one leading plus, so " +42 "
// gives 42. Empty text, a minus sign, a fraction or a value too large for 64 bits gives 0.
uint64_t parse_seq(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        const uint64_t digit = uint64_t(ch - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. After
        // 1844674407370955161 a digit 5 still fits, being exactly UINT64_MAX, while a digit 6
        // gives 0.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

uint64_t set_data_seq(runtime::MiniApp& app)
{
    auto r = app.eval("__setDataSeq");
    // A failed evaluation and an unreadable answer both give 0, the lowest sequence number.
    return r.is_ok() ? parse_seq(r.value()) : 0;
}

bool events_owed(
    const wxml_renderer::WxmlRenderer* renderer, const interaction::InteractionManager& interaction)
{
    if (!renderer) return false;
    for (const ScrollViewInfo& view : renderer->paint_state().reg.scroll_views) {
        const interaction::ScrollViewState* st = interaction.scroll_view_state(view.key);
        // A view that tick has not recorded yet has no baseline to differ from, so it owes
        // nothing.
        if (!st || !st->seen) continue;
        // A view marked as scrolling still owes its scrollend, even if it has come to rest.
        if (st->scrolling || st->last_status == 3 || st->last_status == 8) return true;
        // Moved since the last report (a context's scrollTo, a position attribute).
        if (const interaction::ScrollController* c = interaction.scroll_controller(view.key);
            c && std::fabs(c->offset - st->last_top) > kMoved)
            return true;
    }
    return false;
}

bool animate_to(interaction::ScrollController& controller, float target, float seconds)
{
    // The frame step advances the tween; a move without a duration lands at once.
    if (seconds > 0)
        controller.animate_to(target, seconds);
    else
        controller.set_position(target);
    // An instant move counts as started too, so apply_page_scroll reports a scroll even for a
    // duration of 0.
    return true;
}

// Here rel is the item's start measured from the view's visible start. With current 100, rel 350,
// size 50 and view 300, start gives 450, end 200 and center 325. An unknown alignment is treated
// as start.
std::optional<float> into_view_offset(
    float current, float rel, float size, float view, std::string_view alignment)
{
    const float start = current + rel;
    const float end = current + rel - (view - size);
    if (alignment == "end") return end;
    if (alignment == "center") return current + rel - (view - size) / 2;
    if (alignment == "nearest") {
        // An item already fully visible needs no move. Otherwise the nearer edge is used: in the
        // example above the item lies past the end, giving 200, while a rel of -20 gives the
        // start, 80.
        if (rel >= 0 && rel + size <= view) return std::nullopt;
        return rel < 0 ? start : end;
    }
    return start;
}

bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, uint64_t now_ms)
{
    if (!renderer || interaction.scroll_controllers().empty()) return false;
    bool reached = false;
    // The records are copied: handlers may run script that repaints nothing now, but the list
    // belongs to the renderer.
    const std::vector<ScrollViewInfo> views = renderer->paint_state().reg.scroll_views;
    for (const ScrollViewInfo& view : views) {
        if (!view.scrollable) continue;
        interaction::ScrollController* c = interaction.get_scroll_controller_mut(view.key);
        if (!c) continue;
        // The same floor as in refresher_step, so the controller and the refresher's machine
        // measure a pull against one value.
        if (view.refresher) c->refresh_threshold = std::max(view.refresher->threshold, 1.0f);
        // A view that scrolls both ways has a second controller for x under a derived key; c is
        // then the vertical one. The second may be missing, so each use of it is guarded.
        interaction::ScrollController* hc = view.both
            ? interaction.get_scroll_controller_mut(interaction::scroll_x_key(view.key))
            : nullptr;

        bool settling = settling_of(*c);
        bool dragging = c->dragging;
        if (hc) {
            settling = settling || settling_of(*hc);
            dragging = dragging || hc->dragging;
        }
        const float main = c->offset;
        // The main offset is the left one for a horizontal-only view: at 120 it reports top 0 and
        // left 120, while a vertical view at 120 reports top 120 and left 0.
        const float top = view.horizontal && !view.both ? 0.0f : main;
        const float left = view.both ? hc ? hc->offset : 0.0f : view.horizontal ? main : 0.0f;

        interaction::ScrollViewState& st = state(interaction, view.key);
        const bool at_upper = main <= view.upper_threshold;
        // Content that fits its view has a maximum offset of 0 and is never at the lower edge,
        // whatever the threshold.
        const bool at_lower = c->max_offset > 0 && c->max_offset - main <= view.lower_threshold;
        const bool h_at_upper = hc && hc->offset <= view.upper_threshold;
        const bool h_at_lower
            = hc && hc->max_offset > 0 && hc->max_offset - hc->offset <= view.lower_threshold;
        // The first look only records a baseline. Without it, the opening position would be
        // reported as a scroll and a refresher that starts out triggered as a change.
        if (!st.seen) {
            st.seen = true;
            st.last_top = main;
            st.last_left = left;
            st.at_upper = at_upper;
            st.at_lower = at_lower;
            st.h_at_upper = h_at_upper;
            st.h_at_lower = h_at_lower;
            st.dragging = dragging;
            st.last_triggered
                = view.refresher ? std::optional(view.refresher->triggered) : std::nullopt;
            if (view.refresher && view.refresher->two_level)
                st.last_two_level_triggered = view.refresher->two_level->triggered;
            continue;
        }

        std::vector<Pending> events;
        const bool was_dragging = st.dragging;
        // The stored position is replaced only when a move is reported, so a drift in tiny steps
        // is still noticed once it adds up.
        const bool moved = std::fabs(main - st.last_top) > kMoved
            || (view.both && std::fabs(left - st.last_left) > kMoved);
        if (dragging && !was_dragging)
            events.push_back(
                { "dragstart", { { "scrollTop", f32(top) }, { "scrollLeft", f32(left) } } });
        // Sent once per motion, until scrolling is cleared. Whether a drag began it is remembered,
        // so scrollend carries the same isDrag.
        if ((settling || dragging || moved) && !st.scrolling) {
            events.push_back({ "scrollstart", { { "isDrag", dragging } } });
            st.drag_at_start = dragging;
        }
        if (moved) {
            // last_top holds the main axis, so for a horizontal-only view it is the earlier left
            // offset. Moving such a view from 100 to 130 gives a deltaX of -30 and a deltaY of 0.
            const float last_top = view.horizontal && !view.both ? 0.0f : st.last_top;
            const float last_left = view.both ? st.last_left : view.horizontal ? st.last_top : 0.0f;
            JsonValue detail = { { "scrollLeft", f32(left) }, { "scrollTop", f32(top) },
                { "scrollHeight", f32(std::max(view.rect.height, view.content_height)) },
                { "scrollWidth", f32(std::max(view.rect.width, view.content_width)) },
                { "deltaX", f32(last_left - left) }, { "deltaY", f32(last_top - top) },
                { "isDrag", dragging } };
            const bool was_inside = st.last_top >= 0 && st.last_top <= c->max_offset;
            const bool inside = main >= 0 && main <= c->max_offset;
            // Only the tick that leaves the range carries the velocity, in px per second: going
            // from 10 to -6 in 16 ms gives -1000.
            if (was_inside && !inside) {
                // Without an earlier scroll, or when the clock has not advanced, 16 ms is assumed;
                // this also keeps the division below from dividing by zero.
                const uint64_t dt = st.last_scroll_ms != 0 && st.last_scroll_ms < now_ms
                    ? now_ms - st.last_scroll_ms
                    : 16;
                detail["boundaryVelocity"] = f32((main - st.last_top) * 1000.0f / float(dt));
            }
            st.last_scroll_ms = now_ms;
            events.push_back({ "scroll", std::move(detail) });
            if (dragging)
                events.push_back(
                    { "dragging", { { "scrollTop", f32(top) }, { "scrollLeft", f32(left) } } });
            st.last_top = main;
            st.last_left = left;
        }
        if (!dragging && was_dragging) {
            const float vx = view.both ? (hc ? hc->release_velocity : 0.0f)
                : view.horizontal      ? c->release_velocity
                                       : 0.0f;
            const float vy = view.horizontal && !view.both ? 0.0f : c->release_velocity;
            events.push_back({ "dragend",
                { { "scrollTop", f32(top) }, { "scrollLeft", f32(left) },
                    { "velocity", { { "x", f32(vx) }, { "y", f32(vy) } } } } });
        }
        // Needs a tick in which nothing moves, so it comes after the last scroll event, never
        // together with it.
        if (!settling && !dragging && !moved && st.scrolling)
            events.push_back({ "scrollend", { { "isDrag", st.drag_at_start } } });
        const char* upper_dir = view.horizontal && !view.both ? "left" : "top";
        const char* lower_dir = view.horizontal && !view.both ? "right" : "bottom";
        // Fires on entering the zone by a move: with a threshold of 50, going from 80 to 40 sends
        // it and from 40 to 30 does not. A view that lands in the zone because its content changed
        // size is recorded without an event.
        if (at_upper && moved && !st.at_upper)
            events.push_back({ "scrolltoupper", { { "direction", upper_dir } } });
        if (at_lower && moved && !st.at_lower)
            events.push_back({ "scrolltolower", { { "direction", lower_dir } } });
        if (hc) {
            if (h_at_upper && moved && !st.h_at_upper)
                events.push_back({ "scrolltoupper", { { "direction", "left" } } });
            if (h_at_lower && moved && !st.h_at_lower)
                events.push_back({ "scrolltolower", { { "direction", "right" } } });
            st.h_at_upper = h_at_upper;
            st.h_at_lower = h_at_lower;
        }
        st.at_upper = at_upper;
        st.at_lower = at_lower;
        // Counting a plain move gives a jump its full sequence: scrollstart and scroll in this
        // tick, scrollend in the next quiet one.
        st.scrolling = settling || dragging || moved;
        st.dragging = dragging;

        // The drag flag in the state was just overwritten, so the earlier value is passed along to
        // detect the release.
        if (view.refresher) refresher_step(app, view, st, c, was_dragging, dragging, events);

        // Handlers run only after this view's state is written; if one moves the controller, the
        // next tick sees that as a new move.
        for (Pending& e : events)
            reached |= own_events::dispatch_own(
                app, *renderer, view.key, e.name, std::move(e.detail), now_ms);
    }
    // One pump after all views is enough, and it is skipped when no binding matched.
    if (reached) app.pump_jobs();
    return reached;
}

bool apply_page_scroll(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, interaction::ScrollController& page)
{
    bool started = false;
    for (const JsonValue& request : app.take_page_scrolls()) {
        if (!request.is_object()) continue;
        std::optional<float> target;
        auto sel = request.find("selector");
        // A selector takes precedence over scrollTop. If it finds no node the request is skipped,
        // without falling back to scrollTop.
        if (sel != request.end() && sel->is_string()
            && !sel->get_ref<const std::string&>().empty()) {
            const std::string& selector = sel->get_ref<const std::string&>();
            std::vector<wxml_renderer::query::QueryHit> hits;
            if (renderer) hits = selector_query::query(*renderer, interaction, selector, false);
            if (hits.empty()) {
                std::fprintf(stderr, "⚠️ wx.pageScrollTo：selector %s 没找到节点\n",
                    js_string(selector).c_str());
                continue;
            }
            float offset = 0;
            if (auto o = request.find("offsetTop"); o != request.end() && o->is_number())
                offset = float(o->get<double>());
            // Only the first match counts: a node at y 800 with an offsetTop of -20 gives a target
            // of 780.
            target = hits.front().rect.y + offset;
        } else if (auto top = request.find("scrollTop"); top != request.end() && top->is_number()) {
            target = float(top->get<double>());
        }
        if (!target) continue;
        // The script gives milliseconds, with 300 as the default, while the controller takes
        // seconds.
        float ms = 300;
        if (auto d = request.find("duration"); d != request.end() && d->is_number())
            ms = float(d->get<double>());
        started |= animate_to(page, *target, ms / 1000.0f);
    }
    return started;
}

bool page_scroll(runtime::MiniApp& app, float& last, float offset)
{
    // Written as a negated comparison so that a NaN offset counts as no move.
    if (!(std::fabs(offset - last) > 0.5f)) return false;
    // The caller's value changes only on a report, so small steps add up: from 0, an offset of 0.3
    // is silent and 0.6 is reported.
    last = offset;
    (void)app.eval("__dispatchPage && __dispatchPage('onPageScroll', { scrollTop: "
        + json::ecma_number_text_f32(offset) + " })");
    return true;
}

void rearm_into_view(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, bool data_changed)
{
    if (!renderer) return;
    // Read from the script at most once per call, and only when some view needs it; all views
    // handled in the call share the number.
    std::optional<uint64_t> seq;
    for (const ScrollViewInfo& view : renderer->paint_state().reg.scroll_views) {
        if (!view.scrollable || view.siv_keys.empty()) continue;
        interaction::ScrollViewState& st = state(interaction, view.key);
        // Unchanged data cannot have touched the keys of a view that is already armed, so the
        // script is not asked.
        if (!data_changed && st.into_view_armed) continue;
        if (!seq) seq = set_data_seq(app);
        const uint64_t previous = st.into_view_seq;
        const bool was_armed = st.into_view_armed;
        st.into_view_armed = true;
        st.into_view_seq = *seq;
        // The first pass only records the number. Later, with 7 recorded and 9 current, the script
        // is asked what changed since 7, and a hit clears the remembered target.
        if (was_armed && *seq > previous
            && keys_since(app, "__changedSince", view.comp, view.siv_keys, previous))
            st.last_into_view.reset();
    }
}

size_t dispatch_sticky_events(
    runtime::MiniApp& app, wxml_renderer::WxmlRenderer& renderer, uint64_t now_ms)
{
    // The list is emptied before any handler runs, so each change is delivered once.
    auto changes = std::exchange(renderer.paint_state().reg.stick_events, {});
    for (const auto& change : changes)
        (void)own_events::dispatch_own(app, renderer, change.component_id, "stickontopchange",
            { { "isStickOnTop", change.stuck } }, now_ms);
    // Counts the changes, whether or not a handler was bound; deliver_paint_events skips its job
    // pump when this is 0.
    return changes.size();
}

} // namespace zrv::host::scroll_view
