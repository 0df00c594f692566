#include "html_fixture.h"

#include "engine/layout/calc/size_expr.h"

#include <charconv>
#include <cstdlib>

namespace zrv::layout::testing {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Splits at white space outside parentheses and brackets.
std::vector<std::string_view> tokens(std::string_view s)
{
    std::vector<std::string_view> out;
    int depth = 0;
    size_t start = std::string_view::npos;
    for (size_t i = 0; i <= s.size(); ++i) {
        const char c = i < s.size() ? s[i] : ' ';
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        const bool ws = std::isspace(static_cast<unsigned char>(c)) && depth == 0;
        if (!ws && start == std::string_view::npos) start = i;
        if (ws && start != std::string_view::npos) {
            out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        }
    }
    return out;
}

float number(std::string_view s)
{
    return std::strtof(std::string(s).c_str(), nullptr);
}

Dimension dim(std::string_view v)
{
    v = trim(v);
    if (v == "auto" || v.empty()) return Dimension::automatic();
    if (v.starts_with("calc(") || v.starts_with("min(") || v.starts_with("max(")
        || v.starts_with("clamp(")) {
        if (auto d = parse_size_expression(v, { 800, 600, 16 }, 1)) return *d;
        return Dimension::automatic();
    }
    if (v.ends_with("%")) return Dimension::percent(number(v) / 100.0f);
    return Dimension::length(number(v));
}

template <typename F> void four_sides(Rect<Dimension>& r, std::string_view v, F f)
{
    auto t = tokens(v);
    if (t.empty()) return;
    Dimension a = f(t[0]);
    Dimension b = t.size() > 1 ? f(t[1]) : a;
    Dimension c = t.size() > 2 ? f(t[2]) : a;
    Dimension d = t.size() > 3 ? f(t[3]) : b;
    r = { d, b, a, c };
}

std::optional<AlignItems> align_items(std::string_view v)
{
    if (v == "start" || v == "self-start") return AlignItems::Start;
    if (v == "end" || v == "self-end") return AlignItems::End;
    if (v == "flex-start") return AlignItems::FlexStart;
    if (v == "flex-end") return AlignItems::FlexEnd;
    if (v == "center") return AlignItems::Center;
    if (v == "baseline") return AlignItems::Baseline;
    if (v == "stretch") return AlignItems::Stretch;
    return std::nullopt;
}

std::optional<AlignContent> align_content(std::string_view v)
{
    if (v == "start") return AlignContent::Start;
    if (v == "end") return AlignContent::End;
    if (v == "flex-start") return AlignContent::FlexStart;
    if (v == "flex-end") return AlignContent::FlexEnd;
    if (v == "center") return AlignContent::Center;
    if (v == "stretch") return AlignContent::Stretch;
    if (v == "space-between") return AlignContent::SpaceBetween;
    if (v == "space-around") return AlignContent::SpaceAround;
    if (v == "space-evenly") return AlignContent::SpaceEvenly;
    return std::nullopt;
}

TrackSizing track_sizing(std::string_view v)
{
    v = trim(v);
    if (v == "auto") return TrackSizing::automatic();
    if (v == "min-content") return TrackSizing::min_content();
    if (v == "max-content") return TrackSizing::max_content();
    if (v.ends_with("fr")) return TrackSizing::fr(number(v));
    if (v.ends_with("%")) return TrackSizing::percent(number(v) / 100.0f);
    return TrackSizing::length(number(v));
}

Track track(std::string_view v)
{
    v = trim(v);
    if (v.starts_with("minmax(")) {
        auto inner = v.substr(7, v.size() - 8);
        auto comma = inner.find(',');
        return Track::minmax(
            track_sizing(inner.substr(0, comma)), track_sizing(inner.substr(comma + 1)));
    }
    if (v.starts_with("fit-content(")) {
        auto inner = trim(v.substr(12, v.size() - 13));
        if (inner.ends_with("%"))
            return Track::single(TrackSizing::fit_content_percent(number(inner) / 100.0f));
        return Track::single(TrackSizing::fit_content(number(inner)));
    }
    return Track::single(track_sizing(v));
}

std::vector<std::string> line_names(std::string_view tok)
{
    std::vector<std::string> names;
    for (auto n : tokens(tok.substr(1, tok.size() - 2)))
        names.emplace_back(n);
    return names;
}

void template_list(
    std::string_view v, std::vector<TrackComponent>& out, std::vector<std::string>& trailing)
{
    out.clear();
    trailing.clear();
    std::vector<std::string> pending;
    for (auto t : tokens(v)) {
        if (t.starts_with("[")) {
            auto n = line_names(t);
            pending.insert(pending.end(), n.begin(), n.end());
            continue;
        }
        TrackComponent c;
        if (t.starts_with("repeat(")) {
            auto inner = t.substr(7, t.size() - 8);
            auto comma = inner.find(',');
            auto count = trim(inner.substr(0, comma));
            std::vector<Track> ts;
            for (auto tt : tokens(inner.substr(comma + 1))) {
                if (!tt.starts_with("[")) ts.push_back(track(tt));
            }
            if (count == "auto-fill")
                c = TrackComponent::repeated(TrackComponent::Repeat::AutoFill, 1, ts);
            else if (count == "auto-fit")
                c = TrackComponent::repeated(TrackComponent::Repeat::AutoFit, 1, ts);
            else
                c = TrackComponent::repeated(
                    TrackComponent::Repeat::Count, static_cast<std::uint16_t>(number(count)), ts);
        } else {
            c = TrackComponent::single(track(t));
        }
        c.line_names = std::move(pending);
        pending.clear();
        out.push_back(std::move(c));
    }
    trailing = std::move(pending);
}

GridPlacement placement(std::string_view v)
{
    v = trim(v);
    if (v == "auto" || v.empty()) return GridPlacement::automatic();
    if (v.starts_with("span")) {
        auto rest = trim(v.substr(4));
        return GridPlacement::span(static_cast<std::int16_t>(number(rest)));
    }
    if ((v[0] >= '0' && v[0] <= '9') || v[0] == '-' || v[0] == '+')
        return GridPlacement::line(static_cast<std::int16_t>(number(v)));
    return GridPlacement::named(std::string(v));
}

GridLine line_pair(std::string_view v)
{
    auto slash = v.find('/');
    if (slash == std::string_view::npos) {
        auto p = placement(v);
        if (p.kind == GridPlacement::Kind::Named) return { p, p };
        return { p, GridPlacement::automatic() };
    }
    return { placement(v.substr(0, slash)), placement(v.substr(slash + 1)) };
}

std::vector<std::vector<std::string>> areas(std::string_view v)
{
    std::vector<std::vector<std::string>> rows;
    size_t i = 0;
    while (true) {
        auto q = v.find_first_of("'\"", i);
        if (q == std::string_view::npos) break;
        auto e = v.find(v[q], q + 1);
        if (e == std::string_view::npos) break;
        std::vector<std::string> row;
        for (auto cell : tokens(v.substr(q + 1, e - q - 1)))
            row.emplace_back(cell);
        if (!row.empty()) rows.push_back(std::move(row));
        i = e + 1;
    }
    return rows;
}

Overflow overflow(std::string_view v)
{
    if (v == "hidden") return Overflow::Hidden;
    if (v == "scroll" || v == "auto") return Overflow::Scroll;
    if (v == "clip") return Overflow::Clip;
    return Overflow::Visible;
}

Dimension border_width(std::string_view v)
{
    for (auto t : tokens(v)) {
        if (!t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.'))
            return dim(t);
    }
    return Dimension::length(0);
}

} // namespace

LayoutStyle default_div_style()
{
    LayoutStyle s;
    s.display = Display::Block;
    s.box_sizing = BoxSizing::ContentBox;
    return s;
}

void apply_inline_style(LayoutStyle& s, std::string_view css)
{
    size_t i = 0;
    while (i < css.size()) {
        size_t semi = css.find(';', i);
        if (semi == std::string_view::npos) semi = css.size();
        auto decl = css.substr(i, semi - i);
        i = semi + 1;
        auto colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        const auto p = trim(decl.substr(0, colon));
        const auto v = trim(decl.substr(colon + 1));
        auto t = tokens(v);
        if (p == "display")
            s.display = v == "flex" ? Display::Flex
                : v == "grid"       ? Display::Grid
                : v == "none"       ? Display::None
                                    : Display::Block;
        else if (p == "position")
            // A fixed box leaves the flow like an absolute one, as style application makes it;
            // fixtures with fixed boxes give their root a transform, so that a browser holds
            // them in the root as the renderer holds them in the page.
            s.position = v == "absolute" || v == "fixed" ? Position::Absolute
                : v == "relative"                        ? Position::Relative
                                                         : Position::Static;
        else if (p == "box-sizing")
            s.box_sizing = v == "border-box" ? BoxSizing::BorderBox : BoxSizing::ContentBox;
        else if (p == "direction")
            s.direction = v == "rtl" ? Direction::Rtl : Direction::Ltr;
        else if (p == "width")
            s.size.width = dim(v);
        else if (p == "height")
            s.size.height = dim(v);
        else if (p == "min-width")
            s.min_size.width = dim(v);
        else if (p == "min-height")
            s.min_size.height = dim(v);
        else if (p == "max-width")
            s.max_size.width = v == "none" ? Dimension::automatic() : dim(v);
        else if (p == "max-height")
            s.max_size.height = v == "none" ? Dimension::automatic() : dim(v);
        else if (p == "aspect-ratio") {
            auto slash = v.find('/');
            s.aspect_ratio = slash == std::string_view::npos
                ? number(v)
                : number(v.substr(0, slash)) / number(v.substr(slash + 1));
        } else if (p == "left")
            s.inset.left = dim(v);
        else if (p == "right")
            s.inset.right = dim(v);
        else if (p == "top")
            s.inset.top = dim(v);
        else if (p == "bottom")
            s.inset.bottom = dim(v);
        else if (p == "inset")
            four_sides(s.inset, v, dim);
        else if (p == "margin")
            four_sides(s.margin, v, dim);
        else if (p == "margin-left")
            s.margin.left = dim(v);
        else if (p == "margin-right")
            s.margin.right = dim(v);
        else if (p == "margin-top")
            s.margin.top = dim(v);
        else if (p == "margin-bottom")
            s.margin.bottom = dim(v);
        else if (p == "padding")
            four_sides(s.padding, v, dim);
        else if (p == "padding-left")
            s.padding.left = dim(v);
        else if (p == "padding-right")
            s.padding.right = dim(v);
        else if (p == "padding-top")
            s.padding.top = dim(v);
        else if (p == "padding-bottom")
            s.padding.bottom = dim(v);
        else if (p == "border") {
            const auto w = border_width(v);
            s.border = { w, w, w, w };
        } else if (p == "border-width")
            four_sides(s.border, v, dim);
        else if (p == "border-left")
            s.border.left = border_width(v);
        else if (p == "border-right")
            s.border.right = border_width(v);
        else if (p == "border-top")
            s.border.top = border_width(v);
        else if (p == "border-bottom")
            s.border.bottom = border_width(v);
        else if (p == "overflow")
            s.overflow_x = s.overflow_y = overflow(v);
        else if (p == "overflow-x")
            s.overflow_x = overflow(v);
        else if (p == "overflow-y")
            s.overflow_y = overflow(v);
        else if (p == "flex-direction")
            s.flex_direction = v == "column" ? FlexDirection::Column
                : v == "row-reverse"         ? FlexDirection::RowReverse
                : v == "column-reverse"      ? FlexDirection::ColumnReverse
                                             : FlexDirection::Row;
        else if (p == "flex-wrap")
            s.flex_wrap = v == "wrap" ? FlexWrap::Wrap
                : v == "wrap-reverse" ? FlexWrap::WrapReverse
                                      : FlexWrap::NoWrap;
        else if (p == "flex-grow")
            s.flex_grow = number(v);
        else if (p == "flex-shrink")
            s.flex_shrink = number(v);
        else if (p == "flex-basis")
            s.flex_basis = v == "content" ? Dimension::automatic() : dim(v);
        else if (p == "flex") {
            if (v == "none") {
                s.flex_grow = 0;
                s.flex_shrink = 0;
                s.flex_basis = Dimension::automatic();
            } else if (v == "auto") {
                s.flex_grow = 1;
                s.flex_shrink = 1;
                s.flex_basis = Dimension::automatic();
            } else {
                s.flex_grow = number(t[0]);
                s.flex_shrink = 1;
                s.flex_basis = Dimension::percent(0);
                if (t.size() > 1) {
                    const bool is_number
                        = t[1].find_first_not_of("0123456789.") == std::string_view::npos;
                    if (is_number)
                        s.flex_shrink = number(t[1]);
                    else
                        s.flex_basis = dim(t[1]);
                }
                if (t.size() > 2) s.flex_basis = dim(t[2]);
            }
        } else if (p == "order")
            s.order = static_cast<std::int32_t>(number(v));
        else if (p == "align-items")
            s.align_items = align_items(v);
        else if (p == "align-self")
            s.align_self = align_items(v);
        else if (p == "justify-items")
            s.justify_items = align_items(v);
        else if (p == "justify-self")
            s.justify_self = align_items(v);
        else if (p == "align-content")
            s.align_content = align_content(v);
        else if (p == "justify-content")
            s.justify_content = align_content(v);
        else if (p == "gap") {
            s.gap.height = dim(t[0]);
            s.gap.width = t.size() > 1 ? dim(t[1]) : s.gap.height;
        } else if (p == "row-gap")
            s.gap.height = dim(v);
        else if (p == "column-gap")
            s.gap.width = dim(v);
        else if (p == "grid-template-columns")
            template_list(v, s.grid_template_columns, s.grid_template_columns_trailing_names);
        else if (p == "grid-template-rows")
            template_list(v, s.grid_template_rows, s.grid_template_rows_trailing_names);
        else if (p == "grid-template-areas")
            s.grid_template_areas = areas(v);
        else if (p == "grid-auto-columns" || p == "grid-auto-rows") {
            auto& list = p == "grid-auto-columns" ? s.grid_auto_columns : s.grid_auto_rows;
            list.clear();
            for (auto tt : t)
                list.push_back(track(tt));
        } else if (p == "grid-auto-flow") {
            const bool dense = v.find("dense") != std::string_view::npos;
            const bool column = v.find("column") != std::string_view::npos;
            s.grid_auto_flow = column ? (dense ? GridAutoFlow::ColumnDense : GridAutoFlow::Column)
                                      : (dense ? GridAutoFlow::RowDense : GridAutoFlow::Row);
        } else if (p == "grid-column")
            s.grid_column = line_pair(v);
        else if (p == "grid-row")
            s.grid_row = line_pair(v);
        else if (p == "grid-column-start")
            s.grid_column.start = placement(v);
        else if (p == "grid-column-end")
            s.grid_column.end = placement(v);
        else if (p == "grid-row-start")
            s.grid_row.start = placement(v);
        else if (p == "grid-row-end")
            s.grid_row.end = placement(v);
        else if (p == "grid-area") {
            auto n = GridPlacement::named(std::string(v));
            s.grid_row = { n, n };
            s.grid_column = { n, n };
        }
    }
}

std::vector<FixtureNode> parse_fixture_html(std::string_view html)
{
    std::vector<FixtureNode> roots;
    std::vector<FixtureNode*> stack;
    size_t i = 0;
    while ((i = html.find('<', i)) != std::string_view::npos) {
        const size_t close = html.find('>', i);
        if (close == std::string_view::npos) break;
        const auto tag = html.substr(i + 1, close - i - 1);
        i = close + 1;
        if (tag.starts_with("/div")) {
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        if (!tag.starts_with("div")) continue;
        FixtureNode n;
        n.style = default_div_style();
        auto attr = [&](std::string_view name) -> std::string_view {
            const auto k = tag.find(std::string(name) + "=\"");
            if (k == std::string_view::npos) return {};
            const auto start = k + name.size() + 2;
            return tag.substr(start, tag.find('"', start) - start);
        };
        apply_inline_style(n.style, attr("style"));
        n.id = std::string(attr("id"));
        std::vector<FixtureNode>& siblings = stack.empty() ? roots : stack.back()->children;
        siblings.push_back(std::move(n));
        stack.push_back(&siblings.back());
    }
    return roots;
}

NodeId build_fixture(LayoutTree& tree, const FixtureNode& node, std::vector<NodeId>& out)
{
    const size_t slot = out.size();
    out.push_back({});
    std::vector<NodeId> kids;
    for (const auto& c : node.children)
        kids.push_back(build_fixture(tree, c, out));
    const NodeId id = tree.new_with_children(node.style, kids);
    out[slot] = id;
    return id;
}

} // namespace zrv::layout::testing
