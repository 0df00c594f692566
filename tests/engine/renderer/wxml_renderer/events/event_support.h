#pragma once

#include "engine/renderer/wxml_renderer/hit_test.h"
#include "engine/renderer/wxml_renderer/interactive.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <string>
#include <vector>

namespace zrv::wxml_renderer::test {

// A laid-out page with an interaction manager, registered by walking every root the way the
// painter registers cached subtrees.
struct EventPage {
    Page page;
    interaction::InteractionManager manager;

    EventPage(std::string_view wxss, std::string_view wxml_text, std::string_view data_text = "{}",
        float scale = 1)
        : page(wxss, wxml_text, data_text, scale)
    {
        page.layout();
    }

    [[nodiscard]] PaintState& paint() { return page.renderer->paint_state(); }
    [[nodiscard]] Registrations& reg() { return paint().reg; }
    [[nodiscard]] interactive::RegisterContext ctx()
    {
        return { page.tree(), paint(), &manager, page.renderer->scale(), 375, 667 };
    }

    // One frame's registration: the lists and the element registry start empty.
    void walk()
    {
        reg().keep_fixed_only();
        reg().input_regions.clear();
        reg().view_regions.clear();
        reg().picker_bindings.clear();
        reg().scroll_views.clear();
        manager.clear_elements();
        auto c = ctx();
        for (const RenderNode& root : page.cached().roots)
            interactive::register_child_interactions(c, root, { 0, 0 }, interactive::whole_band());
    }
};

// The handler names of a chain, in order.
inline std::vector<std::string> handlers(const std::vector<EventBinding>& chain)
{
    std::vector<std::string> out;
    for (const EventBinding& b : chain)
        out.push_back(b.handler);
    return out;
}

} // namespace zrv::wxml_renderer::test
