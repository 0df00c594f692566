#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/expr/ast.h"

namespace zrv::expr::eval {

// Evaluates binding expressions against a data scope. Never fails: unknown names,
// wrong kinds, failed calls and non-finite arithmetic give null. Module names of the
// current WXS scope hide data keys; calls reach WXS modules only. Stateless.

[[nodiscard]] JsonValue eval(const Expr& expr, const JsonValue& scope);

// The `==` rule: null only equals null; strings, numbers and booleans compare as
// numbers across kinds; arrays and objects compare structurally.
[[nodiscard]] bool loose_eq(const JsonValue& a, const JsonValue& b);

// The `===` rule: same kind; numbers by value whatever their stored form.
[[nodiscard]] bool strict_eq(const JsonValue& a, const JsonValue& b);

// Same kind and members; numbers equal only in the same stored form with the same
// value. Walks without recursion.
[[nodiscard]] bool structural_eq(const JsonValue& a, const JsonValue& b);

[[nodiscard]] bool truthy(const JsonValue& v);

struct CalleePath {
    std::string base;
    std::vector<std::string> path;
};
// `m.f`, `m["f"]`, `m.util.f` → (m, [...]); any other callee → none.
[[nodiscard]] std::optional<CalleePath> callee_path(const Expr& callee);

} // namespace zrv::expr::eval
