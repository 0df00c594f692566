#pragma once

#include "engine/json/forward.h"
#include "engine/parser/wxml/wxml_node.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Rich-text content (a node array, one node object, or HTML text) expanded into ordinary
// WXML elements: "rt-" blocks and inline elements, "span" and "text" runs, "image" for img.
// Only "class" and "style" (and "src" and "mode" on images) are carried over from the
// content, so server-supplied markup cannot bind events or claim ids. Pure; any thread.
namespace zrv::components::rich_text::tree {

// Block expansion stops this deep; inline expansion one level earlier.
inline constexpr std::uint32_t kMaxBlockDepth = 128;

[[nodiscard]] wxml::NodeVec expand(const JsonValue& nodes, std::optional<char32_t> space);

// The marker text of list item `counter` (from 0) of an ordered list.
[[nodiscard]] std::string ordered_marker(
    std::int64_t start, std::uint64_t counter, std::string_view type);

} // namespace zrv::components::rich_text::tree
