#pragma once

#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/types.h"

#include <memory>
#include <string_view>

namespace zrv::components::test {

inline ComponentContext context(float scale = 1, float vw = 375, float vh = 667)
{
    ComponentContext ctx;
    ctx.scale = scale;
    ctx.viewport_width = vw;
    ctx.viewport_height = vh;
    ctx.sheet = std::make_shared<const wxss::StyleSheet>();
    return ctx;
}

inline std::shared_ptr<const wxss::StyleSheet> sheet(std::string_view text)
{
    auto parsed = wxss::WxssParser(text).parse();
    return std::make_shared<const wxss::StyleSheet>(std::move(parsed).value());
}

inline wxss::StyleValue px(float v)
{
    return wxss::StyleValue::length(v, wxss::LengthUnit::Px);
}
inline wxss::StyleValue len(float v, wxss::LengthUnit u)
{
    return wxss::StyleValue::length(v, u);
}
inline wxss::StyleValue text(std::string_view t)
{
    return wxss::StyleValue::text(std::string(t));
}
inline wxss::StyleValue num(float v)
{
    return wxss::StyleValue::number(v);
}

} // namespace zrv::components::test
