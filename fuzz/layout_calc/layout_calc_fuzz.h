#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/layout/calc/size_expr.h"

namespace zrv::fuzz {

// One fuzz input for size expressions: reading it must not crash or overflow the stack, a
// value that keeps a tree must hold a percentage, and evaluating or copying it stays safe.
// Shared by the libFuzzer target and the corpus replay test.
inline bool layout_calc_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const layout::CalcUnits units { 375, 667, 16 };
    (void)layout::wants_size_expression(text);
    for (const float scale : { 1.0f, 2.0f }) {
        auto dim = layout::parse_size_expression(text, units, scale);
        if (!dim) continue;
        if (dim->is_calc()) {
            const layout::CalcExpr* tree = dim->expr();
            if (!tree || !tree->has_pct()) return false;
            for (const float basis : { 0.0f, 100.0f, -1.0f })
                (void)tree->eval(basis);
            const layout::Dimension copy = *dim;
            if (copy.expr() != tree) return false;
        } else if (!dim->is_length()) {
            return false;
        }
    }
    // Every property the reader takes, and one it must refuse.
    layout::LayoutStyle style;
    for (const std::string_view property : layout::kSizeExpressionProperties)
        (void)layout::apply_size_expression(property, text, style, units, 1.0f);
    if (layout::apply_size_expression("margin-left", text, style, units, 1.0f)) return false;
    for (const layout::Dimension* d :
        { &style.size.width, &style.size.height, &style.min_size.width, &style.min_size.height,
            &style.max_size.width, &style.max_size.height, &style.flex_basis })
        (void)d->resolve(50.0f);
    return true;
}

} // namespace zrv::fuzz
