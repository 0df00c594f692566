#pragma once

#include "engine/gfx/color.h"
#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zrv {
class Canvas;
}
namespace zrv::layout {
class LayoutTree;
}

// The node rules and signatures shared by the offscreen painters (tiled scroll-views, the
// swiper slide cache, the transform cache). Pure functions over a built render tree; every
// walk is iterative, so a deep tree cannot exhaust the stack.
namespace zrv::wxml_renderer::scroll_tiles {

// Whether a node and its whole subtree paint the same on every frame while the page data
// stays put: no live controls, no animated images, no animation, transition, fixed position
// or hover transform, and no transform unless `allow_transform`.
[[nodiscard]] bool static_node_with(const components::RenderNode& node, bool allow_transform);
[[nodiscard]] inline bool static_node(const components::RenderNode& node)
{
    return static_node_with(node, false);
}

// Whether the node or a descendant shows an animated picture (an image whose source animates).
[[nodiscard]] bool subtree_shows_animated_image(const components::RenderNode& node);
// Whether the node or a descendant has a hover-class style.
[[nodiscard]] bool subtree_pressable(const components::RenderNode& node);

// True when the node's tag, or any descendant's, is `tag` (exact, case-sensitive).
[[nodiscard]] bool subtree_has_tag(const components::RenderNode& node, std::string_view tag);

// The empty list's signature.
inline constexpr std::uint64_t kEmptySubtreeSig = 0xd1fba762150c532cULL;

// A 64-bit SipHash-1-3 signature of the nodes and their subtrees: tags, texts, attributes
// (order-free), boxes (not layout ids), child counts, each node's computed style digest and
// the text colour it paints with (its own, else the one inherited from `inherited`). Equal
// signatures mean the subtrees paint the same pixels at the same place.
[[nodiscard]] std::uint64_t subtree_sig(
    const layout::LayoutTree& tree, std::span<const components::RenderNode> nodes, Color inherited);

// Whether the canvas under the box (drawing coordinates, within the drawing clip) is one
// opaque colour; that colour as a word.
[[nodiscard]] std::optional<std::uint32_t> uniform_backdrop(
    const Canvas& canvas, float x, float y, float w, float h);

// One tile's content rows in canvas pixels and the tile sizes.
inline constexpr std::int64_t kTileRows = 256;

} // namespace zrv::wxml_renderer::scroll_tiles
