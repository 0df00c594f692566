#pragma once

#include "engine/gfx/color.h"
#include "engine/renderer/anim/timeline.h"
#include "engine/renderer/components/anim_values.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

// Holding back repaints of CSS-animated elements: an element whose picture would move by less
// than a pixel, or that was repainted too recently for what its repaint costs, is left as it
// is on a frame; where other damage repaints its area anyway it is painted at the time of its
// last repaint, so the page looks exactly as before. Engine thread.
namespace zrv::wxml_renderer {

// What an element looks like at one instant: translation in device px (percentages
// resolved), scales, angles in degrees, opacity and its colours.
struct HoldLook {
    float translate_x = 0, translate_y = 0;
    float scale_x = 1, scale_y = 1;
    float rotate = 0, skew_x = 0, skew_y = 0;
    float opacity = 1;
    std::optional<Color> background;
    std::optional<Color> colour;
};

// The element's box and transform origin on the page canvas, and how far its ink reaches from
// that origin. Device px.
struct HoldGeometry {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float origin_x = 0, origin_y = 0;
    float ink = 0;
};

struct HoldEntry {
    components::AnimationSpec spec;
    anim::FrameValues base; // the element's own opacity, transform and colours
    std::optional<components::Transform> own;
    float width = 0, height = 0;
    PaintRect reported; // what the element added to the page's animated bounds
    PaintRect clip; // the visible area it was painted in
    PaintRect current; // where it would paint now, from the last plan
    HoldLook painted; // what the last repaint showed
    // Animation clock of the last repaint that was not held, and of the animation's start.
    double paint_time = 0;
    double start = 0;
    HoldGeometry geometry;
    float cost_ms = 0; // the last frame repaint that included the element; 0 when new
    bool held = false;
    bool repaint = false;
    bool painted_this_pass = false;
};

class AnimHold {
public:
    using TimelineFn = std::function<const anim::Timeline*(std::string_view)>;

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // Switching off drops every entry.
    void set_enabled(bool on);
    // Every entry repaints on the next plan.
    void release_all();

    [[nodiscard]] HoldEntry* find(std::uint64_t id);
    // The entry of an element being painted: refreshed in place when it animates the same way
    // (one held, or whose pixels this paint did not reach, keeps its paint time and look),
    // else made anew.
    HoldEntry& record(std::uint64_t id, const HoldEntry& fresh, bool repainted);
    void erase(std::uint64_t id) { m_entries.erase(id); }

    // The repaint candidates of a frame, `now` seconds on the animation clock: each one
    // reported only by held elements is left out, one reported by free elements grows to
    // their current places, one nobody reports passes as it is.
    [[nodiscard]] std::vector<PaintRect> plan(
        std::span<const PaintRect> candidates, double now, const TimelineFn& timeline);
    // The duration of the repaint that followed a plan, for every entry it repainted.
    void record_cost(float ms);
    [[nodiscard]] size_t held_count() const;
    // End of a frame: held elements that were not painted put their rectangle back into the
    // animated bounds (true when one did, so that another frame follows); entries of
    // elements neither painted nor held are dropped.
    bool end_of_frame(std::vector<PaintRect>& bounds);

    [[nodiscard]] size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] const std::unordered_map<std::uint64_t, HoldEntry>& entries() const
    {
        return m_entries;
    }

    // At most this long between repaints of a visibly moving element, seconds.
    static constexpr double kLongestHold = 0.5;

private:
    std::unordered_map<std::uint64_t, HoldEntry> m_entries;
    bool m_enabled = false;
};

namespace anim_hold {

// The entry's element `elapsed` seconds after its animation started.
[[nodiscard]] HoldLook look_at(
    const HoldEntry& entry, const anim::Timeline* timeline, double elapsed);
// How far any point of the element's ink moves between two looks, in px, or the opacity step
// in 8-bit levels, whichever is larger; infinite when a colour changes.
[[nodiscard]] float change(const HoldGeometry& geometry, const HoldLook& a, const HoldLook& b);
// The area the element can cover with that look, cut to its clip.
[[nodiscard]] PaintRect current_rect(
    const HoldGeometry& geometry, const HoldLook& look, const PaintRect& clip);

} // namespace anim_hold

} // namespace zrv::wxml_renderer
