#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::wxss {

enum class Combinator : uint8_t {
    Descendant,
    Child,
    Adjacent,
    Sibling,
};

enum class AttrOp : uint8_t {
    Exists,
    Equals,
    Prefix,
    Suffix,
    Contains,
    DashMatch,
    Includes,
};

struct AttrSel {
    std::string name;
    std::string value;
    AttrOp op { AttrOp::Exists };

    bool operator==(const AttrSel&) const = default;
};

// One simple-selector sequence such as `div.a#b[x]:first-child::before`.
struct Compound {
    std::vector<std::string> classes;
    std::vector<AttrSel> attrs;
    // As written, without the colon, letter case kept ("nth-child(2n+1)").
    std::vector<std::string> pseudo_classes;
    std::optional<std::string> tag; // lower-cased
    std::optional<std::string> id;
    std::optional<std::string> pseudo_element; // lower-cased, no colons
    // The compounds of its `:not(...)` arguments: an element matching any of them does not
    // match. `negations` counts the `:not()` written, for specificity.
    std::vector<Compound> negated;
    uint32_t negations { 0 };
    bool universal { false };

    bool operator==(const Compound&) const = default;
};

struct SelectorPart {
    std::optional<Combinator> combinator; // the one written before this compound
    Compound compound;

    bool operator==(const SelectorPart&) const = default;
};

struct ComplexSelector {
    std::vector<SelectorPart> parts; // left to right; never empty
    uint32_t specificity { 0 };

    [[nodiscard]] const Compound& subject() const { return parts.back().compound; }
};

using AttributeMap = std::map<std::string, std::string, std::less<>>;

// What the cascade knows of one element. Built by the caller for each entry of a chain.
struct ElementDesc {
    std::string tag; // as given, not lower-cased
    std::vector<std::string> classes;
    std::optional<std::string> id;
    AttributeMap attrs;
    size_t index { 0 }; // 0-based position among its siblings
    size_t sibling_count { 1 }; // including the element itself
    bool active { false };
    bool in_isolated_component { false };

    [[nodiscard]] static ElementDesc make(std::string tag, std::optional<std::string> id,
        std::vector<std::string> classes, AttributeMap attrs = {});
    // A count of 0 is taken as 1.
    [[nodiscard]] ElementDesc with_position(size_t index, size_t sibling_count) &&;
};

namespace selector {

// The identifier at `pos` (letters, digits, Unicode alphabetic or numeric, '-', '_');
// `pos` moves past it. An empty result means no identifier starts there.
[[nodiscard]] std::string read_ident(std::u32string_view chars, size_t& pos);

// One selector of a list; nothing when it does not parse.
[[nodiscard]] std::optional<ComplexSelector> parse_complex(std::u32string_view piece);
// Splits a selector list at top-level commas and parses each piece; pieces that do not
// parse are dropped.
[[nodiscard]] std::vector<ComplexSelector> parse_selector_list(std::string_view text);

// A compound with a pseudo-class the matcher does not know matches nothing: ignoring it
// would style every `.btn` for `.btn:disabled` and hide every `.title` for `.title:empty`.
[[nodiscard]] bool compound_matches_element(const Compound&, const ElementDesc&);

enum class PseudoClass : uint8_t {
    NeverInPreview, // hover, focus and the like: no element is in that state here
    Active,
    FirstChild,
    LastChild,
    OnlyChild,
    NthChild,
    NthLastChild,
    Unsupported,
};
// Classifies a pseudo-class as stored in Compound::pseudo_classes (with its argument in
// parentheses); `argument` receives the text between them. Names are compared as written:
// a known one in another letter case counts as unknown.
[[nodiscard]] PseudoClass classify_pseudo_class(
    std::string_view written, std::string_view& argument);
// first-child, last-child, only-child, nth-child() and nth-last-child(): the pseudo-classes
// whose answer depends on nothing but the element's place among its siblings.
[[nodiscard]] bool is_positional(PseudoClass kind);
// Whether a positional pseudo-class holds for the element at 0-based `index` among
// `sibling_count` siblings (0 taken as 1). Any other kind answers true.
[[nodiscard]] bool position_matches(
    PseudoClass kind, std::string_view argument, size_t index, size_t sibling_count);
// Whether the compound or one of its negated compounds has a positional pseudo-class.
[[nodiscard]] bool has_positional(const Compound&);
// The first pseudo-class of a selector the matcher does not know, or null.
[[nodiscard]] const std::string* first_unsupported_pseudo_class(const ComplexSelector&);
// An `an+b` expression against a 1-based position. Unreadable expressions match all.
[[nodiscard]] bool nth_matches(std::string_view expression, uint64_t position);

// A keyframe step selector piece: "from", "to" or a percentage, clamped to 0..1.
[[nodiscard]] std::optional<float> parse_keyframe_offset(std::string_view piece);

}

} // namespace zrv::wxss
