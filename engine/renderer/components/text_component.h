#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>

// Text elements and bare text reaching the tag table as "#text": one leaf holding the whole
// text, sized at once when its width is given, otherwise by the layout's text measuring.
// Vertical writing, nested text flows and line clamping are the text components' own and
// not built here. Engine thread.
namespace zrv::components {

struct TextComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
};

} // namespace zrv::components
