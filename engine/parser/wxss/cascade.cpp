#include "engine/parser/wxss/style_sheet.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace zrv::wxss {

namespace {

constexpr std::string_view kShorthandNames[] = {
    "font",
    "flex",
    "inset",
    "margin",
    "border",
    "padding",
    "flex-flow",
    "animation",
    "background",
    "border-top",
    "transition",
    "border-left",
    "border-right",
    "border-width",
    "border-color",
    "border-style",
    "border-bottom",
    "border-radius",
};

bool is_shorthand(std::string_view name)
{
    return std::find(std::begin(kShorthandNames), std::end(kShorthandNames), name)
        != std::end(kShorthandNames);
}

bool shorthand_covers(std::string_view s, std::string_view name)
{
    if (s == "flex") return name == "flex-grow" || name == "flex-shrink" || name == "flex-basis";
    if (s == "inset") return name == "top" || name == "right" || name == "bottom" || name == "left";
    if (s == "flex-flow") return name == "flex-wrap" || name == "flex-direction";
    if (s == "border") return name.starts_with("border-") && !name.ends_with("radius");
    if (s == "border-width" || s == "border-color" || s == "border-style") {
        std::string_view suffix = s.substr(6); // "-width", "-color", "-style"
        return name != s && name.starts_with("border-") && name.ends_with(suffix);
    }
    if (s == "border-radius")
        return name != s && name.starts_with("border-") && name.ends_with("-radius");
    return name.size() > s.size() + 1 && name.starts_with(s) && name[s.size()] == '-';
}

// The fast first try: each descendant step takes the nearest ancestor that fits, with no
// allocation. A match it finds is a match; a failure is final only when no descendant step
// had to choose (`chose` stays false), otherwise a farther ancestor may still fit.
bool nearest_ancestors_match(
    const ComplexSelector& selector, std::span<const ElementDesc> chain, bool& chose)
{
    size_t current = chain.size() - 1;
    for (size_t k = selector.parts.size() - 1; k >= 1; --k) {
        const std::optional<Combinator> combinator = selector.parts[k].combinator;
        const Compound& part = selector.parts[k - 1].compound;
        if (part.pseudo_element) return false;
        if (combinator == Combinator::Child) {
            if (current == 0 || !selector::compound_matches_element(part, chain[current - 1]))
                return false;
            --current;
        } else if (combinator == Combinator::Adjacent || combinator == Combinator::Sibling) {
            return false; // the chain carries no siblings
        } else {
            size_t j = current;
            bool found = false;
            while (j > 0) {
                --j;
                if (selector::compound_matches_element(part, chain[j])) {
                    found = true;
                    break;
                }
            }
            if (!found) return false;
            current = j;
            chose = true;
        }
    }
    return true;
}

// Whether the parts left of the subject fit the ancestors (the subject itself is tested by
// the caller). A descendant step may take any ancestor that fits, not only the nearest: in
// `.a > .b .c` the `.b` with an `.a` parent may be farther up than another `.b`. So the parts
// are walked right to left keeping every chain position each part could sit on, which is
// O(parts x chain) and needs no recursion.
bool ancestors_match(const ComplexSelector& selector, std::span<const ElementDesc> chain)
{
    if (chain.empty()) return false;
    std::vector<char> possible(chain.size(), 0);
    possible[chain.size() - 1] = 1;
    std::vector<char> next(chain.size(), 0);
    for (size_t k = selector.parts.size() - 1; k >= 1; --k) {
        const std::optional<Combinator> combinator = selector.parts[k].combinator;
        const Compound& left = selector.parts[k - 1].compound;
        // The chain carries no siblings.
        if (left.pseudo_element || combinator == Combinator::Adjacent
            || combinator == Combinator::Sibling)
            return false;
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        bool below = false; // some deeper position can hold part k
        for (size_t j = chain.size(); j-- > 0;) {
            const bool candidate = combinator == Combinator::Child
                ? (j + 1 < chain.size() && possible[j + 1])
                : below;
            if (candidate && selector::compound_matches_element(left, chain[j])) {
                next[j] = 1;
                any = true;
            }
            if (possible[j]) below = true;
        }
        if (!any) return false;
        std::swap(possible, next);
    }
    return true;
}

struct MatchEntry {
    size_t source_index;
    uint32_t specificity;
    const StyleRule* rule;
};

}

void Shorthands::push(std::string_view name)
{
    if (m_count >= kCapacity) return;
    for (size_t i = 0; i < m_count; ++i) {
        if (m_names[i] == name) return;
    }
    m_names[m_count++] = name;
}

bool Shorthands::covers(std::string_view name) const
{
    for (size_t i = 0; i < m_count; ++i) {
        if (shorthand_covers(m_names[i], name)) return true;
    }
    return false;
}

// Fast path: a selector can only match an element that has its subject's id, one of its
// classes, or its tag, so rules are bucketed by one such key and only the buckets the
// element can reach are tested. Selectors with none of them are tested always.
//
// Each bucket entry also carries the keys the selector needs above its subject: every
// class, id and tag of its other compounds must sit on some ancestor, so an entry whose
// keys are not all among the ancestors' is dropped before any string is compared (the
// ancestor filter browsers use). Hash collisions only let an entry through; they never
// drop one that could match.
namespace {

// Two bits per key in 256: chains of a few dozen keys keep the false-pass rate low. A
// third bit of the key goes to a 64-bit word tested first, so a long bucket is mostly
// rejected by one load and compare per entry.
struct KeyBits {
    std::array<uint64_t, 4> words {};
    uint64_t quick { 0 };

    void add(uint64_t hash)
    {
        set(static_cast<unsigned>(hash & 255));
        set(static_cast<unsigned>((hash >> 8) & 255));
        quick |= uint64_t(1) << ((hash >> 16) & 63);
    }
    void set(unsigned bit) { words[bit >> 6] |= uint64_t(1) << (bit & 63); }
    [[nodiscard]] bool contains(const KeyBits& needed) const
    {
        return ((needed.words[0] & ~words[0]) | (needed.words[1] & ~words[1])
                   | (needed.words[2] & ~words[2]) | (needed.words[3] & ~words[3]))
            == 0;
    }
};

enum class KeyKind : uint64_t { Tag = 1, Class = 2, Id = 3 };

// Eight bytes at a time, the kind mixed in, ASCII letters folded for tags (tags compare
// ignoring ASCII case), then a finaliser so both bit groups are well spread. Every element
// hashes each class and tag of its ancestors, so this runs far more often than any lookup.
[[gnu::always_inline]] inline uint64_t mix(uint64_t h, uint64_t word)
{
    h ^= word;
    h *= 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 32);
}

uint64_t key_hash(KeyKind kind, std::string_view text)
{
    uint64_t h = 0xcbf29ce484222325ull ^ (static_cast<uint64_t>(kind) * 0x9e3779b97f4a7c15ull)
        ^ text.size();
    const bool fold = kind == KeyKind::Tag;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (fold) {
            // 0x20 added to each byte from 'A' to 'Z'.
            const uint64_t high = 0x8080808080808080ull;
            const uint64_t ascii = ~word & high;
            const uint64_t above_a = ((word & ~high) + 0x3f3f3f3f3f3f3f3full) & ascii;
            const uint64_t above_z = ((word & ~high) + 0x2525252525252525ull) & ascii;
            word |= ((above_a & ~above_z) >> 2);
        }
        h = mix(h, word);
    }
    if (i < text.size()) {
        uint64_t word = 0;
        for (size_t k = 0; i + k < text.size(); ++k) {
            char c = text[i + k];
            if (fold && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            word |= static_cast<uint64_t>(static_cast<uint8_t>(c)) << (8 * k);
        }
        h = mix(h, word);
    }
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    return h;
}

KeyBits ancestor_keys_needed(const ComplexSelector& selector)
{
    KeyBits bits;
    for (size_t k = 0; k + 1 < selector.parts.size(); ++k) {
        const Compound& part = selector.parts[k].compound;
        if (part.tag) bits.add(key_hash(KeyKind::Tag, *part.tag));
        if (part.id) bits.add(key_hash(KeyKind::Id, *part.id));
        for (const std::string& cls : part.classes)
            bits.add(key_hash(KeyKind::Class, cls));
    }
    return bits;
}

// The keys the ancestors hold; the hash of each of their classes goes to `class_hashes`
// too, for the by-ancestor-class lookups that follow.
KeyBits ancestor_keys_present(
    std::span<const ElementDesc> chain, std::vector<uint64_t>& class_hashes)
{
    KeyBits bits;
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        const ElementDesc& element = chain[i];
        bits.add(key_hash(KeyKind::Tag, element.tag));
        if (element.id) bits.add(key_hash(KeyKind::Id, *element.id));
        for (const std::string& cls : element.classes) {
            const uint64_t h = key_hash(KeyKind::Class, cls);
            bits.add(h);
            class_hashes.push_back(h);
        }
    }
    return bits;
}

// The maps below are keyed by key_hash itself. Two names of one hash share a bucket, which
// only makes a few more candidates: every candidate is matched in full afterwards.
struct Prehashed {
    size_t operator()(uint64_t h) const { return static_cast<size_t>(h); }
};

// One bucket, columns apart so the quick test walks a dense array.
struct IndexBucket {
    std::vector<uint64_t> quick;
    std::vector<uint32_t> rules;
    std::vector<KeyBits> needed;

    void push(uint32_t rule, const KeyBits& bits)
    {
        quick.push_back(bits.quick);
        rules.push_back(rule);
        needed.push_back(bits);
    }
};

// A class a selector needs on some ancestor (from the compound nearest its subject that
// has one), or nothing.
const std::string* ancestor_class_needed(const ComplexSelector& selector)
{
    for (size_t k = selector.parts.size() - 1; k-- > 0;) {
        const Compound& part = selector.parts[k].compound;
        if (!part.classes.empty()) return &part.classes.front();
    }
    return nullptr;
}

// The entries of one subject key. A long bucket (many `.x .item` or `.x > text` rules)
// moves the entries that need an ancestor class under that class, so a query looks up
// the ancestors' classes instead of walking every entry.
struct RuleBucket {
    static constexpr size_t kSplitAbove = 32;

    IndexBucket scanned;
    std::unordered_map<uint64_t, IndexBucket, Prehashed> by_ancestor_class;
    std::vector<const std::string*> pending_classes; // while the index is built

    void push(uint32_t rule, const KeyBits& bits, const std::string* ancestor_class)
    {
        scanned.push(rule, bits);
        pending_classes.push_back(ancestor_class);
    }

    void finish()
    {
        if (scanned.rules.size() > kSplitAbove) {
            IndexBucket kept;
            for (size_t i = 0; i < scanned.rules.size(); ++i) {
                IndexBucket& to = pending_classes[i]
                    ? by_ancestor_class[key_hash(KeyKind::Class, *pending_classes[i])]
                    : kept;
                to.push(scanned.rules[i], scanned.needed[i]);
            }
            scanned = std::move(kept);
        }
        pending_classes = {};
    }
};

}

struct StyleSheet::RuleIndex {
    uint64_t generation { 0 };
    // By key_hash of the subject's id, first class or (lower-case) tag.
    std::unordered_map<uint64_t, RuleBucket, Prehashed> by_id;
    std::unordered_map<uint64_t, RuleBucket, Prehashed> by_class;
    std::unordered_map<uint64_t, RuleBucket, Prehashed> by_tag;
    RuleBucket always;
};

std::shared_ptr<const StyleSheet::RuleIndex> StyleSheet::rule_index() const
{
    std::lock_guard guard(m_index_lock);
    if (m_index && m_index->generation == rules.generation()) return m_index;
    auto index = std::make_shared<RuleIndex>();
    index->generation = rules.generation();
    for (size_t i = 0; i < rules.size(); ++i) {
        const auto rule = static_cast<uint32_t>(i);
        for (const ComplexSelector& selector : rules[i].selectors) {
            const Compound& subject = selector.subject();
            const KeyBits needed = ancestor_keys_needed(selector);
            const std::string* ancestor_class = ancestor_class_needed(selector);
            if (subject.id)
                index->by_id[key_hash(KeyKind::Id, *subject.id)].push(rule, needed, ancestor_class);
            else if (!subject.classes.empty())
                index->by_class[key_hash(KeyKind::Class, subject.classes.front())].push(
                    rule, needed, ancestor_class);
            else if (subject.tag)
                index->by_tag[key_hash(KeyKind::Tag, *subject.tag)].push(
                    rule, needed, ancestor_class);
            else
                index->always.push(rule, needed, ancestor_class);
        }
    }
    for (auto* map : { &index->by_id, &index->by_class, &index->by_tag }) {
        for (auto& [key, bucket] : *map)
            bucket.finish();
    }
    index->always.finish();
    m_index = std::move(index);
    return m_index;
}

CascadeResult StyleSheet::cascade_split(
    std::span<const ElementDesc> chain, std::optional<std::string_view> pseudo) const
{
    if (chain.empty() || rules.size() > std::numeric_limits<uint32_t>::max())
        return cascade_split_scan(chain, pseudo);
    const ElementDesc& element = chain.back();
    const auto index = rule_index();
    thread_local std::vector<uint64_t> t_ancestor_classes;
    std::vector<uint64_t>& ancestor_classes = t_ancestor_classes;
    ancestor_classes.clear();
    const KeyBits present = ancestor_keys_present(chain, ancestor_classes);
    // Reused from call to call on this thread: every element of a page asks.
    thread_local std::vector<uint32_t> t_candidates;
    std::vector<uint32_t>& candidates = t_candidates;
    candidates.clear();
    auto take = [&](const IndexBucket& bucket) {
        const size_t size = bucket.rules.size();
        for (size_t i = 0; i < size; ++i) {
            if ((bucket.quick[i] & ~present.quick) != 0 || !present.contains(bucket.needed[i]))
                continue;
            if (candidates.empty() || candidates.back() != bucket.rules[i])
                candidates.push_back(bucket.rules[i]);
        }
    };
    auto take_rules = [&](const RuleBucket& bucket) {
        take(bucket.scanned);
        if (bucket.by_ancestor_class.empty()) return;
        for (const uint64_t cls : ancestor_classes) {
            if (auto it = bucket.by_ancestor_class.find(cls); it != bucket.by_ancestor_class.end())
                take(it->second);
        }
    };
    auto add = [&](const auto& map, uint64_t key) {
        if (auto it = map.find(key); it != map.end()) take_rules(it->second);
    };
    take_rules(index->always);
    if (element.id) add(index->by_id, key_hash(KeyKind::Id, *element.id));
    for (const std::string& cls : element.classes)
        add(index->by_class, key_hash(KeyKind::Class, cls));
    add(index->by_tag, key_hash(KeyKind::Tag, element.tag));
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    // The list is this thread's: cascade() calls nothing that asks again.
    return cascade(chain, pseudo, &candidates);
}

CascadeResult StyleSheet::cascade_split_scan(
    std::span<const ElementDesc> chain, std::optional<std::string_view> pseudo) const
{
    return cascade(chain, pseudo, nullptr);
}

CascadeResult StyleSheet::cascade(std::span<const ElementDesc> chain,
    std::optional<std::string_view> pseudo, const std::vector<uint32_t>* candidates) const
{
    CascadeResult result;
    if (chain.empty()) return result;
    const ElementDesc& element = chain.back();

    // Find the matching rules, subject first so most rules fail on one compound test.
    std::vector<MatchEntry> matches;
    const size_t count = candidates ? candidates->size() : rules.size();
    if (candidates) matches.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const size_t index = candidates ? (*candidates)[k] : k;
        const StyleRule& rule = rules[index];
        const bool class_blocked = rule.page_scope && element.in_isolated_component;
        std::optional<uint32_t> best;
        for (const ComplexSelector& selector : rule.selectors) {
            const Compound& subject = selector.subject();
            if (class_blocked && !subject.classes.empty()) continue;
            if (subject.pseudo_element) {
                if (!pseudo || *pseudo != *subject.pseudo_element) continue;
            } else if (pseudo) {
                continue;
            }
            if (!selector::compound_matches_element(subject, element)) continue;
            bool chose = false;
            if (!nearest_ancestors_match(selector, chain, chose)
                && !(chose && ancestors_match(selector, chain)))
                continue;
            if (!best || selector.specificity > *best) best = selector.specificity;
        }
        if (best) matches.push_back(MatchEntry { index, *best, &rule });
    }

    // Ascending specificity, then source order (already in source order, so a stable sort).
    // An element matches a handful of rules: an insertion sort is stable and allocates nothing.
    const auto weaker
        = [](const MatchEntry& a, const MatchEntry& b) { return a.specificity < b.specificity; };
    if (matches.size() <= 32) {
        for (size_t i = 1; i < matches.size(); ++i) {
            const MatchEntry x = matches[i];
            size_t j = i;
            for (; j > 0 && weaker(x, matches[j - 1]); --j)
                matches[j] = matches[j - 1];
            matches[j] = x;
        }
    } else {
        std::stable_sort(matches.begin(), matches.end(), weaker);
    }

    // Collect from the strongest rule down so a shorthand of a stronger rule hides the
    // longhands of weaker ones; normal and important outputs track shorthands apart.
    Shorthands normal_shorthands;
    Shorthands important_shorthands;
    size_t declarations = 0;
    for (const MatchEntry& m : matches)
        declarations += m.rule->declarations.size();
    result.normal.reserve(declarations);
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const StyleRule& rule = *it->rule;
        const bool any_important = !rule.important.empty();
        for (const auto& [name, value] : rule.declarations) {
            const bool important = any_important && rule.important.contains(name);
            Shorthands& tracker = important ? important_shorthands : normal_shorthands;
            if (tracker.size() != 0 && tracker.covers(name)) continue;
            (important ? result.important : result.normal)
                .push_back(DeclarationRef { name, &value });
        }
        for (const auto& [name, value] : rule.declarations) {
            if (!is_shorthand(name)) continue;
            (any_important && rule.important.contains(name) ? important_shorthands
                                                            : normal_shorthands)
                .push(name);
        }
    }
    std::reverse(result.normal.begin(), result.normal.end());
    std::reverse(result.important.begin(), result.important.end());
    return result;
}

std::vector<DeclarationRef> StyleSheet::cascade_chain(std::span<const ElementDesc> chain) const
{
    CascadeResult split = cascade_split(chain);
    std::vector<DeclarationRef> out = std::move(split.normal);
    out.insert(out.end(), split.important.begin(), split.important.end());
    return out;
}

Declarations StyleSheet::get_styles_chain(std::span<const ElementDesc> chain) const
{
    const std::vector<DeclarationRef> refs = cascade_chain(chain);
    std::vector<Declarations::Entry> entries;
    entries.reserve(refs.size());
    for (const DeclarationRef& ref : refs)
        entries.emplace_back(std::string(ref.name), *ref.value);
    return Declarations::from_source_order(std::move(entries));
}

Declarations StyleSheet::get_styles(
    const std::vector<std::string>& classes, std::string_view tag) const
{
    ElementDesc element = ElementDesc::make(std::string(tag), std::nullopt, classes);
    return get_styles_chain(std::span(&element, 1));
}

Declarations StyleSheet::get_styles_el(std::string_view tag, std::optional<std::string> id,
    const std::vector<std::string>& classes, const AttributeMap& attrs) const
{
    ElementDesc element = ElementDesc::make(std::string(tag), std::move(id), classes, attrs);
    return get_styles_chain(std::span(&element, 1));
}

} // namespace zrv::wxss
