#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/parser/expr/ast.h"
#include "engine/parser/expr/eval.h"
#include "engine/parser/expr/js_value.h"

namespace zrv::fuzz {

// One fuzz input for the expression language: parsing, evaluating against a small
// scope and turning the result into text must not crash, and a parsed tree stays
// within the nesting limit. Shared by the libFuzzer target and the corpus replay test.
inline bool expr_input_holds(const std::uint8_t* data, std::size_t size)
{
    static const JsonValue scope = ZRV_MUST(json::parse(
        R"({"a": {"b": [1, 2.5, "x", null, true, {"c": -1}]}, "s": "héllo", "n": 0, "o": {"1": [[]]}})"));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto expr = expr::parse(text);
    if (expr.is_error()) return !expr.error().message.empty();
    if (expr->depth > expr::kMaxDepth) return false;
    const JsonValue value = expr::eval::eval(*expr, scope);
    (void)expr::js_value::render_value(value);
    (void)expr::js_value::to_js_string(value);
    (void)expr->dump();
    // Results never hold NaN, so both equalities are reflexive.
    return expr::eval::loose_eq(value, value) && expr::eval::strict_eq(value, value);
}

} // namespace zrv::fuzz
