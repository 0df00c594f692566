#include "engine/renderer/components/radial_gradient.h"

#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/style_parse.h"

#include <algorithm>
#include <cmath>

namespace zrv::components::radial_gradient {

namespace {

using Size = RadialGradientBg::Size;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void read_shape_and_size(
    std::string_view part, RadialGradientBg& g, const LengthReader& read_length)
{
    std::vector<float> lengths;
    for (std::string_view token : css_text::words(part)) {
        if (token == "circle")
            g.circle = true;
        else if (token == "ellipse")
            g.circle = false;
        else if (token == "closest-side")
            g.size = Size::ClosestSide;
        else if (token == "closest-corner")
            g.size = Size::ClosestCorner;
        else if (token == "farthest-side")
            g.size = Size::FarthestSide;
        else if (token == "farthest-corner")
            g.size = Size::FarthestCorner;
        else if (auto px = read_length(token))
            lengths.push_back(*px);
    }
    if (lengths.size() == 1) {
        g.circle = true;
        g.size = Size::Explicit;
        g.radius_x = g.radius_y = lengths[0];
    } else if (lengths.size() >= 2) {
        g.size = Size::Explicit;
        g.radius_x = lengths[0];
        g.radius_y = lengths[1];
    }
}

void read_position(std::string_view part, RadialGradientBg& g, const LengthReader& read_length)
{
    std::optional<OriginPart> x, y;
    std::vector<OriginPart> collected;
    for (std::string_view token : css_text::words(part)) {
        if (token == "left") {
            x = OriginPart { 0, 0.0f };
        } else if (token == "right") {
            x = OriginPart { 0, 1.0f };
        } else if (token == "top") {
            y = OriginPart { 0, 0.0f };
        } else if (token == "bottom") {
            y = OriginPart { 0, 1.0f };
        } else if (token == "center") {
            collected.push_back({ 0, 0.5f });
        } else {
            std::optional<float> pct;
            if (token.ends_with("%")) pct = css_text::number(token.substr(0, token.size() - 1));
            if (pct && std::isfinite(*pct))
                collected.push_back({ 0, *pct / 100.0f });
            else if (auto px = read_length(token))
                collected.push_back({ 1, *px });
        }
    }
    size_t next = 0;
    if (!x && next < collected.size()) x = collected[next++];
    if (!y && next < collected.size()) y = collected[next++];
    g.center_x = x.value_or(OriginPart { 0, 0.5f });
    g.center_y = y.value_or(OriginPart { 0, 0.5f });
}

} // namespace

std::optional<StopReading> parse_stop(std::string_view text, const LengthReader& read_length)
{
    if (auto c = color_parse::parse_color_str(text)) return StopReading { *c, std::nullopt };
    size_t space = std::string_view::npos;
    for (size_t i = text.size(); i > 0; --i) {
        if (is_space(text[i - 1])) {
            space = i - 1;
            break;
        }
    }
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = text.substr(space + 1);
    if (word.empty()) return std::nullopt;
    StopReading stop;
    if (word.ends_with("%")) {
        const auto number = css_text::number(word.substr(0, word.size() - 1));
        if (!number) return std::nullopt;
        stop.position = *number / 100.0f;
    } else {
        const auto length = read_length ? read_length(word) : std::nullopt;
        if (!length || !std::isfinite(*length)) return std::nullopt;
        stop.length = *length;
    }
    const auto color = color_parse::parse_color_str(css_text::trim(text.substr(0, space)));
    if (!color) return std::nullopt;
    stop.color = *color;
    return stop;
}

std::optional<RadialGradientBg> parse_radial_gradient(
    std::string_view text, const LengthReader& read_length)
{
    constexpr std::string_view kPrefix = "radial-gradient(";
    const std::string_view t = css_text::trim(text);
    if (!t.starts_with(kPrefix) || t.size() <= kPrefix.size() || !t.ends_with(")"))
        return std::nullopt;
    const std::vector<std::string> pieces = style_parse::split_top_commas(
        css_text::trim(t.substr(kPrefix.size(), t.size() - kPrefix.size() - 1)));
    if (pieces.empty()) return std::nullopt;

    RadialGradientBg g;
    size_t first_stop = 0;
    if (!parse_stop(css_text::trim(pieces[0]), read_length)) {
        first_stop = 1;
        const std::string_view prelude = css_text::trim(pieces[0]);
        std::string_view shape = prelude;
        std::optional<std::string_view> position;
        if (const size_t at = prelude.find(" at "); at != std::string_view::npos) {
            shape = css_text::trim(prelude.substr(0, at));
            position = css_text::trim(prelude.substr(at + 4));
        } else if (prelude.starts_with("at ")) {
            shape = {};
            position = css_text::trim(prelude.substr(3));
        }
        read_shape_and_size(shape, g, read_length);
        if (position) read_position(*position, g, read_length);
    }

    const size_t n = pieces.size() - first_stop;
    bool lengths = false;
    for (size_t i = 0; i < n; ++i) {
        const auto stop = parse_stop(css_text::trim(pieces[first_stop + i]), read_length);
        if (!stop) continue;
        const float spread = n == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1);
        // A position that is no number at all (nan%) counts as none.
        float position = stop->position && !std::isnan(*stop->position) ? *stop->position : spread;
        position = std::clamp(position, 0.0f, 1.0f);
        g.stops.push_back({ position, stop->color, stop->length });
        lengths = lengths || stop->length;
    }
    if (g.stops.empty()) return std::nullopt;
    if (!lengths) style_parse::sort_stops(g.stops);
    return g;
}

} // namespace zrv::components::radial_gradient
