#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zrv {

// A cache keyed by text that holds at most a byte budget: each entry carries its byte cost and
// the tick of its last use; when an insert overflows the budget the least recently used
// entries go first, never the one just inserted. Not locked: owners wrap it in their mutex.
template <typename V> class ByteLru {
public:
    explicit ByteLru(size_t budget)
        : m_budget(budget)
    {
    }

    // The value, marked as most recently used; null when absent. The pointer is valid until
    // the next insert or clear.
    [[nodiscard]] const V* get(std::string_view key)
    {
        ++m_tick;
        auto it = m_entries.find(key);
        if (it == m_entries.end()) return nullptr;
        it->second.stamp = m_tick;
        return &it->second.value;
    }

    void insert(std::string_view key, V value, size_t bytes)
    {
        ++m_tick;
        auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            m_total -= std::min(m_total, it->second.bytes);
            m_entries.erase(it);
        }
        m_total += bytes;
        m_entries.emplace(std::string(key), Entry { std::move(value), bytes, m_tick });
        evict_if_needed();
    }

    // Drops every entry; the tick, the budget and the eviction count stay.
    void clear()
    {
        m_entries.clear();
        m_total = 0;
    }

    [[nodiscard]] size_t total_bytes() const { return m_total; }
    [[nodiscard]] size_t size() const { return m_entries.size(); }
    [[nodiscard]] size_t budget() const { return m_budget; }
    [[nodiscard]] uint64_t evictions() const { return m_evictions; }
    [[nodiscard]] bool contains(std::string_view key) const
    {
        return m_entries.find(key) != m_entries.end();
    }

private:
    struct Entry {
        V value;
        size_t bytes;
        uint64_t stamp;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
    };

    void evict_if_needed()
    {
        if (m_total <= m_budget) return;
        std::vector<std::pair<uint64_t, std::string_view>> order;
        order.reserve(m_entries.size());
        for (const auto& [key, entry] : m_entries) {
            if (entry.stamp != m_tick) order.emplace_back(entry.stamp, key);
        }
        std::sort(order.begin(), order.end());
        std::vector<std::string> doomed;
        for (const auto& [stamp, key] : order) {
            if (m_total <= m_budget) break;
            const Entry& entry = m_entries.find(key)->second;
            m_total -= std::min(m_total, entry.bytes);
            ++m_evictions;
            doomed.emplace_back(key);
        }
        for (const std::string& key : doomed)
            m_entries.erase(key);
    }

    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> m_entries;
    size_t m_budget;
    size_t m_total { 0 };
    uint64_t m_tick { 0 };
    uint64_t m_evictions { 0 };
};

} // namespace zrv
