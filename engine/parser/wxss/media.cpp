/*
 * Evaluates a media query list against the current environment context. The list is cut at commas,
 * each part at " and ", and each condition is either a media type or a parenthesised feature test.
 * One true part is enough, while within a part every condition must hold. Nothing is cached, so
 * each feature test with a value reads the context again.
 */
#include "engine/parser/wxss/media.h"

#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/text_util.h"

#include "engine/base/ascii.h"
#include "engine/base/rpx.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace zrv::wxss::media {

namespace {

// Returns views into `s`, empty pieces included, so an empty text gives one empty piece. `sep`
// must not be empty, or the search would never advance.
std::vector<std::string_view> split_on(std::string_view s, std::string_view sep)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
}

std::optional<double> length_value(std::string_view value, double width)
{
    // Units in any letter case, as everywhere in a sheet.
    if (ascii::ends_with_ignore_case(value, "rpx")) {
        auto n = text::parse_f64(text::trim(value.substr(0, value.size() - 3)));
        if (!n) return std::nullopt;
        return rpx::to_px(*n, width);
    }
    if (ascii::ends_with_ignore_case(value, "px")) value.remove_suffix(2);
    return text::parse_f64(text::trim(value));
}

std::optional<double> ratio_value(std::string_view value)
{
    size_t slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto a = text::parse_f64(text::trim(value.substr(0, slash)));
    auto b = text::parse_f64(text::trim(value.substr(slash + 1)));
    // Written as !(b > 0) so that zero, negative and NaN divisors are all refused. "16/9" gives
    // about 1.778.
    if (!a || !b || !(*b > 0)) return std::nullopt;
    return *a / *b;
}

bool feature_test(std::string_view inner)
{
    size_t colon = inner.find(':');
    // With no colon only the feature's name is checked, so "(color)" holds whatever the context
    // says.
    if (colon == std::string_view::npos) {
        std::string_view name = text::trim(inner);
        return name == "width" || name == "height" || name == "color" || name == "orientation"
            || name == "prefers-color-scheme";
    }
    std::string_view name = text::trim(inner.substr(0, colon));
    std::string_view value = text::trim(inner.substr(colon + 1));
    EnvContext context = calc_env::env_context();
    const double w = context.viewport_width;
    const double h = context.viewport_height;
    // The height is raised to at least 1, so a zero-height viewport does not divide by zero.
    const double ratio = w / std::max(h, 1.0);

    // Comparisons with a missing number are false, so NaN-free optionals decide here.
    auto length = [&] { return length_value(value, w); };
    if (name == "width") {
        auto l = length();
        // Half a pixel of tolerance lets a fractional viewport match: 375.4 satisfies "width:
        // 375px".
        return l && std::fabs(w - *l) < 0.5;
    }
    if (name == "height") {
        auto l = length();
        return l && std::fabs(h - *l) < 0.5;
    }
    if (name == "min-width") {
        auto l = length();
        return l && w >= *l;
    }
    if (name == "max-width") {
        auto l = length();
        return l && w <= *l;
    }
    if (name == "min-height") {
        auto l = length();
        return l && h >= *l;
    }
    if (name == "max-height") {
        auto l = length();
        return l && h <= *l;
    }
    if (name == "aspect-ratio") {
        auto r = ratio_value(value);
        return r && std::fabs(ratio - *r) < 0.01;
    }
    if (name == "min-aspect-ratio") {
        auto r = ratio_value(value);
        return r && ratio >= *r;
    }
    if (name == "max-aspect-ratio") {
        auto r = ratio_value(value);
        return r && ratio <= *r;
    }
    if (name == "orientation") {
        // A square viewport counts as portrait, so exactly one of the two orientations holds.
        if (value == "portrait") return h >= w;
        if (value == "landscape") return h < w;
        return false;
    }
    if (name == "prefers-color-scheme") {
        if (value == "dark") return context.dark;
        if (value == "light") return !context.dark;
        return false;
    }
    return false;
}

bool condition_holds(std::string_view condition)
{
    if (condition.empty() || condition == "all" || condition == "screen") return true;
    if (condition.size() >= 2 && condition.front() == '(' && condition.back() == ')')
        return feature_test(condition.substr(1, condition.size() - 2));
    return false;
}

bool part_holds(std::string_view part)
{
    for (std::string_view condition : split_on(part, " and ")) {
        if (!condition_holds(text::trim(condition))) return false;
    }
    return true;
}

}

bool media_matches(std::string_view query)
{
    for (std::string_view raw : split_on(query, ",")) {
        std::string_view trimmed = text::trim(raw);
        // An empty query arrives here as one empty piece and holds.
        if (trimmed.empty()) return true;
        // `part` is a view into this string, which must stay alive until the part is decided.
        // Lower-casing first lets the tests below compare exact lower-case names.
        std::string lowered = text::ascii_lower(trimmed);
        std::string_view part = lowered;
        bool negated = false;
        if (part.starts_with("not ")) {
            negated = true;
            part = text::trim(part.substr(4));
        } else if (part.starts_with("only ")) {
            part = text::trim(part.substr(5));
        }
        // "not" reverses the whole part, not just its first condition. At a width of 375, "not
        // screen and (min-width: 400px)" holds, because the width test makes the part false.
        if (part_holds(part) != negated) return true;
    }
    return false;
}

} // namespace zrv::wxss::media
