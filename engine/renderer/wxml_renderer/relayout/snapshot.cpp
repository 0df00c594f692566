/*
 * Serves the old boxes that damage planning compares, and checks one laid-out render tree against
 * another. A snapshot copies its boxes up front, so later changes to the tree do not reach it; the
 * tree-backed source reads live, and the overlaid one asks its map before falling back to its
 * base. The verification half walks two render lists in step, stops at the first difference and
 * describes the path to it.
 */
#include "engine/renderer/wxml_renderer/relayout/snapshot.h"

#include "engine/base/env.h"
#include "engine/renderer/wxml_renderer/relayout/tree_walks.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace zrv::wxml_renderer {

namespace {

std::atomic<std::uint64_t> s_failures { 0 };
std::optional<bool> s_verify_override;

} // namespace

LayoutSnapshot LayoutSnapshot::take(
    const layout::LayoutTree& tree, std::span<const components::RenderNode> roots)
{
    LayoutSnapshot snapshot;
    snapshot.m_boxes.resize(tree.node_count());
    for_each_node(roots, [&](const components::RenderNode& node, size_t) {
        ZRV_VERIFY(tree.contains(node.layout));
        const layout::NodeId id = node.layout;
        // An index may lie past the initial size, so the array grows on demand, at least doubling:
        // from 10 slots, index 10 gives 20 and index 25 gives 26. The slot reference is taken only
        // afterwards, since growing can move the slots.
        if (id.index >= snapshot.m_boxes.size())
            snapshot.m_boxes.resize(std::max<size_t>(id.index + 1, snapshot.m_boxes.size() * 2));
        Slot& slot = snapshot.m_boxes[id.index];
        // Tested before the slot is overwritten, so render nodes sharing one layout node add one
        // to the count between them.
        snapshot.m_count += !slot.taken;
        slot = { id.generation, true, tree.layout(id) };
        return true;
    });
    return snapshot;
}

std::optional<layout::Layout> OverlaidLayouts::layout(layout::NodeId node) const
{
    if (auto it = m_over.find(node_key(node)); it != m_over.end()) return it->second;
    return m_base.layout(node);
}

std::optional<layout::Layout> LayoutSnapshot::layout(layout::NodeId node) const
{
    if (node.index >= m_boxes.size()) return std::nullopt;
    const Slot& slot = m_boxes[node.index];
    // The flag tells an unfilled slot from a recorded generation 0; the generation rejects an id
    // with the same index that names another node.
    if (!slot.taken || slot.generation != node.generation) return std::nullopt;
    return slot.box;
}

std::optional<layout::Layout> TreeLayouts::layout(layout::NodeId node) const
{
    if (!m_tree.contains(node)) return std::nullopt;
    return m_tree.layout(node);
}

std::uint64_t layout_verify_failures()
{
    return s_failures.load();
}

namespace layout_verify {

bool enabled()
{
    // The override wins in both directions, and setting it to nullopt brings back the
    // environment's answer.
    if (s_verify_override) return *s_verify_override;
    static const bool on = env::get("ZORV_LAYOUT_VERIFY").has_value();
    return on;
}

void set_enabled_for_testing(std::optional<bool> on)
{
    s_verify_override = on;
}

void count_failure()
{
    s_failures.fetch_add(1);
}

bool same_layout(const layout::LayoutTree& a, layout::NodeId na, const layout::LayoutTree& b,
    layout::NodeId nb, std::string_view label, std::string& path)
{
    const layout::Layout& x = a.layout(na);
    const layout::Layout& y = b.layout(nb);
    // Compared without tolerance, while the message rounds to two decimals, so a reported pair can
    // look identical in print.
    if (x.location.x == y.location.x && x.location.y == y.location.y && x.size.width == y.size.width
        && x.size.height == y.size.height)
        return true;
    path
        = fmt::format("{}：增量 ({:.2f},{:.2f}) {:.2f}x{:.2f} / 整棵 ({:.2f},{:.2f}) {:.2f}x{:.2f}",
            label, x.location.x, x.location.y, x.size.width, x.size.height, y.location.x,
            y.location.y, y.size.width, y.size.height);
    return false;
}

bool same_list(const layout::LayoutTree& a, std::span<const components::RenderNode> la,
    const layout::LayoutTree& b, std::span<const components::RenderNode> lb, std::string& path)
{
    // Iterative over the depth; the labels of the levels above a difference prefix its path.
    struct Frame {
        std::span<const components::RenderNode> a, b;
        size_t next;
        std::string label; // of the node whose children these are
    };
    std::vector<Frame> stack { { la, lb, 0, {} } };
    auto fail = [&](std::string message) {
        // Prefixes from the innermost level outwards, skipping the root frame, whose label is
        // empty: inside A and then B, message m becomes B › m, then A › B › m.
        for (size_t i = stack.size(); i-- > 1;)
            message = fmt::format("{} › {}", stack[i].label, message);
        path = std::move(message);
        return false;
    };
    while (!stack.empty()) {
        Frame& top = stack.back();
        // Checked before a list's first element is read, because the walk below is bounded by the
        // size of `a` alone.
        if (top.next == 0 && top.a.size() != top.b.size())
            return fail(fmt::format("孩子 {} 个 / {} 个", top.a.size(), top.b.size()));
        if (top.next == top.a.size()) {
            stack.pop_back();
            continue;
        }
        const size_t i = top.next++;
        const components::RenderNode& x = top.a[i];
        const components::RenderNode& y = top.b[i];
        auto cls = y.attrs.find("class");
        const std::string label = fmt::format("<{}>#{} {}", y.tag, i,
            cls == y.attrs.end() ? std::string("无 class") : fmt::format("“{}”", cls->second));
        if (x.tag != y.tag || x.text != y.text || x.attrs != y.attrs)
            return fail(fmt::format("{} 标签 / 文字 / 属性不同", label));
        std::string box_path;
        if (!same_layout(a, x.layout, b, y.layout, label, box_path))
            return fail(fmt::format("{} › {}", label, box_path));
        // The push may move the frames, so `top` is not used after it; `x` and `y` refer into the
        // render lists and are unaffected.
        stack.push_back({ x.children, y.children, 0, label });
    }
    return true;
}

} // namespace layout_verify

} // namespace zrv::wxml_renderer
