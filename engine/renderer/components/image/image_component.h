#pragma once

#include "engine/gfx/geometry.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/types.h"
#include "engine/renderer/components/view_component.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv {
class Canvas;
}

namespace zrv::components {

// The `image`, `cover-image` and `large-image` elements: builds an image render node sized
// for layout (the default box, the widthFix and heightFix modes) and paints its background,
// picture in one of the modes, placeholder, fade-in and border. Keeps no state of its own;
// pixels come from load::load_image. Engine thread.
class ImageComponent {
public:
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    // `large-image`: any mode but a trimmed "heightFix" becomes "widthFix".
    [[nodiscard]] static std::optional<RenderNode> build_large(
        const wxml::WxmlNode& node, ComponentContext& ctx);

    static void draw(const registry::DrawCtx& ctx);
    static void draw(const RenderNode& node, Canvas& canvas, float x, float y, float width,
        float height, float scale);
};

namespace image_attrs {

// The source to load; "http://" becomes "https://" when "forceHttps" (else "force-https")
// says so, a relative path names the file beside the WXML that wrote the element when there
// is one there, and "src" in `attrs` follows.
[[nodiscard]] std::string effective_src(const wxml::WxmlNode& node, AttrMap& attrs);

// Appends the long-press image menu binding when "show-menu-by-longpress" is true.
void longpress_menu(
    const wxml::WxmlNode& node, std::string_view source, std::vector<EventBind>& events);

// The node text "source|mode" split at the last bar, so a source that contains a bar stays
// whole; no bar means the whole text is the source and the mode is "scaleToFill".
[[nodiscard]] std::pair<std::string_view, std::string_view> split_source_mode(
    std::string_view text);

} // namespace image_attrs

namespace crop {

// Where a crop-mode picture of iw x ih lands in the box (x, y, w, h): natural size times the
// paint scale, anchored by the mode. None for other modes or an empty picture.
[[nodiscard]] std::optional<Rect> crop_rect(std::string_view mode, uint32_t iw, uint32_t ih,
    float x, float y, float w, float h, float scale);

} // namespace crop

} // namespace zrv::components
