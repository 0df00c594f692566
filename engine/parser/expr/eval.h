#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/expr/ast.h"
#include "engine/parser/expr/scope.h"

namespace zrv::expr::eval {

// Evaluates binding expressions against a data scope. Never fails: unknown names,
// wrong kinds, failed calls and non-finite arithmetic give null. Module names of the
// current WXS scope hide data keys; calls reach WXS modules only. Stateless.

[[nodiscard]] JsonValue eval(const Expr& expr, const Scope& scope);

// A result that borrows from the scope where it can, so `item.a.b` reads page data
// without copying it; owned when the value was made by evaluation. A borrowed result is
// valid as long as the scope's data.
class Evaluated {
public:
    static Evaluated borrow(const JsonValue& v) { return Evaluated(&v, {}); }
    static Evaluated own(JsonValue v) { return Evaluated(nullptr, std::move(v)); }

    [[nodiscard]] const JsonValue& get() const { return m_ref ? *m_ref : m_own; }
    [[nodiscard]] bool borrowed() const { return m_ref != nullptr; }
    [[nodiscard]] JsonValue take() && { return m_ref ? *m_ref : std::move(m_own); }

    // A member of this value, borrowed when this one is, moved out otherwise.
    [[nodiscard]] Evaluated child(const JsonValue& member) &&
    {
        if (m_ref) return borrow(member);
        // `member` lies inside m_own, which this call consumes: moving it out is safe.
        return own(std::move(const_cast<JsonValue&>(member)));
    }

private:
    Evaluated(const JsonValue* ref, JsonValue own)
        : m_ref(ref)
        , m_own(std::move(own))
    {
    }

    const JsonValue* m_ref;
    JsonValue m_own;
};

// eval() for callers that only read the result: a value read from the scope is not copied.
[[nodiscard]] Evaluated eval_borrowed(const Expr& expr, const Scope& scope);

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
