#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zrv::text {

// SipHash-1-3 with a zero key: the memo key of a measured text and its parameters.
[[nodiscard]] uint64_t memo_key(std::string_view text, float width, float size, float spacing, uint8_t flag);

// The key is already a hash; the map uses it as is.
struct PreHashed {
    size_t operator()(uint64_t key) const noexcept { return static_cast<size_t>(key); }
};

// Remembers values computed for (text, width, size, spacing, flag). Emptied whole when it
// reaches kCapacity entries. Owned by a TextRenderer; any thread, the lock is held only for
// the lookup and the insertion, never while computing.
template<typename T>
class Memo {
public:
    static constexpr size_t kCapacity = 4096;

    template<typename Compute>
    T lines(std::string_view text, float width, float size, float spacing, uint8_t flag, Compute&& compute)
    {
        const uint64_t key = memo_key(text, width, size, spacing, flag);
        {
            std::lock_guard lock(m_lock);
            auto it = m_map.find(key);
            if (it != m_map.end() && it->second.matches(text, width, size, spacing, flag))
                return it->second.value;
        }
        T value = compute();
        std::lock_guard lock(m_lock);
        if (m_map.size() >= kCapacity)
            m_map.clear();
        m_map.insert_or_assign(key, Entry { std::string(text), value, width, size, spacing, flag });
        return value;
    }

    [[nodiscard]] size_t size() const
    {
        std::lock_guard lock(m_lock);
        return m_map.size();
    }

    void clear()
    {
        std::lock_guard lock(m_lock);
        m_map.clear();
    }

private:
    struct Entry {
        std::string text;
        T value;
        float width;
        float size;
        float spacing;
        uint8_t flag;

        // Bit-for-bit: 0.0 and -0.0 are different keys, as are two NaNs of different bits.
        bool matches(std::string_view t, float w, float s, float sp, uint8_t f) const
        {
            return same_bits(width, w) && same_bits(size, s) && same_bits(spacing, sp) && flag == f && text == t;
        }
        static bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    };

    mutable std::mutex m_lock;
    std::unordered_map<uint64_t, Entry, PreHashed> m_map;
};

} // namespace zrv::text
