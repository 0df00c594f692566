#include "engine/layout/style/layout_style.h"

#include "engine/layout/calc/size_expr.h"

namespace zrv::layout {

Dimension Dimension::expression(std::shared_ptr<const CalcExpr> e)
{
    return { Kind::Calc, 0, std::move(e) };
}

std::optional<float> Dimension::resolve_calc(std::optional<float> basis) const
{
    if (!calc || !basis)
        return std::nullopt;
    return calc->eval(*basis);
}

bool Dimension::operator==(const Dimension& o) const
{
    if (kind != o.kind)
        return false;
    if (kind == Kind::Calc)
        return calc == o.calc || (calc && o.calc && *calc == *o.calc);
    return kind == Kind::Auto || value == o.value;
}

} // namespace zrv::layout
