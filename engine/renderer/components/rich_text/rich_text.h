#pragma once

#include "engine/json/forward.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::components::registry {
struct DrawCtx;
}

// The tag side of rich-text: a styled box when template expansion hung the content under
// the element, otherwise the "nodes" attribute laid out by itself as word-sized fragments or,
// failing that, as one plain text. Engine thread.
namespace zrv::components {

struct RichTextComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);
};

namespace rich_text {

// One styled run of text gathered from a node array.
struct Run {
    std::string text;
    float font_size = 16; // CSS px
    std::optional<Color> color;
    bool bold = false;
};

// Collects the runs of a node array, object or string.
void walk_rich(const JsonValue& value, std::optional<Color> color, bool bold, float font_size,
    std::vector<Run>& runs);

// Wrappable pieces: words with their trailing space, single non-ASCII characters, "\n" on
// its own, emoji sequences (joiners, modifiers, tags, flag pairs) kept whole.
[[nodiscard]] std::vector<std::string> split_wrappable(std::string_view text);

// Tags removed, six references decoded, white space trimmed.
[[nodiscard]] std::string strip_html_tags(std::string_view text);

// The nodes of a "nodes" value with the "space" attribute's text mapped to its character.
[[nodiscard]] wxml::NodeVec expand_nodes(
    const JsonValue& nodes, std::optional<std::string_view> space);

// Hands the expansion to template expansion; once per process.
void install_expander();

} // namespace rich_text

} // namespace zrv::components
