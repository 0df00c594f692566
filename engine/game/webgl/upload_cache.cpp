/*
 * Compares a canvas upload with the pixels kept from the texture's previous one and answers with
 * the rows that have to be sent. plan both decides and records, so its caller has to carry out the
 * returned plan, or the kept copy no longer matches the texture. m_entries, m_order and m_total
 * change together: a kept texture stands in the queue once and its bytes are in the total.
 */
#include "engine/game/webgl/upload_cache.h"

#include <algorithm>
#include <cstring>

namespace zrv::game::webgl {

UploadCache::Plan UploadCache::plan(
    uint32_t texture, const Key& key, std::span<const uint8_t> pixels)
{
    const Plan full;
    // Nothing bound, a render target, or pixels that cannot be the canvas the key describes:
    // nothing is kept and the upload goes whole.
    const uint64_t row = uint64_t(key.width) * 4;
    if (texture == 0 || m_attached.count(texture) || pixels.size() > kMaxCanvas || key.width == 0
        || pixels.size() != row * key.height) {
        forget(texture);
        return full;
    }
    if (auto it = m_entries.find(texture); it != m_entries.end() && it->second.key == key
        && it->second.pixels.size() == pixels.size()) {
        // The band between the first and the last row that differ.
        std::vector<uint8_t>& kept = it->second.pixels;
        auto same = [&](uint32_t r) {
            return std::memcmp(kept.data() + r * row, pixels.data() + r * row, row) == 0;
        };
        uint32_t first = 0;
        while (first < key.height && same(first))
            ++first;
        if (first == key.height) return Plan { Plan::Kind::Unchanged, 0, 0 };
        uint32_t last = key.height - 1;
        while (last > first && same(last))
            --last;
        // Only the differing band is copied: of 4 rows with rows 1 and 2 changed, first is 1, last
        // is 2 and the plan says 1 to 3, end excluded.
        std::memcpy(kept.data() + first * row, pixels.data() + first * row,
            size_t((last + 1 - first) * row));
        return Plan { Plan::Kind::Rows, first, last + 1 };
    }
    // A first upload or a changed key starts a new entry. Dropping the old one beforehand takes
    // its bytes out of the total and its name out of the queue.
    forget(texture);
    while (m_total + pixels.size() > kMaxTotal && !m_order.empty()) {
        const uint32_t oldest = m_order.front();
        m_order.pop_front();
        if (auto it = m_entries.find(oldest); it != m_entries.end()) {
            m_total -= it->second.pixels.size();
            m_entries.erase(it);
        }
    }
    m_total += pixels.size();
    m_order.push_back(texture);
    m_entries[texture] = Entry { key, std::vector<uint8_t>(pixels.begin(), pixels.end()) };
    return full;
}

void UploadCache::forget(uint32_t texture)
{
    auto it = m_entries.find(texture);
    if (it == m_entries.end()) return;
    m_total -= it->second.pixels.size();
    m_entries.erase(it);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), texture), m_order.end());
}

void UploadCache::attach(uint32_t texture)
{
    forget(texture);
    m_attached.insert(texture);
}

void UploadCache::deleted(uint32_t texture)
{
    forget(texture);
    m_attached.erase(texture);
}

} // namespace zrv::game::webgl
