/*
 * Finds sticky elements once per layout, works out how far each is displaced for a scroll
 * position, and paints them there. StickyIndex::ensure stores entries as child-index paths, so
 * they outlive the nodes; place walks those paths again for one container and returns positions
 * with offsets. The painter publishes the offsets, queues stick events and then draws, for the
 * page as a whole or for one scroll-view. The index must match the current layout, so ensure runs
 * before place in each page pass.
 */
#include "engine/renderer/wxml_renderer/paint/sticky.h"

#include "engine/canvas/canvas.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace {

// Surrounding white space is ignored, so " false " counts as false. An absent attribute is not
// false, which lets a caller treat absence as its own default.
bool attr_false(const RenderNode& n, std::string_view name)
{
    auto it = n.attrs.find(name);
    if (it == n.attrs.end()) return false;
    std::string_view v = it->second;
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front())))
        v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
        v.remove_suffix(1);
    return v.empty() || v == "0" || v == "false" || v == "null" || v == "undefined"
        || v == "{{false}}";
}

// The attribute has to be present and not false; absence means off here, unlike
// push-pinned-header, where absence means on.
bool sticky_attr_on(const RenderNode& n, std::string_view name)
{
    return n.attrs.contains(name) && !attr_false(n, name);
}

using Container = std::optional<std::pair<std::uint32_t, layout::NodeId>>;

// What one node means for the index: recorded as sticky, a dead end, or a walk into its
// children with the container and section they see. Out of line so the recursive frame of
// `collect` stays small: pages nest up to the template's cap.
struct NodeStep {
    bool descend = false;
    // The container the children see: the scroll-view's layout node, paired with the path depth at
    // which its children's indices start. Empty stands for the page.
    Container inner;
    // The push-pinned setting for direct children of a sticky-section. It is not passed further
    // down, so a header nested deeper gets the default.
    std::optional<bool> section;
};

// A default step means do not descend. It is returned for recorded stickies as well as for
// subtrees whose stickies are left out of the index.
[[gnu::noinline]] NodeStep visit(const layout::LayoutTree& tree, const RenderNode& node,
    const std::vector<std::uint32_t>& path, const Container& container, std::optional<bool> section,
    std::vector<StickyEntry>& out)
{
    if (node.style.fixed || !fixed_layer::resolves(tree, node)) return {};
    // The path is the depth; deeper elements are not indexed and paint in place.
    if (!fixed_layer::below_depth_cap(path.size())) return {};
    // A sticky ends the walk, so another sticky inside it gets no entry of its own.
    if (node.style.sticky) {
        StickyEntry e;
        e.container = container;
        e.path = path;
        if (node.tag == "sticky-header") {
            e.overlap = sticky_attr_on(node, "allow-overlapping") ? StickyEntry::Overlap::Yes
                                                                  : StickyEntry::Overlap::No;
            e.listens = std::any_of(node.events.begin(), node.events.end(),
                [](const components::EventBind& b) { return b.event == "stickontopchange"; });
            // A header outside a section is treated as pushed by the end of its parent.
            e.push_pinned = section.value_or(true);
        }
        out.push_back(std::move(e));
        return {};
    }
    // Stickies are drawn later from summed layout positions and inherited colour alone, so an
    // ancestor's transform, animation or opacity would be lost. Such subtrees are therefore not
    // indexed.
    if (node.style.transform || node.style.animation || node.style.opacity < 0.999f) return {};
    if (auto it = node.attrs.find("animation");
        it != node.attrs.end() && it->second.find("actions") != std::string::npos)
        return {};
    NodeStep step;
    step.inner = container;
    if (node.tag == "scroll-view") {
        const bool sx = components::event_attr::attr_is_true(
            node.attrs.contains("scroll-x") ? node.attrs.find("scroll-x")->second : "");
        const bool sy = components::event_attr::attr_is_true(
            node.attrs.contains("scroll-y") ? node.attrs.find("scroll-y")->second : "");
        // A scroll-view that moves only sideways ends the walk. One that scrolls vertically
        // becomes the container if its content overflows; otherwise its stickies keep the outer
        // container.
        if (sx && !sy) return {};
        // With the scroll-view at path {0, 2}, the stored depth is 2. A child at {0, 2, 1} then
        // has its index among the scroll-view's children at path[2], which is where place starts.
        if ((sx || sy) && sticky::really_scrolls(tree, node))
            step.inner = std::pair { static_cast<std::uint32_t>(path.size()), node.layout };
    } else if (node.style.overflow != 0 || node.tag == "picker-view" || node.tag == "swiper") {
        return {};
    }
    if (node.children.empty()) return {};
    if (node.tag == "sticky-section") step.section = !attr_false(node, "push-pinned-header");
    step.descend = true;
    return step;
}

// `path` holds the indices down to `node` on entry and is the same again on return. visit stops at
// the depth cap, which bounds this recursion.
void collect(const layout::LayoutTree& tree, const RenderNode& node,
    std::vector<std::uint32_t>& path, const Container& container, std::optional<bool> section,
    std::vector<StickyEntry>& out)
{
    const NodeStep step = visit(tree, node, path, container, section, out);
    if (!step.descend) return;
    for (size_t i = 0; i < node.children.size(); ++i) {
        path.push_back(static_cast<std::uint32_t>(i));
        collect(tree, node.children[i], path, step.inner, step.section, out);
        path.pop_back();
    }
}

} // namespace

// The area a sticky may touch at its displaced position, with 2 px of slack. A shadow with blur
// 10, spread 4 and offsets 0 and 6 grows it by 10 + 4 + 6 + 2 = 22 on each side; a negative spread
// counts as 0.
PaintRect Placed::drawn() const
{
    float k = 2;
    if (node && node->style.box_shadow) {
        const components::BoxShadow& s = *node->style.box_shadow;
        k = s.blur + std::max(s.spread, 0.0f) + std::max(std::abs(s.offset_x), std::abs(s.offset_y))
            + 2;
    }
    return { x - k, y + offset - k, width + 2 * k, height + 2 * k };
}

namespace sticky {

// Compares the lowest child edge with the node's own height, with half a pixel of tolerance for
// rounding. In a 300 px view, content ending at 300.4 does not scroll and content ending at 301
// does.
bool really_scrolls(const layout::LayoutTree& tree, const RenderNode& node)
{
    float bottom = 0;
    if (!fixed_layer::resolves(tree, node)) return false;
    for (const RenderNode& c : node.children) {
        if (!fixed_layer::resolves(tree, c)) continue;
        const layout::Layout& l = tree.layout(c.layout);
        bottom = std::max(bottom, l.location.y + l.size.height);
    }
    return bottom > tree.layout(node.layout).size.height + 0.5f;
}

} // namespace sticky

// Does nothing while the generation is unchanged, so a caller that changes the tree has to pass a
// new one.
void StickyIndex::ensure(
    const layout::LayoutTree& tree, std::span<const RenderNode> roots, std::uint64_t generation)
{
    if (m_built && m_generation == generation) return;
    std::vector<StickyEntry> old = std::move(m_entries);
    m_entries.clear();
    std::vector<std::uint32_t> path;
    for (size_t i = 0; i < roots.size(); ++i) {
        path.assign(1, static_cast<std::uint32_t>(i));
        collect(tree, roots[i], path, std::nullopt, std::nullopt, m_entries);
    }
    // The stuck state is carried over by path, so a header that is still stuck after a relayout
    // does not send its event again.
    for (StickyEntry& e : m_entries)
        for (const StickyEntry& o : old)
            if (o.path == e.path) e.stuck = o.stuck;
    m_built = true;
    m_generation = generation;
    // Offsets are keyed by layout nodes of the former layout, so they go with it.
    m_offsets.clear();
}

// Collects pointers into `roots`, valid as long as that list is. A path that no longer fits is
// skipped, so the result may be shorter than the entries and must not be indexed in step with
// them.
void StickyIndex::resolve(std::span<const RenderNode> roots)
{
    m_resolved.clear();
    for (const StickyEntry& e : m_entries) {
        std::span<const RenderNode> level = roots;
        const RenderNode* node = nullptr;
        for (std::uint32_t i : e.path) {
            if (i >= level.size()) {
                node = nullptr;
                break;
            }
            node = &level[i];
            level = node->children;
        }
        if (node) m_resolved.push_back(node);
    }
}

bool StickyIndex::has_container_entry(layout::NodeId container) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
        [&](const StickyEntry& e) { return e.container && e.container->second == container; });
}

// Zero is stored as absence, so the map holds displaced nodes only.
void StickyIndex::set_stuck_offset(std::uint64_t node, float offset)
{
    if (offset != 0)
        m_offsets[node] = offset;
    else
        m_offsets.erase(node);
}

bool StickyIndex::has_page_entry() const
{
    return std::any_of(
        m_entries.begin(), m_entries.end(), [](const StickyEntry& e) { return !e.container; });
}

// Returns the stickies of one container, or of the page when `container` is empty, in document
// order. `nodes` must be the list where the paths start: the page roots, or the scroll-view's
// children. Entries whose path or layout node does not resolve are left out.
std::vector<Placed> StickyIndex::place(std::optional<layout::NodeId> container,
    const layout::LayoutTree& tree, std::span<const RenderNode> nodes, Color default_color,
    const Band& band) const
{
    std::vector<Placed> out;
    for (size_t index = 0; index < m_entries.size(); ++index) {
        const StickyEntry& e = m_entries[index];
        if (container ? (!e.container || !(e.container->second == *container))
                      : e.container.has_value())
            continue;
        const size_t from = e.container ? e.container->first : 0;
        if (from >= e.path.size()) continue;
        float px = band.base_x, py = band.base_y;
        float limit_top = band.limit_top, limit_bottom = band.limit_bottom;
        Color color = default_color;
        std::span<const RenderNode> level = nodes;
        const RenderNode* node = nullptr;
        bool resolved = true;
        for (size_t k = from; k < e.path.size(); ++k) {
            if (e.path[k] >= level.size()) {
                resolved = false;
                break;
            }
            node = &level[e.path[k]];
            if (!fixed_layer::resolves(tree, *node)) {
                resolved = false;
                break;
            }
            // The loop stops before adding the sticky's own location, so px and py end as the
            // origin of its parent.
            if (k + 1 == e.path.size()) break;
            const layout::Layout& l = tree.layout(node->layout);
            px += l.location.x;
            py += l.location.y;
            if (node->style.color) color = *node->style.color;
            // The content box of the nearest parent replaces the band's limits, so a sticky cannot
            // leave its parent. A direct child of the container keeps the band's limits.
            limit_top = py + l.border.top + l.padding.top;
            limit_bottom = py + l.size.height - l.border.bottom - l.padding.bottom;
            level = node->children;
        }
        if (!resolved || !node) continue;
        const layout::Layout& l = tree.layout(node->layout);
        Placed p;
        p.node = node;
        p.entry = index;
        p.origin_x = px;
        p.origin_y = py;
        p.x = px + l.location.x;
        p.y = py + l.location.y;
        p.width = l.size.width;
        p.height = l.size.height;
        p.color = color;
        const float h = l.size.height;
        const bool header = e.overlap != StickyEntry::Overlap::NotHeader;
        // A header that is not pushed may stay pinned past the end of its section, up to the end
        // of the container's content.
        if (header && !e.push_pinned) limit_bottom = band.limit_bottom;
        std::optional<float> threshold = node->style.inset_top;
        // A non-overlapping header sticks below the nearest earlier header. If that one has y 80,
        // offset 20 and height 40 with scroll_top 100, the threshold is at least 140 - 100 = 40.
        // This relies on `out` being in document order.
        if (e.overlap == StickyEntry::Overlap::No) {
            for (auto it = out.rbegin(); it != out.rend(); ++it)
                if (m_entries[it->entry].overlap != StickyEntry::Overlap::NotHeader) {
                    threshold = std::max(node->style.inset_top.value_or(0),
                        it->y + it->offset + it->height - band.scroll_top);
                    break;
                }
        }
        // The offset is the distance to the sticking line, cut to the room left in the parent.
        // With y 50, height 40, scroll_top 100, threshold 0 and limit 120 without margin, 50 is
        // wanted but 30 fits, so the sticky slides out with its parent.
        if (threshold && p.y < band.scroll_top + *threshold)
            p.offset = std::max(std::min(band.scroll_top + *threshold - p.y,
                                    limit_bottom - l.margin.bottom - (p.y + h)),
                0.0f);
        // Sticking to the bottom applies to non-headers that the top rule left in place. The
        // offset is negative: with y 500, height 40, view_bottom 480 and inset 0 it is -60,
        // provided the parent's top leaves that much room.
        if (!header && p.offset == 0 && node->style.inset_bottom) {
            const float bottom = *node->style.inset_bottom;
            if (p.y + h > band.view_bottom - bottom)
                p.offset = -std::max(
                    std::min(p.y + h - (band.view_bottom - bottom), p.y - l.margin.top - limit_top),
                    0.0f);
        }
        out.push_back(p);
    }
    return out;
}

// Places the stickies of one container and paints them over what is already on the canvas. `nodes`
// and `container` must belong together, as place requires.
void WxmlPainter::draw_stickies_in(Canvas& canvas, const layout::LayoutTree& tree,
    std::span<const RenderNode> nodes, std::optional<layout::NodeId> container, Color colour,
    InteractionManager* interaction, const StickyIndex::Band& band, float scroll_y,
    float viewport_height)
{
    StickyIndex& index = m_renderer.sticky_index();
    Registrations& reg = m_renderer.paint_state().reg;
    const std::vector<Placed> placed = index.place(container, tree, nodes, colour, band);
    // The lower bound avoids a division by zero when device px are turned into logical units.
    const float s = std::max(m_renderer.scale(), 0.001f);
    auto logical = [&](float x, float y, float w, float h) {
        return HitRect { x / s + reg.offset_x, y / s + reg.offset_y, w / s, h / s };
    };
    // Offsets and stuck marks are published for the whole set before the first one is drawn, so
    // drawing does not meet values from the last frame.
    for (const Placed& p : placed) {
        index.set_stuck_offset(node_key(p.node->layout), p.offset);
        if (p.offset != 0)
            reg.stuck_nodes.insert(node_key(p.node->layout));
        else
            reg.stuck_nodes.erase(node_key(p.node->layout));
    }
    for (const Placed& p : placed) {
        StickyEntry& entry = index.entries()[p.entry];
        if (!entry.listens) continue;
        // Stuck means pushed down and still partly below the band's top edge. An event is queued
        // when this differs from the remembered state, so steady scrolling adds none.
        const bool stuck = p.offset > 0 && p.y + p.offset + p.height > band.scroll_top;
        if (stuck == entry.stuck) continue;
        entry.stuck = stuck;
        // Identities leave the sticky offset out, as every registration does.
        const HitRect at = logical(p.x - m_shift.first, p.y - m_shift.second, p.width, p.height);
        reg.stick_events.push_back({ lookup().component_id(*p.node, at.x, at.y), stuck });
    }
    // Only the page-level pass records the drawn areas; a scroll-view's stickies must not
    // overwrite them.
    if (!container) {
        std::vector<PaintRect> drawn;
        for (const Placed& p : placed)
            drawn.push_back(p.drawn());
        index.set_last_drawn(std::move(drawn));
    }
    for (const Placed& p : placed) {
        // The occluder pairs the displaced rectangle with the in-flow one. The binding count is
        // read before the sticky is drawn, so it separates bindings already registered from the
        // sticky's own.
        if (p.offset != 0)
            reg.occluders.push_back({ logical(p.x, p.y + p.offset, p.width, p.height),
                logical(p.x, p.y, p.width, p.height), reg.event_bindings.size() });
        const RenderNode* was = std::exchange(m_sticky_root, p.node);
        const auto outer = m_shift;
        // m_shift sums the displacement of enclosing stickies; registrations subtract it to get
        // back to the in-flow position. It is restored after each sticky, so siblings do not
        // inherit it.
        m_shift.second += p.offset;
        draw_child_with_interaction(canvas, tree, *p.node, p.color, interaction, p.origin_x,
            p.origin_y + p.offset, scroll_y, viewport_height);
        m_shift = outer;
        m_sticky_root = was;
    }
}

// The page's own band: base at the origin, limits down to the content height, all in device px.
// The scroll handed on for drawing is turned back into logical units.
void WxmlPainter::draw_page_stickies(Canvas& canvas, const layout::LayoutTree& tree,
    std::span<const RenderNode> roots, const StickyIndex&, float band_top, float viewport,
    float content_height)
{
    StickyIndex::Band band;
    band.limit_bottom = content_height;
    band.scroll_top = band_top;
    band.view_bottom = viewport + band_top;
    const float s = std::max(m_renderer.scale(), 0.001f);
    draw_stickies_in(canvas, tree, roots, std::nullopt, kDefaultTextColor, m_interaction, band,
        band_top / s, viewport);
}

void WxmlPainter::draw_scroll_stickies(Canvas& canvas, const layout::LayoutTree& tree,
    const RenderNode& node, const Box& box, float content_x, float content_y,
    InteractionManager* interaction, float scroll_y, float viewport_height)
{
    const StickyIndex& index = m_renderer.sticky_index();
    // Leaves early for scroll-views without indexed stickies, before measuring the children.
    if (index.resolved().empty() || !index.has_container_entry(node.layout)) return;
    const layout::Layout& l = tree.layout(node.layout);
    float bottom = 0;
    for (const RenderNode& c : node.children) {
        if (!fixed_layer::resolves(tree, c)) continue;
        const layout::Layout& cl = tree.layout(c.layout);
        // The bottom margin counts here, unlike in really_scrolls, so a sticky may travel to the
        // full end of the content.
        bottom = std::max(bottom, cl.location.y + cl.size.height + cl.margin.bottom);
    }
    StickyIndex::Band band;
    band.base_x = content_x;
    band.base_y = content_y;
    band.limit_top = content_y + l.padding.top;
    band.limit_bottom = content_y + bottom + l.padding.bottom;
    // The band is in canvas coordinates: the sticking edge is the top of the view's box, and
    // scrolling shows in content_y instead.
    band.scroll_top = box.y;
    band.view_bottom = box.y + box.h;
    canvas.save();
    // The clip keeps stickies that slide out at an edge from painting outside the scroll-view;
    // negative sizes become an empty clip.
    canvas.clip_rect(Rect { box.x, box.y, std::max(box.w, 0.0f), std::max(box.h, 0.0f) });
    draw_stickies_in(canvas, tree, node.children, node.layout,
        node.style.color.value_or(kDefaultTextColor), interaction, band, scroll_y, viewport_height);
    canvas.restore();
}

} // namespace zrv::wxml_renderer
