/*
 * Finds the position:fixed subtrees of a page, splits them into those above and those below the
 * in-flow content, and paints each at its viewport place. Classification gives a list in z-index
 * order, which FixedIndex keeps until the tree, the roots or the generation change.
 * draw_fixed_roots walks that list: place_fixed_root lays a root out again inside the page's own
 * tree and returns the offset from its layout location to its placed position, which painting and
 * registration then use. render_fixed_layer clears the old fixed registrations before it draws,
 * because drawing appends to them.
 */
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"

#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/host_regions.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace fixed_layer {

bool resolves(const layout::LayoutTree& tree, const RenderNode& node)
{
    if (tree.contains(node.layout)) return true;
    log::write_once("page", "unresolved-layout-node",
        fmt::format("<{}> 的布局节点不在布局树里，绘制时跳过它", node.tag));
    return false;
}

// Pre-order search with an explicit stack, so the nesting cap of the recursive walks does not
// limit it. Returns null when no node has the id.
const RenderNode* find_node(std::span<const RenderNode> nodes, layout::NodeId id)
{
    std::vector<const RenderNode*> pending;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        pending.push_back(&*it);
    while (!pending.empty()) {
        const RenderNode* n = pending.back();
        pending.pop_back();
        if (n->layout == id) return n;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            pending.push_back(&*it);
    }
    return nullptr;
}

// Bounds the recursion of collect_fixed_nodes and any_underlay; at the cap they stop descending
// and treat the deeper content as holding no fixed nodes.
bool below_depth_cap(size_t depth)
{
    if (depth < kMaxNesting) return true;
    log::write_once("page", "fixed-depth-cap",
        fmt::format("元素嵌套超过 {} 层，更深处的 fixed 元素不再单独分层", kMaxNesting));
    return false;
}

bool is_display_none(const layout::LayoutTree& tree, const RenderNode& node)
{
    return tree.contains(node.layout) && tree.style(node.layout).display == layout::Display::None;
}

namespace {

// The order matters: resolves logs a missing node and ends the test before its display is looked
// at. With a null tree nothing is skipped, so any_underlay can answer from the node styles alone.
bool skipped(const layout::LayoutTree* tree, const RenderNode& n)
{
    return tree && (!resolves(*tree, n) || is_display_none(*tree, n));
}

// A node stacks under the in-flow page content only when its own z-index is negative or an
// ancestor's stacking context is; a sibling's higher z-index covers no more than that
// sibling, so it never sends a fixed element under the whole page.
bool under_flow(bool below, const RenderNode& n)
{
    return below || n.style.z_index < 0;
}

} // namespace

// Appends the outermost fixed descendants of the node with the side each belongs to. A fixed child
// is recorded and not entered, and a skipped child takes its whole subtree with it. `below`
// carries the side inherited from the ancestors.
void collect_fixed_nodes(const layout::LayoutTree& tree, const RenderNode& node, bool below,
    bool inside_fixed, std::vector<std::pair<const RenderNode*, bool>>& out, size_t depth)
{
    if (!below_depth_cap(depth)) return;
    for (const RenderNode& child : node.children) {
        if (skipped(&tree, child)) continue;
        // Inside a fixed root above the page everything nested stays above with it.
        const bool child_below = inside_fixed ? below : under_flow(below, child);
        if (child.style.fixed)
            out.emplace_back(&child, child_below);
        else
            collect_fixed_nodes(tree, child, child_below, inside_fixed, out, depth + 1);
    }
}

// Gathers the fixed nodes of both sides first and filters by layer afterwards. Only a fixed
// top-level root becomes a container; fixed nodes found under it refer to it and take its side.
// With a root of z-index 5 and a nested fixed node of -1, both land in Above.
std::vector<FixedRoot> classified_fixed_roots(
    const layout::LayoutTree& tree, std::span<const RenderNode> roots, Layer layer)
{
    struct Found {
        const RenderNode* node;
        std::optional<layout::NodeId> container;
        bool below;
    };
    std::vector<Found> found;
    std::vector<std::pair<const RenderNode*, bool>> inner;
    for (const RenderNode& node : roots) {
        if (skipped(&tree, node)) continue;
        const bool below = under_flow(false, node);
        std::optional<layout::NodeId> container;
        if (node.style.fixed) {
            found.push_back({ &node, std::nullopt, below });
            container = node.layout;
        }
        inner.clear();
        collect_fixed_nodes(tree, node, below, node.style.fixed, inner);
        for (const auto& [n, b] : inner)
            found.push_back({ n, container, b });
    }
    std::vector<FixedRoot> out;
    for (const Found& f : found)
        if (f.below == (layer == Layer::Below))
            out.push_back({ f.node, f.node->style, f.node->layout, f.container });
    // The sort has to be stable, since equal z-indexes paint in tree order: 2, 0, 2 becomes 0,
    // then the first 2, then the second.
    std::stable_sort(out.begin(), out.end(),
        [](const FixedRoot& a, const FixedRoot& b) { return a.style.z_index < b.style.z_index; });
    return out;
}

// Both layers are classified together, so asking for the other one costs nothing until the key
// changes. The key holds addresses, not contents, so a page changed in place is noticed only
// through its generation. The returned reference points at a member that the next call with a
// different key overwrites.
const std::vector<FixedRoot>& FixedIndex::roots(const layout::LayoutTree& tree,
    std::span<const RenderNode> roots, Layer layer, std::uint64_t generation)
{
    const Key key { &tree, roots.data(), roots.size(), generation };
    if (m_key != key) {
        m_above = classified_fixed_roots(tree, roots, Layer::Above);
        m_below = classified_fixed_roots(tree, roots, Layer::Below);
        m_key = key;
    }
    return layer == Layer::Above ? m_above : m_below;
}

// Has a key of its own, so this yes-or-no question neither forces a full classification nor
// disturbs the lists kept by roots().
bool FixedIndex::any_underlay(const layout::LayoutTree* tree, std::span<const RenderNode> roots,
    std::uint64_t generation) const
{
    const Key key { tree, roots.data(), roots.size(), generation };
    if (m_underlay_key != key) {
        m_underlay = fixed_layer::any_underlay(tree, roots);
        m_underlay_key = key;
    }
    return m_underlay;
}

// Stops at the first fixed node that stacks under the flow. A fixed node above the flow is not
// entered, because whatever is nested in it stays above too, as in collect_fixed_nodes.
bool any_underlay(
    const layout::LayoutTree* tree, std::span<const RenderNode> nodes, bool below, size_t depth)
{
    if (!below_depth_cap(depth)) return false;
    for (const RenderNode& n : nodes) {
        if (skipped(tree, n)) continue;
        if (n.style.fixed) {
            if (under_flow(below, n)) return true;
            continue;
        }
        if (any_underlay(tree, n.children, under_flow(below, n), depth + 1)) return true;
    }
    return false;
}

// Adds up the parent-relative locations from the node to the top of the tree. A node at (10, 5)
// inside a parent at (0, 100) gives (10, 105).
std::pair<float, float> page_position(const layout::LayoutTree& tree, layout::NodeId node)
{
    float x = 0, y = 0;
    std::optional<layout::NodeId> at = node;
    while (at && tree.contains(*at)) {
        const layout::Layout& l = tree.layout(*at);
        x += l.location.x;
        y += l.location.y;
        at = tree.parent(*at);
    }
    return { x, y };
}

bool fixed_log()
{
    return env::get("ZORV_FIXED_LOG").has_value();
}

} // namespace fixed_layer

// Computes the box of a fixed root against the viewport, in device px, and lays its subtree out at
// that size. The tree is changed in place: the root keeps its placed style until the next layout
// restores it. Returns none when the tree lacks the node.
std::optional<fixed_layer::FixedPlace> WxmlRenderer::place_fixed_root(
    layout::LayoutTree& tree, layout::NodeId node, const components::NodeStyle& paint, float vh)
{
    if (!tree.contains(node)) {
        log::write_once("page", "unresolved-layout-node", "固定定位的根节点不在布局树里，跳过它");
        return std::nullopt;
    }
    const float vw = m_viewport_width * m_scale;
    const layout::Layout before = tree.layout(node);
    // Where the root lies on the page without insets; a parent-relative location would put
    // a root nested in in-flow content at the wrong place.
    const auto [page_x, page_y] = fixed_layer::page_position(tree, node);

    // Margins push the box off its insets as they do an absolute box's; auto margins count
    // as none and percentages are of the viewport's width.
    const layout::LayoutStyle& declared = tree.style(node);
    const float ml = declared.margin.left.resolve_or_zero(vw);
    const float mr = declared.margin.right.resolve_or_zero(vw);
    const float mt = declared.margin.top.resolve_or_zero(vw);
    const float mb = declared.margin.bottom.resolve_or_zero(vw);

    fixed_layer::FixedPlace place;
    // Opposite insets define the size, otherwise the laid-out size stays. With a viewport 750
    // wide, left 20, right 30 and no margins the width is 700; insets that exceed the viewport
    // give 0 instead of a negative size.
    place.target_width = paint.inset_left && paint.inset_right
        ? std::max(vw - *paint.inset_left - *paint.inset_right - ml - mr, 0.0f)
        : before.size.width;
    place.target_height = paint.inset_top && paint.inset_bottom
        ? std::max(vh - *paint.inset_top - *paint.inset_bottom - mt - mb, 0.0f)
        : before.size.height;

    layout::LayoutStyle style = declared;
    style.position = layout::Position::Relative;
    // The insets are applied below as x and y; left in the style, they would shift the relative
    // box a second time.
    style.inset = {};
    style.size = { layout::Dimension::length(place.target_width),
        layout::Dimension::length(place.target_height) };
    // The target is the size of the whole box, so padding and borders have to count inside it: 700
    // with 10 of padding on each side stays 700 and does not grow to 720.
    style.box_sizing = layout::BoxSizing::BorderBox;
    // A root already placed at this size has the same style, and the layout it got then is used
    // again. That saves a relayout on repaints with an unchanged viewport.
    if (!(style == tree.style(node))) {
        // Damage planning compares the next layout with the boxes the layout gave, not with
        // the placed ones, or a root would count as moved on every change of the page.
        // Laying the root out on its own clears its ancestors' results too.
        for (auto up = tree.parent(node); up && tree.contains(*up); up = tree.parent(*up))
            m_unplaced_boxes.try_emplace(node_key(*up), tree.layout(*up));
        // Records the boxes of the whole subtree before compute_layout overwrites them.
        // try_emplace keeps the first box noted for a node, so placing it again at another size
        // does not replace the flow box with a placed one.
        std::vector<layout::NodeId> pending { node };
        while (!pending.empty()) {
            const layout::NodeId at = pending.back();
            pending.pop_back();
            m_unplaced_boxes.try_emplace(node_key(at), tree.layout(at));
            for (layout::NodeId child : tree.children(at))
                pending.push_back(child);
        }
        // The page's own tree remembers the styles placement replaces, whoever places: the
        // next layout restores them, or the root would stay placed in the flow.
        const bool page_tree = m_cached_layout && m_cached_layout->tree.get() == &tree;
        // Tracking is switched on for this one style change if the tree is the page's, stays on if
        // it already was, and returns to its former value right after.
        const bool was_tracking = std::exchange(m_track_styles, m_track_styles || page_tree);
        set_style_tracked(tree, node, std::move(style), 0, 0);
        m_track_styles = was_tracking;
        tree.compute_layout(node,
            { layout::AvailableSpace::definite(place.target_width),
                layout::AvailableSpace::definite(place.target_height) },
            measure_fn());
        if (tree.rounding()) tree.snap_layout(node);
    }

    const layout::Layout& after = tree.layout(node);
    place.width = after.size.width;
    place.height = after.size.height;
    const float qx = after.location.x, qy = after.location.y;
    // Left wins when both horizontal insets are set. With neither, the root keeps the page
    // position read before the relayout above.
    if (paint.inset_left)
        place.x = *paint.inset_left + ml;
    else if (paint.inset_right)
        place.x = vw - *paint.inset_right - mr - place.width;
    else
        place.x = page_x;
    // Vertically bottom wins over top, and it is measured from the height just laid out: in a
    // viewport 1000 high, bottom 20 and a height of 100 give y = 880.
    if (paint.inset_bottom)
        place.y = vh - *paint.inset_bottom - mb - place.height;
    else if (paint.inset_top)
        place.y = *paint.inset_top + mt;
    else
        place.y = page_y;
    // Painting adds the root's own layout location, so only the difference is returned: a target x
    // of 40 with a location of 15 gives dx = 25.
    place.dx = place.x - qx;
    place.dy = place.y - qy;
    return place;
}

namespace {

std::string optional_text(const std::optional<float>& v, float scale)
{
    return v ? fmt::format("Some({})", *v / scale) : std::string("None");
}

} // namespace

// Places and paints the fixed roots of one layer in z-index order. `scroll` is added to each
// vertical offset, which keeps a root at its viewport place while the canvas is in page
// coordinates; the layer above passes 0. A null `interaction` paints the upper layer without
// registering its elements.
void WxmlPainter::draw_fixed_roots(Canvas& canvas, const layout::LayoutTree& tree,
    std::span<const RenderNode> roots, fixed_layer::Layer layer, InteractionManager* interaction,
    float viewport_height, float scroll)
{
    // Placement lays roots out again inside the page's own tree, which the renderer lends
    // to painting for the pass.
    auto& placing = const_cast<layout::LayoutTree&>(tree);
    PaintState& state = m_renderer.paint_state();
    // The scale divides device px into logical px below, so it is kept above zero.
    const float scale = std::max(m_renderer.scale(), 0.001f);
    const bool above = layer == fixed_layer::Layer::Above;
    Registrations& reg = state.reg;
    if (interaction) use_interaction(interaction);
    std::unordered_map<std::uint64_t, std::uint32_t> rect_of;
    std::vector<fixed_layer::FixedRoot> one_off;
    const std::vector<fixed_layer::FixedRoot>* classified = &one_off;
    // The frame pipeline repaints the fixed layer of the laid-out page on its own, outside a
    // page pass: its roots come from the per-layout classification too.
    const auto& page = m_renderer.cached_layout();
    // Only the renderer's laid-out page uses the cached classification. A one-off tree is
    // classified locally, which leaves the cached lists of the page in place.
    if (state.page_layout
        || (page && page->tree.get() == &tree && page->roots.data() == roots.data()
            && page->roots.size() == roots.size()))
        classified = &m_renderer.page_fixed_roots(tree, roots, layer);
    else
        one_off = fixed_layer::classified_fixed_roots(tree, roots, layer);
    for (const fixed_layer::FixedRoot& entry : *classified) {
        const auto placed
            = m_renderer.place_fixed_root(placing, entry.layout, entry.style, viewport_height);
        if (!placed) continue;
        if (fixed_layer::fixed_log())
            log::write("fixed",
                fmt::format(
                    "📌 fixed 子树 目标 {:.0f}x{:.0f} → 实测 {:.0f}x{:.0f}（逻辑）insets l={} "
                    "r={} t={} b={}",
                    placed->target_width / scale, placed->target_height / scale,
                    placed->width / scale, placed->height / scale,
                    optional_text(entry.style.inset_left, scale),
                    optional_text(entry.style.inset_right, scale),
                    optional_text(entry.style.inset_top, scale),
                    optional_text(entry.style.inset_bottom, scale)));
        // The classification found the node itself; no search of the page is needed.
        const RenderNode* node = entry.node;
        if (!node) continue;
        // Offsets belong to one layout. The first root placed after a new generation clears the
        // old ones, and both layers then add to the same map.
        if (state.fixed_positions_generation != m_renderer.layout_generation()) {
            state.fixed_root_positions.clear();
            state.fixed_positions_generation = m_renderer.layout_generation();
        }
        state.fixed_root_positions[node_key(entry.layout)] = { placed->dx, placed->dy };
        reg.current_fixed_layer.reset();
        // Only a visible root with an area, painted during the fixed-layer pass, gets a rectangle.
        // It is stored in logical px: at scale 2, a box at x = 100 is recorded at 50.
        if (above && placed->width > 0 && placed->height > 0 && state.painting_fixed_layer
            && !entry.style.visibility_hidden) {
            reg.fixed_rects.push_back({ placed->x / scale, placed->y / scale, placed->width / scale,
                placed->height / scale });
            const auto index = static_cast<std::uint32_t>(reg.fixed_rects.size() - 1);
            rect_of[node_key(entry.layout)] = index;
            FixedLayerRef context { index, std::nullopt };
            // A nested root is linked to its container's rectangle only if this loop has already
            // recorded one, so the parent stays empty for a container that is hidden, has no area
            // or sorts later.
            if (entry.container)
                if (auto it = rect_of.find(node_key(*entry.container)); it != rect_of.end())
                    context.parent = it->second;
            reg.current_fixed_layer = context;
        }
        // The lower layer goes through the interactive path even with a null manager. m_fixed_root
        // names the root being painted and has to be cleared straight after, or the mark would
        // carry over into later drawing.
        if (interaction || !above) {
            // The root paints as if its fixed mark were cleared; its subtree is not copied.
            m_fixed_root = node;
            draw_with_interaction(canvas, tree, *node, interaction, placed->dx, placed->dy + scroll,
                above ? 0 : scroll / scale, viewport_height);
            m_fixed_root = nullptr;
        } else {
            draw(canvas, tree, *node, placed->dx, placed->dy + scroll);
            // Nothing registers in this pass; the host still needs its views' places.
            if (above && state.painting_fixed_layer && !entry.style.visibility_hidden)
                host_regions::register_fixed_native_regions(
                    state, tree, *node, placed->dx, placed->dy + scroll, scale);
        }
        // What registers after this root must not be attributed to its rectangle.
        reg.current_fixed_layer.reset();
    }
}

void WxmlPainter::draw_fixed_layer_inner(Canvas& canvas, const layout::LayoutTree& tree,
    std::span<const RenderNode> roots, InteractionManager* interaction, float viewport_height)
{
    draw_fixed_roots(
        canvas, tree, roots, fixed_layer::Layer::Above, interaction, viewport_height, 0);
}

// Repaints the upper fixed layer by itself and makes its registrations anew. The manager's fixed
// elements, the fixed records and the fixed-layer swiper regions all go first, or each repaint
// would add duplicates; the records of the page content stay.
void WxmlPainter::render_fixed_layer(Canvas& canvas, const layout::LayoutTree& tree,
    std::span<const RenderNode> roots, InteractionManager* interaction, float viewport_height)
{
    PaintState& state = m_renderer.paint_state();
    if (interaction) interaction->clear_fixed_elements();
    state.reg.clear_fixed();
    std::erase_if(state.swiper_regions, [](const Registration& r) { return r.fixed_layer; });
    // draw_fixed_roots records rectangles and native regions only while this flag is set. The
    // former value is put back afterwards, so a caller that had already set it keeps its state.
    const bool was = std::exchange(state.painting_fixed_layer, true);
    draw_fixed_layer_inner(canvas, tree, roots, interaction, viewport_height);
    state.painting_fixed_layer = was;
}

} // namespace zrv::wxml_renderer
