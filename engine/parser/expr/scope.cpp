#include "engine/parser/expr/scope.h"

#include <vector>

namespace zrv::expr {

const JsonValue* Scope::find(std::string_view name) const
{
    if (!m_resolves) return nullptr;
    const Scope* s = this;
    for (; s->m_outer; s = s->m_outer) {
        if (name == s->m_second_name) return s->m_second;
        if (name == s->m_first_name) return s->m_first;
    }
    auto it = s->m_data->find(name);
    return it == s->m_data->end() ? nullptr : &*it;
}

JsonValue Scope::flatten() const
{
    JsonValue out = *m_data;
    if (!m_resolves || !m_outer) return out;
    std::vector<const Scope*> layers;
    for (const Scope* s = this; s->m_outer; s = s->m_outer)
        layers.push_back(s);
    // Outermost first, so an inner binding replaces an outer one of the same name.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        out[std::string((*it)->m_first_name)] = *(*it)->m_first;
        out[std::string((*it)->m_second_name)] = *(*it)->m_second;
    }
    return out;
}

} // namespace zrv::expr
