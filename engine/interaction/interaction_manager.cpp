/*
 * Turns taps, key commands and attribute updates into changes of the current page's UI state, and
 * answers hit tests and press feedback queries from the registered elements. Elements are kept in
 * registration order and searched backwards, so the last one registered wins. User changes live in
 * the page's component states beside snapshots of the attributes last seen, and comparing the two
 * decides whether the page or the user has the final say. Focusing fills m_focused, key input
 * edits it, and an edit is copied back to the component state and queued in m_notes. Elements must
 * be registered before hit tests, and a slider's spec noted before it is clicked or dragged.
 */
#include "engine/interaction/interaction_manager.h"

#include "engine/base/numeric.h"
#include "engine/base/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zrv::interaction {

namespace {

// The press timings used for an element that has no hover spec of its own.
constexpr std::uint64_t kDefaultStartMs = 20;
constexpr std::uint64_t kDefaultStayMs = 70;
constexpr std::uint64_t kClickAnimationMs = 150;
// Reaching this bound empties the whole layout map rather than evicting one entry; see
// record_text_layout.
constexpr size_t kMaxTextLayouts = 64;

// The shortest decimal text that reads back as the same double.
std::string shortest_decimal(double v)
{
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no check. The result may be in scientific form when that is shorter,
    // which decimal_count has to allow for.
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// Digits after the point in a number's shortest decimal text.
int decimal_count(double v)
{
    // The digits of the mantissa are corrected by the exponent: 0.25 gives 2, 1.5e-07 gives 1 + 7
    // = 8, and 1e+20 gives 0 - 20, which is raised to 0.
    const std::string text = shortest_decimal(v);
    const auto e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    const auto dot = mantissa.find('.');
    int count = dot == std::string::npos ? 0 : int(mantissa.size() - dot - 1);
    if (e != std::string::npos) count -= std::atoi(text.c_str() + e + 1);
    return std::max(count, 0);
}

// Frames keep coming this long past the last visible change of a press.
constexpr auto kPressTail = std::chrono::milliseconds(40);

// The steady clock never runs backwards, so press and animation times are unaffected when the
// system time is set.
class SteadyClock final : public MonotonicClock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
};

// Whole milliseconds of an elapsed duration, truncated.
std::uint64_t elapsed_ms(Instant from, Instant to)
{
    // The result is unsigned, so a negative duration would wrap to a huge number and end an
    // animation at once.
    if (to <= from) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Characters (code points; an invalid byte counts as one).
size_t char_count(std::string_view text)
{
    // Carets are character indices while std::string counts bytes: a two-byte letter such as é
    // must move the caret by one, not two.
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); pos += utf8::decode(text, pos).length)
        ++count;
    return count;
}

// The attribute snapshots of checked marks, focus requests and input values share one map. Input
// values use the bare id, so the prefix keeps a checked mark from overwriting the value snapshot
// of the same id.
std::string checked_key(const std::string& id)
{
    return "checked#" + id;
}

// Animation time is measured from the creation of the clocks, which keeps the numbers small enough
// for a float to resolve single frames.
InteractionClocks default_clocks()
{
    InteractionClocks clocks;
    clocks.monotonic = std::make_shared<SteadyClock>();
    const Instant origin = std::chrono::steady_clock::now();
    clocks.animation_seconds = [origin] {
        return std::chrono::duration<float>(std::chrono::steady_clock::now() - origin).count();
    };
    return clocks;
}

} // namespace

// The horizontal controller of an area that scrolls both ways sits in the same map as the vertical
// one: area "list" uses "list" and "list#x".
std::string scroll_x_key(std::string_view key)
{
    return std::string(key) + "#x";
}

// The inverse of scroll_x_key; a key without the suffix comes back unchanged. The result is a view
// into the argument, so it must not outlive that string.
std::string_view scroll_base_id(std::string_view key)
{
    if (key.size() >= 2 && key.ends_with("#x")) key.remove_suffix(2);
    return key;
}

InteractionManager::InteractionManager()
    : InteractionManager(default_clocks())
{
}

InteractionManager::InteractionManager(InteractionClocks clocks)
    : m_clocks(std::move(clocks))
{
    // Each missing clock is replaced on its own, so a caller may supply just one. Afterwards both
    // are set, which now() and anim_now() rely on when they call them unchecked.
    InteractionClocks fallback;
    if (!m_clocks.monotonic || !m_clocks.animation_seconds) fallback = default_clocks();
    if (!m_clocks.monotonic) m_clocks.monotonic = fallback.monotonic;
    if (!m_clocks.animation_seconds) m_clocks.animation_seconds = fallback.animation_seconds;
}

Instant InteractionManager::now() const
{
    return m_clocks.monotonic->now();
}
float InteractionManager::anim_now() const
{
    return m_clocks.animation_seconds();
}

// Registry and hit tests.

void InteractionManager::register_element(InteractiveElement element)
{
    // A known controller only receives the new extent instead of being replaced, so registering
    // the same area again at the next paint does not throw away its scroll state.
    if (element.kind == ElementKind::ScrollArea) {
        const auto [content, viewport] = element.horizontal ? element.scroll_x : element.scroll_y;
        auto& controllers = m_page.scroll_controllers;
        if (auto it = controllers.find(element.id); it != controllers.end())
            it->second.set_extent(content, viewport);
        else
            controllers.emplace(element.id,
                element.horizontal ? ScrollController::create_horizontal(content, viewport)
                                   : ScrollController::create(content, viewport));
    }
    // A focused input follows its box through layout changes.
    if (element.kind == ElementKind::TextInput && m_focused && m_focused->id == element.id) {
        m_focused->bounds = element.bounds;
        m_focused->in_fixed = element.in_fixed;
    }
    // Appending keeps registration order, on which the backward searches, hover_chain and
    // checked_values_in depend.
    m_elements.push_back(std::move(element));
}

void InteractionManager::clear_fixed_elements()
{
    // Erasing keeps the order of the elements that stay, so which of two overlapping ones wins
    // does not change.
    std::erase_if(m_elements, [](const InteractiveElement& e) { return e.in_fixed; });
}

void InteractionManager::retain_only_fixed_elements()
{
    std::erase_if(m_elements, [](const InteractiveElement& e) { return !e.in_fixed; });
}

std::optional<InteractiveElement> InteractionManager::last_hit(
    float x, float y, std::optional<bool> fixed) const
{
    // Disabled elements are passed over, so an enabled one underneath can still be hit. Without a
    // value for `fixed` both layers are searched with the same coordinates. The element is
    // returned as a copy, which stays valid when the list changes.
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it) {
        if (it->disabled || (fixed && it->in_fixed != *fixed)) continue;
        if (it->bounds.contains(x, y)) return *it;
    }
    return std::nullopt;
}

std::optional<InteractiveElement> InteractionManager::hit_test(float x, float y) const
{
    return last_hit(x, y, std::nullopt);
}

std::optional<InteractiveElement> InteractionManager::hit_test_flow(float x, float y) const
{
    return last_hit(x, y, false);
}

std::optional<InteractiveElement> InteractionManager::hit_test_fixed(float x, float y) const
{
    return last_hit(x, y, true);
}

std::vector<InteractiveElement> InteractionManager::scroll_areas_at(
    bool fixed, float x, float y) const
{
    std::vector<InteractiveElement> out;
    for (const InteractiveElement& e : m_elements)
        if (e.kind == ElementKind::ScrollArea && e.in_fixed == fixed && !e.disabled
            && e.bounds.contains(x, y))
            out.push_back(e);
    // The smallest area comes first, so for nested scroll areas the inner one is preferred. The
    // stable sort leaves areas of equal size in registration order.
    std::stable_sort(out.begin(), out.end(),
        [](const auto& a, const auto& b) { return a.bounds.area() < b.bounds.area(); });
    return out;
}

std::optional<InteractiveElement> InteractionManager::hit_test_scroll_area(
    bool fixed, float x, float y) const
{
    auto areas = scroll_areas_at(fixed, x, y);
    if (areas.empty()) return std::nullopt;
    return std::move(areas.front());
}

// The pointer leads into m_elements and is valid only until that list next changes. Disabled
// elements are found too, unlike in the hit tests.
const InteractiveElement* InteractionManager::last_with_id(std::string_view id) const
{
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

std::optional<std::pair<HitRect, bool>> InteractionManager::element_bounds(
    std::string_view id) const
{
    if (const InteractiveElement* e = last_with_id(id)) return std::pair { e->bounds, e->in_fixed };
    return std::nullopt;
}

std::optional<std::pair<HitRect, bool>> InteractionManager::scroll_area_bounds(
    std::string_view key) const
{
    // Both axis keys of an area lead to the same element, because the element is registered under
    // the base id alone.
    const std::string_view id = scroll_base_id(key);
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it)
        if (it->kind == ElementKind::ScrollArea && it->id == id)
            return std::pair { it->bounds, it->in_fixed };
    return std::nullopt;
}

std::optional<std::pair<HitRect, bool>> InteractionManager::scroll_area_damage_bounds(
    std::string_view key) const
{
    auto found = scroll_area_bounds(key);
    if (!found) return std::nullopt;
    if (auto it = m_page.scroll_view_states.find(std::string(key));
        it != m_page.scroll_view_states.end()) {
        // Unbounded content gives the same answer as an unknown area: there is no rectangle that
        // would cover the damage.
        if (it->second.unclipped_unbounded) return std::nullopt;
        // Content drawn beyond the area's own box has to be part of the rectangle, so the two are
        // united.
        if (it->second.unclipped_bounds)
            found->first = found->first.united(*it->second.unclipped_bounds);
    }
    return found;
}

std::vector<std::string> InteractionManager::checked_values_in(
    const HitRect& group, ElementKind kind) const
{
    std::vector<std::string> out;
    for (const InteractiveElement& e : m_elements) {
        if (e.kind != kind) continue;
        // Membership goes by the centre point, so an element that sticks out of the group's box a
        // little still counts as inside it.
        if (!group.contains(e.bounds.x + e.bounds.width / 2, e.bounds.y + e.bounds.height / 2))
            continue;
        const auto state = m_page.component_states.find(e.id);
        // The user's toggle takes precedence over the attribute stored at registration, which may
        // be out of date since the last tap.
        const bool checked
            = state != m_page.component_states.end() ? state->second.checked : e.checked;
        if (checked) out.push_back(e.value);
    }
    return out;
}

// Attribute synchronisation.

bool InteractionManager::sync_checked(const std::string& id, bool attr)
{
    const std::string key = checked_key(id);
    const std::string now = attr ? "1" : "0";
    auto snapshot = m_page.attr_snapshots.find(key);
    // The first sight of an id is not a change, so state that already exists is kept. If the
    // attribute stays true and the user unticks the box, later calls with true return false; once
    // the attribute goes to false and back to true, the box is ticked again.
    const bool changed = snapshot != m_page.attr_snapshots.end() && snapshot->second != now;
    m_page.attr_snapshots[key] = now;
    auto state = m_page.component_states.find(id);
    if (state == m_page.component_states.end()) return attr;
    // New data from the logic layer wins over the user's toggle; unchanged data does not.
    if (changed) state->second.checked = attr;
    return state->second.checked;
}

bool InteractionManager::effective_checked(const std::string& id, bool attr) const
{
    // Gives the answer sync_checked would give for the same attribute, but records nothing. An
    // attribute that differs from the snapshot wins; otherwise the user's state does, if there is
    // one.
    auto snapshot = m_page.attr_snapshots.find(checked_key(id));
    if (snapshot != m_page.attr_snapshots.end() && snapshot->second != (attr ? "1" : "0"))
        return attr;
    auto state = m_page.component_states.find(id);
    return state != m_page.component_states.end() ? state->second.checked : attr;
}

std::string InteractionManager::sync_input_value(const std::string& id, const std::string& attr)
{
    // The snapshot holds the last attribute, not the text on screen. Typed text therefore survives
    // repeated calls with the old attribute and is replaced only when the page sends a new one.
    auto snapshot = m_page.attr_snapshots.find(id);
    const bool changed = snapshot != m_page.attr_snapshots.end() && snapshot->second != attr;
    m_page.attr_snapshots[id] = attr;
    auto state = m_page.component_states.find(id);
    if (changed) {
        if (state != m_page.component_states.end()) state->second.value = attr;
        // When the page merely sends back what was just typed, the texts are equal and the caret,
        // selection and composition are left alone.
        if (m_focused && m_focused->id == id && m_focused->text != attr) {
            // The caret keeps its distance from the end of the text.
            const size_t old_len = char_count(m_focused->text);
            // With five characters and the caret at 3, two remain behind it: a new text of eleven
            // puts the caret at 9, a new text of one puts it at 0. The minimum keeps a caret past
            // the end from wrapping the unsigned subtraction.
            const size_t from_end = old_len - std::min(m_focused->cursor, old_len);
            const size_t new_len = char_count(attr);
            m_focused->text = attr;
            m_focused->cursor = new_len >= from_end ? new_len - from_end : 0;
            m_focused->selection.reset();
            m_focused->composition.reset();
            m_value_changed = true;
        }
    }
    return state != m_page.component_states.end() ? state->second.value : attr;
}

// Sets the text without touching the attribute snapshot, so the next sync_input_value with an
// unchanged attribute keeps it. The caret goes to the end, and selection and composition are
// dropped because their positions belong to the old text.
void InteractionManager::replace_input_value(const std::string& id, const std::string& text)
{
    if (auto state = m_page.component_states.find(id); state != m_page.component_states.end())
        state->second.value = text;
    if (m_focused && m_focused->id == id) {
        m_focused->text = text;
        m_focused->cursor = char_count(text);
        m_focused->selection.reset();
        m_focused->composition.reset();
        m_value_changed = true;
    }
}

std::optional<ComponentState> InteractionManager::get_state(const std::string& id) const
{
    auto it = m_page.component_states.find(id);
    if (it == m_page.component_states.end()) return std::nullopt;
    return it->second;
}

void InteractionManager::set_state(const std::string& id, ComponentState state)
{
    m_page.component_states[id] = std::move(state);
}

void InteractionManager::note_hover(std::string id, HoverSpec spec)
{
    m_hover_specs[std::move(id)] = spec;
}

void InteractionManager::record_text_layout(const std::string& id, TextLayout layout)
{
    // Updating an id that is already present never clears the map; only a new id at the limit
    // does. The layouts lost this way are back once their elements record them again.
    if (m_text_layouts.size() >= kMaxTextLayouts && !m_text_layouts.contains(id))
        m_text_layouts.clear();
    m_text_layouts[id] = std::move(layout);
}

// The pointer leads into the map, so it must not be kept across record_text_layout,
// clear_page_state or take_painted. Null means no layout is known for the id.
const TextLayout* InteractionManager::text_layout(const std::string& id) const
{
    auto it = m_text_layouts.find(id);
    return it == m_text_layouts.end() ? nullptr : &it->second;
}

void InteractionManager::sync_focus_attr(const std::string& id, bool request, bool disabled)
{
    // The editing code decides what a request does; here a change of the attribute is
    // turned into one pending request, so an unchanged attribute never refocuses.
    const std::string key = "focus#" + id;
    const std::string now = request ? "1" : "0";
    auto snapshot = m_page.attr_snapshots.find(key);
    // An id seen for the first time counts as changed only if it asks for focus, so a new field
    // with the attribute off does not request a blur.
    const bool changed
        = snapshot == m_page.attr_snapshots.end() ? request : snapshot->second != now;
    // The snapshot is written before the disabled check. A request made while the field is
    // disabled is thereby used up: enabling the field later does not focus it until the attribute
    // has gone off and on again.
    m_page.attr_snapshots[key] = now;
    if (!changed) return;
    if (request && disabled) return;
    const bool focused_here = m_focused && m_focused->id == id;
    if (request && !focused_here) m_focus_request = FocusRequest { id, true };
    // Focusing another field blurs this one anyway: a blur painted after that field's focus
    // (a fixed layer paints last) must not take the focus request's place.
    const bool focus_pending = m_focus_request && m_focus_request->focus;
    // Only the field that holds the focus can ask for a blur; switching the attribute off
    // elsewhere has no effect.
    if (!request && focused_here && !focus_pending) m_focus_request = FocusRequest { id, false };
}

// Sliders.

double SliderSpec::value_at(float x) const
{
    // Written as a negation so that a NaN width also ends here instead of reaching the division.
    if (!(track_width > 0)) return min;
    float ratio = (x - track_x) / track_width;
    ratio = std::isfinite(ratio) ? std::clamp(ratio, 0.0f, 1.0f) : 0.0f;
    // An empty or reversed range has a single answer, min; it also has to be caught before the
    // clamp at the end, which requires min not to exceed max.
    if (!(max > min)) return min;
    // Interpolated without forming max - min, which overflows for the widest ranges.
    const double raw = std::lerp(min, max, double(ratio));
    if (raw <= min) return min;
    // Rounding to the decimals of step and min, at most six, removes binary residue: with min 0
    // and step 0.1, three steps make 0.30000000000000004, which times 10 rounds to 3 and comes out
    // as 0.3.
    const double scale
        = std::pow(10.0, std::min(std::max(decimal_count(step), decimal_count(min)), 6));
    // A step of zero or less would break the divisions below, so it counts as 1.
    const double s = step > 0 ? step : 1;
    // At the far end the step count is rounded down, so 0 to 10 in steps of 3 ends at 9. The small
    // addition saves the last step where the division falls just short: 0.3 / 0.1 is
    // 2.9999999999999996 and must count as 3.
    const double snapped = raw >= max ? min + s * std::floor((max - min) / s + 1e-9)
                                      : std::min(min + s * round_half_away((raw - min) / s), max);
    const double out = round_half_away(snapped * scale) / scale;
    // A range too wide for its step grid, or a value too large for the rounding, overflows on
    // the way: the value then stands where the finger is, within the range.
    if (!std::isfinite(snapped) || !std::isfinite(out)) return std::clamp(raw, min, max);
    return std::clamp(out, min, max);
}

float SliderSpec::thumb_x(double value) const
{
    if (!(max > min)) return track_x;
    // The span of the widest ranges overflows; their halves never do.
    const double span = max - min;
    // For -1e308 to 1e308 the span is infinite. With halves, value 0 gives 5e307 / 1e308 = 0.5,
    // the middle of the track.
    const double ratio
        = std::isfinite(span) ? (value - min) / span : (value / 2 - min / 2) / (max / 2 - min / 2);
    if (!std::isfinite(ratio)) return track_x;
    return track_x + track_width * float(std::clamp(ratio, 0.0, 1.0));
}

void InteractionManager::note_slider(std::string id, SliderSpec spec)
{
    // slider_value is empty here when the attribute has moved away from the one the user's value
    // was set against, so that value is dropped. Were the snapshot kept, an attribute going 10,
    // 20, 10 would bring back a 40 the user set during the first 10. A running drag is exempt, and
    // states without a slider snapshot are not touched.
    if ((!m_slider_drag || m_slider_drag->id != id) && !slider_value(id, spec.value)
        && m_page.slider_snapshots.contains(id)) {
        m_page.slider_snapshots.erase(id);
        m_page.component_states.erase(id);
    }
    // The id is moved from last, since the checks above still read it.
    m_page.slider_specs[std::move(id)] = spec;
}

std::optional<double> InteractionManager::slider_value(const std::string& id, double attr) const
{
    // During a drag the value under the finger counts, whatever the attribute says meanwhile.
    if (m_slider_drag && m_slider_drag->id == id) return m_slider_drag->value;
    // A value the user set stays until the page sets a different attribute value.
    auto snapshot = m_page.slider_snapshots.find(id);
    if (snapshot == m_page.slider_snapshots.end() || snapshot->second != attr) return std::nullopt;
    auto state = m_page.component_states.find(id);
    if (state == m_page.component_states.end()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(state->second.value.c_str(), &end);
    // A state text that holds no number, or one that is not finite, counts as no user value, so
    // callers fall back to the attribute.
    if (end == state->second.value.c_str() || !std::isfinite(value)) return std::nullopt;
    return value;
}

void InteractionManager::set_slider_value(const std::string& id, double value)
{
    auto spec = m_page.slider_specs.find(id);
    // The snapshot stores the attribute being overridden, not the new value. With attribute 10 and
    // a user value of 40, slider_value answers 40 for 10 and nothing for 12.
    if (spec != m_page.slider_specs.end()) m_page.slider_snapshots[id] = spec->second.value;
    m_page.component_states[id].value = shortest_decimal(value);
}

const SliderSpec* InteractionManager::slider_spec(const std::string& id) const
{
    auto it = m_page.slider_specs.find(id);
    return it == m_page.slider_specs.end() ? nullptr : &it->second;
}

std::vector<std::string> InteractionManager::slider_ids() const
{
    std::vector<std::string> ids;
    for (const auto& [id, spec] : m_page.slider_specs)
        ids.push_back(id);
    // Sorting makes the result independent of the map's own order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<std::string> InteractionManager::slider_at(bool fixed, float x, float y) const
{
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it) {
        if (it->in_fixed != fixed || it->disabled || !it->bounds.contains(x, y)) continue;
        if (it->kind == ElementKind::Slider && slider_spec(it->id)) return it->id;
        // The topmost enabled element decides alone: anything else lying over a slider hides it,
        // and so does a slider without a spec.
        return std::nullopt;
    }
    return std::nullopt;
}

bool InteractionManager::begin_slider_drag(const std::string& id, float press_x, float x)
{
    const SliderSpec* spec = slider_spec(id);
    if (!spec) return false;
    // An older drag has to go first, or slider_value would report that drag's value as the
    // starting point.
    m_slider_drag.reset();
    const double start = slider_value(id, spec->value).value_or(spec->value);
    const float thumb = spec->thumb_x(start);
    // A press on the thumb keeps its distance to the finger; elsewhere the thumb jumps to it.
    const float reach = std::max(spec->block_size, 28.0f) * 0.5f + 6;
    // With a block size of 28 the reach is 14 + 6 = 20. A thumb at 100 pressed at 112 gives a grab
    // of -12, so a finger at 150 puts the thumb at 138 and it does not jump under the finger.
    const float grab = std::fabs(thumb - press_x) <= reach ? thumb - press_x : 0.0f;
    // The drag keeps its own copy of the spec, so a note_slider call in the middle of it cannot
    // change the range or step being dragged against.
    m_slider_drag = SliderDrag { id, *spec, start, spec->value, grab, false };
    // The pointer may already have left the press point, so the drag starts with the current x.
    // The result tells whether the value changed; false does not mean that no drag began.
    return drag_slider_to(x);
}

bool InteractionManager::drag_slider_to(float x)
{
    if (!m_slider_drag || !std::isfinite(x)) return false;
    SliderDrag& drag = *m_slider_drag;
    const double v = drag.spec.value_at(x + drag.grab);
    // Moves within one step end here, so callers hear only of real value changes and no state is
    // written for a press that changes nothing.
    if (v == drag.value) return false;
    drag.value = v;
    drag.changed = true;
    // The attribute from the start of the drag is stored. If the page sets another one while the
    // finger is down, the dragged value no longer matches once the drag ends, and the page's value
    // takes over.
    m_page.slider_snapshots[drag.id] = drag.start_attr;
    m_page.component_states[drag.id].value = shortest_decimal(v);
    return true;
}

std::optional<std::string> InteractionManager::end_area_drag(std::uint64_t now)
{
    // The drag is cleared before the controllers are told, so it is over even if the area's
    // controller no longer exists. The returned key is the one the drag was stored under, without
    // the horizontal suffix added below.
    auto key = std::exchange(m_area_drag, std::nullopt);
    if (!key) return std::nullopt;
    if (ScrollController* c = get_scroll_controller_mut(*key)) (void)c->end_drag(now);
    if (scroll_is_2d(*key))
        if (ScrollController* c = get_scroll_controller_mut(scroll_x_key(*key)))
            (void)c->end_drag(now);
    return key;
}

// Press feedback.

std::vector<std::string> InteractionManager::hover_chain(const std::string& id) const
{
    const InteractiveElement* pressed = last_with_id(id);
    if (!pressed) return { id };
    // Ancestry is judged by geometry: elements with a hover spec in the same layer whose box holds
    // the pressed element's centre count as its surroundings.
    const float cx = pressed->bounds.x + pressed->bounds.width / 2;
    const float cy = pressed->bounds.y + pressed->bounds.height / 2;
    std::vector<const InteractiveElement*> candidates;
    for (const InteractiveElement& e : m_elements)
        if (e.in_fixed == pressed->in_fixed && m_hover_specs.contains(e.id)
            && e.bounds.contains(cx, cy))
            candidates.push_back(&e);
    auto self = std::find(candidates.begin(), candidates.end(), pressed);
    // An element without a hover spec of its own is not among the candidates and is pressed alone,
    // without anything around it.
    if (self == candidates.end()) return { id };
    // Candidates registered after the pressed element lie above it and do not surround it.
    candidates.erase(self + 1, candidates.end());
    // From the pressed element outwards, the first that stops propagation hides the rest.
    for (size_t i = candidates.size(); i-- > 0;) {
        // For page, card and button with the card stopping propagation, the walk passes the
        // button, stops at the card and removes the page, leaving card and button. The element
        // that stops is itself still pressed.
        if (m_hover_specs.at(candidates[i]->id).stop_propagation) {
            candidates.erase(candidates.begin(), candidates.begin() + static_cast<long>(i));
            break;
        }
    }
    std::vector<std::string> out;
    for (const InteractiveElement* e : candidates)
        out.push_back(e->id);
    return out;
}

void InteractionManager::set_button_pressed(const std::string& id, const HitRect& bounds)
{
    // Repeating the call while the same press is held must not restart its delay. After a release
    // a new press does start over.
    if (m_press && m_press->key == id && !m_press->release_at) return;
    std::uint64_t start = kDefaultStartMs;
    std::uint64_t stay = kDefaultStayMs;
    if (auto it = m_hover_specs.find(id); it != m_hover_specs.end()) {
        start = it->second.start_ms;
        stay = it->second.stay_ms;
    }
    std::vector<std::string> ids = last_with_id(id) ? hover_chain(id) : std::vector { id };
    const float stamp = anim_now();
    for (const std::string& pressed : ids)
        m_press_times[pressed] = stamp;
    m_pressed_element = std::pair { id, bounds };
    // Delays beyond what an instant can hold are as good as never.
    const Instant t = now();
    const auto delay
        = std::chrono::milliseconds(std::min<std::uint64_t>(start, std::uint64_t { 1 } << 40));
    // An empty release time marks the press as still held; is_button_pressed and
    // press_feedback_pending tell the two phases apart by it.
    m_press = PressFeedback { id, std::move(ids), t + delay, std::nullopt, stay };
}

void InteractionManager::clear_button_pressed()
{
    // A release that was already noted keeps its original end time, so a second call does not
    // prolong the feedback.
    if (!m_press || m_press->release_at) {
        m_pressed_element.reset();
        return;
    }
    const Instant t = now();
    if (t < m_press->show_at) {
        // Released before the pressed style showed: it never shows.
        m_press.reset();
        m_pressed_element.reset();
        return;
    }
    // The time stamps are renewed at release, and only for the ids still in the chain, because
    // update_press_position may have removed some.
    const float stamp = anim_now();
    for (const std::string& id : m_press->ids)
        m_press_times[id] = stamp;
    // The stay counts from the release, not from the press: with the defaults, a press at 0 shows
    // from 20 and, released at 100, lasts until 170. The cap of 2 to the 40th milliseconds, about
    // 35 years, keeps the addition from overflowing.
    m_press->release_at = t
        + std::chrono::milliseconds(
            std::min<std::uint64_t>(m_press->stay_ms, std::uint64_t { 1 } << 40));
    m_pressed_element.reset();
}

// Ends the feedback at once, without the stay that follows a normal release.
void InteractionManager::cancel_press()
{
    m_press.reset();
    m_pressed_element.reset();
}

bool InteractionManager::update_press_position(float x, float viewport_y, float page_y)
{
    // Once released, the feedback runs out by time alone, and pointer movement no longer shortens
    // it.
    if (!m_press || m_press->release_at) return false;
    const size_t before = m_press->ids.size();
    // Leaving an inner element drops it while those around it stay pressed. A dropped id does not
    // return when the finger does, and an id that is no longer registered is dropped as well.
    // Fixed elements are compared in viewport coordinates, the others in page coordinates.
    std::erase_if(m_press->ids, [&](const std::string& id) {
        const InteractiveElement* e = last_with_id(id);
        return !e || !e->bounds.contains(x, e->in_fixed ? viewport_y : page_y);
    });
    const size_t after = m_press->ids.size();
    if (after == 0) {
        m_press.reset();
        m_pressed_element.reset();
    }
    return after != before;
}

bool InteractionManager::is_button_pressed(std::string_view id) const
{
    if (!m_press) return false;
    if (std::find(m_press->ids.begin(), m_press->ids.end(), id) == m_press->ids.end()) return false;
    const Instant t = now();
    // While held, the style shows from show_at onwards; after the release it shows until
    // release_at, which is the end of the stay and not the moment the finger lifted.
    return m_press->release_at ? t < *m_press->release_at : t >= m_press->show_at;
}

bool InteractionManager::press_feedback_pending() const
{
    if (!m_press) return false;
    // Frames are needed only around a change. With the defaults, a press at 0 asks for them until
    // 60 and then rests while held; a release at 100 asks again until 210.
    const Instant until = m_press->release_at.value_or(m_press->show_at);
    return now() < until + kPressTail;
}

std::vector<std::string> InteractionManager::pressed_visual() const
{
    std::vector<std::string> out;
    if (!m_press) return out;
    for (const std::string& id : m_press->ids)
        if (is_button_pressed(id)) out.push_back(id);
    return out;
}

// Clicks.

void InteractionManager::trigger_click_animation(const std::string& id)
{
    // An older run of the same id is removed first, so an id has at most one entry and a quick
    // second click starts the animation afresh.
    std::erase_if(m_click_animations, [&](const ClickAnimation& a) { return a.id == id; });
    m_click_animations.push_back({ id, now(), kClickAnimationMs });
}

bool InteractionManager::update_animations()
{
    const Instant t = now();
    // Finished entries are removed here, and the return value tells whether any are still running.
    std::erase_if(m_click_animations,
        [&](const ClickAnimation& a) { return elapsed_ms(a.started, t) >= a.duration_ms; });
    return !m_click_animations.empty();
}

bool InteractionManager::is_in_click_animation(std::string_view id) const
{
    const Instant t = now();
    return std::any_of(
        m_click_animations.begin(), m_click_animations.end(), [&](const ClickAnimation& a) {
            // The time is checked again here, so the answer is right even if update_animations has
            // not yet removed the entry.
            return a.id == id && elapsed_ms(a.started, t) < a.duration_ms;
        });
}

std::optional<InteractionResult> InteractionManager::handle_click_scoped(
    bool fixed, float x, float y)
{
    const auto found = last_hit(x, y, fixed);
    if (!found) return std::nullopt;
    const InteractiveElement& e = *found;
    auto state = m_page.component_states.find(e.id);
    const bool has_state = state != m_page.component_states.end();
    InteractionResult out;
    out.id = e.id;
    switch (e.kind) {
    case ElementKind::Checkbox:
    case ElementKind::Switch: {
        const bool current = has_state ? state->second.checked : e.checked;
        // The toggle is stored as user state, which sync_checked then keeps for as long as the
        // attribute stays the same.
        m_page.component_states[e.id] = { e.value, !current };
        m_page.toggle_times[e.id] = anim_now();
        out.kind = InteractionResult::Kind::Toggled;
        out.checked = !current;
        return out;
    }
    case ElementKind::Radio: {
        const bool current = has_state ? state->second.checked : e.checked;
        // Tapping a radio that is already selected changes nothing, so no result is reported.
        if (current) return std::nullopt;
        m_page.component_states[e.id] = { e.value, true };
        out.kind = InteractionResult::Kind::RadioSelected;
        out.text = e.value;
        return out;
    }
    case ElementKind::Slider: {
        const SliderSpec* spec = slider_spec(e.id);
        if (!spec) return std::nullopt;
        // The pointer's place along the track, snapped to the step.
        const double value = spec->value_at(x);
        set_slider_value(e.id, value);
        out.kind = InteractionResult::Kind::SliderChanged;
        out.number = value;
        return out;
    }
    case ElementKind::TextInput: {
        const std::string text = has_state ? state->second.value : e.value;
        // The state entry is created on focus because sync_input_value and replace_input_value
        // only update an existing one and would otherwise leave the new text out of it.
        if (!has_state) m_page.component_states[e.id] = { text, false };
        // Focus moving from one input to the next: the one left behind is told later.
        if (m_focused && m_focused->id != e.id) m_notes.note_switch(blur_note(), m_focused->text);
        // Tapping the focused input again keeps its undo history.
        FocusedInput next = FocusedInput::create(e.id, text, e.bounds, e.in_fixed);
        // The history has to be moved out before the assignment below, which destroys the old
        // focused input.
        if (m_focused && m_focused->id == e.id) next.history = std::move(m_focused->history);
        m_focused = std::move(next);
        out.kind = InteractionResult::Kind::Focus;
        out.text = text;
        out.bounds = e.bounds;
        out.in_fixed = e.in_fixed;
        out.x_offset = x - e.bounds.x;
        return out;
    }
    case ElementKind::Button:
        out.kind = InteractionResult::Kind::Button;
        out.bounds = e.bounds;
        return out;
    // The tap ends here without a result: having been hit, such an element keeps it from reaching
    // anything underneath.
    case ElementKind::ScrollArea:
    case ElementKind::Hoverable:
        return std::nullopt;
    }
    return std::nullopt;
}

// Focus and editing.

BlurNote InteractionManager::blur_note() const
{
    // Reads m_focused unchecked, so callers must have a focused input and call this before
    // resetting it. The changed mark compares with initial_text, so text edited and then restored
    // counts as unchanged.
    return { m_focused->id, m_focused->cursor, m_focused->text != m_focused->initial_text,
        m_focused->multiline };
}

std::optional<InteractionResult> InteractionManager::focus_by_id(const std::string& id)
{
    const InteractiveElement* e = nullptr;
    // Other kinds of element with the same id are passed over; the search takes the topmost text
    // input.
    for (auto it = m_elements.rbegin(); it != m_elements.rend() && !e; ++it)
        if (it->kind == ElementKind::TextInput && it->id == id) e = &*it;
    // A disabled or unregistered input is refused, and the input focused until now keeps the
    // focus.
    if (!e || e->disabled) return std::nullopt;
    auto state = m_page.component_states.find(id);
    const std::string value
        = state != m_page.component_states.end() ? state->second.value : e->value;
    if (state == m_page.component_states.end()) m_page.component_states[id] = { value, false };
    m_focused = FocusedInput::create(id, value, e->bounds, e->in_fixed);
    InteractionResult out;
    out.kind = InteractionResult::Kind::Focus;
    out.id = id;
    out.text = value;
    out.bounds = e->bounds;
    out.in_fixed = e->in_fixed;
    return out;
}

std::optional<InteractionResult> InteractionManager::blur_input()
{
    if (!m_focused) return std::nullopt;
    // The note must be taken while m_focused is still there, since both it and the result are read
    // from it.
    m_notes.note_blur(blur_note());
    InteractionResult out;
    out.kind = InteractionResult::Kind::Blur;
    out.id = m_focused->id;
    out.text = m_focused->text;
    m_focused.reset();
    return out;
}

std::optional<InteractionResult> InteractionManager::edited(std::uint32_t key_code)
{
    // The shared ending of successful edits: state, note and result all get the same text, so the
    // three cannot drift apart. It needs a focused input and must run after the text has changed.
    FocusedInput& f = *m_focused;
    m_page.component_states[f.id].value = f.text;
    m_notes.note_edit({ f.id, f.text, f.cursor, key_code, f.multiline });
    InteractionResult out;
    out.kind = InteractionResult::Kind::Input;
    out.id = f.id;
    out.text = f.text;
    return out;
}

std::optional<InteractionResult> InteractionManager::handle_key_input(const KeyInput& key)
{
    using Command = KeyInput::Command;
    if (!m_focused) return std::nullopt;
    FocusedInput& f = *m_focused;

    // Confirming keys first: a textarea whose confirm key is "return" takes Enter as a line
    // break; any other textarea confirms on Enter; a single-line input confirms on both.
    const bool newline_key = key.command == Command::Enter || key.command == Command::Newline;
    const bool line_break = f.multiline
        && (key.command == Command::Newline
            || (key.command == Command::Enter && f.confirm_type == "return"));
    if (newline_key && !line_break) {
        InteractionResult out;
        out.kind = InteractionResult::Kind::Confirm;
        out.id = f.id;
        out.text = f.text;
        out.hold = f.confirm_hold;
        // With hold the input keeps the focus after confirming. Otherwise the focus ends here, and
        // since `f` refers into m_focused it must not be used after the reset; the result has been
        // filled before that.
        if (!f.confirm_hold) {
            m_notes.note_blur(blur_note());
            m_focused.reset();
        }
        return out;
    }
    if (key.command == Command::Escape) return blur_input();
    // A line break is an undo step of its own, so undoing it does not take the typing around it
    // along.
    if (line_break) return f.insert_at_cursor("\n", EditKind::Other) ? edited(13) : std::nullopt;

    // Deletions take a non-empty selection instead of their own range; line deletions go by
    // the lines the textarea shows.
    const TextLayout* layout = f.multiline ? text_layout(f.id) : nullptr;
    // The range runs from the caret to where a move by `unit` would land, so for backward
    // deletions the second bound is the smaller one. Deleting a selection is a separate undo step,
    // whereas consecutive single-character deletions merge into one. If nothing was deleted, the
    // callers report no edit.
    auto delete_by = [&](Command unit, EditKind kind) {
        if (const auto range = f.selection_range())
            return f.delete_range(range->first, range->second, EditKind::Other);
        const size_t to = f.resolve(unit, layout).position;
        return f.delete_range(std::min(f.cursor, f.char_len()), to, kind);
    };
    switch (key.command) {
    case Command::Char: {
        // A typed carriage return is stored as a line feed, in keeping with normalize_newlines for
        // pasted text.
        const char32_t c = key.ch == '\r' ? U'\n' : key.ch;
        std::string typed;
        utf8::append(typed, c);
        const EditKind kind = c == '\n' ? EditKind::Other : EditKind::Typing;
        if (!f.insert_at_cursor(typed, kind)) return std::nullopt;
        return edited(c == '\n' ? 13 : std::uint32_t(c));
    }
    case Command::InsertText:
        if (!f.insert_at_cursor(input_edit::normalize_newlines(key.text), EditKind::Other))
            return std::nullopt;
        return edited(0);
    case Command::Backspace:
        // Backward deletions report key code 8 and forward ones 46, whether they take a character,
        // a word or a line.
        return delete_by(Command::Left, EditKind::CharDeletion) ? edited(8) : std::nullopt;
    case Command::Delete:
        return delete_by(Command::Right, EditKind::CharDeletion) ? edited(46) : std::nullopt;
    case Command::DeleteWordBack:
        return delete_by(Command::WordLeft, EditKind::Other) ? edited(8) : std::nullopt;
    case Command::DeleteWordForward:
        return delete_by(Command::WordRight, EditKind::Other) ? edited(46) : std::nullopt;
    case Command::DeleteLineBack: {
        // To the start of the line, or one character when the caret already stands there.
        const bool at_start
            = f.resolve(Command::Home, layout).position == std::min(f.cursor, f.char_len());
        // With the line starting at 3 and the caret at 5, characters 3 and 4 are deleted. With the
        // caret at 3 that range would be empty, so Left takes character 2 instead. A selection
        // still goes first, through delete_by.
        return delete_by(at_start ? Command::Left : Command::Home, EditKind::Other) ? edited(8)
                                                                                    : std::nullopt;
    }
    case Command::Left:
    case Command::Right:
    case Command::Home:
    case Command::End:
    case Command::Up:
    case Command::Down:
    case Command::WordLeft:
    case Command::WordRight:
    case Command::DocStart:
    case Command::DocEnd:
        // Moves change the caret or selection but not the value, so there is no result and no note
        // for the event code.
        f.move_caret(key.command, key.extend, layout);
        return std::nullopt;
    case Command::SelectAll:
        f.select_all();
        return std::nullopt;
    case Command::Copy: {
        // A password never reaches the clipboard, and cutting one does not delete it.
        if (!f.selection_range() || f.password) return std::nullopt;
        InteractionResult out;
        out.kind = InteractionResult::Kind::Copy;
        out.text = f.selected_text();
        return out;
    }
    case Command::Cut: {
        const auto range = f.selection_range();
        if (!range || f.password) return std::nullopt;
        // The selected text has to be read before the deletion removes it.
        std::string cut = f.selected_text();
        (void)f.delete_range(range->first, range->second, EditKind::Other);
        (void)edited(0);
        // The Cut result replaces the Input result that edited returns, but the state and the note
        // were still written. `text` carries what was cut and `value` what remains.
        InteractionResult out;
        out.kind = InteractionResult::Kind::Cut;
        out.id = f.id;
        out.text = std::move(cut);
        out.value = f.text;
        return out;
    }
    case Command::Undo:
    case Command::Redo: {
        // The current text and caret go along so that the opposite command can come back to them.
        auto snapshot = key.command == Command::Undo ? f.history.undo(f.text, f.cursor)
                                                     : f.history.redo(f.text, f.cursor);
        if (!snapshot) return std::nullopt;
        f.restore(std::move(snapshot->text), snapshot->cursor);
        // Undo and redo count as edits: the component state and the event notes follow the
        // restored text as they do for typing.
        return edited(0);
    }
    // These were all handled before the switch and do not arrive here; the cases keep the list of
    // commands complete.
    case Command::Enter:
    case Command::Newline:
    case Command::Escape:
        break;
    }
    return std::nullopt;
}

std::vector<InteractionResult> InteractionManager::insert_text(std::string_view text)
{
    std::vector<InteractionResult> out;
    const std::string normal = input_edit::normalize_newlines(text);
    if (normal.empty()) return out;
    // A lone line break is treated as the Enter key and may confirm the input. Inside a longer
    // text, line breaks are typed as characters and do not confirm.
    if (normal == "\n") {
        if (auto r = handle_key_input(KeyInput { KeyInput::Command::Enter, false, 0, {} }))
            out.push_back(std::move(*r));
        return out;
    }
    // Characters go in one by one, each with its own result and note, so a text of three
    // characters can return three results. Refused characters add none, and without a focused
    // input the list stays empty.
    for (char32_t c : input_edit::to_chars(normal)) {
        if (!m_focused) break;
        if (auto r = handle_key_input(KeyInput::typed(c))) out.push_back(std::move(*r));
    }
    return out;
}

// Scroll controllers and scroll-view state.

ScrollController* InteractionManager::get_scroll_controller_mut(const std::string& key)
{
    // Looks up without creating, so asking for an unknown key leaves the page state as it was and
    // gives null.
    auto it = m_page.scroll_controllers.find(key);
    return it == m_page.scroll_controllers.end() ? nullptr : &it->second;
}

const ScrollController* InteractionManager::scroll_controller(const std::string& key) const
{
    auto it = m_page.scroll_controllers.find(key);
    return it == m_page.scroll_controllers.end() ? nullptr : &it->second;
}

ScrollViewState* InteractionManager::scroll_view_state(const std::string& key)
{
    auto it = m_page.scroll_view_states.find(key);
    return it == m_page.scroll_view_states.end() ? nullptr : &it->second;
}

const ScrollViewState* InteractionManager::scroll_view_state(const std::string& key) const
{
    auto it = m_page.scroll_view_states.find(key);
    return it == m_page.scroll_view_states.end() ? nullptr : &it->second;
}

// Unlike scroll_view_state, this creates an empty state for a key it does not know, so the
// reference always leads to an entry.
ScrollViewState& InteractionManager::ensure_scroll_view_state(const std::string& key)
{
    return m_page.scroll_view_states[key];
}

void InteractionManager::ensure_scroll_x(
    const std::string& key, float content_width, float viewport_width)
{
    const std::string x_key = scroll_x_key(key);
    auto& controllers = m_page.scroll_controllers;
    if (auto it = controllers.find(x_key); it != controllers.end())
        it->second.set_extent(content_width, viewport_width);
    else
        controllers.emplace(
            x_key, ScrollController::create_horizontal(content_width, viewport_width));
    // The flag sits under the base key and the controller under the suffixed one. They are set
    // together here and removed together in drop_scroll_x, since scroll_is_2d looks at the flag
    // alone.
    ensure_scroll_view_state(key).two_d = true;
}

void InteractionManager::drop_scroll_x(const std::string& key)
{
    ScrollViewState* state = scroll_view_state(key);
    // An area that does not scroll both ways is left untouched, so the call can be repeated
    // without effect.
    if (!state || !state->two_d) return;
    m_page.scroll_controllers.erase(scroll_x_key(key));
    state->two_d = false;
}

bool InteractionManager::scroll_is_2d(const std::string& key) const
{
    const ScrollViewState* state = scroll_view_state(key);
    return state && state->two_d;
}

float InteractionManager::scroll_x_of(const std::string& key) const
{
    // An area that scrolls only horizontally keeps its controller under its own key, so it reports
    // 0 here as well.
    if (!scroll_is_2d(key)) return 0;
    const ScrollController* c = scroll_controller(scroll_x_key(key));
    return c ? c->offset : 0;
}

// Page state.

void InteractionManager::clear_page_state()
{
    // The callback runs before anything is cleared, while focus, notes and elements can still be
    // read.
    if (m_on_clear_page) m_on_clear_page();
    m_focus_request.reset();
    m_page = {};
    m_press_times.clear();
    m_focused.reset();
    m_notes.clear();
    m_slider_drag.reset();
    m_area_drag.reset();
    m_pressed_element.reset();
    m_press.reset();
    m_hover_specs.clear();
    m_click_animations.clear();
    m_elements.clear();
    m_text_layouts.clear();
}

PaintedUi InteractionManager::take_painted()
{
    // Taking leaves the three collections empty, ready for another paint. Scroll, focus and
    // component state are not part of it and carry on.
    return { std::exchange(m_elements, {}), std::exchange(m_hover_specs, {}),
        std::exchange(m_text_layouts, {}) };
}

void InteractionManager::restore_painted(PaintedUi painted)
{
    // Replaces whatever was registered since take_painted instead of adding to it.
    m_elements = std::move(painted.elements);
    m_hover_specs = std::move(painted.hover_specs);
    m_text_layouts = std::move(painted.text_layouts);
}

PageUiState InteractionManager::take_page_state()
{
    // The state must be moved out first, because clear_page_state empties m_page. Focus, presses
    // and running drags are not part of the result and end here.
    PageUiState out = std::exchange(m_page, PageUiState {});
    clear_page_state();
    return out;
}

void InteractionManager::restore_page_state(PageUiState state)
{
    // Clearing comes first, as it would otherwise wipe the state assigned at the end.
    clear_page_state();
    // A page parked mid-fling comes back at rest, inside its range.
    for (auto& [key, c] : state.scroll_controllers) {
        const bool moving = c.tween.has_value() || c.flinging || c.bouncing;
        // The tolerance absorbs rounding: with an upper bound of 100, an offset of 100.005 is
        // inside and 100.5 is outside.
        const bool outside
            = c.offset < c.lower_bound() - 0.01f || c.offset > c.upper_bound() + 0.01f;
        // An offset outside the range is left alone during a drag, where it may be overscroll,
        // unless the controller is also moving by itself.
        if (moving || (outside && !c.dragging)) c.stop();
    }
    m_page = std::move(state);
}

} // namespace zrv::interaction
