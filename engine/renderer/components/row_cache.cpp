/*
 * Keeps gradient rows by key and row number in thread-local state, so no lock is needed. A caller
 * asks admit() first and then row().
 */
#include "engine/renderer/components/row_cache.h"

#include <map>
#include <set>
#include <unordered_map>

namespace zrv::components::row_cache {

namespace {

struct State {
    std::map<Key, std::unordered_map<int32_t, std::vector<uint32_t>>> rows;
    size_t total = 0; // pixels
    std::set<Key> seen;
};

State& state()
{
    thread_local State s;
    return s;
}

} // namespace

bool admit(const Key& key)
{
    State& s = state();
    if (s.rows.contains(key)) return true;
    // The key leaves the seen set here; unless row() then stores something, its next sighting
    // counts as a first one again.
    if (s.seen.erase(key) > 0) return true;
    if (s.seen.size() >= kSeenLimit) s.seen.clear();
    s.seen.insert(key);
    return false;
}

const std::vector<uint32_t>* row(
    const Key& key, int32_t row, size_t length, size_t max_length, const RowFiller& fill)
{
    State& s = state();
    // A hit ignores `length`, so equal keys must mean equal row lengths.
    if (auto it = s.rows.find(key); it != s.rows.end()) {
        if (auto r = it->second.find(row); r != it->second.end()) return &r->second;
    }
    if (length > max_length || length > kPixelBudget) return nullptr;
    if (s.total + length > kPixelBudget) {
        s.rows.clear();
        s.total = 0;
    }
    std::vector<uint32_t> out;
    out.reserve(length);
    fill(out);
    // Forces the size that `total` is charged with, whatever `fill` produced.
    out.resize(length);
    auto& rows = s.rows[key];
    // Looked up again after `fill`, so a replaced row is not counted twice.
    if (auto old = rows.find(row); old != rows.end()) s.total -= old->second.size();
    s.total += length;
    auto& slot = rows[row];
    slot = std::move(out);
    return &slot;
}

void clear()
{
    State& s = state();
    s.rows.clear();
    s.total = 0;
    s.seen.clear();
}

size_t bytes()
{
    return state().total * 4;
}

} // namespace zrv::components::row_cache
