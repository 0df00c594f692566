#pragma once

#include "engine/renderer/wxml_renderer/damage/diff_ctx.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace zrv::wxml_renderer {

// What one node of a fixed subtree shows, in fixed-layer coordinates (device px).
struct FixedEntry {
    PaintRect own_rect; // what the node itself paints
    PaintRect subtree_rect; // with every child walked
    std::uint64_t sig = 0; // content signature
    bool operator==(const FixedEntry&) const = default;
};

// What the fixed layer shows: one entry per node of every placed fixed root, by path key.
using FixedDisplay = std::unordered_map<std::uint64_t, FixedEntry>;

namespace fixed_diff {

using components::RenderNode;
using damage::DiffCtx;

// Tags whose pixels the render tree does not describe.
[[nodiscard]] bool self_drawn(std::string_view tag);
// SipHash-1-3 (keys 0) of a's 8 little-endian bytes, the text and a 0xFF byte.
[[nodiscard]] std::uint64_t mix(std::uint64_t a, std::string_view text);
// The path key of the fixed root at `index` among the placed roots.
[[nodiscard]] std::uint64_t root_key(size_t index, std::string_view tag);
// The path key of the child at `index` among all its parent's children.
[[nodiscard]] std::uint64_t child_key(std::uint64_t parent, size_t index, std::string_view tag);
// The content signature of a node: tag, text, attributes (in any order), computed style and
// size; with positions also its location and every child's content, else only the child count.
[[nodiscard]] std::uint64_t content_sig(
    const layout::LayoutTree& tree, const RenderNode& node, bool positions);
// Describes one fixed subtree into `display`; its subtree rect, or nothing when it cannot be
// compared.
[[nodiscard]] std::optional<PaintRect> walk(const layout::LayoutTree& tree, const RenderNode& node,
    std::uint64_t key, const DiffCtx& ctx, FixedDisplay& display, float origin_x, float origin_y);
// The union of what changed between two displays, (0, 0, 0, 0) when nothing did.
[[nodiscard]] PaintRect compare(const FixedDisplay& before, const FixedDisplay& now);

} // namespace fixed_diff

} // namespace zrv::wxml_renderer
