/*
 * Works out the page's root text style, height and background from the style sheet. Declarations
 * are applied in the order the sheet returns them, so a later one replaces an earlier one, and a
 * length or colour that cannot be read leaves the earlier value standing. Height is multiplied by
 * m_scale here, while text lengths are stored unscaled.
 */
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/units.h"

namespace zrv::wxml_renderer {

PageStyle WxmlRenderer::page_style() const
{
    PageStyle page;
    // The chain is this one element with no id or classes, so selectors that need either, or an
    // ancestor, do not match.
    const wxss::ElementDesc self = wxss::ElementDesc::make("page", std::nullopt, {});
    const wxss::Declarations decls = m_style_sheet->get_styles_chain(std::span(&self, 1));
    const float w = m_viewport_width, h = m_viewport_height;
    auto length = [&](const wxss::StyleValue& v) { return components::units::to_px(v, w, h); };

    // A unitless line height is a factor of the page's font size, whichever of the two was
    // declared first, so it is read after the font size.
    std::optional<float> line_height_factor;
    for (const auto& [name, value] : decls) {
        if (name == "color") {
            if (auto c = components::units::color_value(value)) page.text.color = *c;
        } else if (name == "font-size") {
            if (auto px = length(value)) page.text.font_size = *px;
        } else if (name == "line-height") {
            if (value.kind() == wxss::StyleValue::Kind::Number) {
                line_height_factor = value.number_value();
            } else if (auto px = length(value)) {
                page.text.line_height = *px;
                // A later length cancels an earlier factor, which would otherwise overwrite it
                // after the loop.
                line_height_factor.reset();
            }
        } else if (name == "letter-spacing") {
            if (auto px = length(value)) page.text.letter_spacing = *px;
        } else if (name == "font-family") {
            if (value.is_text()) {
                const std::string_view family = components::css_text::trim(value.text_value());
                if (!family.empty())
                    page.text.font_family = std::make_shared<const std::string>(family);
            }
        } else if (name == "font-weight") {
            // Unlike the lengths, an unrecognised weight does not keep the earlier value: anything
            // but "bold" or a number from 600 up sets normal.
            bool bold = false;
            if (value.is_text()) {
                const std::string_view t = components::css_text::trim(value.text_value());
                const auto n = components::css_text::number(t);
                bold = t == "bold" || (n && *n >= 600);
            } else if (value.kind() == wxss::StyleValue::Kind::Number)
                bold = value.number_value() >= 600;
            page.text.font_weight
                = bold ? components::font_weight::kBold : components::font_weight::kNormal;
        } else if (name == "text-align") {
            if (value.is_text()) {
                const std::string_view t = components::css_text::trim(value.text_value());
                // 1 is centre, 2 is right, and every other word falls back to 0.
                page.text.text_align = t == "center" ? 1 : t == "right" ? 2 : 0;
            }
        } else if (name == "height") {
            // A percentage is taken of the viewport height: 50% of 800 at scale 2 gives 800.
            if (value.kind() == wxss::StyleValue::Kind::Length
                && value.unit() == wxss::LengthUnit::Percent)
                page.height = m_scale * m_viewport_height * value.number_value() / 100.0f;
            else if (auto px = length(value))
                page.height = m_scale * *px;
        } else if (name == "background" || name == "background-color") {
            // Both properties write the same field, so a background without a readable colour
            // leaves an earlier background-color in place.
            if (auto c = components::units::color_value(value)) page.background = *c;
        }
    }
    if (line_height_factor) {
        // A factor of 1.5 with a font size of 20 gives 30; the factor is stored beside the
        // product.
        page.text.line_height = *line_height_factor * page.text.font_size;
        page.text.line_height_factor = line_height_factor;
    }
    return page;
}

} // namespace zrv::wxml_renderer
