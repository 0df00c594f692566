#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/parser/wxss/style_value.h"

#include <optional>
#include <string_view>

namespace zrv::components {

struct ComponentContext;
struct NodeStyle;
struct OriginPart;

// Applies one winning declaration of an element to its layout style and node style. A value
// that does not read leaves both as they were, except where a property names a fallback.
void apply_style_property(std::string_view name, const wxss::StyleValue& value,
    layout::LayoutStyle& layout, NodeStyle& style, const ComponentContext& ctx);

// The early appliers; each answers whether it handled the declaration.
namespace flow {
bool apply(std::string_view name, const wxss::StyleValue& value, layout::LayoutStyle& layout,
    NodeStyle& style);
}
namespace percent_box {
bool apply(std::string_view name, const wxss::StyleValue& value, layout::LayoutStyle& layout,
    NodeStyle& style, const ComponentContext& ctx);
}
namespace transform_origin {
enum class TokenKind : unsigned char { Fraction, Length, Horizontal, Vertical };
struct Token {
    TokenKind kind = TokenKind::Fraction;
    float value = 0;
};
[[nodiscard]] std::optional<Token> parse_origin(
    std::string_view token, const ComponentContext& ctx);
bool apply(std::string_view name, const wxss::StyleValue& value, NodeStyle& style,
    const ComponentContext& ctx);
}
// radial-gradient() backgrounds; others go on to the colour and linear-gradient readers.
namespace background_image {
bool apply(std::string_view name, const wxss::StyleValue& value, NodeStyle& style,
    const ComponentContext& ctx);
}

} // namespace zrv::components
