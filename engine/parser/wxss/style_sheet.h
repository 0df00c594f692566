#pragma once

#include "engine/parser/wxss/selector.h"
#include "engine/parser/wxss/style_value.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::wxss {

// One style rule: its selector list, parsed selectors and declarations.
struct StyleRule {
    std::string selector_text; // trimmed, as written
    std::vector<ComplexSelector> selectors; // those that parsed, in list order
    Declarations declarations;
    NameSet important;
    bool page_scope { false }; // from the app or page style text, set by mark_scopes

    [[nodiscard]] static StyleRule make(std::string_view selector_text, Declarations);
    [[nodiscard]] StyleRule with_important(NameSet) &&;
};

struct KeyframeStep {
    Declarations declarations;
    float offset { 0 }; // 0 for from, 1 for to
};

struct KeyframesRule {
    std::string name;
    std::vector<KeyframeStep> steps; // by offset
};

struct FontFace {
    std::string family;
    std::string src;
};

// The rules of a sheet with a generation number that changes on every change: any
// non-const access counts as one, so the cascade's rule index, keyed by the generation,
// is never reused for edited rules. Generations are unique in the process; a copy or a
// replaced list gets a new one.
class RuleList {
public:
    RuleList() = default;
    RuleList(const RuleList& other)
        : m_rules(other.m_rules)
    {
    }
    RuleList(RuleList&& other) noexcept
        : m_rules(std::move(other.m_rules))
    {
        other.touch();
    }
    RuleList& operator=(const RuleList& other);
    RuleList& operator=(RuleList&& other) noexcept;
    RuleList& operator=(std::vector<StyleRule> rules);

    [[nodiscard]] uint64_t generation() const { return m_generation; }

    [[nodiscard]] size_t size() const { return m_rules.size(); }
    [[nodiscard]] bool empty() const { return m_rules.empty(); }
    [[nodiscard]] const StyleRule& operator[](size_t i) const { return m_rules[i]; }
    [[nodiscard]] const StyleRule& at(size_t i) const { return m_rules.at(i); }
    [[nodiscard]] auto begin() const { return m_rules.cbegin(); }
    [[nodiscard]] auto end() const { return m_rules.cend(); }
    [[nodiscard]] const std::vector<StyleRule>& items() const { return m_rules; }

    // Changes; each one (and each non-const access) gives a new generation.
    [[nodiscard]] std::vector<StyleRule>& edit()
    {
        touch();
        return m_rules;
    }
    [[nodiscard]] StyleRule& operator[](size_t i) { return edit()[i]; }
    [[nodiscard]] StyleRule& at(size_t i) { return edit().at(i); }
    [[nodiscard]] auto begin() { return edit().begin(); }
    [[nodiscard]] auto end() { return edit().end(); }
    void push_back(StyleRule rule) { edit().push_back(std::move(rule)); }

private:
    void touch();

    std::vector<StyleRule> m_rules;
    uint64_t m_generation { next_generation() };

    [[nodiscard]] static uint64_t next_generation();
};

// Process-unique identity of a sheet; 0 is never handed out.
struct SheetId {
    uint64_t value { 0 };

    [[nodiscard]] static SheetId fresh();
    bool operator==(const SheetId&) const = default;
};

// One declaration chosen by the cascade; borrows from the sheet.
struct DeclarationRef {
    std::string_view name;
    const StyleValue* value { nullptr };
};

// Normal and !important declarations, each in ascending precedence (the winner last).
struct CascadeResult {
    std::vector<DeclarationRef> normal;
    std::vector<DeclarationRef> important;
};

// Up to eight shorthand names met so far while collecting declarations; a ninth distinct
// name is not tracked. The names are borrowed: they must outlive the tracker (the cascade
// pushes the sheet's own declaration names).
class Shorthands {
public:
    static constexpr size_t kCapacity = 8;

    void push(std::string_view name);
    [[nodiscard]] bool covers(std::string_view name) const;
    [[nodiscard]] size_t size() const { return m_count; }

private:
    std::array<std::string_view, kCapacity> m_names {};
    size_t m_count { 0 };
};

// Which elements might be styled by a rule that depends on sibling position.
struct PositionalSubjects {
    std::set<std::string, std::less<>> classes;
    std::set<std::string, std::less<>> tags; // lower-cased
    bool any { false };

    [[nodiscard]] bool may_match(std::string_view tag, std::string_view class_text) const;
};

// Surprising but intended outcomes that are reported to the developer once per sheet.
enum class SheetWarning : uint8_t {
    EarlyEndOfBlock,
    DeepMedia,
    VariableTooLong,
    UnsupportedPseudoClass,
    VariableBudget,
    UnfinishedRule,
};

// A parsed WXSS sheet: rules in source order plus keyframes, font faces and imports.
// Read-only once built, so any thread holding it may query it; the query results borrow
// from the sheet.
class StyleSheet {
public:
    StyleSheet();
    StyleSheet(const StyleSheet&); // deep copy with a fresh id
    StyleSheet& operator=(const StyleSheet&);
    StyleSheet(StyleSheet&&) noexcept;
    StyleSheet& operator=(StyleSheet&&) noexcept;

    RuleList rules;
    std::vector<std::string> imports;
    std::vector<KeyframesRule> keyframes;
    std::vector<FontFace> font_faces;
    std::set<std::string, std::less<>> isolated_components;
    // The custom property table `resolve_variables` built: the last text of each name in
    // source order, whatever its selector. Inline styles read their var() from it.
    std::map<std::string, std::string, std::less<>> custom_properties;

    [[nodiscard]] SheetId id() const { return m_id; }

    // The cascade. The chain runs from the outermost ancestor to the element (last).
    [[nodiscard]] CascadeResult cascade_split(std::span<const ElementDesc> chain,
        std::optional<std::string_view> pseudo_element = std::nullopt) const;
    // The same without the rule index: every rule is tested. The reference the indexed path
    // is checked against.
    [[nodiscard]] CascadeResult cascade_split_scan(std::span<const ElementDesc> chain,
        std::optional<std::string_view> pseudo_element = std::nullopt) const;
    [[nodiscard]] std::vector<DeclarationRef> cascade_chain(
        std::span<const ElementDesc> chain) const;
    [[nodiscard]] Declarations get_styles_chain(std::span<const ElementDesc> chain) const;
    [[nodiscard]] Declarations get_styles(
        const std::vector<std::string>& classes, std::string_view tag) const;
    [[nodiscard]] Declarations get_styles_el(std::string_view tag, std::optional<std::string> id,
        const std::vector<std::string>& classes, const AttributeMap& attrs) const;

    // Small queries of the page renderer.
    [[nodiscard]] const KeyframesRule* keyframes_named(std::string_view name) const;
    [[nodiscard]] PositionalSubjects positional_subjects() const;
    [[nodiscard]] bool has_generated_content() const;
    [[nodiscard]] bool has_active_rules() const;
    [[nodiscard]] bool has_attr_selectors() const;

    // Finishing steps after parsing.
    void resolve_variables();
    // `text` with its var() references replaced from `custom_properties` (or their fallbacks),
    // as the sheet's own declarations were; `name` is the property, for warnings.
    [[nodiscard]] std::string substitute_variables(std::string_view name, std::string text) const;
    void mark_scopes(std::span<const std::string> isolated_component_names);
    [[nodiscard]] bool owner_isolated(std::string_view owner) const;
    void prepend_rules(StyleSheet&& other);
    void ensure_button_hover();

    // A readable dump of the whole sheet for tests and diagnostics.
    [[nodiscard]] std::string dump() const;

    // The cascade keeps an index of the rules' selectors, rebuilt when `rules` reports a new
    // generation. Dropping it by hand is needed only after editing a rule through a reference
    // kept from before the last query.
    void rules_changed();

    // True the first time a kind of warning is claimed for this sheet. Any thread.
    [[nodiscard]] bool claim_warning(SheetWarning) const;
    [[nodiscard]] bool has_warned(SheetWarning) const;

private:
    struct RuleIndex;
    [[nodiscard]] std::shared_ptr<const RuleIndex> rule_index() const;
    [[nodiscard]] CascadeResult cascade(std::span<const ElementDesc> chain,
        std::optional<std::string_view> pseudo, const std::vector<uint32_t>* candidates) const;

    SheetId m_id;
    mutable std::atomic<uint32_t> m_warned { 0 };
    // Rules by the id, class or tag their selectors' subjects require, built on the first
    // query and again whenever the rules' generation has changed.
    mutable std::mutex m_index_lock;
    mutable std::shared_ptr<const RuleIndex> m_index;
};

// The selector text of the rule that separates page rules from component rules.
inline constexpr std::string_view kScopeMarker = "__zorv_scope_mark__";
// The built-in pressed look of buttons and navigators, put in front of author rules.
inline constexpr std::string_view kButtonHoverText
    = ".button-hover{background-color:rgba(0,0,0,0.1);opacity:0.7;}"
      ".navigator-hover{background-color:rgba(0,0,0,0.1);opacity:0.7;}";

} // namespace zrv::wxss
