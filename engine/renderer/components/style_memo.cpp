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
                for (const wxss::SelectorPart& part : selector.parts) {
                    for (const std::string& pseudo : part.compound.pseudo_classes) {
                        std::string_view argument;
                        const auto kind = wxss::selector::classify_pseudo_class(pseudo, argument);
                        if (!wxss::selector::is_positional(kind)) continue;
                        const bool known
                            = std::any_of(out.tests.begin(), out.tests.end(), [&](const Test& t) {
                                  return t.kind == kind && t.argument == argument;
                              });
                        if (!known) out.tests.push_back({ kind, std::string(argument) });
                    }
                }
            }
        }
        out.raw = out.tests.size() > kMaxTests;
        return out;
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
};

Memo& memo()
{
    thread_local Memo t_memo;
    return t_memo;
}

void put_u8(std::string& b, std::uint8_t v)
{
    b.push_back(static_cast<char>(v));
}
void put_u32(std::string& b, std::uint32_t v)
{
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    b.append(bytes, 4);
}
void put_u64(std::string& b, std::uint64_t v)
{
    char bytes[8];
    std::memcpy(bytes, &v, 8);
    b.append(bytes, 8);
}
void put_f32(std::string& b, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put_u32(b, bits);
}
void put_text(std::string& b, std::string_view t)
{
    put_u32(b, static_cast<std::uint32_t>(t.size()));
    b.append(t);
}
void put_opt_text(std::string& b, const std::string* t)
{
    if (!t) {
        put_u8(b, 0);
        return;
    }
    put_u8(b, 1);
    put_text(b, *t);
}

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
    std::string& b, const PositionTests& positions, size_t index, size_t sibling_count, bool own)
{
    if (positions.raw) {
        put_u64(b, index);
        put_u64(b, sibling_count);
        return;
    }
    if (own) put_u8(b, index == 0 ? 1 : 0);
    if (!positions.tests.empty()) put_u64(b, positions.mask(index, sibling_count));
}

void write_key_with(std::string& b, const wxml::WxmlNode& node, const ComponentContext& ctx,
    const PositionTests& positions)
{
    static const wxss::StyleSheet kEmptySheet;
    const wxss::StyleSheet& sheet = ctx.sheet ? *ctx.sheet : kEmptySheet;
    put_u8(b, layout_profile::active().key());
    put_f32(b, ctx.scale);
    put_f32(b, ctx.viewport_width);
    put_f32(b, ctx.viewport_height);
    put_text(b, node.tag);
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
        put_opt_text(b, found[i]);
    put_u8(b, base_style::isolated_owner(owner, sheet) ? 1 : 0);
    // The owning component too: look-alike nodes of two components must not share a result.
    put_opt_text(b, owner);
    put_position(b, positions, ctx.index, std::max<std::uint32_t>(ctx.sibling_count, 1), true);
    put_u8(b, ctx.in_positioned ? 1 : 0);
    const InheritedText& inh = ctx.inherited;
    put_f32(b, inh.font_size);
    if (inh.color) {
        put_u8(b, 1);
        put_u8(b, inh.color->r);
        put_u8(b, inh.color->g);
        put_u8(b, inh.color->b);
        put_u8(b, inh.color->a);
    } else {
        put_u8(b, 0);
    }
    put_u8(b, inh.font_weight);
    put_u8(b, inh.text_align);
    put_u8(b, inh.visibility_hidden ? 1 : 0);
    put_u8(b, inh.white_space);
    put_u8(b, inh.word_break);
    put_u8(b, static_cast<std::uint8_t>(inh.writing_mode * 2 + (inh.rtl ? 1 : 0)));
    if (inh.line_height) {
        put_u8(b, 1);
        put_f32(b, *inh.line_height);
    } else {
        put_u8(b, 0);
    }
    put_f32(b, inh.letter_spacing);
    put_opt_text(b, inh.font_family.get());
    put_u64(b, ctx.ancestors.size());
    for (const wxss::ElementDesc& a : ctx.ancestors) {
        put_text(b, a.tag);
        put_opt_text(b, a.id ? &*a.id : nullptr);
        put_u64(b, a.classes.size());
        for (const std::string& c : a.classes)
            put_text(b, c);
        put_position(b, positions, a.index, a.sibling_count, false);
        put_u8(b, a.active ? 1 : 0);
        put_u8(b, a.in_isolated_component ? 1 : 0);
        put_u64(b, a.attrs.size());
    }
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

BaseStyle cached(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    if (disabled() || !ctx.sheet || base_style::sheet_facts(*ctx.sheet).attr_selectors)
        return base_style::build_base_style_uncached(node, ctx);
    Memo& m = memo();
    SheetEntry& entry = entry_for(m, *ctx.sheet);
    std::string key = std::move(m.key_buffer);
    key.clear();
    write_key_with(key, node, ctx, entry.positions);
    // Only spreads the entries: a hit is always confirmed by comparing the whole key, and a
    // colliding key just replaces the entry.
    const std::uint64_t hash = std::hash<std::string_view> {}(key);

    if (auto it = entry.results.find(hash); it != entry.results.end() && it->second.key == key) {
        BaseStyle hit = it->second.result;
        m.key_buffer = std::move(key);
        return hit;
    }

    BaseStyle built = base_style::build_base_style_uncached(node, ctx);
    // Looked up again: nothing may hold on to an entry across a build.
    SheetEntry& into = entry_for(m, *ctx.sheet);
    if (into.results.size() >= kMaxResults) into.results.clear();
    into.results.insert_or_assign(hash, Stored { built, key });
    m.key_buffer = std::move(key);
    return built;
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
