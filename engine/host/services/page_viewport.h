#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/interaction/scroll_offsets.h"

namespace zrv::interaction {
class InteractionManager;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

namespace zrv::host::services {

// The page metrics the per-frame services answer queries with, logical px: the page's scroll
// offset, the viewport's size and the content height (viewport height plus the page's scroll
// range).
struct PageViewport {
    float scroll_top = 0;
    float width = 0;
    float height = 0;
    float content_height = 0;
};

// The scroll state of the page's scroll-views as selector queries read it: identities of
// painted nodes and the offsets of their scroll controllers. Borrows both for one query.
class PageOffsets final : public interaction::ScrollOffsets {
public:
    PageOffsets(
        const wxml_renderer::WxmlRenderer& renderer, interaction::InteractionManager& interaction)
        : m_renderer(renderer)
        , m_interaction(interaction)
    {
    }

    [[nodiscard]] std::string component_id_at(float x, float y) const override;
    [[nodiscard]] std::optional<float> scroll_offset(std::string_view id) const override;
    [[nodiscard]] float scroll_x_of(std::string_view id) const override;
    [[nodiscard]] std::pair<float, float> swiper_item_offset(
        std::string_view id, size_t item) const override;

private:
    const wxml_renderer::WxmlRenderer& m_renderer;
    interaction::InteractionManager& m_interaction;
};

} // namespace zrv::host::services
