#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zrv::text {

// A 64-bit hash of a measured text and its parameters; the memos below confirm every hit by
// comparing the whole key, so it need not resist chosen collisions.
[[nodiscard]] uint64_t memo_key(
    std::string_view text, float width, float size, float spacing, uint8_t flag);

// The key is already a hash; the map uses it as is.
struct PreHashed {
    size_t operator()(uint64_t key) const noexcept { return static_cast<size_t>(key); }
};

// Remembers values computed for (text, width, size, spacing, flag). Emptied whole when it
// reaches kCapacity entries. Owned by a TextRenderer; any thread, the lock is held only for
// the lookup and the insertion, never while computing.
template <typename T> class Memo {
public:
    static constexpr size_t kCapacity = 4096;

    template <typename Compute>
    T lines(std::string_view text, float width, float size, float spacing, uint8_t flag,
        Compute&& compute)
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
        if (m_map.size() >= kCapacity) m_map.clear();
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
            return same_bits(width, w) && same_bits(size, s) && same_bits(spacing, sp) && flag == f
                && text == t;
        }
        static bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    };

    mutable std::mutex m_lock;
    std::unordered_map<uint64_t, Entry, PreHashed> m_map;
};

// The line count of a greedily wrapped text and the limits under which wrapping takes the same
// steps: every run of units kept on its line was at most the limit, every run that broke its
// line was longer. Any limit from the widest kept run up to (not including) the narrowest
// broken one wraps into the same lines, since each step compares a run with the limit only.
struct LineBand {
    size_t lines = 0;
    float widest_kept = -std::numeric_limits<float>::infinity();
    float narrowest_broken = std::numeric_limits<float>::infinity();
    bool broke = false;
    // False once a run measured NaN: such a count is kept for nothing but its own limit.
    bool reusable = true;

    void kept(float run)
    {
        if (run != run)
            reusable = false;
        else if (run > widest_kept)
            widest_kept = run;
    }
    void broken(float run)
    {
        broke = true;
        if (run < narrowest_broken) narrowest_broken = run;
    }
    [[nodiscard]] bool holds(float limit) const
    {
        return reusable && widest_kept <= limit && (!broke || limit < narrowest_broken);
    }
};

// Line counts of texts keyed by (text, size, spacing, flag), each with the bands of limits
// already wrapped, so that a text asked at a nearby width is answered without wrapping again.
// Emptied whole when it reaches kCapacity texts; a text keeps its kBands latest bands. Owned by
// a TextRenderer; any thread, the lock is held only for the lookup and the insertion.
class LineBandMemo {
public:
    static constexpr size_t kCapacity = 8192;
    static constexpr size_t kBands = 6;

    // `compute` wraps the text at `limit` and answers its LineBand.
    template <typename Compute>
    size_t lines(std::string_view text, float limit, float size, float spacing, uint8_t flag,
        Compute&& compute)
    {
        const uint64_t key = memo_key(text, 0, size, spacing, flag);
        {
            std::lock_guard lock(m_lock);
            auto it = m_map.find(key);
            if (it != m_map.end() && it->second.matches(text, size, spacing, flag)) {
                const Entry& e = it->second;
                for (size_t i = 0; i < e.count; ++i)
                    if (e.bands[i].holds(limit)) return e.bands[i].lines;
            }
        }
        const LineBand band = compute();
        if (!band.holds(limit)) return band.lines;
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end() || !it->second.matches(text, size, spacing, flag)) {
            if (it == m_map.end() && m_map.size() >= kCapacity) m_map.clear();
            Entry fresh;
            fresh.text = std::string(text);
            fresh.size = size;
            fresh.spacing = spacing;
            fresh.flag = flag;
            it = m_map.insert_or_assign(key, std::move(fresh)).first;
        }
        Entry& e = it->second;
        e.bands[e.next] = band;
        e.next = (e.next + 1) % kBands;
        if (e.count < kBands) ++e.count;
        return band.lines;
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
        float size = 0;
        float spacing = 0;
        uint8_t flag = 0;
        LineBand bands[kBands];
        size_t count = 0;
        size_t next = 0;

        bool matches(std::string_view t, float s, float sp, uint8_t f) const
        {
            return std::memcmp(&size, &s, sizeof s) == 0
                && std::memcmp(&spacing, &sp, sizeof sp) == 0 && flag == f && text == t;
        }
    };

    mutable std::mutex m_lock;
    std::unordered_map<uint64_t, Entry, PreHashed> m_map;
};

} // namespace zrv::text
