#pragma once

#include <algorithm>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::components {

// The attributes of a render node: unique names in ascending byte order, read like a map.
// A sorted vector: a node has a handful of attributes at most, copied from its element once
// per build, and a map would spend an allocation and a tree node on each. Not thread-safe;
// owned by its node.
class AttrMap {
public:
    using value_type = std::pair<std::string, std::string>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    AttrMap() = default;
    // As a map takes them: a repeated name keeps its first value.
    AttrMap(std::initializer_list<value_type> entries)
    {
        for (const value_type& e : entries)
            emplace(e.first, e.second);
    }
    template <typename Compare, typename Alloc>
    AttrMap(const std::map<std::string, std::string, Compare, Alloc>& map) // NOLINT: implicit
    {
        m_entries.reserve(map.size());
        for (const auto& [name, value] : map)
            emplace(name, value);
    }

    // Entries already unique and in ascending order of name, appended as they come.
    template <typename Range> [[nodiscard]] static AttrMap from_sorted(const Range& entries)
    {
        AttrMap out;
        out.m_entries.reserve(static_cast<size_t>(std::distance(entries.begin(), entries.end())));
        for (const auto& [name, value] : entries)
            out.m_entries.emplace_back(name, value);
        return out;
    }

    [[nodiscard]] iterator begin() { return m_entries.begin(); }
    [[nodiscard]] iterator end() { return m_entries.end(); }
    [[nodiscard]] const_iterator begin() const { return m_entries.begin(); }
    [[nodiscard]] const_iterator end() const { return m_entries.end(); }
    [[nodiscard]] size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

    [[nodiscard]] iterator find(std::string_view name)
    {
        const auto it = lower_bound(name);
        return it != m_entries.end() && it->first == name ? it : m_entries.end();
    }
    [[nodiscard]] const_iterator find(std::string_view name) const
    {
        return const_cast<AttrMap&>(*this).find(name);
    }
    [[nodiscard]] bool contains(std::string_view name) const { return find(name) != end(); }
    [[nodiscard]] size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }

    [[nodiscard]] const std::string& at(std::string_view name) const
    {
        const auto it = find(name);
        if (it == end()) throw std::out_of_range("AttrMap::at");
        return it->second;
    }
    [[nodiscard]] std::string& at(std::string_view name)
    {
        return const_cast<std::string&>(std::as_const(*this).at(name));
    }
    // The value of `name`, made empty first when the node has none.
    std::string& operator[](std::string_view name)
    {
        const auto it = lower_bound(name);
        if (it != m_entries.end() && it->first == name) return it->second;
        return m_entries.emplace(it, std::string(name), std::string())->second;
    }

    // Adds the entry unless the name is there already, as a map's emplace does.
    template <typename Name, typename Value>
    std::pair<iterator, bool> emplace(Name&& name, Value&& value)
    {
        const std::string_view key(name);
        const auto it = lower_bound(key);
        if (it != m_entries.end() && it->first == key) return { it, false };
        return { m_entries.emplace(it, std::forward<Name>(name), std::forward<Value>(value)),
            true };
    }
    std::pair<iterator, bool> insert(value_type entry)
    {
        return emplace(std::move(entry.first), std::move(entry.second));
    }
    template <typename Value>
    std::pair<iterator, bool> insert_or_assign(std::string_view name, Value&& value)
    {
        const auto it = lower_bound(name);
        if (it != m_entries.end() && it->first == name) {
            it->second = std::forward<Value>(value);
            return { it, false };
        }
        return { m_entries.emplace(it, std::string(name), std::forward<Value>(value)), true };
    }
    size_t erase(std::string_view name)
    {
        const auto it = find(name);
        if (it == end()) return 0;
        m_entries.erase(it);
        return 1;
    }
    iterator erase(const_iterator at) { return m_entries.erase(at); }

    bool operator==(const AttrMap&) const = default;

private:
    iterator lower_bound(std::string_view name)
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), name,
            [](const value_type& e, std::string_view n) { return std::string_view(e.first) < n; });
    }

    std::vector<value_type> m_entries;
};

} // namespace zrv::components
