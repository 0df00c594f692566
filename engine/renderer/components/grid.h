#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/layout/tree/layout_types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::components {

struct ComponentContext;
struct RenderNode;

// Readers of the CSS grid properties into the layout engine's grid settings. Lengths come
// out in device px. Pure; any thread.
namespace grid {

[[nodiscard]] std::vector<std::string> tokens(std::string_view text);
[[nodiscard]] std::optional<float> length_px(std::string_view text, const ComponentContext& ctx);
[[nodiscard]] std::optional<layout::TrackSizing> min_fn(
    std::string_view text, const ComponentContext& ctx);
[[nodiscard]] std::optional<layout::TrackSizing> max_fn(
    std::string_view text, const ComponentContext& ctx);
[[nodiscard]] std::optional<layout::Track> track(
    std::string_view text, const ComponentContext& ctx);
[[nodiscard]] std::optional<std::vector<layout::TrackComponent>> template_list(
    std::string_view text, const ComponentContext& ctx);
[[nodiscard]] std::vector<layout::Track> auto_tracks(
    std::string_view text, const ComponentContext& ctx);
[[nodiscard]] bool is_ident(std::string_view text);
[[nodiscard]] layout::GridPlacement placement(std::string_view text);
[[nodiscard]] layout::GridLine line_pair(
    std::string_view start, std::optional<std::string_view> end);
[[nodiscard]] layout::GridLine named(std::string_view text);
[[nodiscard]] std::optional<layout::AlignItems> align_items(std::string_view text);
// Gap lengths in CSS px (not scaled).
[[nodiscard]] std::optional<float> gap_px(std::string_view text, const ComponentContext& ctx);
// Rows of cells of a grid-template-areas text.
[[nodiscard]] std::vector<std::vector<std::string>> areas(std::string_view text);
// Children's layout nodes in CSS order (stable by `order`).
[[nodiscard]] std::vector<layout::NodeId> flex_order_ids(std::span<const RenderNode> children);

} // namespace grid

} // namespace zrv::components
