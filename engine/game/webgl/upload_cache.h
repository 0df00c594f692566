#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What each texture of one WebGL context last received from a 2D game canvas through
// texSubImage2D, kept so that uploading the same canvas again sends nothing when it did not
// change and only the band of changed rows when it did. Any other change to a texture makes it
// forget. Owned by the context; engine thread only, inside the dispatcher's borrow of the state.

namespace zrv::game::webgl {

class UploadCache {
public:
    // A canvas above this many bytes of pixels (4096 x 2048) is never kept; all entries of one
    // context together keep at most kMaxTotal, the oldest going first.
    static constexpr uint64_t kMaxCanvas = 32ull << 20;
    static constexpr uint64_t kMaxTotal = 64ull << 20;

    // Everything about an upload that must match for its pixels to be compared.
    struct Key {
        uint32_t canvas { 0 };
        int32_t level { 0 };
        int32_t x { 0 };
        int32_t y { 0 };
        uint32_t width { 0 };
        uint32_t height { 0 };
        uint32_t format { 0 };
        uint32_t type { 0 };
        bool flip_y { false };
        bool premultiply { false };
        bool operator==(const Key&) const = default;
    };
    struct Plan {
        enum class Kind { Full, Rows, Unchanged };
        Kind kind { Kind::Full };
        // Rows first to end - 1 of the canvas, counted from its top (Rows only).
        uint32_t first { 0 };
        uint32_t end { 0 };
    };

    // What to upload of the canvas's straight RGBA pixels (rows top-down, width x 4 bytes each)
    // into the texture, and from now on remembers this upload as the texture's contents.
    [[nodiscard]] Plan plan(uint32_t texture, const Key& key, std::span<const uint8_t> pixels);
    // The texture's contents changed some other way.
    void forget(uint32_t texture);
    // The texture became a render target: its canvas uploads go up whole until it is deleted.
    void attach(uint32_t texture);
    void deleted(uint32_t texture);

    [[nodiscard]] uint64_t total() const { return m_total; }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] bool holds(uint32_t texture) const { return m_entries.count(texture) != 0; }

private:
    struct Entry {
        Key key;
        std::vector<uint8_t> pixels;
    };
    // Oldest full upload first; eviction follows it, not the last use.
    std::deque<uint32_t> m_order;
    std::unordered_map<uint32_t, Entry> m_entries;
    std::unordered_set<uint32_t> m_attached;
    uint64_t m_total { 0 };
};

} // namespace zrv::game::webgl
