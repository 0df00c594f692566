/*
 * Turns a swiper node's string attributes into typed settings and answers small geometry questions
 * from them. Numbers pass through tolerant readers that trim, parse and range-check, so a
 * malformed one falls back to a default instead of raising an error. Layout parameters and the
 * full configuration are read separately from the same attributes, and both keep the number of
 * displayed items at 1 or more. Nothing is kept between calls: the caller hands in the offset,
 * margins and position count that edge snapping and dot drawing need.
 */
#include "engine/renderer/components/swiper/component.h"

#include "engine/base/numeric.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/swiper/indicator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace zrv::components::swiper {

namespace {

// The result is a view into the argument's storage, so it must not outlive the string it was taken
// from.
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

// Null means the attribute is missing, which callers tell apart from one that is present but
// empty. The pointer refers to the map's own value and lives only as long as that entry.
const std::string* find(const AttrMap& attrs, std::string_view name)
{
    auto it = attrs.find(std::string(name));
    return it == attrs.end() ? nullptr : &it->second;
}

// The whole trimmed text must be a number: " 5 " gives 5, while "5s" and "" give nothing. A
// leading plus is removed first because std::from_chars does not accept one. Spellings of infinity
// and NaN do parse, so callers have to test for them.
std::optional<double> parse_double(std::string_view text)
{
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// `absent` is used only when the attribute is missing; a present value, even an empty one, is
// judged by attr_is_true.
bool truth(const AttrMap& attrs, std::string_view name, bool absent)
{
    const std::string* v = find(attrs, name);
    return v ? event_attr::attr_is_true(*v) : absent;
}

// A non-negative integer attribute; the default for anything else.
std::uint64_t count_attr(const AttrMap& attrs, std::string_view name, std::uint64_t fallback)
{
    const std::string* v = find(attrs, name);
    if (!v) return fallback;
    const auto d = parse_double(*v);
    // NaN has to be caught by name, since it would pass the `< 0` test. Fractions are then cut, so
    // "2.9" counts as 2.
    if (!d || std::isnan(*d) || *d < 0) return fallback;
    return saturate_cast<std::uint64_t>(std::trunc(*d));
}

float margin_attr(const AttrMap& attrs, std::string_view name, float rpx_base)
{
    const std::string* v = find(attrs, name);
    if (!v) return 0;
    std::string_view t = trim(*v);
    std::optional<double> value;
    // "rpx" must be tested before "px", because it ends in "px" too. With an rpx_base of 375,
    // "20rpx" becomes 20 * 375 / 750 = 10.
    if (t.ends_with("rpx")) {
        value = parse_double(t.substr(0, t.size() - 3));
        if (value) *value = *value * rpx_base / 750;
    } else if (t.ends_with("px")) {
        value = parse_double(t.substr(0, t.size() - 2));
    } else {
        value = parse_double(t);
    }
    // Callers can rely on a finite margin from 0 to 1e7; negative, infinite and unreadable values
    // all become 0.
    if (!value || !std::isfinite(*value) || !(*value > 0)) return 0;
    return static_cast<float>(std::min(*value, 1e7));
}

} // namespace

SwiperLayoutParams swiper_layout_params(const AttrMap& attrs, float rpx_base)
{
    SwiperLayoutParams p;
    if (attrs.empty()) return p;
    p.vertical = truth(attrs, "vertical", false);
    // NaN is replaced before std::max, which would return it unchanged as its first argument. Zero
    // and negative numbers are raised to 1.
    if (const std::string* v = find(attrs, "display-multiple-items"))
        if (const auto d = parse_double(*v))
            p.display_multiple_items = saturate_cast<std::uint64_t>(
                std::trunc(std::isnan(*d) ? 1.0 : std::max(*d, 1.0)));
    p.display_multiple_items = std::max<std::uint64_t>(p.display_multiple_items, 1);
    p.previous_margin = margin_attr(attrs, "previous-margin", rpx_base);
    p.next_margin = margin_attr(attrs, "next-margin", rpx_base);
    return p;
}

namespace SwiperComponent {

SwiperConfig config(const RenderNode& node)
{
    SwiperConfig c;
    const AttrMap& a = node.attrs;
    c.count = node.children.size();
    // The id list is either empty or holds one entry per child, with an empty string for a child
    // without an id. That keeps a list index equal to the child index.
    const bool any_id = std::any_of(node.children.begin(), node.children.end(),
        [](const RenderNode& ch) { return ch.attrs.find("item-id") != ch.attrs.end(); });
    if (any_id)
        for (const RenderNode& ch : node.children) {
            auto it = ch.attrs.find("item-id");
            c.item_ids.push_back(it == ch.attrs.end() ? std::string() : it->second);
        }

    bool from_id = false;
    if (const std::string* id = find(a, "current-item-id")) {
        const std::string_view want = trim(*id);
        // An empty wanted id is refused, as it would match the placeholder of a child that has no
        // id. With duplicate ids the first child wins.
        if (!want.empty() && !c.item_ids.empty()) {
            auto it = std::find(c.item_ids.begin(), c.item_ids.end(), want);
            if (it != c.item_ids.end()) {
                c.has_current = true;
                c.current = static_cast<std::uint64_t>(it - c.item_ids.begin());
                from_id = true;
            }
        }
    }
    // The numeric "current" counts only when no id matched. A negative or unreadable number leaves
    // has_current unset, and a large one is not limited to the child count here.
    if (!from_id)
        if (const std::string* cur = find(a, "current"))
            if (const auto d = parse_double(*cur); d && !std::isnan(*d) && *d >= 0) {
                c.has_current = true;
                c.current = saturate_cast<std::uint64_t>(std::trunc(*d));
            }

    c.display_multiple_items
        = std::max<std::uint64_t>(count_attr(a, "display-multiple-items", 1), 1);
    c.interval = count_attr(a, "interval", 5000);
    c.duration = count_attr(a, "duration", 500);
    c.circular = truth(a, "circular", false);
    c.vertical = truth(a, "vertical", false);
    c.autoplay = truth(a, "autoplay", false);
    if (const std::string* e = find(a, "easing-function")) c.easing = motion::Easing::parse(*e);
    if (const std::string* d = find(a, "direction")) {
        const std::string_view t = trim(*d);
        c.direction = t == "positive" ? 1 : t == "negative" ? -1 : 0;
    }
    c.scroll_with_animation = truth(a, "scroll-with-animation", true);
    return c;
}

std::pair<float, float> margins(const RenderNode& node, float rpx_base)
{
    const SwiperLayoutParams p = swiper_layout_params(node.attrs, rpx_base);
    return { p.previous_margin, p.next_margin };
}

bool is_vertical(const RenderNode& node)
{
    return truth(node.attrs, "vertical", false);
}

bool clips(const RenderNode& node)
{
    return truth(node.attrs, "clip", true);
}

// Gives 0 unless the track is not circular, has a positive margin and at least two positions, and
// asks for snapping.
float edge_snap_shift(const RenderNode& node, const SwiperConfig& config, float offset,
    float previous_margin, float next_margin)
{
    if (config.circular) return 0;
    if (config.count <= 1 || !(previous_margin > 0 || next_margin > 0)
        || !truth(node.attrs, "snap-to-edge", false))
        return 0;
    const std::uint64_t positions = swiper_pages(config);
    if (positions <= 1) return 0;
    const auto m = static_cast<float>(positions - 1);
    if (!std::isfinite(offset)) return 0;
    // Each margin fades over one item step at its own end. With 5 positions, m is 4: the shift is
    // -previous_margin at offset 0, zero from 1 to 3, and reaches +next_margin at offset 4.
    return next_margin * std::clamp(offset - (m - 1), 0.0f, 1.0f)
        - previous_margin * (1 - std::clamp(offset, 0.0f, 1.0f));
}

void draw_indicators(const RenderNode& node, Canvas& canvas, std::uint64_t current,
    std::uint64_t positions, float x, float y, float w, float h, float scale, float offset)
{
    if (node.attrs.empty() || !truth(node.attrs, "indicator-dots", false)) return;
    if (positions < 2) return;
    indicator::draw(node, canvas, { x, y, w, h }, current, positions,
        truth(node.attrs, "vertical", false), truth(node.attrs, "circular", false), scale, offset);
}

} // namespace SwiperComponent

} // namespace zrv::components::swiper
