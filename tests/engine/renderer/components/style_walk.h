#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/types.h"

#include <functional>
#include <string>
#include <vector>

namespace zrv::components::test {

// Resolves the base style of every element of an expanded template the way the render
// tree is built: ancestors, inherited text, sibling positions and positioned ancestors.
// Calls `visit` with a path ("0/2/1") and the result of each element in document order.
class StyleWalk {
public:
    using Visit = std::function<void(
        const std::string& path, const wxml::WxmlNode& node, const BaseStyle& result)>;

    enum class Memo : unsigned char { On, Off };

    StyleWalk(ComponentContext root, Visit visit, Memo memo = Memo::On)
        : m_ctx(std::move(root))
        , m_visit(std::move(visit))
        , m_memo(memo)
    {
    }

    void run(const wxml::NodeVec& nodes) { walk(nodes, ""); }

private:
    void walk(const wxml::NodeVec& nodes, const std::string& prefix)
    {
        std::uint32_t count = 0;
        for (const auto& n : nodes)
            count += n.is_text ? 0 : 1;
        std::uint32_t index = 0;
        for (const auto& node : nodes) {
            if (node.is_text) continue;
            const std::string path
                = prefix.empty() ? std::to_string(index) : prefix + "/" + std::to_string(index);
            m_ctx.index = index;
            m_ctx.sibling_count = count;
            BaseStyle result = m_memo == Memo::On
                ? base_style::build_base_style(node, m_ctx)
                : base_style::build_base_style_uncached(node, m_ctx);
            m_visit(path, node, result);
            if (!node.children.empty()) {
                const InheritedText saved_inherited = m_ctx.inherited;
                const bool saved_positioned = m_ctx.in_positioned;
                m_ctx.ancestors.push_back(base_style::describe(node, m_ctx, *m_ctx.sheet));
                m_ctx.inherited = InheritedText::from_parent(result.style);
                m_ctx.in_positioned = saved_positioned || result.style.positioned;
                walk(node.children, path);
                m_ctx.ancestors.pop_back();
                m_ctx.inherited = saved_inherited;
                m_ctx.in_positioned = saved_positioned;
            }
            ++index;
        }
    }

    ComponentContext m_ctx;
    Visit m_visit;
    Memo m_memo;
};

} // namespace zrv::components::test
