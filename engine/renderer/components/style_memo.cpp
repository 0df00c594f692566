#include "engine/base/env.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/layout_profile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_map>

namespace zrv::components::memo {

namespace {

constexpr size_t kMaxSheets = 6;
constexpr size_t kMaxResults = 8192;

struct Stored {
    BaseStyle result;
    std::string key;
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

struct SheetEntry {
    std::uint64_t sheet_id = 0;
    std::uint64_t rules_generation = 0; // the rules the results and tests were made from
    PositionTests positions;
    std::unordered_map<std::uint64_t, Stored> results;
};

// Per-thread memo of base styles, oldest sheet first.
struct Memo {
    std::deque<SheetEntry> sheets;
    std::string key_buffer;
    // The answer of a build that bypassed the memo, kept for the caller to read in place.
    BaseStyle unshared;
};

Memo& memo()
{
    thread_local Memo t_memo;
    return t_memo;
}

// Appends a key's bytes to a string. The string grows in steps and is cut to the written
// length by finish(), so writing a field is a bounds check and a copy, not a push_back per
// byte.
class KeyWriter {
public:
    explicit KeyWriter(std::string& b)
        : m_b(b)
        , m_length(b.size())
    {
    }
    KeyWriter(const KeyWriter&) = delete;
    KeyWriter& operator=(const KeyWriter&) = delete;

    void finish() { m_b.resize(m_length); }

    // Inlined even where the batch this file compiles in makes the compiler hesitate: a call
    // per byte written cost more than the key's hashing.
    [[gnu::always_inline]] void u8(std::uint8_t v) { *room(1) = static_cast<char>(v); }
    [[gnu::always_inline]] void u32(std::uint32_t v) { std::memcpy(room(4), &v, 4); }
    [[gnu::always_inline]] void u64(std::uint64_t v) { std::memcpy(room(8), &v, 8); }
    [[gnu::always_inline]] void f32(float v) { std::memcpy(room(4), &v, 4); }
    void text(std::string_view t)
    {
        u32(static_cast<std::uint32_t>(t.size()));
        if (!t.empty()) std::memcpy(room(t.size()), t.data(), t.size());
    }
    void opt_text(const std::string* t)
    {
        if (!t) {
            u8(0);
            return;
        }
        u8(1);
        text(*t);
    }

private:
    static constexpr size_t kSlack = 256;

    [[gnu::always_inline]] char* room(size_t n)
    {
        if (m_b.size() - m_length < n) [[unlikely]]
            grow(n);
        char* at = m_b.data() + m_length;
        m_length += n;
        return at;
    }
    [[gnu::noinline]] void grow(size_t n)
    {
        m_b.resize(std::max(m_b.size() * 2, m_length + n + kSlack));
    }

    std::string& m_b;
    size_t m_length;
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
void put_position(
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

void write_key_with(std::string& buffer, const wxml::WxmlNode& node, const ComponentContext& ctx,
    const PositionTests& positions)
{
    KeyWriter b(buffer);
    static const wxss::StyleSheet kEmptySheet;
    const wxss::StyleSheet& sheet = ctx.sheet ? *ctx.sheet : kEmptySheet;
    b.u8(layout_profile::active().key());
    b.f32(ctx.scale);
    b.f32(ctx.viewport_width);
    b.f32(ctx.viewport_height);
    b.text(node.tag);
    // The attributes the key reads, found in one walk over the node's (unique) names.
    static constexpr std::array<std::string_view, 6> kKeyAttrs { "id", "class", "style",
        "hover-class", "hidden", "__comp" };
    std::array<const std::string*, kKeyAttrs.size()> found {};
    for (const auto& [name, value] : node.attrs) {
        for (size_t i = 0; i < kKeyAttrs.size(); ++i) {
            if (name == kKeyAttrs[i]) {
                found[i] = &value;
                break;
            }
        }
    }
    const std::string* owner = found.back();
    for (size_t i = 0; i + 1 < found.size(); ++i)
        b.opt_text(found[i]);
    b.u8(base_style::isolated_owner(owner, sheet) ? 1 : 0);
    // The owning component too: look-alike nodes of two components must not share a result.
    b.opt_text(owner);
    put_position(b, positions, ctx.index, std::max<std::uint32_t>(ctx.sibling_count, 1), true);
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
    b.u64(ctx.ancestors.size());
    for (const wxss::ElementDesc& a : ctx.ancestors) {
        b.text(a.tag);
        b.opt_text(a.id ? &*a.id : nullptr);
        b.u64(a.classes.size());
        for (const std::string& c : a.classes)
            b.text(c);
        put_position(b, positions, a.index, a.sibling_count, false);
        b.u8(a.active ? 1 : 0);
        b.u8(a.in_isolated_component ? 1 : 0);
        b.u64(a.attrs.size());
    }
    b.finish();
}

} // namespace

void write_key(std::string& b, const wxml::WxmlNode& node, const ComponentContext& ctx)
{
    static const wxss::StyleSheet kEmptySheet;
    write_key_with(b, node, ctx, PositionTests::of(ctx.sheet ? *ctx.sheet : kEmptySheet));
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
            e.results.clear();
        }
        return e;
    }
    if (m.sheets.size() >= kMaxSheets) m.sheets.pop_front();
    m.sheets.push_back(SheetEntry { sheet_id, generation, PositionTests::of(sheet), {} });
    m.sheets.back().results.reserve(1024);
    return m.sheets.back();
}

} // namespace

const BaseStyle& cached_ref(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    Memo& m = memo();
    if (disabled() || !ctx.sheet || base_style::sheet_facts(*ctx.sheet).attr_selectors) {
        m.unshared = base_style::build_base_style_uncached(node, ctx);
        return m.unshared;
    }
    SheetEntry& entry = entry_for(m, *ctx.sheet);
    std::string key = std::move(m.key_buffer);
    key.clear();
    write_key_with(key, node, ctx, entry.positions);
    // Only spreads the entries: a hit is always confirmed by comparing the whole key, and a
    // colliding key just replaces the entry.
    const std::uint64_t hash = std::hash<std::string_view> {}(key);

    if (auto it = entry.results.find(hash); it != entry.results.end() && it->second.key == key) {
        m.key_buffer = std::move(key);
        return it->second.result;
    }

    BaseStyle built = base_style::build_base_style_uncached(node, ctx);
    // Looked up again: nothing may hold on to an entry across a build.
    SheetEntry& into = entry_for(m, *ctx.sheet);
    if (into.results.size() >= kMaxResults) into.results.clear();
    Stored& stored
        = into.results.insert_or_assign(hash, Stored { std::move(built), key }).first->second;
    m.key_buffer = std::move(key);
    return stored.result;
}

BaseStyle cached(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    return cached_ref(node, ctx);
}

size_t size_for_testing()
{
    size_t n = 0;
    for (const SheetEntry& e : memo().sheets)
        n += e.results.size();
    return n;
}

void clear_for_testing()
{
    memo().sheets.clear();
}

} // namespace zrv::components::memo
