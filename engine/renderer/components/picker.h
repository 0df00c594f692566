#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrv::components::registry {
struct DrawCtx;
}

// The picker element's trigger box: the current selection (or a placeholder) on one line
// with a chevron at the right, unless the page gives its own trigger content. The sheet it
// opens is the host's. Engine thread.
namespace zrv::components {

enum class PickerMode : std::uint8_t { Selector, MultiSelector, Time, Date, Region };

struct PickerComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);
};

namespace picker {
[[nodiscard]] PickerMode mode_of(const AttrMap& attrs);
// The texts of a range: each entry's `range_key` member when given and the entry is an
// object, else the entry as a template prints it; none when the range is no array.
[[nodiscard]] std::vector<std::string> column_texts(
    const AttrMap& attrs, std::string_view range_name = "range");
// The trimmed "value" read as an index: digits after an optional "+"; 0 otherwise.
[[nodiscard]] std::uint64_t value_index(const AttrMap& attrs);
// The text the trigger shows.
[[nodiscard]] std::string display_text(const AttrMap& attrs);
} // namespace picker

} // namespace zrv::components
