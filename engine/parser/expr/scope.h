#pragma once

#include <string_view>

#include "engine/json/json.h"

namespace zrv::expr {

// The names a binding expression reads: a data value, whose members are the names when it
// is an object, with loop variables layered over it. A layer refers to its values where
// they stand (a list item, the outer scope) instead of copying them into an object of its
// own, so binding an item costs nothing however large the item or the data under it.
// Borrows everything; a layer lives on the stack of the code that binds its variables.
// Any thread.
class Scope {
public:
    // The members of `data`. Implicit, so any data value can be passed where a scope is read.
    Scope(const JsonValue& data)
        : m_data(&data)
        , m_resolves(data.is_object())
    {
    }

    // `outer` with two variables bound over it; `second` wins when both have the same name.
    // Data that is not an object has no names, and binding over it adds none.
    Scope(const Scope& outer, std::string_view first_name, const JsonValue& first,
        std::string_view second_name, const JsonValue& second)
        : m_data(outer.m_data)
        , m_outer(&outer)
        , m_first_name(first_name)
        , m_second_name(second_name)
        , m_first(&first)
        , m_second(&second)
        , m_resolves(outer.m_resolves)
    {
    }

    // The value a name reads, or null when no layer binds it and the data has no such member.
    [[nodiscard]] const JsonValue* find(std::string_view name) const;

    // Whether any name resolves: the data at the bottom is an object.
    [[nodiscard]] bool resolves() const { return m_resolves; }

    // The data at the bottom, without the variables over it.
    [[nodiscard]] const JsonValue& data() const { return *m_data; }

    // One value holding what this scope reads: the data, with the variables set in it when it
    // is an object. For the few places that keep a scope as a value or add names of their own.
    [[nodiscard]] JsonValue flatten() const;

private:
    const JsonValue* m_data;
    const Scope* m_outer { nullptr };
    std::string_view m_first_name;
    std::string_view m_second_name;
    const JsonValue* m_first { nullptr };
    const JsonValue* m_second { nullptr };
    bool m_resolves;
};

} // namespace zrv::expr
