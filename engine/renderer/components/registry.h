#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace zrv {
class Canvas;
}
namespace zrv::text {
class TextRenderer;
}

// The tag table: one static row per WXML tag the engine renders itself, with its build and
// draw functions and the flags the tree builder, the layout profiles and the painter read.
// Immutable and shared freely; any thread.
namespace zrv::components::registry {

// What a draw function gets for one node.
struct DrawCtx {
    const RenderNode* node = nullptr;
    Canvas* canvas = nullptr;
    const text::TextRenderer* text = nullptr; // absent when the renderer has no fonts
    float x = 0, y = 0, width = 0, height = 0; // border box in the canvas, device px
    float scale = 1;
};

using BuildFn = std::optional<RenderNode> (*)(const wxml::WxmlNode&, ComponentContext&);
using DrawFn = void (*)(const DrawCtx&);

// How a row's node is painted. The painters themselves belong to page painting, which
// dispatches on this kind; the table only says which painter a tag asks for.
enum class DrawKind : std::uint8_t {
    ViewBox, // background, borders and shadow of the box; children paint themselves
    Text,
    RichText,
    Icon,
    Image,
    Video,
    Canvas,
    Button,
    InputWithoutSelection,
    Switch,
    Slider,
    ProgressOwnPercentage,
    Checkbox,
    Radio,
    Picker,
    Nothing,
};

struct TagSpec {
    std::span<const std::string_view> names;
    std::string_view category; // label of the draw-time profile; a literal (NUL-terminated)
    BuildFn build = nullptr;
    DrawKind draw = DrawKind::ViewBox;
    bool leaf = false; // draws its content itself; its WXML children are not built
    bool stateful = false; // painting reads its live interactive state first
    bool clips_children = false; // scroll or clip container
    bool content_box = false; // view-like: content-box sizing under the web-view profile
    DrawFn paint = nullptr; // the component's own painter, where it has one
};

// The row serving `tag` (exact, case-sensitive); the empty tag is a view; unknown tags get
// the fallback row, built like a view.
[[nodiscard]] const TagSpec& spec_for(std::string_view tag);
[[nodiscard]] const TagSpec& fallback_spec();
[[nodiscard]] std::span<const TagSpec> rows();
// The number of names served by the table (more than its rows).
[[nodiscard]] std::size_t registered_tag_count();
// Tags that keep the flex model under the web-view profile: the list containers, swipers,
// pickers, sticky containers and every node rich text builds ("rt-" tags).
[[nodiscard]] bool keeps_flex_model(std::string_view tag);

} // namespace zrv::components::registry
