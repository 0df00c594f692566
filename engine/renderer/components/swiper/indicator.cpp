/*
 * Paints a swiper's row or column of position dots together with a mark that follows the scroll
 * offset. Drawing reads the style attributes with defaults, reduces the offset to a dot index and
 * a fraction, fixes where the row sits in the box, and then paints through helpers that work in
 * main-axis and cross-axis terms. The indicator type decides whether the active position is shown
 * by recolouring dots or by a separate mark, and which of the two layers lies on top. Everything
 * is clipped to the box, and the canvas state is restored afterwards.
 */
#include "engine/renderer/components/swiper/indicator.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/json/json.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/style_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace zrv::components::swiper::indicator {

namespace {

std::string_view trim(std::string_view s)
{
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

const std::string* find(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    return it == node.attrs.end() ? nullptr : &it->second;
}

// A colour that cannot be parsed is treated like a missing one.
Color colour_attr(const RenderNode& node, std::string_view name, Color fallback)
{
    if (const std::string* v = find(node, name))
        if (auto c = color_parse::parse_color_str(*v)) return *c;
    return fallback;
}

// A negative size becomes 0 rather than the fallback, which is reserved for missing or unreadable
// values.
float size_attr(const RenderNode& node, std::string_view name, float fallback)
{
    const auto v = num(node, name);
    return v ? std::max(*v, 0.0f) : fallback;
}

// The difference is taken in float because b may be below a. From 0 to 200 at f = 0.25 the result
// is 50.
std::uint8_t mix_channel(std::uint8_t a, std::uint8_t b, float f)
{
    const float v = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * f;
    return static_cast<std::uint8_t>(std::clamp(saturate_round<int>(v), 0, 255));
}

Color mix(Color a, Color b, float f)
{
    return Color::rgba(mix_channel(a.r, b.r, f), mix_channel(a.g, b.g, f), mix_channel(a.b, b.b, f),
        mix_channel(a.a, b.a, f));
}

// `a` is the extent along x and `b` along y, both around the centre. A square whose radius is half
// its side is drawn as a circle; a size of zero or less, or NaN, draws nothing.
void dot(Canvas& canvas, Color c, float cx, float cy, float a, float b, float r)
{
    if (!(a > 0) || !(b > 0)) return;
    if (std::abs(a - b) < 0.01f && std::abs(2 * r - a) < 0.01f)
        canvas.fill_circle(c.word(), true, cx, cy, a / 2);
    else
        canvas.fill_round_rect(c.word(), cx - a / 2, cy - b / 2, a, b, r);
}

} // namespace

// Accepts plain numbers and "px" lengths, with blanks allowed before the unit. "7rpx" leaves "7r"
// after the suffix is cut and is refused, as are infinity and NaN.
std::optional<float> num(const RenderNode& node, std::string_view name)
{
    const std::string* v = find(node, name);
    if (!v) return std::nullopt;
    std::string_view t = trim(*v);
    while (t.ends_with("px"))
        t.remove_suffix(2);
    t = trim(t);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    float out = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

// Expects a JSON array starting with two numbers; further elements are ignored. Both values are
// limited to plus or minus 1e6, which keeps the later float arithmetic finite for ordinary boxes.
std::optional<std::pair<float, float>> pair(const RenderNode& node, std::string_view name)
{
    const std::string* v = find(node, name);
    if (!v) return std::nullopt;
    const JsonValue j = style_parse::parse_attr_json(*v);
    if (!j.is_array() || j.size() < 2 || !j[0].is_number() || !j[1].is_number())
        return std::nullopt;
    const auto a = j[0].get<double>(), b = j[1].get<double>();
    if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
    return std::pair { static_cast<float>(std::clamp(a, -1e6, 1e6)),
        static_cast<float>(std::clamp(b, -1e6, 1e6)) };
}

void draw(const RenderNode& node, Canvas& canvas, const Box& box, std::uint64_t current,
    std::uint64_t n, bool vertical, bool circular, float scale, float offset)
{
    if (n < 2 || !(box.w > 0) || !(box.h > 0)) return;
    // Attribute sizes and offsets are multiplied by this scale but the box is not, so the box must
    // already be in canvas units.
    const float s = std::isfinite(scale) && scale > 0 ? scale : 1;
    const Color inactive = colour_attr(node, "indicator-color", Color::rgba(0, 0, 0, 76));
    const Color active = colour_attr(node, "indicator-active-color", Color::rgba(0, 0, 0, 255));
    const float w0 = std::min(size_attr(node, "indicator-width", 7), 1e5f);
    const float h0 = std::min(size_attr(node, "indicator-height", 7), 1e5f);
    const float w = w0 * s, h = h0 * s;
    // Without a radius attribute, half the shorter side is used, so the default 7 by 7 dot becomes
    // a circle.
    const float r = std::min(size_attr(node, "indicator-radius", std::min(w0, h0) / 2), 1e5f) * s;
    const float sp = std::min(size_attr(node, "indicator-spacing", 6), 1e5f) * s;
    const float mg = std::min(size_attr(node, "indicator-margin", 8), 1e5f) * s;
    const auto alignment = pair(node, "indicator-alignment");
    const auto off = pair(node, "indicator-offset").value_or(std::pair { 0.0f, 0.0f });
    std::string type;
    if (const std::string* t = find(node, "indicator-type")) type = std::string(trim(*t));

    // Positions beyond what a dot row can show are drawn as that many dots at most.
    const std::uint64_t count = std::min<std::uint64_t>(n, 4096);
    const auto nf = static_cast<float>(count);
    const float d = vertical ? h : w;
    const float step = sp + d;
    // Three default dots at scale 1 give a step of 13 and a total of 7 * 3 + 6 * 2 = 33.
    const float total = d * nf + sp * (nf - 1);
    float x = std::isfinite(offset) ? offset : 0;
    if (circular) {
        x = std::fmod(x, nf);
        if (x < 0) x += nf;
        // Adding nf to a tiny negative remainder can round to exactly nf, which would be one past
        // the last dot.
        if (x >= nf) x = 0;
    } else {
        x = std::clamp(x, 0.0f, nf - 1);
    }
    const float fl = std::floor(x);
    const auto k = static_cast<std::uint64_t>(fl) % count;
    const float f = x - fl;
    // With 3 dots and x = 2.25, k is 2, f is 0.25 and a circular row has next = 0. At the end of a
    // non-circular row next equals k, and f is 0 there.
    const std::uint64_t next = circular ? (k + 1 == count ? 0 : k + 1) : std::min(k + 1, count - 1);

    float ax0 = 0, ay0 = 0;
    if (alignment) {
        const float lx = vertical ? w : total, ly = vertical ? total : h;
        // Alignment 0 centres the row, and 1 puts its end one margin from the far edge. For a box
        // 100 wide, a row of 33 and a margin of 8, the centre moves by 50 - 8 - 16.5 = 25.5 to
        // 75.5, so the row ends at 92.
        ax0 = box.x + box.w / 2 + alignment->first * (box.w / 2 - mg - lx / 2);
        ay0 = box.y + box.h / 2 + alignment->second * (box.h / 2 - mg - ly / 2);
    } else if (vertical) {
        ax0 = box.x + box.w - mg - w / 2;
        ay0 = box.y + box.h / 2;
    } else {
        ax0 = box.x + box.w / 2;
        ay0 = box.y + box.h - mg - h / 2;
    }
    ax0 += off.first * s;
    ay0 += off.second * s;
    const bool fixed_centre = type == "scrollFixedCenter";
    // Moves the whole row so that position x lands on the anchor. With 3 dots and x = 2 the row
    // moves back by one step.
    if (fixed_centre) (vertical ? ay0 : ax0) -= step * (x - (nf - 1) / 2);
    const bool centred = !alignment && !fixed_centre;

    // Centre of a dot at position q, as (x, y).
    const auto centre = [&](float q, float across_shift) {
        float main = 0;
        // This branch adds the main-axis offset itself, since it does not use the anchor that
        // already contains it. In a box 100 wide starting at 0, three default dots are centred at
        // 37, 50 and 63.
        if (centred) {
            const float start = vertical ? box.y : box.x;
            const float len = vertical ? box.h : box.w;
            main = start + (len - total) / 2 + step * q + d / 2
                + (vertical ? off.second : off.first) * s;
        } else {
            main = (vertical ? ay0 : ax0) + step * q - total / 2 + d / 2;
        }
        const float cross = (vertical ? ax0 : ay0) + across_shift;
        return vertical ? std::pair { cross, main } : std::pair { main, cross };
    };
    // A mark of main-axis length `ml` and cross length `cl`.
    const auto paint = [&](Color c, float q, float ml, float cl, float radius, float shift) {
        const auto [cx, cy] = centre(q, shift);
        if (vertical)
            dot(canvas, c, cx, cy, cl, ml, radius);
        else
            dot(canvas, c, cx, cy, ml, cl, radius);
    };

    const bool thin = type.starts_with("wormThin");
    // The default type lights `current` as passed, while "color" follows the offset and blends two
    // dots in opposite directions. Other types leave every dot inactive and rely on the mark.
    const auto dots = [&] {
        const float ml = d;
        const float cl = (vertical ? w : h) * (thin ? 0.5f : 1.0f);
        for (std::uint64_t i = 0; i < count; ++i) {
            Color c = inactive;
            if (type.empty() || type == "normal") {
                if (i == current) c = active;
            } else if (type == "color") {
                if (i == k)
                    c = mix(active, inactive, f);
                else if (i == next)
                    c = mix(inactive, active, f);
            }
            paint(c, static_cast<float>(i), ml, cl, r, 0);
        }
    };
    const auto mark = [&] {
        const float cross = vertical ? w : h;
        const auto kf = static_cast<float>(k);
        // These types already show the active position in the dots, so a mark would paint it
        // twice.
        if (type.empty() || type == "normal" || type == "color") return;
        if (type == "scale") {
            // The size goes from 1.4 at rest to 1 halfway, so the mark jumps to the next dot when
            // it is smallest.
            const float g = 1 + 0.4f * 2 * std::abs(f - 0.5f);
            paint(active, std::round(kf + f), d * g, cross * g, r * g, 0);
        } else if (type == "expand") {
            // The length grows from 1.5 dots at rest to 3 dots halfway and shrinks back.
            const float e = std::max(2 - std::abs(2 * f - 1), 1.0f);
            paint(active, kf + f, d * 1.5f * e, cross, r, 0);
        } else if (type.starts_with("worm")) {
            // The front end travels during the first half and the rear end catches up in the
            // second. At f = 0.5 the default mark spans 7 + 13 = 20.
            const float t = kf + std::max(2 * f - 1, 0.0f);
            const float u = kf + std::min(2 * f, 1.0f);
            paint(active, (t + u) / 2, d + (u - t) * step, cross, r, 0);
        } else if (type == "jump" || type == "jumpWithOffset") {
            // The sine lifts the mark off the row and returns it to 0 at both ends. The negative
            // shift means upwards for a horizontal row and left for a vertical one.
            const float lift
                = (type == "jump" ? 1.0f : 1.6f) * h * std::sin(std::numbers::pi_v<float> * f);
            paint(active, kf + f, d, cross, r, -lift);
        } else {
            paint(active, kf + f, d, cross, r, 0);
        }
    };

    canvas.save();
    canvas.clip_rect(Rect { box.x, box.y, box.w, box.h });
    // Later painting covers earlier, so these types put the mark beneath the dots.
    if (type.ends_with("Underground")) {
        mark();
        dots();
    } else {
        dots();
        mark();
    }
    canvas.restore();
}

} // namespace zrv::components::swiper::indicator
