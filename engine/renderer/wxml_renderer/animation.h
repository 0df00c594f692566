#pragma once

#include "engine/renderer/anim/timeline.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zrv::wxss {
class StyleSheet;
}

namespace zrv::wxml_renderer {

struct PaintState;

// A node turned static for one instant: the style it paints with (its own transform and
// animations taken out) and the one transform that places it.
struct ResolvedNode {
    components::NodeStyle style;
    components::Transform transform;
    bool running = false; // a CSS or script animation of the node still moves
    // What the whole animation can reach: the node's timeline (kept by the state's memo) and
    // the extremes over the script's steps.
    const anim::Timeline* timeline = nullptr;
    std::optional<components::Transform> own;
    float script_translation = 0;
    float script_scale = 1;
    bool script_turns = false;
    // When the node's CSS animation started, on the animation clock.
    double css_start = 0;

    // Device px the node can paint beyond its box of w x h at any time of its animation.
    [[nodiscard]] float reach(float w, float h) const;
    // The largest scale the node takes at any time of its animation, at least 1: what its
    // shadows grow by.
    [[nodiscard]] float largest_scale(float w, float h) const;
};

// The page's animations between frames: the keyframes of the sheet as timelines, and when
// each element started its CSS animation or its script steps. Owned by the page painter;
// engine thread.
class AnimationState {
public:
    // The renderer's animation time: the pinned time when one is set, else the animation
    // clock. Seconds.
    [[nodiscard]] static double clock(const PaintState& state);

    // The timeline of the last @keyframes rule of that name; none for a missing or empty
    // rule. Memoised per sheet, width and scale.
    [[nodiscard]] const anim::Timeline* timeline_for(
        const wxss::StyleSheet& sheet, std::string_view name, float width, float scale);

    // The node's static copy style and transform now; none when nothing transforms or
    // animates it. `identity` names the element from frame to frame. Reports motion on
    // `state` (the animating flag and the running count). `css_at` samples its CSS animation
    // at that clock instant instead of now (an element held back shows its last repaint).
    [[nodiscard]] std::optional<ResolvedNode> resolve(const components::RenderNode& node,
        std::string_view identity, const wxss::StyleSheet& sheet, float width, float scale,
        PaintState& state, std::optional<double> css_at = std::nullopt);

    // Drops the start times of script steps no node on the page carries any more.
    void prune_script_starts(std::span<const components::RenderNode> roots);
    // Drops the start times of CSS animations whose node left the page or no longer runs
    // that animation.
    void prune_css_starts(std::span<const components::RenderNode> roots);
    // Both, once per layout generation.
    void after_layout(std::uint64_t generation, std::span<const components::RenderNode> roots)
    {
        if (m_pruned_generation == generation) return;
        m_pruned_generation = generation;
        prune_script_starts(roots);
        prune_css_starts(roots);
    }

    [[nodiscard]] size_t css_start_count() const { return m_css_starts.size(); }
    [[nodiscard]] size_t script_start_count() const { return m_script_starts.size(); }

    // Keys of the script start map; at most this many are kept before it is cleared. CSS
    // starts are never cleared so: they leave with their nodes.
    static constexpr size_t kMaxStarts = 1024;

private:
    // A start time, with the layout node that last painted with it and a hash of what it
    // starts (the animation name, or the step text): what pruning looks for on the page.
    struct Start {
        double at = 0;
        std::uint64_t node = 0;
        std::uint64_t what = 0;
    };
    using Starts = std::unordered_map<std::string, Start>;

    // When an animation started: 0 under a pinned time (the pinned time is then the time
    // since every animation started), else the time the element was first painted with it.
    // `bounded` clears a map grown past kMaxStarts before a new key goes in.
    double start_of(Starts& starts, const std::string& key, Start seen, bool pinned, bool bounded);

    std::optional<std::uint64_t> m_pruned_generation;
    const wxss::StyleSheet* m_sheet = nullptr;
    std::uint64_t m_sheet_id = 0;
    float m_width = 0, m_scale = 0;
    std::unordered_map<std::string, std::optional<anim::Timeline>> m_timelines;
    Starts m_css_starts; // identity + "\n" + animation name
    Starts m_script_starts; // identity + "\n" + the step text's hash
};

// Whether the node carries script step data in its "animation" attribute.
[[nodiscard]] bool has_script_animation(const components::RenderNode& node);

namespace script_animation {

// A script's step list played `elapsed` seconds after it started: the transform, opacity and
// background at that moment, and whether a step is still running. Nothing when the text is
// not step data (no non-empty "actions" array). `scale` turns CSS px into device px.
struct Sample {
    components::Transform transform;
    bool has_transform = false;
    std::optional<float> opacity;
    std::optional<Color> background;
    bool running = false;
    float reach_scale = 1; // the largest scale over every step
    float reach_translation = 0; // the largest |translation| over every step, device px
    bool turns = false; // some step rotates or skews
};
// `base_background` is the element's own background colour, which a colour step starts from.
[[nodiscard]] std::optional<Sample> sample(std::string_view text, double elapsed, float scale,
    std::optional<Color> base_background = std::nullopt);

} // namespace script_animation

} // namespace zrv::wxml_renderer
