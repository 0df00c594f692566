#include "engine/base/env.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/layout_profile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>

namespace zrv::components::memo {

namespace {

constexpr size_t kMaxSheets = 6;
constexpr size_t kMaxResults = 8192;

// A key's bytes, kept in the entry's pool of key bytes rather than in a string of its own.
struct KeySpan {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};

// One element key: the result it resolves to, kept among the shared results.
struct ElementEntry {
    KeySpan key;
    const BaseStyle* result = nullptr;
};

// One result, shared by every element whose style is built from the same declarations in the
// same surroundings (list items of sections that differ only in classes no rule reads).
struct SharedResult {
    KeySpan key;
    BaseStyle result;
};

// What an element's place among its siblings can change in the sheet's cascade: the
// distinct positional pseudo-classes its selectors use. Sibling combinators match nothing
// (the cascade sees ancestors only), so these are the only position facts a key needs.
struct PositionTests {
    struct Test {
        wxss::selector::PseudoClass kind;
        std::string argument;
    };
    std::vector<Test> tests;
    // More distinct tests than one mask holds: the key carries the raw positions instead.
    bool raw = false;

    static constexpr size_t kMaxTests = 64;

    static PositionTests of(const wxss::StyleSheet& sheet)
    {
        PositionTests out;
        for (const wxss::StyleRule& rule : sheet.rules) {
            for (const wxss::ComplexSelector& selector : rule.selectors) {
                for (const wxss::SelectorPart& part : selector.parts)
                    out.collect(part.compound);
            }
        }
        out.raw = out.tests.size() > kMaxTests;
        return out;
    }

    // The positional pseudo-classes of a compound, those inside its `:not()` too.
    void collect(const wxss::Compound& compound)
    {
        for (const std::string& pseudo : compound.pseudo_classes) {
            std::string_view argument;
            const auto kind = wxss::selector::classify_pseudo_class(pseudo, argument);
            if (!wxss::selector::is_positional(kind)) continue;
            const bool known = std::any_of(tests.begin(), tests.end(),
                [&](const Test& t) { return t.kind == kind && t.argument == argument; });
            if (!known) tests.push_back({ kind, std::string(argument) });
        }
        for (const wxss::Compound& negated : compound.negated)
            collect(negated);
    }

    // One bit per test that holds at this position.
    [[nodiscard]] std::uint64_t mask(size_t index, size_t sibling_count) const
    {
        std::uint64_t bits = 0;
        for (size_t i = 0; i < tests.size(); ++i) {
            if (wxss::selector::position_matches(
                    tests[i].kind, tests[i].argument, index, sibling_count))
                bits |= std::uint64_t { 1 } << i;
        }
        return bits;
    }
};

// The hash maps' keys are already hashes.
struct Prehashed {
    size_t operator()(std::uint64_t h) const { return static_cast<size_t>(h); }
};

struct SheetEntry {
    std::uint64_t sheet_id = 0;
    std::uint64_t rules_generation = 0; // the rules the results and tests were made from
    PositionTests positions;
    // Element keys (everything the cascade and the builder read of an element and its
    // ancestors) to results; a warm pass finds every element here without matching.
    std::unordered_map<std::uint64_t, ElementEntry, Prehashed> by_element;
    // Results by what the builder reads once the cascade has run: the declarations that won
    // and the element's own surroundings. An element met for the first time finds a result
    // here when another element took the same declarations, which in a list is most of them.
    std::unordered_map<std::uint64_t, SharedResult, Prehashed> by_cascade;
    std::string key_bytes; // every key of both maps, end to end

    [[nodiscard]] std::string_view key_of(KeySpan k) const
    {
        return std::string_view(key_bytes).substr(k.at, k.size);
    }
    KeySpan keep_key(std::string_view key)
    {
        const KeySpan k { static_cast<std::uint32_t>(key_bytes.size()),
            static_cast<std::uint32_t>(key.size()) };
        key_bytes.append(key);
        return k;
    }
    void clear_results()
    {
        by_element.clear();
        by_cascade.clear();
        key_bytes.clear();
    }
};

// Per-thread memo of base styles, oldest sheet first.
struct Memo {
    std::deque<SheetEntry> sheets;
    std::string element_key;
    std::string cascade_key;
    // The answer of a build that bypassed the memo, kept for the caller to read in place.
    BaseStyle unshared;
};

Memo& memo()
{
    thread_local Memo t_memo;
    return t_memo;
}

// Writes a key's bytes into a string used as a buffer. The string grows in steps, so writing
// a field is a bounds check and a copy, not a push_back per byte. The writer keeps its place in
// pointers of its own and never lets its address out (the growing is a free function), so the
// compiler keeps them in registers: a byte stored through a char pointer could otherwise be any
// object's, and every field would reload them.
class KeyWriter {
public:
    // Writes from `start` on; the string's size is the room, and grows as needed.
    KeyWriter(std::string& b, size_t start)
        : m_b(b)
        , m_at(b.data() + start)
        , m_end(b.data() + b.size())
    {
    }
    KeyWriter(const KeyWriter&) = delete;
    KeyWriter& operator=(const KeyWriter&) = delete;

    // Where the written bytes end. The string is left as long as it grew, so a buffer reused
    // for one key after another is never filled with zeros again.
    [[gnu::always_inline]] size_t finish() const { return static_cast<size_t>(m_at - m_b.data()); }

    // Inlined even where the batch this file compiles in makes the compiler hesitate: a call
    // per byte written cost more than the key's hashing.
    [[gnu::always_inline]] void u8(std::uint8_t v) { *room(1) = static_cast<char>(v); }
    [[gnu::always_inline]] void u32(std::uint32_t v) { std::memcpy(room(4), &v, 4); }
    [[gnu::always_inline]] void u64(std::uint64_t v) { std::memcpy(room(8), &v, 8); }
    [[gnu::always_inline]] void f32(float v) { std::memcpy(room(4), &v, 4); }
    [[gnu::always_inline]] void text(std::string_view t)
    {
        u32(static_cast<std::uint32_t>(t.size()));
        const size_t n = t.size();
        if (n == 0) return;
        char* at = room(n);
        // Names and classes are short: two overlapping word copies instead of a call.
        if (n >= 8 && n <= 16) {
            std::uint64_t head, tail;
            std::memcpy(&head, t.data(), 8);
            std::memcpy(&tail, t.data() + n - 8, 8);
            std::memcpy(at, &head, 8);
            std::memcpy(at + n - 8, &tail, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t head, tail;
            std::memcpy(&head, t.data(), 4);
            std::memcpy(&tail, t.data() + n - 4, 4);
            std::memcpy(at, &head, 4);
            std::memcpy(at + n - 4, &tail, 4);
        } else {
            std::memcpy(at, t.data(), n);
        }
    }
    [[gnu::always_inline]] void opt_text(const std::string* t)
    {
        if (!t) {
            u8(0);
            return;
        }
        u8(1);
        text(*t);
    }

private:
    [[gnu::always_inline]] char* room(size_t n)
    {
        if (static_cast<size_t>(m_end - m_at) < n) [[unlikely]] {
            const size_t used = static_cast<size_t>(m_at - m_b.data());
            char* base = grow(m_b, used + n);
            m_at = base + used;
            m_end = base + m_b.size();
        }
        char* at = m_at;
        m_at += n;
        return at;
    }
    // At least `needed` bytes, doubling; returns the new start.
    [[gnu::noinline]] static char* grow(std::string& b, size_t needed)
    {
        b.resize(std::max(b.size() * 2, needed + 256));
        return b.data();
    }

    std::string& m_b;
    char* m_at;
    char* m_end;
};

} // namespace

bool switched_off_by_environment()
{
    return env::get("ZORV_NO_STYLE_MEMO").has_value();
}

bool disabled()
{
    static const bool kOff = switched_off_by_environment();
    return kOff;
}

namespace {

// Positions enter the key only as far as the sheet can tell them apart; the own node's
// first place counts besides, since rich-text nodes keep their top margin only there.
[[gnu::always_inline]] inline void put_position(
    KeyWriter& b, const PositionTests& positions, size_t index, size_t sibling_count, bool own)
{
    if (positions.raw) {
        b.u64(index);
        b.u64(sibling_count);
        return;
    }
    if (own) b.u8(index == 0 ? 1 : 0);
    if (!positions.tests.empty()) b.u64(positions.mask(index, sibling_count));
}

// What the builder reads of the context besides the cascade: the viewport, the place among
// positioned boxes and the text inherited from the parent.
[[gnu::always_inline]] inline void put_surroundings(KeyWriter& b, const ComponentContext& ctx)
{
    b.u8(layout_profile::active().key());
    b.f32(ctx.scale);
    b.f32(ctx.viewport_width);
    b.f32(ctx.viewport_height);
    b.u8(ctx.in_positioned ? 1 : 0);
    const InheritedText& inh = ctx.inherited;
    b.f32(inh.font_size);
    if (inh.color) {
        b.u8(1);
        b.u8(inh.color->r);
        b.u8(inh.color->g);
        b.u8(inh.color->b);
        b.u8(inh.color->a);
    } else {
        b.u8(0);
    }
    b.u8(inh.font_weight);
    b.u8(inh.text_align);
    b.u8(inh.visibility_hidden ? 1 : 0);
    b.u8(inh.white_space);
    b.u8(inh.word_break);
    b.u8(static_cast<std::uint8_t>(inh.writing_mode * 2 + (inh.rtl ? 1 : 0)));
    if (inh.line_height) {
        b.u8(1);
        b.f32(*inh.line_height);
    } else {
        b.u8(0);
    }
    if (inh.line_height_factor) {
        b.u8(1);
        b.f32(*inh.line_height_factor);
    } else {
        b.u8(0);
    }
    b.f32(inh.letter_spacing);
    b.opt_text(inh.font_family.get());
}

// The attributes the keys read, found in one walk over the node's (unique) names.
struct KeyAttrs {
    static constexpr std::array<std::string_view, 6> kNames { "id", "class", "style", "hover-class",
        "hidden", "__comp" };
    std::array<const std::string*, kNames.size()> found {};

    explicit KeyAttrs(const wxml::WxmlNode& node)
    {
        for (const auto& [name, value] : node.attrs) {
            for (size_t i = 0; i < kNames.size(); ++i) {
                if (name == kNames[i]) {
                    found[i] = &value;
                    break;
                }
            }
        }
    }
    [[nodiscard]] const std::string* style() const { return found[2]; }
    [[nodiscard]] const std::string* hover_class() const { return found[3]; }
    [[nodiscard]] const std::string* hidden() const { return found[4]; }
    [[nodiscard]] const std::string* owner() const { return found[5]; }
};

// Writes the element key into `buffer` from `start` on; returns where it ends.
size_t write_key_with(std::string& buffer, size_t start, const wxml::WxmlNode& node,
    const KeyAttrs& attrs, const ComponentContext& ctx, const wxss::StyleSheet& sheet,
    const PositionTests& positions)
{
    KeyWriter b(buffer, start);
    put_surroundings(b, ctx);
    b.text(node.tag);
    for (size_t i = 0; i + 1 < attrs.found.size(); ++i)
        b.opt_text(attrs.found[i]);
    b.u8(base_style::isolated_owner(attrs.owner(), sheet) ? 1 : 0);
    // The owning component too: look-alike nodes of two components must not share a result.
    b.opt_text(attrs.owner());
    put_position(b, positions, ctx.index, std::max<std::uint32_t>(ctx.sibling_count, 1), true);
    b.u32(static_cast<std::uint32_t>(ctx.ancestors.size()));
    for (const wxss::ElementDesc& a : ctx.ancestors) {
        b.text(a.tag);
        b.opt_text(a.id ? &*a.id : nullptr);
        b.u32(static_cast<std::uint32_t>(a.classes.size()));
        for (const std::string& c : a.classes)
            b.text(c);
        put_position(b, positions, a.index, a.sibling_count, false);
        b.u8(a.active ? 1 : 0);
        b.u8(a.in_isolated_component ? 1 : 0);
        b.u32(static_cast<std::uint32_t>(a.attrs.size()));
    }
    return b.finish();
}

// The key of a result built from a cascade: the declarations that won (by address: they live
// in the sheet, whose edits drop every result) and what the builder reads besides. Only for
// elements without a pressed style, which would run the cascade again.
// Writes the key from the start of `buffer`; returns where it ends. Its first byte is 0,
// which no key of an element with a pressed style (1, then its element key) starts with.
size_t write_cascade_key(std::string& buffer, const wxml::WxmlNode& node, const KeyAttrs& attrs,
    const ComponentContext& ctx, const wxss::CascadeResult& cascaded)
{
    KeyWriter b(buffer, 0);
    b.u8(0);
    put_surroundings(b, ctx);
    b.text(node.tag);
    b.opt_text(attrs.style());
    b.opt_text(attrs.hidden());
    // Rich-text nodes keep their top margin only in the first place.
    b.u8(ctx.index == 0 ? 1 : 0);
    for (const std::vector<wxss::DeclarationRef>* list :
        { &cascaded.normal, &cascaded.important }) {
        b.u32(static_cast<std::uint32_t>(list->size()));
        for (const wxss::DeclarationRef& d : *list)
            b.u64(reinterpret_cast<std::uintptr_t>(d.value));
    }
    return b.finish();
}

} // namespace

void write_key(std::string& b, const wxml::WxmlNode& node, const ComponentContext& ctx)
{
    static const wxss::StyleSheet kEmptySheet;
    const wxss::StyleSheet& sheet = ctx.sheet ? *ctx.sheet : kEmptySheet;
    b.resize(
        write_key_with(b, b.size(), node, KeyAttrs(node), ctx, sheet, PositionTests::of(sheet)));
}

namespace {

// The calling thread's entry for a sheet, made (and the oldest dropped) when it has none.
SheetEntry& entry_for(Memo& m, const wxss::StyleSheet& sheet)
{
    const std::uint64_t sheet_id = sheet.id().value;
    const std::uint64_t generation = sheet.rules.generation();
    for (SheetEntry& e : m.sheets) {
        if (e.sheet_id != sheet_id) continue;
        if (e.rules_generation != generation) {
            // Rules edited after the sheet was first used: nothing kept for it still holds.
            e.rules_generation = generation;
            e.positions = PositionTests::of(sheet);
            e.clear_results();
        }
        return e;
    }
    if (m.sheets.size() >= kMaxSheets) m.sheets.pop_front();
    m.sheets.push_back(SheetEntry { sheet_id, generation, PositionTests::of(sheet), {}, {}, {} });
    m.sheets.back().by_element.reserve(4096);
    return m.sheets.back();
}

// A buffer of the memo, moved out for the length of a call and back at its end.
struct Borrowed {
    explicit Borrowed(std::string& home)
        : home(home)
        , buffer(std::move(home))
    {
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    ~Borrowed() { home = std::move(buffer); }

    std::string& home;
    std::string buffer;
};

// Eight bytes a step: every element hashes its key (a few hundred bytes) on every pass. Only
// spreads the entries, so it need not be strong.
std::uint64_t hash_of(std::string_view key)
{
    std::uint64_t h = 0x243f6a8885a308d3ull ^ key.size();
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + i, 8);
        h = (h ^ word) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 29;
    }
    if (i < key.size()) {
        // The last eight bytes (overlapping the step before), or the few there are.
        std::uint64_t word = 0;
        if (key.size() >= 8)
            std::memcpy(&word, key.data() + key.size() - 8, 8);
        else
            for (; i < key.size(); ++i)
                word = word << 8 | static_cast<std::uint8_t>(key[i]);
        h = (h ^ word) * 0x9e3779b97f4a7c15ull;
    }
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ull;
    return h ^ (h >> 32);
}

} // namespace

const BaseStyle& cached_ref(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    Memo& m = memo();
    if (disabled() || !ctx.sheet || base_style::sheet_facts(*ctx.sheet).attr_selectors) {
        m.unshared = base_style::build_base_style_uncached(node, ctx);
        return m.unshared;
    }
    const wxss::StyleSheet& sheet = *ctx.sheet;
    const KeyAttrs attrs(node);
    // The buffers are taken for this call and handed back on return, so a build that asked
    // the memo again would find buffers of its own.
    Borrowed element_buffer(m.element_key);
    Borrowed shared_buffer(m.cascade_key);
    std::string& element_key = element_buffer.buffer;
    std::string& cascade_key = shared_buffer.buffer;
    std::uint64_t hash = 0;
    std::string_view key;
    {
        SheetEntry& entry = entry_for(m, sheet);
        key = std::string_view(element_key.data(),
            write_key_with(element_key, 0, node, attrs, ctx, sheet, entry.positions));
        // The hash only spreads the entries: a hit is always confirmed by comparing the whole
        // key, and a colliding key just replaces the entry.
        hash = hash_of(key);
        if (auto it = entry.by_element.find(hash);
            it != entry.by_element.end() && entry.key_of(it->second.key) == key)
            return *it->second.result;
    }

    // A result built from the same declarations in the same surroundings serves too; an
    // element with a pressed style keeps a result of its own, under its element key.
    std::string_view shared_key;
    std::optional<BaseStyle> built;
    if (base_style::builds_pressed_style(attrs.hover_class(), node.tag, sheet)) {
        cascade_key.assign(1, '\1');
        cascade_key.append(key);
        shared_key = cascade_key;
        built = base_style::build_base_style_uncached(node, ctx);
    } else {
        // Keyed by the declarations as the cascade gives them: their order for applying
        // follows from them alone, so a hit needs no sorting.
        const wxss::CascadeResult cascaded = base_style::matched_declarations(node, ctx, sheet);
        shared_key = std::string_view(
            cascade_key.data(), write_cascade_key(cascade_key, node, attrs, ctx, cascaded));
        SheetEntry& entry = entry_for(m, sheet);
        if (entry.by_element.size() >= kMaxResults) entry.clear_results();
        if (auto it = entry.by_cascade.find(hash_of(shared_key));
            it != entry.by_cascade.end() && entry.key_of(it->second.key) == shared_key) {
            const BaseStyle* result = &it->second.result;
            entry.by_element.insert_or_assign(hash, ElementEntry { entry.keep_key(key), result });
            return *result;
        }
        built = base_style::build_from_cascade(
            node, ctx, sheet, base_style::sorted_for_applying(cascaded));
    }
    // Looked up again: nothing may hold on to an entry across a build.
    SheetEntry& into = entry_for(m, sheet);
    if (into.by_element.size() >= kMaxResults) into.clear_results();
    const std::uint64_t shared_hash = hash_of(shared_key);
    // Element entries point at shared results, so one is never replaced in place by a result
    // of another key: a colliding hash starts afresh (rare enough to cost nothing).
    if (auto it = into.by_cascade.find(shared_hash);
        it != into.by_cascade.end() && into.key_of(it->second.key) != shared_key)
        into.clear_results();
    auto [it, inserted] = into.by_cascade.try_emplace(shared_hash);
    if (inserted) it->second = SharedResult { into.keep_key(shared_key), std::move(*built) };
    into.by_element.insert_or_assign(hash, ElementEntry { into.keep_key(key), &it->second.result });
    return it->second.result;
}

BaseStyle cached(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    return cached_ref(node, ctx);
}

size_t size_for_testing()
{
    size_t n = 0;
    for (const SheetEntry& e : memo().sheets)
        n += e.by_element.size();
    return n;
}

void clear_for_testing()
{
    memo().sheets.clear();
}

} // namespace zrv::components::memo
