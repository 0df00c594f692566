/*
 * Turns stylesheet, markup and JSON text into parsed inputs for renderer tests and bundles them
 * with a renderer into a page that can be laid out and queried. Constructing the page only parses
 * and stores. A layout call then fills the renderer's cached layout, which the node, box and style
 * lookups read, so layout has to come first.
 */
#pragma once

#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace zrv::wxml_renderer::test {

inline wxss::StyleSheet sheet(std::string_view text)
{
    return wxss::WxssParser(text).parse().value();
}

inline wxml::NodeVec wxml(std::string_view text)
{
    return wxml::parse(text).value();
}

inline JsonValue data(std::string_view text)
{
    return json::parse(text).value();
}

// Sets the active profile for one test and puts skyline back afterwards.
class ScopedProfile {
public:
    // The earlier profile is not saved, so when scopes nest, the end of the inner one leaves
    // skyline active for the rest of the outer one.
    explicit ScopedProfile(std::string_view name) { components::layout_profile::set_active(name); }
    ~ScopedProfile() { components::layout_profile::set_active("skyline"); }
};

// A renderer over one page laid out once.
struct Page {
    std::unique_ptr<WxmlRenderer> renderer;
    wxml::NodeVec templ;
    JsonValue page_data = JsonValue::object();
    Viewport viewport { 0, 667 };

    Page(std::string_view wxss, std::string_view wxml_text, std::string_view data_text = "{}",
        float scale = 1, float width = 375, float height = 667)
        : renderer(WxmlRenderer::create(sheet(wxss), width, height, scale))
        , templ(wxml(wxml_text))
        , page_data(data(data_text))
        , viewport { 0, height }
    {
    }

    LayoutOutcome layout() { return renderer->update_layout_if_needed(templ, page_data, viewport); }
    // Replaces the whole data object instead of merging: after {"a":1,"b":2}, setting {"a":3}
    // leaves no "b".
    LayoutOutcome set(std::string_view data_text)
    {
        page_data = data(data_text);
        return layout();
    }

    [[nodiscard]] const CachedLayout& cached() const { return *renderer->cached_layout(); }
    [[nodiscard]] const layout::LayoutTree& tree() const { return *cached().tree; }

    // The first node in document order whose "id" attribute is `id`.
    [[nodiscard]] const RenderNode* find(std::string_view id) const
    {
        // An explicit stack gives preorder: pushing siblings in reverse makes the first one pop
        // first. Roots A (children B, C) and D are visited A, B, C, D.
        std::vector<const RenderNode*> pending;
        for (auto it = cached().roots.rbegin(); it != cached().roots.rend(); ++it)
            pending.push_back(&*it);
        while (!pending.empty()) {
            const RenderNode* n = pending.back();
            pending.pop_back();
            if (auto a = n->attrs.find("id"); a != n->attrs.end() && a->second == id) return n;
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
                pending.push_back(&*it);
        }
        return nullptr;
    }
    // Box of the node with the id, relative to its parent, device px.
    [[nodiscard]] layout::Layout box(std::string_view id) const
    {
        const RenderNode* n = find(id);
        // EXPECT_NE records the failure but lets the test run on, hence the null check below.
        EXPECT_NE(n, nullptr) << id;
        return n ? tree().layout(n->layout) : layout::Layout {};
    }
    [[nodiscard]] const layout::LayoutStyle& style(std::string_view id) const
    {
        // The id must exist in the laid-out page, as the found node is dereferenced directly.
        return tree().style(find(id)->layout);
    }
};

} // namespace zrv::wxml_renderer::test
