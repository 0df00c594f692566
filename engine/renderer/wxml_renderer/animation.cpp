/*
 * Turns a node's transform, CSS animation and script steps into one static style plus one
 * transform for a given instant. AnimationState::resolve takes the time from the paint state,
 * looks up or records when each animation began, samples the keyframe timeline first and the
 * script steps second, and lets the script result act on top of the CSS one. The extremes it
 * stores in ResolvedNode let reach and largest_scale answer for the whole animation without
 * sampling again. Start times live in two maps whose keys join the element's identity to what it
 * plays; the pruning methods rebuild those same keys from the tree, so both sides must build them
 * alike.
 */
#include "engine/renderer/wxml_renderer/animation.h"

#include "engine/base/fnv1a.h"
#include "engine/json/json.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/style_sheet.h"
#include "engine/renderer/anim/clock.h"
#include "engine/renderer/components/anim_values.h"
#include "engine/renderer/wxml_renderer/page_painter.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace zrv::wxml_renderer {

using components::RenderNode;
using components::Transform;

namespace {

constexpr float kPi = 3.14159265358979f;

// Replaces NaN and infinities, so that one bad number cannot spread through the later max, clamp
// and multiply steps.
float clean(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

bool transform_finite(const Transform& t)
{
    return std::isfinite(t.translate_x) && std::isfinite(t.translate_y)
        && std::isfinite(t.translate_x_pct) && std::isfinite(t.translate_y_pct)
        && std::isfinite(t.scale_x) && std::isfinite(t.scale_y) && std::isfinite(t.rotate)
        && std::isfinite(t.skew_x) && std::isfinite(t.skew_y);
}

// The room a transform needs beyond a box of w x h for scaling or turning.
float turn_or_scale_margin(const Transform& t, float w, float h)
{
    // Half the growth of the longer side, as the box grows to both sides: 100 x 40 at scale 1.5
    // needs 100 * 0.5 * 0.5 = 25 px. Scales of 1 or less need nothing, and a mirrored box counts
    // by its absolute scale.
    const float scale_margin = std::max(w, h)
        * std::max(std::max(std::abs(t.scale_x), std::abs(t.scale_y)) - 1.0f, 0.0f) * 0.5f;
    const bool turns
        = std::abs(t.rotate) > 0.001f || std::abs(t.skew_x) > 0.001f || std::abs(t.skew_y) > 0.001f;
    // The angle itself does not matter: any turn gets the room for the box's diagonal to stand
    // along its shorter side. A 30 x 40 box has a diagonal of 50, so the margin is (50 - 30) / 2 =
    // 10 px.
    const float turn_margin = turns ? (std::sqrt(w * w + h * h) - std::min(w, h)) * 0.5f : 0.0f;
    return std::max(scale_margin, turn_margin);
}

// A moving node counts as running; it asks for another frame only while the clock moves,
// since under a pinned time the next frame would show the same.
void report_motion(ResolvedNode& node, PaintState& state, bool pinned)
{
    node.running = true;
    ++state.animating_count;
    if (!pinned) state.wants_frame = true;
}

// A layout node as one key (its generation and index).
std::uint64_t start_node_key(const RenderNode& node)
{
    // Generation 2 with index 5 gives 0x200000005, so a slot used again under another generation
    // gets a different key.
    return (static_cast<std::uint64_t>(node.layout.generation) << 32) | node.layout.index;
}

struct StartPairHash {
    size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const
    {
        // The multiplication makes the order of the pair count: a plain xor would give (1, 2) and
        // (2, 1) the same hash.
        return std::hash<std::uint64_t> {}(p.first * 0x9e3779b97f4a7c15ull ^ p.second);
    }
};

} // namespace

float ResolvedNode::reach(float w, float h) const
{
    // Percentages are held as fractions of the box, so 0.5 of a 200 px width is 100 px. The
    // constant 2 px inside the rounding pads every result: a plain 10 px shift reaches 12 px.
    const auto reach_of = [&](const Transform& t) {
        const float dx = std::abs(t.translate_x + t.translate_x_pct * w);
        const float dy = std::abs(t.translate_y + t.translate_y_pct * h);
        return std::max(dx, dy) + std::ceil(turn_or_scale_margin(t, w, h) + 2.0f);
    };
    float r = reach_of(transform);
    if (timeline) r = std::max(r, timeline->paint_reach(own, w, h));
    // The node's own transform counts even when the current one replaces it, as the animation may
    // show it at another time.
    if (own) r = std::max(r, reach_of(*own));
    if (script_translation > 0 || script_scale != 1 || script_turns) {
        Transform t;
        t.scale_x = t.scale_y = script_scale;
        // 45 stands for any angle: the margin only tests whether there is a turn, and the steps
        // keep a flag rather than their angles.
        if (script_turns) t.rotate = 45;
        r = std::max(r, script_translation + std::ceil(turn_or_scale_margin(t, w, h) + 2.0f));
    }
    return clean(r, 0);
}

float ResolvedNode::largest_scale(float w, float h) const
{
    // Absolute values, since a scale of -2 mirrors the node but enlarges it as much as 2 does.
    const auto of
        = [](const Transform& t) { return std::max(std::abs(t.scale_x), std::abs(t.scale_y)); };
    float s = std::max({ 1.0f, of(transform), script_scale });
    if (own) s = std::max(s, of(*own));
    if (timeline) s = std::max(s, timeline->transform_extrema(own, w, h).scale);
    return clean(s, 1);
}

bool has_script_animation(const RenderNode& node)
{
    // Asked of every node each painted frame: a node holds a few attributes, so a walk that
    // compares lengths first costs less than the binary search's string compares.
    constexpr std::string_view kName = "animation";
    // Only a cheap test for the word; whether the text really is step data is settled when sample
    // parses it. A node that passes here can therefore still end up with no script effect.
    for (const auto& [name, value] : node.attrs)
        if (name.size() == kName.size() && name == kName)
            return value.find("actions") != std::string::npos;
    return false;
}

namespace script_animation {

namespace {

// A missing, non-numeric or non-finite argument gives the fallback, so callers pass the value that
// leaves an operation neutral: 0 for shifts and angles, 1 for scales.
float number_or(const JsonValue& args, size_t i, float fallback)
{
    if (!args.is_array() || i >= args.size() || !args[i].is_number()) return fallback;
    return clean(args[i].get<float>(), fallback);
}

// Opacity and background stay empty until a step sets them, which is how sample tells "never
// touched" from a real value and picks what to blend from.
struct StepState {
    Transform transform;
    std::optional<float> opacity;
    std::optional<Color> background;
};

// One operation of a step on its target state; true when it is a transform operation.
bool apply_operation(const JsonValue& op, StepState& s, float scale)
{
    if (!op.is_object()) return false;
    const auto type_it = op.find("type");
    if (type_it == op.end() || !type_it->is_string()) return false;
    const std::string type = type_it->get<std::string>();
    static const JsonValue kNoArgs = JsonValue::array();
    const auto args_it = op.find("args");
    const JsonValue& args = args_it != op.end() ? *args_it : kNoArgs;
    Transform& t = s.transform;
    const auto deg = [](float d) { return d * kPi / 180.0f; };
    if (type == "translate") {
        t.translate_x = number_or(args, 0, 0) * scale;
        t.translate_y = number_or(args, 1, 0) * scale;
    } else if (type == "translateX") {
        t.translate_x = number_or(args, 0, 0) * scale;
    } else if (type == "translateY") {
        t.translate_y = number_or(args, 0, 0) * scale;
    } else if (type == "scale") {
        t.scale_x = number_or(args, 0, 1);
        // With one argument the vertical scale follows the horizontal one just read, so this line
        // must come second.
        t.scale_y = number_or(args, 1, t.scale_x);
    } else if (type == "scaleX") {
        t.scale_x = number_or(args, 0, 1);
    } else if (type == "scaleY") {
        t.scale_y = number_or(args, 0, 1);
    } else if (type == "rotate") {
        t.rotate = number_or(args, 0, 0);
    } else if (type == "rotateX") {
        // A turn out of the page plane is drawn flat, as the foreshortening it causes: 60 degrees
        // about the x axis halves the height. It shares its field with scaleY, so the later of the
        // two replaces the other.
        t.scale_y = std::cos(deg(number_or(args, 0, 0)));
    } else if (type == "rotateY") {
        t.scale_x = std::cos(deg(number_or(args, 0, 0)));
    } else if (type == "rotate3d") {
        const float x = number_or(args, 0, 0), y = number_or(args, 1, 0);
        const float z = number_or(args, 2, 0), angle = number_or(args, 3, 0);
        const float len = std::sqrt(x * x + y * y + z * z);
        // A zero axis has no direction and would divide by zero, so the operation then leaves the
        // state alone. Otherwise the angle is shared out by the normalised axis: (0, 0, 1) with 90
        // is a plain quarter turn with both scales at 1, and (1, 0, 0) with 60 gives a vertical
        // scale of 0.5.
        if (len > 1e-6f) {
            t.rotate = z * angle / len;
            t.scale_y = std::cos(deg(std::abs(x) * angle / len));
            t.scale_x = std::cos(deg(std::abs(y) * angle / len));
        }
    } else if (type == "skew") {
        t.skew_x = number_or(args, 0, 0);
        t.skew_y = number_or(args, 1, 0);
    } else if (type == "skewX") {
        t.skew_x = number_or(args, 0, 0);
    } else if (type == "skewY") {
        t.skew_y = number_or(args, 0, 0);
    } else if (type == "matrix") {
        const float a = number_or(args, 0, 1), b = number_or(args, 1, 0);
        const float c = number_or(args, 2, 0), d = number_or(args, 3, 1);
        // Splits the matrix into a rotation, scales and a horizontal skew. The first column gives
        // the angle and its length the horizontal scale; turning the second column back by that
        // angle gives the rest. For (0, 1, -1, 0) the angle is 90, both scales are 1 and the skew
        // is 0. A first column of zero length has no angle, so only the translation is taken then.
        const float sx = std::sqrt(a * a + b * b);
        if (sx > 1e-6f) {
            const float theta = std::atan2(b, a);
            t.rotate = theta * 180.0f / kPi;
            t.scale_x = sx;
            t.scale_y = d * std::cos(theta) - c * std::sin(theta);
            t.skew_x = std::atan((c * std::cos(theta) + d * std::sin(theta)) / sx) * 180.0f / kPi;
            t.skew_y = 0;
        }
        t.translate_x = number_or(args, 4, 0) * scale;
        t.translate_y = number_or(args, 5, 0) * scale;
    } else if (type == "opacity") {
        // False here and for the colour keeps has_transform unset, so a step list that only fades
        // or recolours leaves the node's own transform in force.
        s.opacity = std::clamp(number_or(args, 0, 1), 0.0f, 1.0f);
        return false;
    } else if (type == "backgroundColor") {
        if (args.is_array() && !args.empty() && args[0].is_string())
            if (auto c = color_parse::parse_color_str(args[0].get<std::string>())) s.background = c;
        return false;
    } else {
        return false;
    }
    return true;
}

// A step without usable transition data still takes 0.4 s at linear pace.
struct StepTiming {
    double duration = 0.4, delay = 0;
    components::Timing timing = components::Timing::linear();
};

// Milliseconds as seconds; negative is 0 and anything beyond a year saturates.
double seconds_of(const JsonValue& v, double fallback)
{
    if (!v.is_number()) return fallback;
    const double ms = v.get<double>();
    // Caught before the clamp, which would let NaN through because comparisons with it are false.
    if (std::isnan(ms)) return fallback;
    return std::clamp(ms, 0.0, 3.15e10) / 1000.0;
}

StepTiming timing_of(const JsonValue& step)
{
    StepTiming out;
    const auto option = step.find("option");
    if (option == step.end() || !option->is_object()) return out;
    const auto transition = option->find("transition");
    if (transition == option->end() || !transition->is_object()) return out;
    if (auto d = transition->find("duration"); d != transition->end())
        out.duration = seconds_of(*d, 0.4);
    if (auto d = transition->find("delay"); d != transition->end()) out.delay = seconds_of(*d, 0);
    if (auto f = transition->find("timingFunction"); f != transition->end() && f->is_string())
        if (auto t = components::Timing::parse(f->get<std::string>())) out.timing = *t;
    return out;
}

void widen_reach(Sample& s, const Transform& t)
{
    // Percentages need no share here: script operations write translations in device px only.
    s.reach_scale = std::max({ s.reach_scale, std::abs(t.scale_x), std::abs(t.scale_y) });
    s.reach_translation
        = std::max({ s.reach_translation, std::abs(t.translate_x), std::abs(t.translate_y) });
    if (std::abs(t.rotate) > 0.001f || std::abs(t.skew_x) > 0.001f || std::abs(t.skew_y) > 0.001f)
        s.turns = true;
}

} // namespace

std::optional<Sample> sample(
    std::string_view text, double elapsed, float scale, std::optional<Color> base_background)
{
    if (text.find("actions") == std::string_view::npos) return std::nullopt;
    std::string quoted(text);
    // Step text may be written with single quotes, which JSON does not accept.
    std::replace(quoted.begin(), quoted.end(), '\'', '"');
    auto parsed = json::parse(quoted);
    if (parsed.is_error() || !parsed.value().is_object()) return std::nullopt;
    const JsonValue& root = parsed.value();
    const auto actions = root.find("actions");
    if (actions == root.end() || !actions->is_array() || actions->empty()) return std::nullopt;

    Sample out;
    // The state at the end of the last completed step, from which the next one starts.
    StepState acc;
    double cursor = 0;
    bool current_found = false;
    for (const JsonValue& step : *actions) {
        const StepTiming timing = timing_of(step);
        // The operations work on a copy, since a step still in progress needs both its start and
        // its end state to blend between.
        StepState target = acc;
        bool transforms = false;
        // In the loop the call stands before the "or", so that an operation runs even after an
        // earlier one has already counted as a transform.
        if (auto ops = step.is_object() ? step.find("animates") : step.end();
            step.is_object() && ops != step.end() && ops->is_array())
            for (const JsonValue& op : *ops)
                transforms = apply_operation(op, target, scale) || transforms;
        // Set before the running step is looked for, so later steps count too: the script's
        // transform replaces the node's own from the first frame, not only from the step that
        // moves it.
        if (transforms) out.has_transform = true;
        widen_reach(out, target.transform);
        // Steps after the running one are visited only for their extremes. Their targets lack what
        // the running step sets, but each maximum is kept on its own and that step's target was
        // already widened in, so nothing is lost.
        if (current_found) continue;
        // Delays add to the timeline. After a first step of 0.4 s, a second with delay 0.1 and
        // duration 0.2 spans 0.5 to 0.7, and at 0.6 its progress is 0.5. Within the delay progress
        // is 0: the previous state shows, yet the list counts as running.
        const double begin = cursor + timing.delay;
        const double end = begin + timing.duration;
        if (timing.duration > 0 && elapsed < end) {
            const double p = elapsed <= begin ? 0.0 : (elapsed - begin) / timing.duration;
            const float e = timing.timing.apply(float(p));
            out.transform = anim::lerp_transform(acc.transform, target.transform, e);
            // Without an earlier opacity step the blend starts at 1, because resolve multiplies
            // the result into the node's own opacity: a first step to 0 gives 0.75 when a quarter
            // done.
            if (acc.opacity && target.opacity)
                out.opacity = *acc.opacity + (*target.opacity - *acc.opacity) * e;
            else if (target.opacity)
                out.opacity = 1 + (*target.opacity - 1) * e;
            else
                out.opacity = acc.opacity;
            // A first colour step blends from the element's own background colour, as the
            // transition it stands for does; without one it shows the new colour at once.
            if (const std::optional<Color> from = acc.background ? acc.background : base_background;
                from && target.background)
                out.background = anim::lerp_color(*from, *target.background, e);
            else
                out.background = target.background ? target.background : acc.background;
            out.running = true;
            current_found = true;
            continue;
        }
        acc = target;
        cursor = end;
    }
    // Every step is over: the final state stays on, and running remains false so that no more
    // frames are asked for.
    if (!current_found) {
        out.transform = acc.transform;
        out.opacity = acc.opacity;
        out.background = acc.background;
    }
    return out;
}

} // namespace script_animation

double AnimationState::clock(const PaintState& state)
{
    if (state.pinned_anim_time) return *state.pinned_anim_time;
    return anim::now_secs();
}

const anim::Timeline* AnimationState::timeline_for(
    const wxss::StyleSheet& sheet, std::string_view name, float width, float scale)
{
    // The sheet's id is compared besides its address, since a new sheet can be allocated where an
    // old one was. Clearing ends the life of every timeline handed out before, including those
    // that a ResolvedNode points to.
    if (m_sheet != &sheet || m_sheet_id != sheet.id().value || m_width != width
        || m_scale != scale) {
        m_timelines.clear();
        m_sheet = &sheet;
        m_sheet_id = sheet.id().value;
        m_width = width;
        m_scale = scale;
    }
    auto it = m_timelines.find(std::string(name));
    // A name without a usable rule is stored as an empty entry, so the sheet is not searched for
    // it again.
    if (it == m_timelines.end()) {
        std::optional<anim::Timeline> timeline;
        // The last rule of that name wins.
        for (auto rule = sheet.keyframes.rbegin(); rule != sheet.keyframes.rend(); ++rule)
            if (rule->name == name) {
                anim::Timeline built = anim::Timeline::from_rule(*rule, width, scale);
                // The search stops at the last matching rule even if that one is empty: it hides
                // earlier rules of the same name instead of falling back to them.
                if (!built.empty()) timeline = std::move(built);
                break;
            }
        it = m_timelines.emplace(std::string(name), std::move(timeline)).first;
    }
    // The pointer leads into the map and survives later insertions, as unordered_map does not move
    // its elements when it grows.
    return it->second ? &*it->second : nullptr;
}

double AnimationState::start_of(
    Starts& starts, const std::string& key, Start seen, bool pinned, bool bounded)
{
    if (auto it = starts.find(key); it != starts.end()) {
        // The element may be painted from another layout node after a rebuild.
        it->second.node = seen.node;
        it->second.what = seen.what;
        return it->second.at;
    }
    // Clearing must precede the insertion, or the new start would be lost too. Other script
    // animations found in the map lose their start and begin again at their next paint.
    if (bounded && starts.size() > kMaxStarts) starts.clear();
    if (pinned) seen.at = 0;
    starts.emplace(key, seen);
    return seen.at;
}

std::optional<ResolvedNode> AnimationState::resolve(const RenderNode& node,
    std::string_view identity, const wxss::StyleSheet& sheet, float width, float scale,
    PaintState& state, std::optional<double> css_at)
{
    const bool script = has_script_animation(node);
    if (!node.style.transform && !node.style.animation && !script) return std::nullopt;

    const bool pinned = state.pinned_anim_time.has_value();
    const double now = clock(state);
    ResolvedNode out;
    out.style = node.style;
    // The transform and animations leave the copy because their effect is returned separately;
    // left in, they could be applied a second time.
    out.style.transform.reset();
    out.style.animation.reset();
    out.style.more_animations.clear();
    Transform transform = node.style.transform.value_or(Transform {});
    float opacity_factor = 1;
    // Tracks whether anything affects the picture. A bare animation that yields no value leaves it
    // false, and the caller gets nothing.
    bool any = node.style.transform.has_value();

    if (const auto& spec = node.style.animation) {
        // The name is part of the key, so an element switched to another animation gets a new
        // start time.
        const std::string key = std::string(identity) + '\n' + spec->name;
        out.css_start = start_of(
            m_css_starts, key, { now, start_node_key(node), fnv1a(spec->name) }, pinned, false);
        // css_at shifts only this sampling instant. The start is still recorded from the real
        // clock, and the script steps below keep playing by it.
        const double elapsed = css_at.value_or(now) - out.css_start;
        // Motion rests on the spec alone: while it is running, frames keep coming even if the
        // animation gives no value at this instant.
        if (spec->running_at(elapsed)) report_motion(out, state, pinned);
        if (const anim::Timeline* timeline = timeline_for(sheet, spec->name, width, scale)) {
            out.timeline = timeline;
            if (const std::optional<float> progress = spec->progress_at(elapsed)) {
                anim::FrameValues base;
                base.opacity = node.style.opacity;
                base.transform = transform;
                base.background = node.style.background_color;
                base.colour = node.style.color;
                const anim::AnimatedValues v = timeline->sample_with_base(base, *progress);
                if (!v.empty()) {
                    any = true;
                    if (v.transform) transform = *v.transform;
                    if (v.opacity) out.style.opacity = std::clamp(clean(*v.opacity, 1), 0.0f, 1.0f);
                    if (v.background) {
                        out.style.background_color = v.background;
                        // Gradients paint over a background colour, so they go to let the animated
                        // one show.
                        out.style.clear_gradients();
                    }
                    if (v.colour) out.style.color = v.colour;
                }
            }
        }
    }

    if (script) {
        // No check for a missing attribute is needed: has_script_animation was true only because
        // it is there.
        const std::string& text = node.attrs.find("animation")->second;
        // Each element plays its steps from when it got them, even when another element was
        // given the same steps earlier.
        const std::uint64_t what = fnv1a(text);
        const std::string key = std::string(identity) + '\n' + std::to_string(what);
        const double start
            = start_of(m_script_starts, key, { now, start_node_key(node), what }, pinned, true);
        if (auto s
            = script_animation::sample(text, now - start, scale, node.style.background_color)) {
            any = true;
            if (s->running) report_motion(out, state, pinned);
            // The script's transform replaces the CSS result, whereas its opacity is multiplied in
            // further down: 0.5 from CSS and 0.4 from the script paint at 0.2.
            if (s->has_transform) transform = s->transform;
            if (s->opacity) opacity_factor = std::clamp(*s->opacity, 0.0f, 1.0f);
            if (s->background) {
                out.style.background_color = s->background;
                out.style.clear_gradients();
            }
            out.script_translation = s->reach_translation;
            out.script_scale = s->reach_scale;
            out.script_turns = s->turns;
        }
    }
    if (!any) return std::nullopt;
    // The untouched original rather than the sampled transform, since reach and largest_scale need
    // it beside the current one.
    out.own = node.style.transform;
    out.style.opacity = std::clamp(clean(out.style.opacity * opacity_factor, 1), 0.0f, 1.0f);
    // A transform that is not finite paints the node untransformed.
    out.transform = transform_finite(transform) ? transform : Transform {};
    return out;
}

namespace {

// The name an element keeps from frame to frame whatever its place, as the paint walk names
// it (`component_id`): its id, else its list key. None for an element named by its place.
std::optional<std::string> stable_identity(const RenderNode& node)
{
    if (auto it = node.attrs.find("id"); it != node.attrs.end() && !it->second.empty())
        return it->second;
    // An element with tag view and list key 7 is named "view#7".
    if (auto it = node.attrs.find("__key"); it != node.attrs.end())
        return node.tag + "#" + it->second;
    return std::nullopt;
}

// What the nodes on the page animate: (layout node, hash of what it animates), and the start
// keys of the elements named independently of their place, which a rebuilt tree's new layout
// nodes keep.
struct LiveStarts {
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, StartPairHash> nodes;
    std::unordered_set<std::string> keys;
};

// `what_of` answers a node's (hash, key suffix) when it animates.
template <typename WhatOf> LiveStarts live_starts(std::span<const RenderNode> roots, WhatOf what_of)
{
    LiveStarts live;
    // An explicit stack keeps deep trees off the call stack. The visiting order does not matter,
    // as the results are sets.
    std::vector<const RenderNode*> stack;
    for (const RenderNode& root : roots)
        stack.push_back(&root);
    while (!stack.empty()) {
        const RenderNode* node = stack.back();
        stack.pop_back();
        if (const auto what = what_of(*node)) {
            live.nodes.emplace(start_node_key(*node), what->first);
            if (auto identity = stable_identity(*node))
                live.keys.insert(*identity + '\n' + what->second);
        }
        for (const RenderNode& child : node->children)
            stack.push_back(&child);
    }
    return live;
}

} // namespace

void AnimationState::prune_script_starts(std::span<const RenderNode> roots)
{
    if (m_script_starts.empty()) return;
    const LiveStarts live = live_starts(
        roots, [](const RenderNode& node) -> std::optional<std::pair<std::uint64_t, std::string>> {
            // Must accept the same nodes as has_script_animation; a stricter test here would drop
            // starts still in use.
            if (auto it = node.attrs.find("animation");
                it != node.attrs.end() && it->second.find("actions") != std::string::npos) {
                const std::uint64_t what = fnv1a(it->second);
                return std::pair { what, std::to_string(what) };
            }
            return std::nullopt;
        });
    // A start survives if the layout node that last painted it still carries the same steps, or if
    // an element of the same stable name does. The first covers elements named by place, the
    // second those whose layout node was replaced.
    std::erase_if(m_script_starts, [&](const auto& entry) {
        return !live.nodes.contains({ entry.second.node, entry.second.what })
            && !live.keys.contains(entry.first);
    });
}

void AnimationState::prune_css_starts(std::span<const RenderNode> roots)
{
    if (m_css_starts.empty()) return;
    const LiveStarts live = live_starts(
        roots, [](const RenderNode& node) -> std::optional<std::pair<std::uint64_t, std::string>> {
            if (!node.style.animation) return std::nullopt;
            // The hash and the key suffix must match what resolve stores, or running animations
            // would lose their start and jump back to the beginning.
            return std::pair { fnv1a(node.style.animation->name), node.style.animation->name };
        });
    // An element that changed its animation name no longer matches its old entry, so going back to
    // the first name after a prune plays that animation from its start.
    std::erase_if(m_css_starts, [&](const auto& entry) {
        return !live.nodes.contains({ entry.second.node, entry.second.what })
            && !live.keys.contains(entry.first);
    });
}

} // namespace zrv::wxml_renderer
