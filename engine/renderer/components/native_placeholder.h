#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zrv {
class Canvas;
}
namespace zrv::text {
class TextRenderer;
}
namespace zrv::components {
struct RenderNode;
}

// Tags only a phone's native layer can show (map, camera, live streaming, web view...) and a
// few layout-only tags: the default declarations they are laid out with, and the labelled
// grey box painted for them when nothing shows them. Pure; any thread.
namespace zrv::components::native_placeholder {

struct UaDeclaration {
    std::string_view name;
    std::string_view value;
};

// The tag's user-agent declarations, in the order they apply; empty for ordinary tags.
[[nodiscard]] std::span<const UaDeclaration> ua_declarations(std::string_view tag);

// The tag's placeholder label ("地图" for a map); none for tags that get no placeholder.
[[nodiscard]] std::optional<std::string_view> label_of(std::string_view tag);

// Paints the placeholder into the node's box (device px; `scale` device px per layout px):
// a grey fill unless the node has a background of its own, and the label centred, with the
// note that the host does not show the tag when that fits. Nothing for boxes under 2 px or
// tags without a label; no text without a text renderer.
void draw(const RenderNode& node, Canvas& canvas, const text::TextRenderer* text, float x, float y,
    float w, float h, float scale);

} // namespace zrv::components::native_placeholder
