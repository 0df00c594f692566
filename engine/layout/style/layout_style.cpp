#include "engine/layout/style/layout_style.h"

#include "engine/layout/calc/size_expr.h"

#include "engine/base/assert.h"

#include <atomic>
#include <new>

namespace zrv::layout {

namespace {

// The shared, reference-counted box of one size expression.
struct alignas(8) CalcBox {
    std::atomic<std::uint32_t> refs { 1 };
    CalcExpr expr;
};

CalcBox* box_of(std::uint64_t bits)
{
    return reinterpret_cast<CalcBox*>(static_cast<std::uintptr_t>(bits & ~std::uint64_t { 7 }));
}

} // namespace

Dimension Dimension::expression(CalcExpr expr)
{
    auto* box = new CalcBox;
    box->expr = std::move(expr);
    const auto address = reinterpret_cast<std::uintptr_t>(box);
    ZRV_VERIFY(address != 0 && (address & kTagMask) == 0);
    Dimension d;
    d.m_bits = static_cast<std::uint64_t>(address) | static_cast<std::uint64_t>(Kind::Calc);
    return d;
}

const CalcExpr* Dimension::expr() const
{
    return is_calc() ? &box_of(m_bits)->expr : nullptr;
}

void Dimension::retain_calc() const
{
    box_of(m_bits)->refs.fetch_add(1, std::memory_order_relaxed);
}

void Dimension::release_calc()
{
    CalcBox* box = box_of(m_bits);
    if (box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box;
}

OptFloat Dimension::resolve_calc(OptFloat basis) const
{
    if (!basis) return std::nullopt;
    return box_of(m_bits)->expr.eval(*basis);
}

bool Dimension::operator==(const Dimension& o) const
{
    if (m_bits == o.m_bits) return true;
    if (is_calc() && o.is_calc()) return *expr() == *o.expr();
    return false;
}

} // namespace zrv::layout
