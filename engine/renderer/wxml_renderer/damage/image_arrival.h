#pragma once

#include "engine/renderer/wxml_renderer/damage/diff_ctx.h"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zrv::wxml_renderer {

// One image the laid-out page shows, with its box in page coordinates (device px).
struct ImagePlan {
    std::string src;
    std::string mode;
    float x = 0, y = 0, width = 0, height = 0;
    float radius = 0;
    bool operator==(const ImagePlan&) const = default;
};

// What to repaint when a batch of images arrived.
struct ImageArrival {
    enum class Kind : std::uint8_t { Rects, Relayout, Full };
    Kind kind = Kind::Rects;
    std::optional<PaintRect> page; // Rects: already widened for sticky elements
    bool fixed = false; // Rects: an arrived image shows in the fixed layer
    size_t missing = 0; // Rects: arrived sources no node uses
    std::string reason; // Full
    bool operator==(const ImageArrival&) const = default;
};

namespace image_arrival {

using components::RenderNode;
using damage::DiffCtx;

using ArrivedSet = std::set<std::string, std::less<>>;

// The arrived sources, each without a leading "local:".
[[nodiscard]] ArrivedSet arrived_set(const std::vector<std::string>& sources);
// The source an image node ("src|mode" in its text) or a video poster uses among the arrived
// ones, and whether its natural size drives its box (a remote widthFix or heightFix image).
[[nodiscard]] std::optional<std::pair<std::string, bool>> uses(
    const RenderNode& node, const ArrivedSet& arrived);
// Every use in the subtree, pre-order.
void arrival_hits(const RenderNode& node, const ArrivedSet& arrived,
    std::vector<std::pair<std::string, bool>>& out);

// What a walk over the page found.
struct ArrivalScan {
    std::optional<std::string> reason;
    std::set<std::string, std::less<>> seen;
    std::optional<PaintRect> page;
    bool fixed = false;
    bool relayout = false;
};
void arrival_walk(const layout::LayoutTree& tree, const RenderNode& node, const ArrivedSet& arrived,
    const DiffCtx& ctx, ArrivalScan& scan, float origin_x, float origin_y);

// The answer for a laid-out page, its page rect not yet widened for sticky elements.
[[nodiscard]] ImageArrival answer(const layout::LayoutTree& tree, std::span<const RenderNode> roots,
    const ArrivedSet& arrived, const DiffCtx& ctx);

// Appends the images a subtree shows in page flow (not under a fixed root, a transform, an
// animation or a scroll-view).
void walk_images(const RenderNode& node, const layout::LayoutTree& tree,
    std::vector<ImagePlan>& out, float origin_x, float origin_y);

} // namespace image_arrival

} // namespace zrv::wxml_renderer
