/*
 * Turns CSS animation text into plain values and answers where an animation stands at a given
 * time. An animation value is split into items, and each word of an item is tried in turn as a
 * time, a count, a timing function, a fill or direction keyword and at last a name. progress_at
 * then maps elapsed seconds to a position in the current round, applies the direction and passes
 * it through Timing::apply, which may solve a Bezier curve. Transform lists are parsed on their
 * own path, into one Transform whose lengths are already in device px.
 */
#include "engine/renderer/components/anim_values.h"

#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/components/types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace zrv::components {

namespace {

// Splits at each comma without regard to parentheses, so callers pass the inside of one function.
// There is at least one piece: an empty text gives one empty piece, and "1,,2" gives "1", "" and
// "2". The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_commas(std::string_view s)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t comma = s.find(',', start);
        out.push_back(s.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

// Takes digits with at most one leading plus, which from_chars itself would refuse. A number past
// 32 bits, such as 4294967296, gives nothing instead of wrapping.
std::optional<std::uint32_t> unsigned_count(std::string_view s)
{
    if (s.starts_with("+")) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

std::optional<Timing> Timing::parse(std::string_view text)
{
    const std::string_view t = css_text::trim(text);
    if (t == "linear") return linear();
    if (t == "ease") return ease();
    if (t == "ease-in") return bezier(0.42f, 0, 1, 1);
    if (t == "ease-out") return bezier(0, 0, 0.58f, 1);
    if (t == "ease-in-out") return bezier(0.42f, 0, 0.58f, 1);
    if (t == "step-start") return steps(1, true);
    if (t == "step-end") return steps(1, false);
    constexpr std::string_view kBezier = "cubic-bezier(";
    if (t.starts_with(kBezier) && t.ends_with(")") && t.size() > kBezier.size() + 1) {
        std::vector<float> v;
        for (std::string_view piece :
            split_commas(t.substr(kBezier.size(), t.size() - kBezier.size() - 1)))
            if (auto n = css_text::number(css_text::trim(piece))) v.push_back(*n);
        if (v.size() == 4) return bezier(v[0], v[1], v[2], v[3]);
        return std::nullopt;
    }
    constexpr std::string_view kSteps = "steps(";
    if (t.starts_with(kSteps) && t.ends_with(")") && t.size() >= kSteps.size() + 1) {
        const auto pieces = split_commas(t.substr(kSteps.size(), t.size() - kSteps.size() - 1));
        // pieces[0] exists even for "steps()", because split_commas returns at least one piece;
        // the empty piece then fails as a count.
        auto count = unsigned_count(css_text::trim(pieces[0]));
        if (!count) return std::nullopt;
        bool start = false;
        if (pieces.size() > 1) {
            const std::string_view pos = css_text::trim(pieces[1]);
            start = pos == "start" || pos == "jump-start";
        }
        return steps(*count == 0 ? 1 : *count, start);
    }
    return std::nullopt;
}

float Timing::apply(float t) const
{
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    switch (kind) {
    case Kind::Linear:
        return t;
    case Kind::CubicBezier: {
        // Control points too large to evaluate ease linearly rather than give infinity.
        const float y = anim::cubic_bezier(t, x1, y1, x2, y2);
        return std::isfinite(y) ? y : t;
    }
    case Kind::Steps: {
        // A double holds every 32-bit count exactly, which a float does not. With 4 steps and t =
        // 0.3 the floor of 1.2 is 1, giving 0.25, or 0.5 when the jump comes at the start. At t =
        // 1 a start jump would give 5/4, which the clamp brings back to 1.
        const double n = std::max<std::uint32_t>(count, 1);
        double s = std::floor(double(t) * n);
        if (jump_start) s += 1;
        return float(std::clamp(s / n, 0.0, 1.0));
    }
    }
    return t;
}

namespace {

// Seconds that mean "never ends": a finite value in place of infinities and overflows, so that
// sums and products of durations stay finite.
constexpr double kForever = 1e18;

// NaN takes the fallback, while infinities are cut to the longest span: a NaN duration becomes 0,
// an infinite one stays practically endless.
double finite_or(double v, double fallback)
{
    if (std::isnan(v)) return fallback;
    return std::clamp(v, -kForever, kForever);
}

} // namespace

// With duration 2, delay 1, direction 2 and 2 iterations, elapsed 3.5 gives a = 2.5 and f = 1.25,
// so round k = 1 is a quarter done. That round is odd and runs backwards, so p becomes 0.75 before
// the timing function sees it.
std::optional<float> AnimationSpec::progress_at(double elapsed) const
{
    const double d = finite_or(duration, 0);
    if (!(d > 0) || std::isnan(elapsed)) return std::nullopt;
    const double a = elapsed - finite_or(delay, 0);
    const bool reversed_start = direction == 1 || direction == 3;
    // Still in the delay: only fills 2 and 3 show anything, namely the start of the first round,
    // which is position 1 for the two directions that begin reversed.
    if (a < 0) {
        if (fill != 2 && fill != 3) return std::nullopt;
        return timing.apply(reversed_start ? 1.0f : 0.0f);
    }
    const double count = std::isnan(iterations) ? 1.0 : std::max<double>(iterations, 0.0);
    const double f = a / d;
    double k = 0, p = 0;
    if (f >= count) {
        if (fill == 0 || fill == 2) return std::nullopt;
        // The last round decides which end is held: after 2 iterations k = 1, so direction 2
        // finishes reversed at p = 0, while direction 0 holds p = 1.
        k = std::isfinite(count) ? std::max(std::ceil(count) - 1, 0.0) : std::ceil(f);
        p = 1;
    } else {
        k = std::floor(f);
        p = std::clamp(f - std::trunc(f), 0.0, 1.0);
    }
    const bool odd = std::fmod(k, 2.0) >= 1.0;
    switch (direction) {
    case 1:
        p = 1 - p;
        break;
    case 2:
        if (odd) p = 1 - p;
        break;
    case 3:
        if (!odd) p = 1 - p;
        break;
    default:
        break;
    }
    return timing.apply(float(std::clamp(p, 0.0, 1.0)));
}

bool AnimationSpec::running_at(double elapsed) const
{
    if (!std::isfinite(iterations)) return true;
    // The delay counts as running: delay 1, duration 2 and 3 iterations end at 7 seconds. The
    // factors are finite and multiplied as doubles, so the product cannot overflow.
    const double end
        = finite_or(delay, 0) + finite_or(duration, 0) * std::max<double>(iterations, 0);
    return elapsed < end;
}

namespace anim {

// Finds the curve parameter u whose x is t, then returns the y there. Newton's method goes first
// because it usually settles in a few rounds; bisection takes over when it gives up or uses up its
// 8 rounds.
float cubic_bezier(float t, float x1, float y1, float x2, float y2)
{
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    const auto x = [&](float u) {
        const float v = 1 - u;
        return 3 * u * v * v * x1 + 3 * u * u * v * x2 + u * u * u;
    };
    const auto y = [&](float u) {
        const float v = 1 - u;
        return 3 * u * v * v * y1 + 3 * u * u * v * y2 + u * u * u;
    };
    float u = t;
    for (int round = 0; round < 8; ++round) {
        const float dx = x(u) - t;
        if (std::abs(dx) < 1e-4f) return y(u);
        const float v = 1 - u;
        // The derivative of x at u. Where it is nearly flat the Newton step would shoot far off,
        // so the loop ends and bisection starts afresh.
        const float slope = 3 * v * v * x1 + 6 * u * v * (x2 - x1) + 3 * u * u * (1 - x2);
        if (std::abs(slope) < 1e-6f) break;
        u -= dx / slope;
        if (!std::isfinite(u)) break;
    }
    // Halving relies on x rising with u, which holds when x1 and x2 lie within 0 to 1. Twenty
    // rounds narrow the interval to about a millionth.
    float lo = 0, hi = 1;
    u = t;
    for (int round = 0; round < 20; ++round) {
        const float xu = x(u);
        if (std::abs(xu - t) < 1e-4f) return y(u);
        if (xu > t)
            hi = u;
        else
            lo = u;
        u = (lo + hi) / 2;
    }
    return y(u);
}

std::optional<float> parse_time(std::string_view text)
{
    const std::string_view t = css_text::trim(text);
    // Tested before "s", since a text ending in "ms" ends in "s" too: "300ms" gives 0.3.
    if (t.ends_with("ms")) {
        if (auto n = css_text::number(t.substr(0, t.size() - 2))) return *n / 1000.0f;
        return std::nullopt;
    }
    if (t.ends_with("s")) return css_text::number(t.substr(0, t.size() - 1));
    return std::nullopt;
}

namespace {

// One translation argument: either a fraction of the element's box, "50%" being 0.5, or a length
// already in device px.
struct Shift {
    bool fraction = false;
    float value = 0;
};

std::optional<Shift> shift_of(std::string_view arg, float vw, float scale)
{
    const std::string_view a = css_text::trim(arg);
    if (a.ends_with("%")) {
        if (auto n = css_text::number(css_text::trim(a.substr(0, a.size() - 1))))
            return Shift { true, *n / 100.0f };
        return std::nullopt;
    }
    size_t end = 0;
    while (end < a.size()
        && ((a[end] >= '0' && a[end] <= '9') || a[end] == '+' || a[end] == '-' || a[end] == '.'))
        ++end;
    auto n = css_text::number(a.substr(0, end));
    if (!n) return std::nullopt;
    const std::string_view unit = css_text::trim(a.substr(end));
    float px = *n;
    // With a viewport 375 wide and scale 2, "75rpx" is 37.5 px and comes out as 75 device px. em
    // and rem count 16 px whatever the element's font size, and other units, px among them, leave
    // the number as it is.
    if (unit == "vw")
        px = *n * vw / 100.0f;
    else if (unit == "rpx")
        px = *n * vw / 750.0f;
    else if (unit == "em" || unit == "rem")
        px = *n * 16.0f;
    return Shift { false, px * scale };
}

// Answers in degrees: "0.25turn" gives 90, and a bare number is taken as degrees already.
std::optional<float> angle_of(std::string_view arg)
{
    const std::string_view a = css_text::trim(arg);
    if (a.ends_with("deg")) return css_text::number(a.substr(0, a.size() - 3));
    if (a.ends_with("turn")) {
        auto n = css_text::number(a.substr(0, a.size() - 4));
        return n ? std::optional<float>(*n * 360.0f) : std::nullopt;
    }
    if (a.ends_with("rad")) {
        auto n = css_text::number(a.substr(0, a.size() - 3));
        return n ? std::optional<float>(*n * 57.29578f) : std::nullopt;
    }
    return css_text::number(a);
}

// Writes the slot that fits and leaves the other alone, so translateX(10px) followed by
// translateX(50%) keeps both parts, while a second px value replaces the first.
void set_shift(const Shift& s, float& px, float& pct)
{
    if (s.fraction)
        pct = s.value;
    else
        px = s.value;
}

} // namespace

std::optional<Transform> parse_transform_px(
    std::string_view text, float viewport_width, float scale)
{
    // The functions of the list all write into this one Transform and are not multiplied together:
    // a later function overwrites the parts it sets and leaves the others.
    Transform tf;
    bool any = false;
    std::string_view rest = css_text::trim(text);
    while (true) {
        const size_t open = rest.find('(');
        if (open == std::string_view::npos) break;
        std::string_view name = css_text::trim(rest.substr(0, open));
        while (name.starts_with(","))
            name.remove_prefix(1);
        name = css_text::trim(name);
        const size_t close = rest.find(')', open);
        if (close == std::string_view::npos) break;
        const auto args = split_commas(rest.substr(open + 1, close - open - 1));
        // nums and angles hold just the arguments that read, while shifts keeps a slot for each
        // argument, empty on failure, so that x and y stay in their places.
        std::vector<float> nums, angles;
        std::vector<std::optional<Shift>> shifts;
        for (std::string_view arg : args) {
            if (auto n = css_text::number(css_text::trim(arg))) nums.push_back(*n);
            if (auto a = angle_of(arg)) angles.push_back(*a);
            shifts.push_back(shift_of(arg, viewport_width, scale));
        }
        // An absent argument looks like one that failed to read, so translate(10px) leaves the y
        // part untouched.
        auto shift = [&](size_t i) -> const std::optional<Shift>& {
            static const std::optional<Shift> kNone;
            return i < shifts.size() ? shifts[i] : kNone;
        };
        if (name == "translate" || name == "translate3d") {
            if (shift(0)) {
                set_shift(*shift(0), tf.translate_x, tf.translate_x_pct);
                any = true;
            }
            if (shift(1)) {
                set_shift(*shift(1), tf.translate_y, tf.translate_y_pct);
                any = true;
            }
        } else if (name == "translateX" || name == "translateY") {
            if (shift(0)) {
                if (name == "translateX")
                    set_shift(*shift(0), tf.translate_x, tf.translate_x_pct);
                else
                    set_shift(*shift(0), tf.translate_y, tf.translate_y_pct);
                any = true;
            }
        } else if (name == "scale") {
            if (!nums.empty()) {
                tf.scale_x = nums[0];
                tf.scale_y = nums.size() > 1 ? nums[1] : nums[0];
                any = true;
            }
        } else if (name == "scale3d") {
            if (nums.size() >= 2) {
                tf.scale_x = nums[0];
                tf.scale_y = nums[1];
                any = true;
            }
        } else if (name == "scaleX" || name == "scaleY") {
            if (!nums.empty()) {
                (name == "scaleX" ? tf.scale_x : tf.scale_y) = nums[0];
                any = true;
            }
        } else if (name == "rotate" || name == "rotateZ") {
            if (!angles.empty()) {
                tf.rotate = angles[0];
                any = true;
            }
        } else if (name == "skew") {
            if (!angles.empty()) {
                tf.skew_x = angles[0];
                if (angles.size() > 1) tf.skew_y = angles[1];
                any = true;
            }
        } else if (name == "skewX" || name == "skewY") {
            if (!angles.empty()) {
                (name == "skewX" ? tf.skew_x : tf.skew_y) = angles[0];
                any = true;
            }
        } else if (name == "matrix") {
            if (nums.size() == 6) {
                // The translation of a matrix is in CSS px.
                const float m[6]
                    = { nums[0], nums[1], nums[2], nums[3], nums[4] * scale, nums[5] * scale };
                style_parse::set_matrix_parts(m, tf);
                any = true;
            }
        }
        rest = rest.substr(close + 1);
    }
    if (!any) return std::nullopt;
    return tf;
}

} // namespace anim

namespace {

// One item of an "animation" list.
std::optional<AnimationSpec> parse_animation_item(std::string_view first)
{
    first = css_text::trim(first);
    if (first.empty() || first == "none") return std::nullopt;
    // Words may come in nearly any order; only the times depend on it, the first being the
    // duration and the second the delay. "spin 2s linear 1s infinite" gives the name spin,
    // duration 2, delay 1 and endless iterations.
    AnimationSpec spec;
    std::vector<float> times;
    bool named = false;
    const std::vector<std::string> words = style_parse::split_top_ws(first);
    for (const std::string& word : words) {
        const std::string_view token = word;
        if (auto t = anim::parse_time(token)) {
            times.push_back(*t);
        } else if (token == "infinite") {
            spec.iterations = std::numeric_limits<float>::infinity();
        } else if (auto n = css_text::number(token)) {
            spec.iterations = *n;
        } else if (auto timing = Timing::parse(token)) {
            spec.timing = *timing;
        } else if (token == "none" || token == "forwards" || token == "backwards"
            || token == "both") {
            spec.fill = token == "none" ? 0
                : token == "forwards"   ? 1
                : token == "backwards"  ? 2
                                        : 3;
        } else if (token == "normal" || token == "reverse" || token == "alternate"
            || token == "alternate-reverse") {
            spec.direction = token == "normal" ? 0
                : token == "reverse"           ? 1
                : token == "alternate"         ? 2
                                               : 3;
        } else if (token == "running" || token == "paused") {
        } else if (!named) {
            // The first word that fits nothing else is the name. running and paused were caught
            // above without effect, so neither is mistaken for it.
            spec.name = std::string(token);
            named = true;
        }
    }
    if (!named) return std::nullopt;
    if (!times.empty()) spec.duration = times[0];
    if (times.size() > 1) spec.delay = times[1];
    return spec;
}

} // namespace

std::optional<AnimationSpec> AnimationSpec::parse_shorthand(std::string_view text)
{
    // Commas and spaces inside cubic-bezier() and steps() belong to the function.
    const std::vector<std::string> items = style_parse::split_top_commas(text);
    if (items.empty()) return std::nullopt;
    // Only the first item counts: if it is "none" or has no name the answer is empty, even when a
    // later item would read.
    return parse_animation_item(items[0]);
}

std::vector<AnimationSpec> AnimationSpec::parse_list(std::string_view text)
{
    std::vector<AnimationSpec> out;
    for (const std::string& item : style_parse::split_top_commas(text)) {
        // Items that do not read are dropped, so an index in the result need not match the
        // position in the text.
        if (auto spec = parse_animation_item(item)) out.push_back(std::move(*spec));
    }
    return out;
}

} // namespace zrv::components
