#pragma once

#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/types.h"

#include <span>
#include <vector>

// Walks over render trees and layout trees, iterative so that pages nested as deep as the
// template allows cannot run the stack out. Engine thread.
namespace zrv::wxml_renderer {

// Removes a layout node and every descendant still parented by it; descendants that were
// re-parented elsewhere (kept subtrees) survive.
void remove_owned(layout::LayoutTree& tree, layout::NodeId node);

// Calls `visit(node, depth)` for every render node in document order (pre-order).
template <typename Visit>
void for_each_node(std::span<const components::RenderNode> roots, Visit&& visit)
{
    struct Frame {
        std::span<const components::RenderNode> list;
        size_t next;
    };
    std::vector<Frame> stack { { roots, 0 } };
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.list.size()) {
            stack.pop_back();
            continue;
        }
        const components::RenderNode& node = top.list[top.next++];
        const size_t depth = stack.size() - 1;
        if (visit(node, depth) && !node.children.empty()) stack.push_back({ node.children, 0 });
    }
}

} // namespace zrv::wxml_renderer
