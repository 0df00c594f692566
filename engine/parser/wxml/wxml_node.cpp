#include "engine/parser/wxml/wxml_node.h"

#include <algorithm>

#include "engine/base/assert.h"
#include "engine/base/unicode.h"

namespace zrv::wxml {

namespace {

// Below this many attributes a list grows by the entries it takes, not by doubling.
constexpr std::size_t kExactGrowthLimit = 8;

} // namespace

WxmlAttrs WxmlAttrs::from_source_order(std::vector<Entry> entries)
{
    // Elements have a handful of attributes: an insertion sort (stable, no allocation)
    // beats a general sort there; large lists take the general one.
    if (entries.size() <= 32) {
        for (std::size_t i = 1; i < entries.size(); ++i) {
            for (std::size_t j = i; j > 0 && entries[j].first < entries[j - 1].first; --j)
                std::swap(entries[j], entries[j - 1]);
        }
    } else {
        std::stable_sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.first < b.first; });
    }
    // Of a run of equal names the last one written wins.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
    WxmlAttrs attrs;
    attrs.m_entries = std::move(entries);
    return attrs;
}

WxmlAttrs WxmlAttrs::from_sorted(std::vector<Entry> entries)
{
    for (std::size_t i = 1; i < entries.size(); ++i)
        ZRV_ASSERT(entries[i - 1].first < entries[i].first);
    WxmlAttrs attrs;
    attrs.m_entries = std::move(entries);
    return attrs;
}

const std::string* WxmlAttrs::find(std::string_view name) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name,
        [](const Entry& e, std::string_view n) { return std::string_view(e.first) < n; });
    if (it == m_entries.end() || it->first != name) return nullptr;
    return &it->second;
}

void WxmlAttrs::set(std::string name, std::string value)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name,
        [](const Entry& e, const std::string& n) { return e.first < n; });
    if (it != m_entries.end() && it->first == name) {
        it->second = std::move(value);
        return;
    }
    // Elements keep a handful of attributes, and a rendered page holds thousands of
    // elements: a short list grows by the one entry it takes rather than doubling (a list
    // of three would otherwise carry three spare entries). Long lists double as usual.
    if (m_entries.size() == m_entries.capacity() && m_entries.size() < kExactGrowthLimit) {
        const auto at = it - m_entries.begin();
        m_entries.reserve(m_entries.size() + 1);
        it = m_entries.begin() + at;
    }
    m_entries.emplace(it, std::move(name), std::move(value));
}

bool WxmlAttrs::erase(std::string_view name)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name,
        [](const Entry& e, std::string_view n) { return std::string_view(e.first) < n; });
    if (it == m_entries.end() || it->first != name) return false;
    m_entries.erase(it);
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
