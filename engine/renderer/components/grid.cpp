#include "engine/renderer/components/grid.h"

#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/components/units.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zrv::components::grid {

using layout::Track;
using layout::TrackSizing;

namespace {

// "name" optional white space "(" ... ")": the inside.
std::optional<std::string_view> function_args(std::string_view t, std::string_view name)
{
    if (!t.starts_with(name) || !t.ends_with(")")) return std::nullopt;
    std::string_view rest = wxss::text::trim_start(t.substr(name.size()));
    if (!rest.starts_with("(") || rest.size() < 2) return std::nullopt;
    return rest.substr(1, rest.size() - 2);
}

template <typename Int> std::optional<Int> parse_int(std::string_view s, bool allow_minus)
{
    if (s.starts_with("+"))
        s.remove_prefix(1);
    else if (!allow_minus && s.starts_with("-"))
        return std::nullopt;
    if (s.empty()) return std::nullopt;
    Int v {};
    const char* first = s.data();
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

std::vector<std::string> tokens(std::string_view text)
{
    return style_parse::split_top_ws(text);
}

std::optional<float> length_px(std::string_view text, const ComponentContext& ctx)
{
    auto px
        = units::to_px(units::parse_inline_value(text), ctx.viewport_width, ctx.viewport_height);
    if (!px) return std::nullopt;
    return *px * ctx.scale;
}

std::optional<TrackSizing> min_fn(std::string_view t, const ComponentContext& ctx)
{
    if (t == "min-content") return TrackSizing::min_content();
    if (t == "max-content") return TrackSizing::max_content();
    if (t == "auto") return TrackSizing::automatic();
    if (t.ends_with("%")) {
        auto n = css_text::number(css_text::strip_repeated(t, "%"));
        const auto f = n ? units::finite_fraction(*n) : std::nullopt;
        if (!f) return std::nullopt;
        return TrackSizing::percent(*f);
    }
    if (auto px = length_px(t, ctx)) return TrackSizing::length(*px);
    return std::nullopt;
}

std::optional<TrackSizing> max_fn(std::string_view t, const ComponentContext& ctx)
{
    if (t.ends_with("fr")) {
        auto n = css_text::number(css_text::trim(t.substr(0, t.size() - 2)));
        if (n && std::isfinite(*n)) return TrackSizing::fr(*n);
    }
    return min_fn(t, ctx);
}

std::optional<Track> track(std::string_view text, const ComponentContext& ctx)
{
    const std::string_view t = css_text::trim(text);
    if (auto inside = function_args(t, "minmax")) {
        const size_t comma = inside->find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        auto lo = min_fn(css_text::trim(inside->substr(0, comma)), ctx);
        auto hi = max_fn(css_text::trim(inside->substr(comma + 1)), ctx);
        if (!lo || !hi) return std::nullopt;
        return Track::minmax(*lo, *hi);
    }
    if (t.size() > 10) {
        if (auto inside = function_args(t, "fit-content")) {
            auto px = length_px(css_text::trim(*inside), ctx);
            if (!px) return std::nullopt;
            return Track::minmax(TrackSizing::automatic(), TrackSizing::fit_content(*px));
        }
    }
    if (t.ends_with("fr")) {
        auto hi = max_fn(t, ctx);
        if (!hi) return std::nullopt;
        return Track::minmax(TrackSizing::automatic(), *hi);
    }
    auto lo = min_fn(t, ctx);
    auto hi = max_fn(t, ctx);
    if (!lo || !hi) return std::nullopt;
    return Track::minmax(*lo, *hi);
}

std::optional<std::vector<layout::TrackComponent>> template_list(
    std::string_view text, const ComponentContext& ctx)
{
    std::vector<layout::TrackComponent> out;
    if (css_text::trim(text) == "none") return out;
    for (const std::string& token : tokens(text)) {
        if (token.starts_with("[")) continue;
        if (auto inside = function_args(token, "repeat")) {
            const size_t comma = inside->find(',');
            if (comma == std::string_view::npos) return std::nullopt;
            const std::string_view count = css_text::trim(inside->substr(0, comma));
            layout::TrackComponent component;
            if (count == "auto-fill") {
                component.repeat = layout::TrackComponent::Repeat::AutoFill;
            } else if (count == "auto-fit") {
                component.repeat = layout::TrackComponent::Repeat::AutoFit;
            } else {
                auto n = parse_int<std::uint16_t>(count, false);
                if (!n || *n == 0) return std::nullopt;
                component.repeat = layout::TrackComponent::Repeat::Count;
                component.count = *n;
            }
            for (const std::string& inner : tokens(inside->substr(comma + 1))) {
                if (inner.starts_with("[")) continue;
                auto tr = track(inner, ctx);
                if (!tr) return std::nullopt;
                component.tracks.push_back(*tr);
            }
            out.push_back(std::move(component));
            continue;
        }
        auto tr = track(token, ctx);
        if (!tr) return std::nullopt;
        out.push_back(layout::TrackComponent::single(*tr));
    }
    return out;
}

std::vector<Track> auto_tracks(std::string_view text, const ComponentContext& ctx)
{
    std::vector<Track> out;
    for (const std::string& token : tokens(text))
        if (auto tr = track(token, ctx)) out.push_back(*tr);
    return out;
}

bool is_ident(std::string_view text)
{
    const std::string_view t = css_text::trim(text);
    if (t.empty() || t == "auto" || t == "span" || (t.size() > 4 && t.starts_with("span")))
        return false;
    return !parse_int<std::int16_t>(t, true).has_value();
}

layout::GridPlacement placement(std::string_view text)
{
    const std::string_view t = css_text::trim(text);
    if (t.size() >= 4 && t.starts_with("span")) {
        auto n = parse_int<std::uint16_t>(css_text::trim(t.substr(4)), false);
        if (!n) return layout::GridPlacement::automatic();
        const int span = std::max<int>(*n, 1);
        return layout::GridPlacement::span(static_cast<std::int16_t>(std::min(span, 32767)));
    }
    if (auto n = parse_int<std::int16_t>(t, true))
        return *n == 0 ? layout::GridPlacement::automatic() : layout::GridPlacement::line(*n);
    if (is_ident(t)) return layout::GridPlacement::named(std::string(t));
    return layout::GridPlacement::automatic();
}

layout::GridLine line_pair(std::string_view start, std::optional<std::string_view> end)
{
    return { placement(start), end ? placement(*end) : layout::GridPlacement::automatic() };
}

layout::GridLine named(std::string_view text)
{
    const std::string name(css_text::trim(text));
    return { layout::GridPlacement::named(name), layout::GridPlacement::named(name) };
}

std::optional<layout::AlignItems> align_items(std::string_view t)
{
    using layout::AlignItems;
    if (t == "start" || t == "flex-start" || t == "self-start") return AlignItems::Start;
    if (t == "end" || t == "flex-end" || t == "self-end") return AlignItems::End;
    if (t == "center") return AlignItems::Center;
    if (t == "baseline") return AlignItems::Baseline;
    if (t == "stretch") return AlignItems::Stretch;
    return std::nullopt;
}

std::optional<float> gap_px(std::string_view text, const ComponentContext& ctx)
{
    return units::to_px(units::parse_inline_value(text), ctx.viewport_width, ctx.viewport_height);
}

std::vector<std::vector<std::string>> areas(std::string_view text)
{
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    bool inside = false;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '"' && text[i] != '\'') continue;
        if (inside) {
            std::vector<std::string> cells;
            for (std::string_view w : css_text::words(text.substr(start, i - start)))
                cells.emplace_back(w);
            if (!cells.empty()) rows.push_back(std::move(cells));
        }
        inside = !inside;
        start = i + 1;
    }
    return rows;
}

std::vector<layout::NodeId> flex_order_ids(std::span<const RenderNode> children)
{
    std::vector<layout::NodeId> ids;
    ids.reserve(children.size());
    bool any = false;
    for (const RenderNode& child : children) {
        ids.push_back(child.layout);
        any = any || child.style.order != 0;
    }
    // Most containers order nothing: their children stay as written, with no list to sort.
    if (!any) return ids;
    std::vector<std::pair<std::int32_t, layout::NodeId>> pairs;
    pairs.reserve(children.size());
    for (const RenderNode& child : children)
        pairs.emplace_back(child.style.order, child.layout);
    std::stable_sort(
        pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < pairs.size(); ++i)
        ids[i] = pairs[i].second;
    return ids;
}

} // namespace zrv::components::grid
