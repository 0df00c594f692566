#include "engine/parser/wxml/wxml_node.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <tuple>

#include "engine/base/assert.h"
#include "engine/base/unicode.h"

namespace zrv::wxml {

namespace {

using Entry = WxmlAttrs::Entry;

// Below this many attributes a list grows by the entries it takes, not by doubling.
constexpr std::size_t kExactGrowthLimit = 8;

// Which entries own heap memory. A page's attribute blocks are released long after they
// were written, mostly from memory far out of cache, and most entries are short names
// and values kept inside the strings themselves, whose destructors have nothing to do:
// release() runs only the destructors of entries marked here, and so reads only their
// lines. One bit per entry for the first eight (elements rarely have more); entries past
// them are always destroyed. The bits sit in the top byte of the block's capacity field,
// which leaves room for 2^24 - 1 entries.
constexpr std::size_t kTrackedEntries = 8;
constexpr unsigned kMaskShift = 24;
constexpr std::uint32_t kRoomBits = (std::uint32_t(1) << kMaskShift) - 1;

std::size_t room_of(std::uint32_t packed)
{
    return packed & kRoomBits;
}

std::uint32_t mask_of(std::uint32_t packed)
{
    return packed >> kMaskShift;
}

bool keeps_chars_inside(const std::string& s)
{
    const auto chars = reinterpret_cast<std::uintptr_t>(s.data());
    const auto self = reinterpret_cast<std::uintptr_t>(&s);
    return chars >= self && chars < self + sizeof(std::string);
}

// The heap block of a string that owns one, with the allocator's word before it that
// freeing it reads. Addresses as numbers: the word lies outside the string's storage.
void prefetch_chunk(const std::string& s)
{
    const auto chars = reinterpret_cast<std::uintptr_t>(s.data());
    __builtin_prefetch(reinterpret_cast<const void*>(chars - sizeof(void*)));
    __builtin_prefetch(reinterpret_cast<const void*>(chars + s.capacity()));
}

bool owns_heap(const Entry& e)
{
    return !keeps_chars_inside(e.first) || !keeps_chars_inside(e.second);
}

// Sets the bits of entries [from, to) from what they hold. Always read from the entries
// rather than carried along as they move: a string moved into one that owned a buffer
// may keep that buffer, or hand it to the string it came from.
void mark_owners(std::uint32_t& packed, const Entry* entries, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to && i < kTrackedEntries; ++i) {
        const std::uint32_t bit = std::uint32_t(1) << (kMaskShift + i);
        packed = owns_heap(entries[i]) ? packed | bit : packed & ~bit;
    }
}

// Lists up to this long are sorted through their places, longer ones as a whole.
constexpr std::size_t kSortedInPlace = 32;

// a < b in byte order, as std::string's operator< orders them; names mostly differ in their
// first byte, which settles them without a call.
bool view_less(std::string_view a, std::string_view b)
{
    if (!a.empty() && !b.empty() && a[0] != b[0])
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
}

// a == b; names mostly differ in their length or first byte, which settles them without a call.
bool view_equal(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || a[0] == b[0]) && a == b;
}

// Clears the bits of places from `count` on, which hold no entry.
void clear_from(std::uint32_t& packed, std::size_t count)
{
    for (std::size_t i = count; i < kTrackedEntries; ++i)
        packed &= ~(std::uint32_t(1) << (kMaskShift + i));
}

} // namespace

WxmlAttrs::Block* WxmlAttrs::allocate(std::size_t capacity)
{
    ZRV_VERIFY(capacity <= kRoomBits);
    void* memory = tree_memory::allocate(sizeof(Block) + capacity * sizeof(Entry));
    return new (memory) Block { 0, static_cast<std::uint32_t>(capacity) };
}

void WxmlAttrs::release()
{
    if (!m_block) return;
    Entry* entries = m_block->entries();
    const std::size_t count = m_block->size;
    // Entries not marked keep their characters inside their strings: ending their
    // lifetime with the storage leaves nothing behind.
    const std::uint32_t marked = mask_of(m_block->capacity);
    if (marked & (marked - 1)) {
        // Two or more to free, each a wait on memory after the wait for its entry: ask for
        // all their lines first, so the waits overlap instead of following each other.
        for (std::uint32_t mask = marked; mask; mask &= mask - 1)
            __builtin_prefetch(entries + std::countr_zero(mask));
        for (std::uint32_t mask = marked; mask; mask &= mask - 1) {
            const Entry& e = entries[std::countr_zero(mask)];
            if (!keeps_chars_inside(e.first)) prefetch_chunk(e.first);
            if (!keeps_chars_inside(e.second)) prefetch_chunk(e.second);
        }
    }
    for (std::uint32_t mask = marked; mask; mask &= mask - 1)
        entries[std::countr_zero(mask)].~Entry();
    if (count > kTrackedEntries) std::destroy(entries + kTrackedEntries, entries + count);
    tree_memory::deallocate(m_block);
    m_block = nullptr;
}

WxmlAttrs::WxmlAttrs(const WxmlAttrs& other)
{
    if (other.empty()) return;
    m_block = allocate(other.size());
    for (const Entry& e : other) {
        new (m_block->entries() + m_block->size) Entry(e);
        ++m_block->size;
    }
    mark_owners(m_block->capacity, m_block->entries(), 0, m_block->size);
}

WxmlAttrs& WxmlAttrs::operator=(const WxmlAttrs& other)
{
    if (this != &other) *this = WxmlAttrs(other);
    return *this;
}

WxmlAttrs& WxmlAttrs::operator=(WxmlAttrs&& other) noexcept
{
    if (this != &other) {
        release();
        m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
}

bool WxmlAttrs::operator==(const WxmlAttrs& other) const
{
    return std::equal(begin(), end(), other.begin(), other.end());
}

void WxmlAttrs::adopt(WxmlAttrs& attrs, std::vector<Entry>& entries)
{
    attrs.release();
    if (entries.empty()) return;
    attrs.m_block = allocate(entries.size());
    for (Entry& e : entries) {
        new (attrs.m_block->entries() + attrs.m_block->size) Entry(std::move(e));
        ++attrs.m_block->size;
    }
    mark_owners(attrs.m_block->capacity, attrs.m_block->entries(), 0, attrs.m_block->size);
}

WxmlAttrs WxmlAttrs::from_source_order(std::vector<Entry> entries)
{
    std::vector<SourceView> views;
    views.reserve(entries.size());
    for (const Entry& e : entries)
        views.emplace_back(e.first, e.second);
    return from_source_views(views);
}

WxmlAttrs WxmlAttrs::from_source_views(std::span<const SourceView> entries)
{
    const std::size_t count = entries.size();
    WxmlAttrs attrs;
    if (count == 0) return attrs;
    // The places in ascending order of their names, equal names in source order: an
    // insertion sort for the handful of attributes elements have (no allocation), a merge
    // sort past that.
    std::array<std::uint32_t, kSortedInPlace> small;
    std::vector<std::uint32_t> large;
    std::uint32_t* order = small.data();
    if (count > kSortedInPlace) {
        large.resize(count);
        order = large.data();
    }
    for (std::size_t i = 0; i < count; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        return view_less(entries[a].first, entries[b].first);
    };
    if (count > kSortedInPlace) {
        std::stable_sort(order, order + count, less);
    } else {
        for (std::size_t i = 1; i < count; ++i) {
            const std::uint32_t moving = order[i];
            std::size_t j = i;
            for (; j > 0 && less(moving, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = moving;
        }
    }
    // Of a run of equal names the last one written wins, which the stable sort put last.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && view_equal(entries[order[i + 1]].first, entries[order[i]].first))
            continue;
        order[kept++] = order[i];
    }
    attrs.m_block = allocate(kept);
    Entry* out = attrs.m_block->entries();
    std::uint32_t& packed = attrs.m_block->capacity;
    for (std::size_t i = 0; i < kept; ++i) {
        const SourceView& e = entries[order[i]];
        new (out + i) Entry(std::piecewise_construct, std::forward_as_tuple(e.first),
            std::forward_as_tuple(e.second));
        ++attrs.m_block->size;
        // The owner mark, read from the entry just built (the block is fresh: all clear).
        if (i < kTrackedEntries && owns_heap(out[i]))
            packed |= std::uint32_t(1) << (kMaskShift + i);
    }
    return attrs;
}

WxmlAttrs WxmlAttrs::from_sorted(std::vector<Entry> entries)
{
    for (std::size_t i = 1; i < entries.size(); ++i)
        ZRV_ASSERT(entries[i - 1].first < entries[i].first);
    WxmlAttrs attrs;
    adopt(attrs, entries);
    return attrs;
}

const std::string* WxmlAttrs::find(std::string_view name) const
{
    auto it = std::lower_bound(begin(), end(), name,
        [](const Entry& e, std::string_view n) { return std::string_view(e.first) < n; });
    if (it == end() || it->first != name) return nullptr;
    return &it->second;
}

void WxmlAttrs::set(std::string name, std::string value)
{
    Entry* first = data();
    Entry* last = first + size();
    Entry* it = std::lower_bound(
        first, last, name, [](const Entry& e, const std::string& n) { return e.first < n; });
    if (it != last && it->first == name) {
        it->second = std::move(value);
        const auto at = static_cast<std::size_t>(it - first);
        mark_owners(m_block->capacity, first, at, at + 1);
        return;
    }
    const std::size_t at = static_cast<std::size_t>(it - first);
    const std::size_t count = size();
    if (!m_block || count == room_of(m_block->capacity)) {
        // Elements keep a handful of attributes, and a rendered page holds thousands of
        // elements: a short list grows by the one entry it takes rather than doubling (a
        // list of three would otherwise carry three spare entries). Long lists double.
        regrow(count < kExactGrowthLimit ? count + 1 : 2 * count, at);
        new (m_block->entries() + at) Entry(std::move(name), std::move(value));
        ++m_block->size;
        mark_owners(m_block->capacity, m_block->entries(), at, at + 1);
        return;
    }
    // Room in place: append, or open a slot at `at` by moving the tail one step up.
    if (at == count) {
        new (last) Entry(std::move(name), std::move(value));
    } else {
        new (last) Entry(std::move(last[-1]));
        std::move_backward(it, last - 1, last);
        *it = Entry(std::move(name), std::move(value));
    }
    ++m_block->size;
    mark_owners(m_block->capacity, first, at, m_block->size);
}

void WxmlAttrs::regrow(std::size_t capacity, std::size_t gap)
{
    const std::size_t count = size();
    Block* grown = allocate(capacity);
    Entry* from = data();
    Entry* to = grown->entries();
    for (std::size_t i = 0; i < count; ++i) {
        if (i == gap) ++to;
        new (to++) Entry(std::move(from[i]));
    }
    // The gap's bit is left clear for the caller to set.
    std::uint32_t& mask = grown->capacity;
    mark_owners(mask, grown->entries(), 0, std::min(gap, count));
    if (gap < count) mark_owners(mask, grown->entries(), gap + 1, count + 1);
    release();
    m_block = grown;
    // Only the moved entries are constructed; the caller fills the gap.
    m_block->size = static_cast<std::uint32_t>(count);
}

void WxmlAttrs::reserve(std::size_t count)
{
    if (count > (m_block ? room_of(m_block->capacity) : 0)) regrow(count, size());
}

void WxmlAttrs::append_sorted(std::string name, std::string value)
{
    ZRV_ASSERT(empty() || end()[-1].first < name);
    const std::size_t count = size();
    if (!m_block || count == room_of(m_block->capacity))
        regrow(count < kExactGrowthLimit ? count + 1 : 2 * count, count);
    new (m_block->entries() + count) Entry(std::move(name), std::move(value));
    ++m_block->size;
    mark_owners(m_block->capacity, m_block->entries(), count, count + 1);
}

bool WxmlAttrs::erase(std::string_view name)
{
    Entry* first = data();
    Entry* last = first + size();
    Entry* it = std::lower_bound(first, last, name,
        [](const Entry& e, std::string_view n) { return std::string_view(e.first) < n; });
    if (it == last || it->first != name) return false;
    std::move(it + 1, last, it);
    (last - 1)->~Entry();
    --m_block->size;
    std::uint32_t& mask = m_block->capacity;
    mark_owners(mask, first, static_cast<std::size_t>(it - first), m_block->size);
    clear_from(mask, m_block->size);
    return true;
}

WxmlNode WxmlNode::new_element(std::string tag)
{
    WxmlNode node;
    node.tag = std::move(tag);
    return node;
}

WxmlNode WxmlNode::new_text(std::string text)
{
    WxmlNode node;
    node.text = std::move(text);
    node.is_text = true;
    return node;
}

const std::string* WxmlNode::get_attr(std::string_view name) const
{
    return attrs.find(name);
}

std::vector<std::pair<std::string_view, std::string_view>> WxmlNode::attrs_sorted() const
{
    std::vector<std::pair<std::string_view, std::string_view>> out;
    out.reserve(attrs.size());
    for (const auto& [name, value] : attrs)
        out.emplace_back(name, value);
    return out;
}

bool WxmlNode::has_class(std::string_view name) const
{
    const std::string* cls = get_attr("class");
    if (!cls) return false;
    std::string_view rest = *cls;
    std::size_t i = 0;
    std::size_t piece_start = 0;
    auto piece_matches = [&](std::size_t end) {
        return end > piece_start && rest.substr(piece_start, end - piece_start) == name;
    };
    while (i < rest.size()) {
        auto d = unicode::decode(rest, i);
        if (unicode::is_white_space(d.cp)) {
            if (piece_matches(i)) return true;
            piece_start = i + d.length;
        }
        i += d.length;
    }
    return piece_matches(rest.size());
}

} // namespace zrv::wxml
