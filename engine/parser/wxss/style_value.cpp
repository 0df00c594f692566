/*
 * Builds, compares and prints parsed style values, and keeps declarations and name sets as vectors
 * sorted by name. A StyleValue carries a kind tag that decides which of its payload fields count.
 * Lookups, single insertions and removals share one binary search, so they are correct only while
 * the vector stays sorted and free of duplicates. A whole block comes in through
 * take_source_order, which sorts by name and then drops overridden entries; set and insert keep
 * the same order one name at a time.
 */
#include "engine/parser/wxss/style_value.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fmt/format.h>

namespace zrv::wxss {

std::string_view unit_suffix(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Px:
        return "px";
    case LengthUnit::Rpx:
        return "rpx";
    case LengthUnit::Percent:
        return "%";
    case LengthUnit::Em:
        return "em";
    case LengthUnit::Rem:
        return "rem";
    case LengthUnit::Vw:
        return "vw";
    case LengthUnit::Vh:
        return "vh";
    }
    return "px";
}

namespace {

std::string_view unit_name(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Px:
        return "Px";
    case LengthUnit::Rpx:
        return "Rpx";
    case LengthUnit::Percent:
        return "Percent";
    case LengthUnit::Em:
        return "Em";
    case LengthUnit::Rem:
        return "Rem";
    case LengthUnit::Vw:
        return "Vw";
    case LengthUnit::Vh:
        return "Vh";
    }
    return "Px";
}

}

// The factories set the kind and its own payload; the remaining fields keep their default values
// and carry no meaning for that kind.
StyleValue StyleValue::length(float value, LengthUnit unit)
{
    StyleValue v;
    v.m_kind = Kind::Length;
    v.m_number = value;
    v.m_unit = unit;
    return v;
}

StyleValue StyleValue::color(Color color)
{
    StyleValue v;
    v.m_kind = Kind::Color;
    v.m_color = color;
    return v;
}

StyleValue StyleValue::text(std::string text)
{
    StyleValue v;
    v.m_kind = Kind::Text;
    v.m_text = std::move(text);
    return v;
}

StyleValue StyleValue::number(float value)
{
    StyleValue v;
    v.m_kind = Kind::Number;
    v.m_number = value;
    return v;
}

StyleValue StyleValue::make_auto()
{
    StyleValue v;
    v.m_kind = Kind::Auto;
    return v;
}

StyleValue StyleValue::make_none()
{
    StyleValue v;
    v.m_kind = Kind::None;
    return v;
}

std::string StyleValue::dump() const
{
    switch (m_kind) {
    case Kind::Length:
        return fmt::format("Length({}, {})", m_number, unit_name(m_unit));
    case Kind::Color:
        return fmt::format("Color({},{},{},{})", m_color.r, m_color.g, m_color.b, m_color.a);
    case Kind::Text:
        return fmt::format("Text(\"{}\")", m_text);
    case Kind::Number:
        return fmt::format("Number({})", m_number);
    case Kind::Auto:
        return "Auto";
    case Kind::None:
        return "None";
    }
    return {};
}

// Kinds are compared first, then just the payload that belongs to the kind, so Number 10 and
// Length 10 Px differ.
bool StyleValue::operator==(const StyleValue& other) const
{
    if (m_kind != other.m_kind) return false;
    switch (m_kind) {
    case Kind::Length:
        // Units are not converted, so 100 Vw and 100 Percent are unequal even where they would
        // resolve to the same width. Floats compare exactly.
        return m_number == other.m_number && m_unit == other.m_unit;
    case Kind::Color:
        return m_color == other.m_color;
    case Kind::Text:
        return m_text == other.m_text;
    case Kind::Number:
        return m_number == other.m_number;
    case Kind::Auto:
    case Kind::None:
        return true;
    }
    return false;
}

namespace {

// Returns the first element whose key is not less than the name: either the match or the place
// where the name must be inserted. It may be the end, so callers test for that before they compare
// the key.
template <typename Vec, typename Key> auto lower(Vec& v, std::string_view name, Key key)
{
    return std::lower_bound(
        v.begin(), v.end(), name, [&](const auto& e, std::string_view n) { return key(e) < n; });
}

const std::string& entry_key(const Declarations::Entry& e)
{
    return e.first;
}
const std::string& name_key(const std::string& s)
{
    return s;
}

}

// The pointer refers into the vector, so a later set of a new name or an erase can leave it
// dangling.
const StyleValue* Declarations::find(std::string_view name) const
{
    auto it = lower(m_entries, name, entry_key);
    if (it != m_entries.end() && it->first == name) return &it->second;
    return nullptr;
}

StyleValue* Declarations::find(std::string_view name)
{
    auto it = lower(m_entries, name, entry_key);
    if (it != m_entries.end() && it->first == name) return &it->second;
    return nullptr;
}

Declarations Declarations::from_source_order(std::vector<Entry> entries)
{
    return take_source_order(entries);
}

Declarations Declarations::take_source_order(std::vector<Entry>& entries)
{
    Declarations out;
    const size_t count = entries.size();
    // Blocks mostly hold a handful of declarations: their places are sorted (stable, no
    // allocation, nothing moved) and each kept entry is moved once; long blocks sort whole.
    constexpr size_t kSortedInPlace = 32;
    if (count > kSortedInPlace) {
        // Stability matters: entries of one name stay in source order, so the last of such a run
        // is the one declared last.
        std::stable_sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.first < b.first; });
        out.m_entries.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            if (i + 1 < count && entries[i + 1].first == entries[i].first)
                continue; // a later entry of the same name wins
            out.m_entries.push_back(std::move(entries[i]));
        }
        entries.clear();
        return out;
    }
    // Holds indices into the entries rather than the entries themselves; one byte is enough
    // because count is at most 32 here.
    std::array<std::uint8_t, kSortedInPlace> order;
    for (size_t i = 0; i < count; ++i)
        order[i] = static_cast<std::uint8_t>(i);
    // Insertion sort on the indices. The strict comparison stops at an equal name, which keeps
    // duplicates in source order. For color, background, color the order goes from 0,1,2 to 1,0,2.
    for (size_t i = 1; i < count; ++i) {
        const std::uint8_t moving = order[i];
        const std::string& name = entries[moving].first;
        size_t j = i;
        for (; j > 0 && name < entries[order[j - 1]].first; --j)
            order[j] = order[j - 1];
        order[j] = moving;
    }
    // Compacts the order in place. The write position never passes the read position, so no unread
    // index is lost. With 1,0,2 from above, index 0 is skipped because index 2 has the same name,
    // leaving 1,2.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i + 1 < count && entries[order[i + 1]].first == entries[order[i]].first)
            continue; // a later entry of the same name wins
        order[kept++] = order[i];
    }
    out.m_entries.reserve(kept);
    for (size_t i = 0; i < kept; ++i)
        out.m_entries.push_back(std::move(entries[order[i]]));
    entries.clear();
    return out;
}

// A miss leaves the iterator at the sorted position, so inserting there keeps the order. Names
// moved in here are compared first, since the search reads the name.
void Declarations::set(std::string name, StyleValue value)
{
    auto it = lower(m_entries, name, entry_key);
    if (it != m_entries.end() && it->first == name)
        it->second = std::move(value);
    else
        m_entries.emplace(it, std::move(name), std::move(value));
}

// Removing an absent name does nothing.
void Declarations::erase(std::string_view name)
{
    auto it = lower(m_entries, name, entry_key);
    if (it != m_entries.end() && it->first == name) m_entries.erase(it);
}

bool NameSet::contains(std::string_view name) const
{
    auto it = lower(m_names, name, name_key);
    return it != m_names.end() && *it == name;
}

// A name already present is left alone, which keeps the set free of duplicates.
void NameSet::insert(std::string name)
{
    auto it = lower(m_names, name, name_key);
    if (it == m_names.end() || *it != name) m_names.insert(it, std::move(name));
}

void NameSet::erase(std::string_view name)
{
    auto it = lower(m_names, name, name_key);
    if (it != m_names.end() && *it == name) m_names.erase(it);
}

} // namespace zrv::wxss
