#include "engine/renderer/wxml_renderer/relayout/tree_walks.h"

namespace zrv::wxml_renderer {

void remove_owned(layout::LayoutTree& tree, layout::NodeId node)
{
    std::vector<layout::NodeId> pending { node };
    std::vector<layout::NodeId> order;
    while (!pending.empty()) {
        const layout::NodeId n = pending.back();
        pending.pop_back();
        order.push_back(n);
        for (layout::NodeId child : tree.children(n))
            if (tree.parent(child) == n) pending.push_back(child);
    }
    // Children first, so each removal finds its parent still in place or already gone.
    for (size_t i = order.size(); i-- > 0;)
        tree.remove(order[i]);
}

} // namespace zrv::wxml_renderer
