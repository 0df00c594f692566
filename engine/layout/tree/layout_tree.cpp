#include "engine/layout/tree/layout_tree.h"

#include "engine/layout/compute/layout_pass.h"
#include "engine/layout/compute/scratch_set.h"

#include "engine/base/assert.h"

#include <cmath>

namespace zrv::layout {

namespace {

// std::round (halves away from zero, the sign of zero kept) without its library call, which
// snapping would otherwise make a dozen times per node.
float round_half_away(float v)
{
    // From 2^23 up every float is whole; NaN and the infinities stay as they are too.
    if (!(std::fabs(v) < 8388608.0f)) return v;
    const float whole = static_cast<float>(static_cast<std::int32_t>(v)); // towards zero
    const float fraction = v - whole; // exact
    float r = whole;
    if (fraction >= 0.5f)
        r += 1.0f;
    else if (fraction <= -0.5f)
        r -= 1.0f;
    return std::copysign(r, v);
}

} // namespace

LayoutTree::LayoutTree()
    : m_scratch(std::make_unique<detail::Scratch>())
{
}

LayoutTree::~LayoutTree() = default;

template <typename Style> NodeId LayoutTree::allocate(Style&& style)
{
    std::uint32_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
        m_nodes[index].style = std::forward<Style>(style);
    } else {
        index = static_cast<std::uint32_t>(m_nodes.size());
        m_nodes.emplace_back(std::forward<Style>(style));
    }
    Node& n = m_nodes[index];
    if (m_recording)
        m_old_boxes.try_emplace(
            (static_cast<std::uint64_t>(n.generation) << 32) | index, std::nullopt);
    n.uses_parent_size = detail::uses_parent_size(n.style);
    n.children.clear();
    n.parent = {};
    n.context.reset();
    n.unrounded = {};
    n.rounded = {};
    n.cache.clear();
    if (!m_stale.empty()) m_stale.erase(index);
    n.needs_snap = true;
    n.snapped_fraction = { -1, -1 };
    n.alive = true;
    n.changed_at = 0;
    n.subtree_changed_at = 0;
    note_change(index);
    ++m_live;
    return { index, n.generation };
}

NodeId LayoutTree::new_leaf(const LayoutStyle& style)
{
    return allocate(style);
}

NodeId LayoutTree::new_leaf(LayoutStyle&& style)
{
    return allocate(std::move(style));
}

NodeId LayoutTree::new_leaf_with_context(LayoutStyle&& style, std::unique_ptr<NodeContext> context)
{
    const NodeId id = allocate(std::move(style));
    m_nodes[id.index].context = std::move(context);
    return id;
}

NodeId LayoutTree::new_leaf_with_context(
    const LayoutStyle& style, std::unique_ptr<NodeContext> context)
{
    const NodeId id = allocate(style);
    m_nodes[id.index].context = std::move(context);
    return id;
}

NodeId LayoutTree::new_with_children(LayoutStyle&& style, std::span<const NodeId> children)
{
    const NodeId id = allocate(std::move(style));
    set_children(id, children);
    return id;
}

NodeId LayoutTree::new_with_children(const LayoutStyle& style, std::span<const NodeId> children)
{
    const NodeId id = allocate(style);
    set_children(id, children);
    return id;
}

void LayoutTree::detach_from_parent(NodeId child)
{
    Node& c = node(child);
    if (c.parent.is_null() || !contains(c.parent)) {
        c.parent = {};
        return;
    }
    auto& siblings = m_nodes[c.parent.index].children;
    std::erase(siblings, child);
    mark_dirty(c.parent);
    c.parent = {};
}

bool LayoutTree::is_ancestor_or_self(NodeId candidate, NodeId node) const
{
    // A child that is the node itself or one of its ancestors would make a cycle.
    for (NodeId n = node; !n.is_null() && contains(n); n = m_nodes[n.index].parent) {
        if (n == candidate) return true;
    }
    return false;
}

void LayoutTree::remove(NodeId id)
{
    detach_from_parent(id);
    Node& n = node(id);
    keep_old_box(id.index);
    for (NodeId c : n.children) {
        if (contains(c)) m_nodes[c.index].parent = {};
    }
    n.children.clear();
    n.children.shrink_to_fit();
    n.context.reset();
    n.style = {};
    m_stale.erase(id.index);
    m_scratch->grid_memos.erase(id.index);
    n.alive = false;
    ++n.generation;
    m_free.push_back(id.index);
    --m_live;
}

void LayoutTree::set_style(NodeId id, LayoutStyle style)
{
    node(id).style = std::move(style);
    m_nodes[id.index].uses_parent_size = detail::uses_parent_size(m_nodes[id.index].style);
    mark_dirty(id);
}

void LayoutTree::set_children(NodeId id, std::span<const NodeId> children)
{
    Node& n = node(id);
    for (NodeId c : n.children) {
        if (contains(c)) m_nodes[c.index].parent = {};
    }
    n.children.clear();
    n.children.reserve(children.size());
    for (NodeId c : children) {
        ZRV_VERIFY(contains(c) && !is_ancestor_or_self(c, id));
        detach_from_parent(c);
        m_nodes[c.index].parent = id;
        m_nodes[id.index].children.push_back(c);
    }
    mark_dirty(id);
}

void LayoutTree::add_child(NodeId id, NodeId child)
{
    ZRV_VERIFY(contains(child) && contains(id) && !is_ancestor_or_self(child, id));
    detach_from_parent(child);
    m_nodes[child.index].parent = id;
    m_nodes[id.index].children.push_back(child);
    mark_dirty(id);
}

void LayoutTree::set_context(NodeId id, std::unique_ptr<NodeContext> context)
{
    node(id).context = std::move(context);
    mark_dirty(id);
}

void LayoutTree::mark_dirty(NodeId id)
{
    // A node's cached sizes depend on its whole subtree, so every ancestor's cache goes too;
    // an ancestor whose cache is already clear had its own ancestors cleared with it. The
    // ancestors' caches are set aside for settle_changes.
    node(id).cache.clear();
    note_change(id.index);
    ++m_change_stamp;
    m_change_log[m_change_stamp % kChangeLog] = { m_change_stamp, id };
    m_stale.erase(id.index);
    if (m_changed.size() < kMaxSettled)
        m_changed.push_back(id);
    else
        m_changes_overflowed = true;
    NodeId p = m_nodes[id.index].parent;
    while (!p.is_null() && contains(p)) {
        Node& pn = m_nodes[p.index];
        if (pn.cache.empty()) break;
        if (!m_changes_overflowed) m_stale[p.index] = std::move(pn.cache);
        pn.cache.clear();
        p = pn.parent;
    }
}

void LayoutTree::note_change(std::uint32_t index)
{
    m_nodes[index].changed_at = m_change_clock;
    // An ancestor already stamped had its own ancestors stamped with it: attaching a child
    // stamps the new parent, so the chain above a stamped node is never older.
    for (std::uint32_t i = index;;) {
        Node& n = m_nodes[i];
        if (n.subtree_changed_at == m_change_clock) break;
        n.subtree_changed_at = m_change_clock;
        if (n.parent.is_null() || !contains(n.parent)) break;
        i = n.parent.index;
    }
}

bool LayoutTree::changed_since(NodeId id, std::uint64_t mark) const
{
    return node(id).changed_at > mark;
}

bool LayoutTree::subtree_changed_since(NodeId id, std::uint64_t mark) const
{
    return node(id).subtree_changed_at > mark;
}

bool LayoutTree::lies_under(std::uint32_t node, std::uint32_t ancestor) const
{
    for (std::uint32_t i = node;;) {
        if (i == ancestor) return true;
        const NodeId up = m_nodes[i].parent;
        if (up.is_null() || !contains(up)) return false;
        i = up.index;
    }
}

void LayoutTree::settle_changes(detail::LayoutPass& pass, NodeId root)
{
    const std::vector<NodeId> changed = std::move(m_changed);
    m_changed.clear();
    const bool overflowed = m_changes_overflowed;
    m_changes_overflowed = false;
    // Whatever is not put back below is recomputed by the pass, as if nothing had been kept.
    auto give_up = [&] { m_stale.clear(); };
    if (overflowed || m_stale.empty()) return give_up();
    for (NodeId c : changed) {
        if (!contains(c) || !is_ancestor_or_self(root, c)) return give_up();
    }

    // For each change, the lowest ancestor whose answers to every input it was asked before
    // are the same as before: nothing above it can tell that anything changed.
    std::vector<std::uint32_t> settled;
    for (NodeId c : changed) {
        bool found = false;
        NodeId p = c == root ? NodeId {} : m_nodes[c.index].parent;
        while (!found && !p.is_null() && contains(p)) {
            if (std::find(settled.begin(), settled.end(), p.index) != settled.end()) {
                // Laid out afresh after this change was made, with the same answers.
                found = true;
                break;
            }
            if (auto it = m_stale.find(p.index); it != m_stale.end()) {
                const Cache old = std::move(it->second);
                m_stale.erase(it);
                if (settles(pass, p.index, old)) {
                    settled.push_back(p.index);
                    // Everything below was laid out afresh: what was set aside there is
                    // out of date.
                    std::erase_if(m_stale,
                        [&](const auto& entry) { return lies_under(entry.first, p.index); });
                    found = true;
                    break;
                }
            }
            if (p == root) break;
            p = m_nodes[p.index].parent;
        }
        // This change reaches the root: the pass redoes the path, and the caches set aside
        // elsewhere are dropped rather than reasoned about.
        if (!found) return give_up();
    }

    // Every change stops below the caches still set aside: they are valid again. The boxes
    // below the settled nodes were rewritten; compute_layout snaps them from there, since
    // nothing above them moved.
    for (auto& [index, cache] : m_stale)
        m_nodes[index].cache = std::move(cache);
    m_stale.clear();
    m_settled = std::move(settled);
}

void LayoutTree::snap_settled(NodeId root)
{
    // Shallowest first, so a settled node below another one is snapped from its parent's
    // final origin.
    std::vector<std::pair<int, std::uint32_t>> order;
    for (std::uint32_t s : m_settled) {
        int depth = 0;
        for (NodeId up = m_nodes[s].parent; !up.is_null() && contains(up);
             up = m_nodes[up.index].parent)
            ++depth;
        order.push_back({ depth, s });
    }
    m_settled.clear();
    std::sort(order.begin(), order.end());
    for (const auto& [depth, s] : order) {
        const NodeId parent = m_nodes[s].parent;
        if (s == root.index || parent.is_null() || !contains(parent)) continue;
        const Point<float> fraction = m_nodes[parent.index].snapped_fraction;
        if (fraction == Point<float> { -1, -1 }) {
            // The parent was never snapped (rounding was off): snap the whole path.
            for (std::uint32_t i = s; i != root.index && !m_nodes[i].parent.is_null();
                 i = m_nodes[i].parent.index)
                m_nodes[m_nodes[i].parent.index].needs_snap = true;
            snap_node(root.index, 0, 0, false, 0);
            continue;
        }
        snap_node(s, fraction.x, fraction.y, false, depth);
    }
}

bool LayoutTree::settles(detail::LayoutPass& pass, std::uint32_t node, const Cache& old)
{
    int depth = 0;
    for (NodeId up = m_nodes[node].parent; !up.is_null() && contains(up);
         up = m_nodes[up.index].parent)
        ++depth;
    // Answers that stood for every available height stand for none once the node reads it
    // (a text below it became a wrapping column, say): what its ancestors kept was worked out
    // from them.
    if (old.shares_available_height && !pass.ignores_available_height(node)) return false;
    pass.set_depth(depth);
    // Size-only answers first: a difference there saves the full layout.
    bool same = true;
    for (size_t i = 1; same && i <= old.inline_count; ++i)
        same = pass.compute(node, old.entries[i].input) == old.entries[i].output;
    for (size_t i = 0; same && i < old.overflow.size(); ++i)
        same = pass.compute(node, old.overflow[i].second.input) == old.overflow[i].second.output;
    if (same && old.has_final)
        same = pass.compute(node, old.entries[0].input) == old.entries[0].output;
    pass.set_depth(0);
    return same;
}

bool LayoutTree::is_dirty(NodeId id) const
{
    return node(id).cache.empty();
}

std::span<const NodeId> LayoutTree::children(NodeId id) const
{
    return node(id).children;
}

std::optional<NodeId> LayoutTree::parent(NodeId id) const
{
    const NodeId p = node(id).parent;
    if (p.is_null()) return std::nullopt;
    return p;
}

NodeContext* LayoutTree::context(NodeId id) const
{
    return node(id).context.get();
}

void LayoutTree::compute_layout(
    NodeId root, Size<AvailableSpace> available, const MeasureFn& measure)
{
    node(root);
    m_work = 0;
    detail::LayoutPass pass(*this, measure);
    settle_changes(pass, root);
    const LayoutStyle& style = m_nodes[root.index].style;
    const OptSize parent_size { available.width.as_definite(), available.height.as_definite() };
    if (style.display == Display::None) {
        pass.hide_subtree(root.index);
    } else {
        const auto out = pass.perform(root.index, {}, parent_size, available);
        const auto box = detail::resolve_box(style, parent_size);
        pass.place(root.index, { 0, 0 }, out.size, out.content_size, box);
    }
    if (m_rounding) {
        snap_node(root.index, 0, 0, false, 0);
        snap_settled(root);
    }
    m_settled.clear();
    const NodeId parent = m_nodes[root.index].parent;
    if (!parent.is_null() && contains(parent)) mark_dirty(parent);
}

Size<float> LayoutTree::measure_size(
    NodeId root, Size<AvailableSpace> available, const MeasureFn& measure)
{
    node(root);
    m_work = 0;
    if (m_nodes[root.index].style.display == Display::None) return {};
    detail::LayoutPass pass(*this, measure);
    const OptSize parent_size { available.width.as_definite(), available.height.as_definite() };
    return pass.measure(root.index, {}, parent_size, available);
}

void LayoutTree::snap_layout(NodeId root)
{
    node(root);
    snap_node(root.index, 0, 0, true, 0);
}

void LayoutTree::snap_node(
    std::uint32_t index, float parent_fraction_x, float parent_fraction_y, bool moved, int depth)
{
    // Edges are rounded in absolute coordinates, so boxes that touch keep touching and a size
    // never drifts from its rounded edges by more than a pixel. Only the fractional part of the
    // parent's absolute origin takes part: a whole-pixel move changes nothing below, and the
    // result is exactly the same whether the tree was laid out afresh or in part.
    Node& n = m_nodes[index];
    if (n.style.display == Display::None) {
        // Hidden subtrees were emptied when laid out; they have no place to snap to.
        if (!(n.rounded == Layout {})) {
            keep_old_box(index);
            n.rounded = {};
            note_change(index);
        }
        n.needs_snap = false;
        return;
    }
    // Halves round up, never away from zero: the parent's fraction is negative when its
    // origin was rounded up, and rounding -0.5 to -1 would snap a child that starts at its
    // parent's top a pixel above it.
    const auto snap = [](float v) { return std::floor(v + 0.5f); };
    const Layout& u = n.unrounded;
    const float x = parent_fraction_x + u.location.x;
    const float y = parent_fraction_y + u.location.y;
    const float rx = snap(x);
    const float ry = snap(y);
    if (moved || n.needs_snap) {
        Layout r = u;
        r.location = { rx, ry };
        r.size = { snap(x + u.size.width) - rx, snap(y + u.size.height) - ry };
        r.content_size
            = { snap(x + u.content_size.width) - rx, snap(y + u.content_size.height) - ry };
        auto snap_edges = [](const Rect<float>& e) {
            // Most boxes have no border or no padding: all-zero edges snap to themselves.
            if (e == Rect<float> {}) return e;
            return Rect<float> { round_half_away(e.left), round_half_away(e.right),
                round_half_away(e.top), round_half_away(e.bottom) };
        };
        r.border = snap_edges(u.border);
        r.padding = snap_edges(u.padding);
        r.margin = snap_edges(u.margin);
        if (!(r == n.rounded)) {
            keep_old_box(index);
            n.rounded = r;
            note_change(index);
        }
    }
    // Children keep their snapped boxes unless something below was laid out again or this
    // node's fractional origin changed.
    const Point<float> fraction { x - rx, y - ry };
    const bool children_moved = moved || !(fraction == n.snapped_fraction);
    const bool visit = children_moved || n.needs_snap;
    n.needs_snap = false;
    n.snapped_fraction = fraction;
    if (!visit || depth >= detail::LayoutPass::kMaxDepth) return;
    const std::span<const NodeId> kids = n.children;
    for (size_t i = 0; i < kids.size(); ++i) {
        // Children that all snap again are asked for ahead; a relayout's snap passes by most
        // of them, where fetching ahead costs more than it saves.
        if (children_moved) {
            if (i + 2 < kids.size()) prefetch(kids[i + 2].index, true);
            if (i + 1 < kids.size()) prefetch_children(kids[i + 1].index, true);
        }
        snap_node(kids[i].index, fraction.x, fraction.y, children_moved, depth + 1);
    }
}

void LayoutTree::record_old_boxes()
{
    m_old_boxes.clear();
    m_recording = true;
    m_recording_since = take_change_mark();
}

void LayoutTree::stop_recording_old_boxes()
{
    m_old_boxes.clear();
    m_recording = false;
}

void LayoutTree::keep_old_box_slow(std::uint32_t index)
{
    const Node& n = m_nodes[index];
    const std::uint64_t key = (static_cast<std::uint64_t>(n.generation) << 32) | index;
    m_old_boxes.try_emplace(key, m_rounding ? n.rounded : n.unrounded);
}

std::optional<Layout> LayoutTree::old_box(NodeId id) const
{
    // A box is rewritten only with a change stamp, so a node unchanged since recording began
    // has its old box.
    const bool alive = contains(id);
    if (alive && m_nodes[id.index].changed_at <= m_recording_since)
        return m_rounding ? m_nodes[id.index].rounded : m_nodes[id.index].unrounded;
    if (!m_old_boxes.empty()) {
        const std::uint64_t key = (static_cast<std::uint64_t>(id.generation) << 32) | id.index;
        if (auto it = m_old_boxes.find(key); it != m_old_boxes.end()) return it->second;
    }
    if (!alive) return std::nullopt;
    return layout(id);
}

size_t rtl_column_occupancy_index_for_initialization(
    size_t index, std::uint16_t before, std::uint16_t explicit_count, std::uint16_t after)
{
    // Sums are kept to 16 bits, as the occupancy matrix counts columns in 16 bits.
    const auto n = before;
    const auto e = explicit_count;
    if (e < 2) {
        const std::uint16_t total = static_cast<std::uint16_t>(n + e + after);
        return static_cast<std::uint16_t>(total - 1 - index);
    }
    if (index >= n && index < static_cast<std::uint16_t>(n + e))
        return static_cast<std::uint16_t>(2 * n + e - 1 - index);
    return index;
}

} // namespace zrv::layout
