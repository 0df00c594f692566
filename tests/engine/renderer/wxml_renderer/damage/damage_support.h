#pragma once

#include "engine/renderer/wxml_renderer/relayout/snapshot.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <unordered_map>

namespace zrv::wxml_renderer::test {

// Boxes by layout node, filled by hand: a layout lookup for trees built without layout.
class BoxTable final : public Layouts {
public:
    void set(layout::NodeId node, float x, float y, float w, float h)
    {
        layout::Layout l;
        l.location = { x, y };
        l.size = { w, h };
        m_boxes[node_key(node)] = l;
    }
    [[nodiscard]] std::optional<layout::Layout> layout(layout::NodeId node) const override
    {
        auto it = m_boxes.find(node_key(node));
        if (it == m_boxes.end()) return std::nullopt;
        return it->second;
    }

private:
    std::unordered_map<std::uint64_t, layout::Layout> m_boxes;
};

} // namespace zrv::wxml_renderer::test
