#include "engine/renderer/wxml_renderer/hit_test.h"

#include <algorithm>
#include <cstdio>

namespace zrv::wxml_renderer::hit_test {

namespace {

constexpr float kOcclusionSlack = 0.5f;

// The fixed-layer root under a point: the last root rect holding it, with the root that
// encloses it (read from the first binding painted in that root).
struct HitLayer {
    std::uint32_t index = 0;
    std::optional<std::uint32_t> parent;
};

std::optional<HitLayer> hit_layer(const Registrations& reg, float x, float y)
{
    for (size_t i = reg.fixed_rects.size(); i-- > 0;) {
        if (!reg.fixed_rects[i].contains(x, y)) continue;
        HitLayer out { static_cast<std::uint32_t>(i), std::nullopt };
        for (const EventBinding& b : reg.event_bindings)
            if (b.layer && b.layer->index == out.index) {
                out.parent = b.layer->parent;
                break;
            }
        return out;
    }
    return std::nullopt;
}

bool encloses(const HitRect& rect, const HitRect& bounds)
{
    return rect.x <= bounds.x + kOcclusionSlack && rect.y <= bounds.y + kOcclusionSlack
        && rect.x + rect.width >= bounds.x + bounds.width - kOcclusionSlack
        && rect.y + rect.height >= bounds.y + bounds.height - kOcclusionSlack;
}

// The layer and occlusion tests shared by every lookup.
bool visible_at(const Registrations& reg, const EventBinding& b, size_t ordinal,
    const std::optional<HitLayer>& layer, float x, float y)
{
    if (b.in_fixed && b.layer && layer && b.layer->index != layer->index
        && (!layer->parent || b.layer->index != *layer->parent))
        return false;
    if (reg.occluders.empty() || b.in_fixed) return true;
    for (const Occluder& o : reg.occluders)
        if (ordinal < o.first_binding && o.hit.contains(x, y) && !encloses(b.rect, o.bounds))
            return false;
    return true;
}

// Whether `b` covers some of `t`, not only an edge of it; along an axis where `t` has no
// extent, whether `b` reaches its line.
bool overlaps(const HitRect& b, const HitRect& t)
{
    const auto axis = [](float b0, float b_size, float t0, float t_size) {
        if (t_size <= 0) return b0 <= t0 && t0 <= b0 + b_size;
        return std::min(b0 + b_size, t0 + t_size) - std::max(b0, t0) > 0;
    };
    return axis(b.x, b.width, t.x, t.width) && axis(b.y, b.height, t.y, t.height);
}

// Candidates of one type (or any type), sorted by area, smallest first, stable. Edges are
// inside, so a point on the line two neighbours share lies in both: only the innermost and
// the boxes overlapping it stay, and a tap there reaches one row, not both.
std::vector<EventBinding> candidates(const Registrations& reg,
    std::optional<std::string_view> event_type, LayerFilter filter, float x, float y)
{
    const auto layer = hit_layer(reg, x, y);
    std::vector<EventBinding> out;
    for (size_t i = 0; i < reg.event_bindings.size(); ++i) {
        const EventBinding& b = reg.event_bindings[i];
        if (filter && b.in_fixed != *filter) continue;
        if (event_type && b.event_type != *event_type) continue;
        if (!b.rect.contains(x, y)) continue;
        if (!visible_at(reg, b, i, layer, x, y)) continue;
        out.push_back(b);
    }
    std::stable_sort(out.begin(), out.end(),
        [](const EventBinding& a, const EventBinding& b) { return a.rect.area() < b.rect.area(); });
    if (out.size() > 1) {
        const HitRect target = out.front().rect;
        out.erase(std::remove_if(out.begin() + 1, out.end(),
                      [&](const EventBinding& b) { return !overlaps(b.rect, target); }),
            out.end());
    }
    return out;
}

} // namespace

std::vector<EventBinding> dispatch_chain(
    const Registrations& reg, std::string_view event_type, LayerFilter layer, float x, float y)
{
    const std::vector<EventBinding> found = candidates(reg, event_type, layer, x, y);
    std::vector<EventBinding> chain;
    // Capture: outermost first; a capture-catch ends the whole dispatch there.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        if (!it->is_capture) continue;
        chain.push_back(*it);
        if (it->is_catch) return chain;
    }
    // Bubble: innermost first; only the innermost mut handler runs.
    bool mut_seen = false;
    for (const EventBinding& b : found) {
        if (b.is_capture) continue;
        if (b.is_mut) {
            if (mut_seen) continue;
            mut_seen = true;
        }
        chain.push_back(b);
        if (b.is_catch) break;
    }
    return chain;
}

std::vector<EventBinding> hit_test_bubble(
    const Registrations& reg, std::string_view event_type, LayerFilter layer, float x, float y)
{
    std::vector<EventBinding> found = candidates(reg, event_type, layer, x, y);
    auto stop = std::find_if(found.begin(), found.end(), [](const auto& b) { return b.is_catch; });
    if (stop != found.end()) found.erase(stop + 1, found.end());
    return found;
}

std::optional<EventBinding> innermost_binding_at(
    const Registrations& reg, LayerFilter layer, float x, float y)
{
    std::vector<EventBinding> found = candidates(reg, std::nullopt, layer, x, y);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

bool has_catch_for(const Registrations& reg, std::string_view event_type, float x, float y)
{
    const auto layer = hit_layer(reg, x, y);
    for (size_t i = 0; i < reg.event_bindings.size(); ++i) {
        const EventBinding& b = reg.event_bindings[i];
        if (!b.is_catch || !b.rect.contains(x, y)) continue;
        const bool type_matches = b.event_type == event_type
            || (event_type == "touchmove" && b.event_type == "__lockscroll");
        if (type_matches && visible_at(reg, b, i, layer, x, y)) return true;
    }
    return false;
}

bool binding_covers(const Registrations& reg, std::string_view event_type, float x, float y)
{
    const auto layer = hit_layer(reg, x, y);
    for (size_t i = 0; i < reg.event_bindings.size(); ++i) {
        const EventBinding& b = reg.event_bindings[i];
        if (b.event_type == event_type && b.rect.contains(x, y)
            && visible_at(reg, b, i, layer, x, y))
            return true;
    }
    return false;
}

std::optional<EventBinding> binding_at(const Registrations& reg, float x, float y)
{
    for (auto it = reg.event_bindings.rbegin(); it != reg.event_bindings.rend(); ++it)
        if (it->rect.contains(x, y)) return *it;
    return std::nullopt;
}

std::optional<EventBinding> binding_for(
    const Registrations& reg, std::string_view component_id, std::string_view event_type)
{
    for (const EventBinding& b : reg.event_bindings)
        if (b.component_id == component_id && b.event_type == event_type) return b;
    return std::nullopt;
}

bool fixed_layer_hit(const Registrations& reg, float x, float y)
{
    return std::any_of(reg.fixed_rects.begin(), reg.fixed_rects.end(),
        [&](const HitRect& r) { return r.contains(x, y); });
}

std::optional<PickerBinding> picker_hit(const Registrations& reg, bool fixed_only, float x, float y)
{
    for (auto it = reg.picker_bindings.rbegin(); it != reg.picker_bindings.rend(); ++it) {
        if (it->disabled || (fixed_only && !it->in_fixed)) continue;
        if (it->rect.contains(x, y)) return *it;
    }
    return std::nullopt;
}

std::vector<EventBinding> fixed_event_bindings(const Registrations& reg)
{
    std::vector<EventBinding> out;
    for (const EventBinding& b : reg.event_bindings)
        if (b.in_fixed) out.push_back(b);
    return out;
}

void restore_fixed_bindings(
    Registrations& reg, const std::vector<EventBinding>& saved, const std::vector<HitRect>& rects)
{
    reg.event_bindings.insert(reg.event_bindings.end(), saved.begin(), saved.end());
    reg.fixed_rects = rects;
}

void reinstate_fixed_bindings(
    Registrations& reg, const std::vector<EventBinding>& saved, const std::vector<HitRect>& rects)
{
    std::erase_if(reg.event_bindings, [](const EventBinding& b) { return b.in_fixed; });
    restore_fixed_bindings(reg, saved, rects);
}

std::string debug_events(const Registrations& reg)
{
    std::string out;
    char number[160];
    for (size_t i = 0; i < reg.event_bindings.size(); ++i) {
        const EventBinding& b = reg.event_bindings[i];
        out += "   [" + std::to_string(i) + "] " + b.event_type + " -> " + b.handler;
        std::snprintf(number, sizeof number, " bounds=(%.1f,%.1f,%.1f,%.1f) data={", b.rect.x,
            b.rect.y, b.rect.width, b.rect.height);
        out += number;
        bool first = true;
        for (const auto& [key, value] : b.dataset) {
            if (!first) out += ", ";
            first = false;
            out += "\"" + key + "\": \"" + value + "\"";
        }
        out += "}\n";
    }
    return out;
}

} // namespace zrv::wxml_renderer::hit_test
