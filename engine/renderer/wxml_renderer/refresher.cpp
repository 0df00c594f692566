/*
 * Paints the strip a pulled-down refresher uncovers: an optional background, then three dots that
 * fade in as the pull nears its threshold. Everything is read from the node's attributes on each
 * call, so no pull state is kept here. The gap arrives in canvas pixels and is divided by the
 * scale before it meets the thresholds.
 */
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer {

namespace {

// The result points into the node's own attributes, so it must not outlive them; null means
// absent, which differs from empty.
const std::string* find(const components::RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    return it == node.attrs.end() ? nullptr : &it->second;
}

} // namespace

void WxmlPainter::draw_refresher_gap(Canvas& canvas, const components::RenderNode& node,
    const std::string& key, float x, float y, float w, float gap)
{
    (void)key; // the refresher's status comes with the page services: until then it pulls
    // Written as a negation so that a NaN gap also returns.
    if (!(gap >= 0.5f)) return;
    const std::string* enabled = find(node, "refresher-enabled");
    if (!enabled || !components::event_attr::attr_is_true(*enabled)) return;
    const float s = std::max(m_renderer.scale(), 0.001f);
    const float vw = m_renderer.viewport_width();
    // Filled before the checks below, so the background stays when they leave out the dots.
    if (const std::string* bg = find(node, "refresher-background"))
        if (auto c = color_parse::parse_color_str(*bg)) canvas.fill_rect(Rect { x, y, w, gap }, *c);
    if (const std::string* two = find(node, "refresher-two-level-enabled");
        two && components::event_attr::attr_is_true(*two)) {
        float limit = 150;
        if (const std::string* t = find(node, "refresher-two-level-threshold"))
            limit = scroll_views::parse_len(*t, vw).value_or(150);
        if (gap / s >= limit) return;
    }
    std::string_view style = "black";
    if (const std::string* st = find(node, "refresher-default-style"))
        style = components::css_text::trim(*st);
    if (style == "none") return;
    const Color dot
        = style == "white" ? Color::rgba(0xff, 0xff, 0xff) : Color::rgba(0x99, 0x99, 0x99);
    float threshold = 45;
    // The floor of 1 keeps the division below from dividing by zero.
    if (const std::string* t = find(node, "refresher-threshold"))
        threshold = std::max(scroll_views::parse_len(*t, vw).value_or(45), 1.0f);
    const float pulled = gap / s;
    const float q = std::clamp(pulled / threshold, 0.0f, 1.0f);
    // The dots sit midway in the gap until the threshold, then keep half a threshold above its
    // bottom edge. At scale 2 and threshold 45, a gap of 60 puts them at y + 30 with alpha 170; a
    // gap of 120 at y + 75, opaque.
    const float cy = y + gap - s * std::min(pulled, threshold) / 2;
    const auto alpha = static_cast<std::uint8_t>(std::min(saturate_round<int>(q * 255), 255));
    for (int i = -1; i <= 1; ++i)
        canvas.fill_circle(Color::rgba(dot.r, dot.g, dot.b, alpha).word(), true,
            x + w / 2 + 10 * s * i, cy, 3 * s);
}

} // namespace zrv::wxml_renderer
