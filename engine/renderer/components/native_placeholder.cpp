/*
 * Serves two fixed tables keyed by tag: default declarations for layout and labels for painting.
 * The painter looks its label up first, so a tag listed just for layout, such as "span", gets its
 * declarations but paints nothing. Nothing here keeps state between calls.
 */
#include "engine/renderer/components/native_placeholder.h"

#include "engine/canvas/canvas.h"
#include "engine/renderer/components/types.h"
#include "engine/text/text_renderer.h"

#include <array>
#include <string>

namespace zrv::components::native_placeholder {

namespace {

constexpr UaDeclaration kMap[] = { { "width", "300px" }, { "height", "150px" } };
constexpr UaDeclaration kFullWidthTall[] = { { "width", "100%" }, { "height", "300px" } };
constexpr UaDeclaration kLivePlayer[] = { { "width", "300px" }, { "height", "225px" } };
constexpr UaDeclaration kLivePusher[] = { { "width", "100%" } };
constexpr UaDeclaration kChannelLive[] = { { "width", "100%" }, { "height", "200px" } };
constexpr UaDeclaration kWebView[] = { { "position", "fixed" }, { "left", "0" }, { "top", "0" },
    { "width", "100%" }, { "height", "100%" } };
constexpr UaDeclaration kCoverView[] = { { "white-space", "nowrap" }, { "line-height", "1.2" } };
// As in CSS, the relative position makes the area the containing block for the absolutely placed
// movable-view inside it.
constexpr UaDeclaration kMovableArea[]
    = { { "position", "relative" }, { "width", "10px" }, { "height", "10px" } };
constexpr UaDeclaration kMovableView[] = { { "position", "absolute" }, { "left", "0" },
    { "top", "0" }, { "width", "10px" }, { "height", "10px" } };
constexpr UaDeclaration kHidden[] = { { "display", "none" } };
constexpr UaDeclaration kSpan[]
    = { { "flex-direction", "row" }, { "flex-wrap", "wrap" }, { "align-items", "baseline" } };

struct Row {
    std::string_view tag;
    std::span<const UaDeclaration> declarations;
};

// The rows hold spans over the constexpr arrays above, so what ua_declarations hands out stays
// valid for the whole program. A new row needs an array of static lifetime too.
constexpr Row kRows[] = {
    { "map", kMap },
    { "camera", kFullWidthTall },
    { "voip-room", kFullWidthTall },
    { "channel-video", kFullWidthTall },
    { "live-player", kLivePlayer },
    { "live-pusher", kLivePusher },
    { "channel-live", kChannelLive },
    { "web-view", kWebView },
    { "cover-view", kCoverView },
    { "movable-area", kMovableArea },
    { "movable-view", kMovableView },
    { "keyboard-accessory", kHidden },
    { "span", kSpan },
};

struct Label {
    std::string_view tag;
    std::string_view label;
};

constexpr Label kLabels[] = {
    { "map", "地图" },
    { "camera", "相机" },
    { "live-player", "直播播放" },
    { "live-pusher", "直播推流" },
    { "voip-room", "音视频通话" },
    { "web-view", "网页" },
    { "channel-live", "视频号直播" },
    { "channel-video", "视频号视频" },
};

constexpr Color kFill = Color::rgba(0xF0, 0xF0, 0xF0, 255);
constexpr Color kText = Color::rgba(0x99, 0x99, 0x99, 255);

} // namespace

std::optional<std::string_view> label_of(std::string_view tag)
{
    for (const Label& l : kLabels)
        if (l.tag == tag) return l.label;
    return std::nullopt;
}

void draw(const RenderNode& node, Canvas& canvas, const text::TextRenderer* text, float x, float y,
    float w, float h, float scale)
{
    const auto label = label_of(node.tag);
    // Written as negated comparisons so that a NaN width or height is turned away as well, which w
    // < 2 would let through.
    if (!label || !(w >= 2) || !(h >= 2)) return;
    const NodeStyle& style = node.style;
    if (!style.background_color && !style.linear_gradient && !style.radial_gradient)
        canvas.fill_rect(Rect { x, y, w, h }, kFill);
    if (!text) return;
    const float size = 13 * scale;
    std::string line = std::string(*label) + "（宿主未接入 <" + node.tag + ">）";
    float width = text->measure_text(line, size);
    // Keeps 4 layout px free on each side. At scale 2 a 200 px box leaves 184 px for the long
    // line; anything wider falls back to the bare label, which is measured again because the
    // centring below uses its width.
    if (width > w - 8 * scale) {
        line = std::string(*label);
        width = text->measure_text(line, size);
    }
    Paint paint;
    paint.color = kText;
    // With h 150 and scale 1 the size is 13, so the text's y is 81.5 - 2 = 79.5 below the top.
    text->draw_text(canvas, line, paint, x + (w - width) / 2, y + (h + size) / 2 - 2 * scale, size);
}

std::span<const UaDeclaration> ua_declarations(std::string_view tag)
{
    for (const Row& r : kRows)
        if (r.tag == tag) return r.declarations;
    return {};
}

} // namespace zrv::components::native_placeholder
