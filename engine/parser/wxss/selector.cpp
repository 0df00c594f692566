/*
 * Turns selector text into ComplexSelector values and tests single compounds against an
 * ElementDesc. Parsing narrows step by step: parse_selector_list cuts at top-level commas,
 * parse_complex cuts a piece into compounds and combinators, and parse_compound fills one
 * Compound; ":not(...)" sends its argument back through the same path. Pseudo-classes are kept as
 * written and classified again by classify_pseudo_class whenever they are needed, so parsing,
 * matching and the search for unsupported names all follow one table. Matching here covers one
 * element only: the combinators are stored in the parts but not walked. The functions share no
 * mutable state.
 */
#include "engine/parser/wxss/selector.h"

#include "engine/parser/wxss/text_util.h"

#include "engine/base/assert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::wxss {

// Leaves index, sibling_count and active at their defaults; with_position has to follow before
// positional pseudo-classes can give a meaningful answer.
ElementDesc ElementDesc::make(std::string tag, std::optional<std::string> id,
    std::vector<std::string> classes, AttributeMap attrs)
{
    ElementDesc desc;
    desc.tag = std::move(tag);
    desc.id = std::move(id);
    desc.classes = std::move(classes);
    desc.attrs = std::move(attrs);
    return desc;
}

// Callable on an rvalue only, so it chains onto make() without copying the strings. The index
// counts from 0 and count includes the element itself: the last of five siblings is
// with_position(4, 5). A count of 0 is stored as 1, because an element is at least its own
// sibling.
ElementDesc ElementDesc::with_position(size_t new_index, size_t count) &&
{
    index = new_index;
    sibling_count = count == 0 ? 1 : count;
    return std::move(*this);
}

namespace selector {

namespace {

// The weights are summed into one number, with a tag or pseudo-element worth 1: "#a .b view" gives
// 10000 + 100 + 1 = 10101.
constexpr uint32_t kIdWeight = 10000;
constexpr uint32_t kClassWeight = 100;

// Adds in 64 bits and stops at the 32-bit maximum, so a huge selector keeps the top specificity
// instead of wrapping round to a low one.
uint32_t add_saturating(uint32_t a, uint64_t b)
{
    uint64_t sum = uint64_t(a) + b;
    return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : uint32_t(sum);
}

// Declared ahead because the two functions are mutually recursive: parse_compound calls negate,
// which reaches parse_compound again through parse_selector_list.
bool negate(std::string_view written, Compound& out);

// Parses one compound text; false when an empty `#` or `.` name makes the piece fail.
bool parse_compound(std::u32string_view chars, Compound& out)
{
    size_t pos = 0;
    // Each branch moves pos forward by at least one character, which is what ends this loop; a new
    // branch has to do the same.
    while (pos < chars.size()) {
        char32_t c = chars[pos];
        if (c == '#' || c == '.') {
            ++pos;
            std::string ident = read_ident(chars, pos);
            if (ident.empty()) return false;
            if (c == '#')
                out.id = std::move(ident);
            else
                out.classes.push_back(std::move(ident));
        } else if (c == '*') {
            out.universal = true;
            ++pos;
        } else if (c == ':') {
            ++pos;
            bool element = false;
            if (pos < chars.size() && chars[pos] == ':') {
                element = true;
                ++pos;
            }
            std::string written = read_ident(chars, pos);
            // Only the name is lowered, for comparing with the pseudo-element names. The text in
            // "written" keeps its case and later gains the argument.
            std::string lowered = text::unicode_lower(written);
            if (pos < chars.size() && chars[pos] == '(') {
                size_t depth = 0;
                size_t start = pos;
                // Copies up to the matching ")", so nested parentheses stay in the argument.
                // Starting on the "(" itself makes depth 1 before any ")" can lower it. Without a
                // closing ")" the argument runs to the end of the compound, and both negate and
                // classify_pseudo_class then refuse it.
                while (pos < chars.size()) {
                    char32_t d = chars[pos++];
                    if (d == '(') {
                        ++depth;
                    } else if (d == ')') {
                        if (--depth == 0) break;
                    }
                }
                written += text::encode_utf8(chars.substr(start, pos - start));
            }
            if (element) {
                // The single-colon spellings below end up in the same field, so ":before" and
                // "::before" parse alike.
                if (!lowered.empty()) out.pseudo_element = std::move(lowered);
            } else if (lowered == "before" || lowered == "after" || lowered == "first-line"
                || lowered == "first-letter") {
                out.pseudo_element = std::move(lowered);
            } else if (negate(written, out)) {
                // Counts once per ":not(...)", however many compounds its list holds, and
                // specificity_of reads this count rather than the list: ".a:not(.b, .c)" weighs
                // 100 + 100 = 200.
                ++out.negations;
            } else if (!written.empty()) {
                out.pseudo_classes.push_back(std::move(written));
            }
        } else if (c == '[') {
            ++pos;
            size_t start = pos;
            while (pos < chars.size() && chars[pos] != ']')
                ++pos;
            std::string body = text::encode_utf8(chars.substr(start, pos - start));
            if (pos < chars.size()) ++pos;
            std::string_view inner = text::trim(body);
            // Empty brackets add no condition; the rest of the compound is still read.
            if (inner.empty()) continue;
            // The order matters: "=" is part of each of the longer tokens, so it has to come last.
            // Tried first, it would cut "[class^=ic]" into the name "class^" and the value "ic".
            static constexpr std::pair<std::string_view, AttrOp> kOps[] = {
                { "^=", AttrOp::Prefix },
                { "$=", AttrOp::Suffix },
                { "*=", AttrOp::Contains },
                { "|=", AttrOp::DashMatch },
                { "~=", AttrOp::Includes },
                { "=", AttrOp::Equals },
            };
            AttrSel attr;
            bool found = false;
            for (const auto& [token, op] : kOps) {
                size_t at = inner.find(token);
                if (at == std::string_view::npos) continue;
                attr.op = op;
                attr.name = std::string(text::trim(inner.substr(0, at)));
                std::string_view value = text::trim(inner.substr(at + token.size()));
                // The length test keeps a lone quote from being taken as both the opening and the
                // closing one. Quotes that do not pair up stay in the value.
                if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"')
                    && value.back() == value.front())
                    value = value.substr(1, value.size() - 2);
                attr.value = std::string(value);
                found = true;
                break;
            }
            // With no operator the whole text is the name, and op keeps the default that AttrSel
            // gives it.
            if (!found) attr.name = std::string(inner);
            if (!attr.name.empty()) out.attrs.push_back(std::move(attr));
        } else if (text::is_ident_char(c)) {
            out.tag = text::unicode_lower(read_ident(chars, pos));
        } else {
            // A character with no role here is skipped and does not fail the compound.
            ++pos;
        }
    }
    return true;
}

// `:not(...)` with a list of compounds, each without combinators, pseudo-elements or
// pseudo-classes the matcher does not know: they go to `negated`. Anything else stays a
// pseudo-class the matcher does not know, which matches nothing.
bool negate(std::string_view written, Compound& out)
{
    if (!written.starts_with("not(") || !written.ends_with(')')) return false;
    // Drops the 4 characters of "not(" and the final ")": for "not(.a)", 7 characters long, this
    // is substr(4, 2), or ".a".
    const std::string_view inner = written.substr(4, written.size() - 5);
    // Collected locally first, so that a refusal halfway through the list leaves "out" untouched
    // and the caller can still store the text as an ordinary pseudo-class.
    std::vector<Compound> compounds;
    for (ComplexSelector& s : selector::parse_selector_list(inner)) {
        if (s.parts.size() != 1) return false;
        Compound& c = s.parts.front().compound;
        if (c.pseudo_element) return false;
        // An unsupported pseudo-class never matches, so negating it would match everything; the
        // whole ":not(...)" is refused instead. Names such as "hover" are known, though they never
        // match here, so "view:not(:hover)" is accepted and matches any view.
        for (const std::string& pseudo : c.pseudo_classes) {
            std::string_view argument;
            if (selector::classify_pseudo_class(pseudo, argument)
                == selector::PseudoClass::Unsupported)
                return false;
        }
        compounds.push_back(std::move(c));
    }
    // An empty or unreadable list is not a negation anyone meant.
    if (compounds.empty()) return false;
    for (Compound& c : compounds)
        out.negated.push_back(std::move(c));
    return true;
}

// Sums over all the parts, so ancestors count as much as the last compound. "*" adds nothing, and
// what stands inside a ":not(...)" counts only through negations.
uint32_t specificity_of(const std::vector<SelectorPart>& parts)
{
    uint32_t total = 0;
    for (const SelectorPart& part : parts) {
        const Compound& c = part.compound;
        if (c.id) total = add_saturating(total, kIdWeight);
        total = add_saturating(total,
            uint64_t(kClassWeight)
                * (c.classes.size() + c.attrs.size() + c.pseudo_classes.size() + c.negations));
        if (c.tag) total = add_saturating(total, 1);
        if (c.pseudo_element) total = add_saturating(total, 1);
    }
    return total;
}

// One step of the cut made by parse_complex. The combinator has a meaning only when is_combinator
// is set, and text only when it is not. The text is a view, so the characters have to outlive the
// token.
struct Token {
    bool is_combinator { false };
    Combinator combinator { Combinator::Descendant };
    std::u32string_view text; // a compound's characters, in the selector's text
};

// Reads a signed decimal integer making up the whole text; nothing for other text or a
// value outside the 64-bit range.
std::optional<int64_t> read_int(std::string_view s)
{
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    __int128 value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Stops long digit runs before the 128-bit value can overflow. The exact 64-bit test waits
        // until the sign is applied, because the negative range reaches one further than the
        // positive one.
        if (value > (__int128(1) << 64)) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max())
        return std::nullopt;
    return static_cast<int64_t>(value);
}

}

// Advances pos past the identifier. Returns an empty string and leaves pos alone when no
// identifier character stands there, so a caller that loops has to check for that.
std::string read_ident(std::u32string_view chars, size_t& pos)
{
    size_t start = pos;
    while (pos < chars.size() && text::is_ident_char(chars[pos]))
        ++pos;
    return text::encode_utf8(chars.substr(start, pos - start));
}

// Works in two passes: the first cuts the text into tokens, the second parses each compound and
// gives it the combinator in front of it. Returns nothing when a compound fails or when there is
// none, as for a lone ">".
std::optional<ComplexSelector> parse_complex(std::u32string_view raw)
{
    std::u32string_view piece = text::trim(raw);

    // Cut the piece into compound texts and combinators.
    std::vector<Token> tokens;
    // The compound being read, [begin, end) of the piece: every character up to a white space
    // or a combinator outside brackets belongs to it, so its characters follow each other.
    size_t begin = 0, end = 0;
    // Counts round and square brackets together. While it is above 0, spaces and combinator
    // characters belong to the compound, which keeps ":nth-child(2n + 1)" in one piece.
    size_t depth = 0;
    // Set when white space follows a compound. Whether that space is a descendant combinator is
    // known only from what comes next: in "a > b" the ">" cancels it, and trailing space is never
    // used.
    bool pending_descendant = false;
    auto last_is_compound = [&] { return !tokens.empty() && !tokens.back().is_combinator; };
    auto flush = [&] {
        if (end > begin)
            tokens.push_back(
                Token { false, Combinator::Descendant, piece.substr(begin, end - begin) });
        begin = end = 0;
    };
    for (size_t i = 0; i < piece.size(); ++i) {
        const char32_t c = piece[i];
        auto take = [&] {
            // Holds because each character that is not taken calls flush first, which empties the
            // range.
            ZRV_ASSERT(end == begin || end == i);
            if (end == begin) begin = i;
            end = i + 1;
        };
        if (depth > 0) {
            if (c == '(' || c == '[')
                ++depth;
            else if (c == ')' || c == ']')
                --depth;
            take();
            continue;
        }
        if (c == '(' || c == '[') {
            take();
            ++depth;
        } else if (text::is_white_space(c)) {
            flush();
            if (last_is_compound()) pending_descendant = true;
        } else if (c == '>' || c == '+' || c == '~') {
            flush();
            tokens.push_back(Token { true,
                c == '>'       ? Combinator::Child
                    : c == '+' ? Combinator::Adjacent
                               : Combinator::Sibling,
                {} });
            pending_descendant = false;
        } else {
            // Tested at the first character of a new compound only, so "a b" gives the tokens a,
            // Descendant, b.
            if (end == begin && pending_descendant && last_is_compound())
                tokens.push_back(Token { true, Combinator::Descendant, {} });
            pending_descendant = false;
            take();
        }
    }
    flush();

    // Pair each compound with the combinator written before it.
    ComplexSelector selector;
    std::optional<Combinator> remembered;
    for (Token& token : tokens) {
        if (token.is_combinator) {
            // With several combinators in a row the last one wins, and one after the final
            // compound is never used.
            remembered = token.combinator;
            continue;
        }
        SelectorPart part;
        // The first part has nothing on its left, so a leading combinator is dropped: "> .a"
        // parses like ".a".
        part.combinator = selector.parts.empty() ? std::nullopt : remembered;
        // One bad compound rejects the complex selector as a whole, since leaving out a part would
        // change what it matches.
        if (!parse_compound(token.text, part.compound)) return std::nullopt;
        selector.parts.push_back(std::move(part));
        remembered.reset();
    }
    if (selector.parts.empty()) return std::nullopt;
    selector.specificity = specificity_of(selector.parts);
    return selector;
}

// A piece that is empty or fails to parse is left out and the others are kept: ".a, , .b" gives
// two selectors. The result may be empty.
std::vector<ComplexSelector> parse_selector_list(std::string_view text_utf8)
{
    std::u32string chars = text::decode_utf8(text_utf8);
    std::vector<ComplexSelector> selectors;
    size_t depth = 0;
    size_t start = 0;
    // The piece is a view into "chars", so that string has to stay unchanged until the loop is
    // done.
    auto take = [&](size_t end) {
        std::u32string_view piece
            = text::trim(std::u32string_view(chars).substr(start, end - start));
        if (piece.empty()) return;
        if (auto selector = parse_complex(piece)) selectors.push_back(std::move(*selector));
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            // A stray closing bracket is ignored; lowering the unsigned depth below 0 would wrap
            // it and hide every later comma.
            if (depth > 0) --depth;
        } else if (c == ',' && depth == 0) {
            take(i);
            start = i + 1;
        }
    }
    take(chars.size());
    return selectors;
}

// Reads the expression as a*n + b and asks whether some n of 0 or more gives the position, which
// counts from 1. An expression that cannot be read matches every position.
bool nth_matches(std::string_view expression, uint64_t position)
{
    std::string lowered = text::ascii_lower(text::trim(expression));
    int64_t a = 0;
    int64_t b = 0;
    if (lowered == "even") {
        a = 2;
    } else if (lowered == "odd") {
        a = 2;
        b = 1;
    } else {
        std::string compact;
        size_t pos = 0;
        // Steps by code point, because the white space test takes whole code points and not bytes.
        // "2n + 1" becomes "2n+1", the form the code below cuts at the "n".
        while (pos < lowered.size()) {
            char32_t c;
            size_t next = text::next_code_point(lowered, pos, c);
            if (!text::is_white_space(c)) compact.append(lowered, pos, next - pos);
            pos = next;
        }
        size_t n = compact.find('n');
        if (n == std::string::npos) {
            auto value = read_int(compact);
            if (!value) return true;
            b = *value;
        } else {
            std::string_view before = std::string_view(compact).substr(0, n);
            std::string_view after = std::string_view(compact).substr(n + 1);
            if (before.empty() || before == "+") {
                a = 1;
            } else if (before == "-") {
                a = -1;
            } else {
                auto value = read_int(before);
                if (!value) return true;
                a = *value;
            }
            if (!after.empty()) {
                auto value = read_int(after);
                if (!value) return true;
                b = *value;
            }
        }
    }
    // 128-bit arithmetic: position - b must not wrap near the 64-bit limits.
    const __int128 diff = __int128(position) - __int128(b);
    // Without a step only the position b fits, and the division below would be by zero.
    if (a == 0) return diff == 0;
    const __int128 divisor = a;
    // The quotient is n, so it has to be whole and not negative. For "-n+3", position 1 gives -2 /
    // -1 = 2 and matches, while position 4 gives 1 / -1 = -1 and does not.
    return diff % divisor == 0 && diff / divisor >= 0;
}

// Every condition has to hold, and a compound without any matches each element. The pseudo_element
// is not looked at: "view::before" matches the view itself, and the caller has to tell the two
// apart.
bool compound_matches_element(const Compound& compound, const ElementDesc& element)
{
    if (compound.tag && !text::equals_ignore_ascii_case(*compound.tag, element.tag)) return false;
    if (compound.id && (!element.id || *element.id != *compound.id)) return false;
    for (const std::string& cls : compound.classes) {
        if (std::find(element.classes.begin(), element.classes.end(), cls) == element.classes.end())
            return false;
    }
    for (const AttrSel& attr : compound.attrs) {
        auto it = element.attrs.find(attr.name);
        if (it == element.attrs.end()) return false;
        std::string_view value = it->second;
        bool ok = true;
        switch (attr.op) {
        case AttrOp::Exists:
            break;
        case AttrOp::Equals:
            ok = value == attr.value;
            break;
        case AttrOp::Prefix:
            ok = value.starts_with(attr.value);
            break;
        case AttrOp::Suffix:
            ok = value.ends_with(attr.value);
            break;
        case AttrOp::Contains:
            ok = value.find(attr.value) != std::string_view::npos;
            break;
        case AttrOp::DashMatch:
            // Takes the exact value or the value followed by "-": "en" fits "en" and "en-US" but
            // not "english". The size test comes first so that the index stays inside the string.
            ok = value == attr.value
                || (value.size() > attr.value.size() && value.starts_with(attr.value)
                    && value[attr.value.size()] == '-');
            break;
        case AttrOp::Includes:
            ok = text::contains_word(value, attr.value);
            break;
        }
        if (!ok) return false;
    }
    for (const std::string& pseudo : compound.pseudo_classes) {
        std::string_view argument;
        const PseudoClass kind = classify_pseudo_class(pseudo, argument);
        switch (kind) {
        case PseudoClass::NeverInPreview:
        case PseudoClass::Unsupported:
            return false;
        case PseudoClass::Active:
            if (!element.active) return false;
            break;
        case PseudoClass::FirstChild:
        case PseudoClass::LastChild:
        case PseudoClass::OnlyChild:
        case PseudoClass::NthChild:
        case PseudoClass::NthLastChild:
            if (!position_matches(kind, argument, element.index, element.sibling_count))
                return false;
            break;
        }
    }
    // The list means "none of these": one matching compound is enough to fail the element.
    for (const Compound& negated : compound.negated)
        if (compound_matches_element(negated, element)) return false;
    return true;
}

// Tells whether a match can depend on index or sibling_count. It descends into negated compounds,
// since ":not(:first-child)" depends on the position just as much.
bool has_positional(const Compound& compound)
{
    for (const std::string& pseudo : compound.pseudo_classes) {
        std::string_view argument;
        if (is_positional(classify_pseudo_class(pseudo, argument))) return true;
    }
    return std::any_of(compound.negated.begin(), compound.negated.end(),
        [](const Compound& c) { return has_positional(c); });
}

// Has to list the same kinds as the cases of position_matches, which answers true for any other
// kind, and as those compound_matches_element passes to it.
bool is_positional(PseudoClass kind)
{
    return kind == PseudoClass::FirstChild || kind == PseudoClass::LastChild
        || kind == PseudoClass::OnlyChild || kind == PseudoClass::NthChild
        || kind == PseudoClass::NthLastChild;
}

bool position_matches(
    PseudoClass kind, std::string_view argument, size_t index, size_t sibling_count)
{
    // A count of 0 is read as 1, so that count - 1 below cannot wrap.
    const uint64_t count = std::max<size_t>(sibling_count, 1);
    switch (kind) {
    case PseudoClass::FirstChild:
        return index == 0;
    case PseudoClass::LastChild:
        return uint64_t(index) + 1 == count;
    case PseudoClass::OnlyChild:
        return sibling_count <= 1;
    case PseudoClass::NthChild:
        return nth_matches(argument, uint64_t(index) + 1);
    case PseudoClass::NthLastChild:
        // The position counted from the end, starting at 1: with 5 siblings, index 4 gives 1 and
        // index 0 gives 5. An index past the end is held at the last place instead of wrapping.
        return nth_matches(argument, count - std::min<uint64_t>(count - 1, index));
    default:
        return true;
    }
}

// The argument is a view into "written" and lives no longer than that text. It is cleared first,
// so a name without parentheses never leaves an older value in it.
PseudoClass classify_pseudo_class(std::string_view written, std::string_view& argument)
{
    argument = {};
    const size_t paren = written.find('(');
    const std::string_view name = written.substr(0, paren);
    if (paren != std::string_view::npos) {
        if (!written.ends_with(')')) return PseudoClass::Unsupported;
        // The text between the first "(" and the final ")": "nth-child(2n+1)" has 15 characters
        // with "(" at 9, so the length is 15 - 9 - 2 = 4.
        argument = written.substr(paren + 1, written.size() - paren - 2);
        if (name == "nth-child") return PseudoClass::NthChild;
        if (name == "nth-last-child") return PseudoClass::NthLastChild;
        return PseudoClass::Unsupported;
    }
    static constexpr std::string_view kNever[]
        = { "hover", "focus", "visited", "target", "focus-within", "focus-visible" };
    for (std::string_view never : kNever) {
        if (name == never) return PseudoClass::NeverInPreview;
    }
    if (name == "active") return PseudoClass::Active;
    if (name == "first-child") return PseudoClass::FirstChild;
    if (name == "last-child") return PseudoClass::LastChild;
    if (name == "only-child") return PseudoClass::OnlyChild;
    // Also reached by "nth-child" written without parentheses.
    return PseudoClass::Unsupported;
}

// Points into the selector, so the result is valid only while the selector lives unchanged.
// Negated compounds need no search, because negate accepts none with an unsupported name.
const std::string* first_unsupported_pseudo_class(const ComplexSelector& selector)
{
    for (const SelectorPart& part : selector.parts) {
        for (const std::string& pseudo : part.compound.pseudo_classes) {
            std::string_view argument;
            if (classify_pseudo_class(pseudo, argument) == PseudoClass::Unsupported) return &pseudo;
        }
    }
    return nullptr;
}

// Maps a keyframe step to 0..1: "12.5%" gives 0.125. A number without "%" is refused, repeated "%"
// signs count as one, and values outside the range are clamped, so "150%" gives 1. The piece
// should arrive trimmed, because a space after the "%" makes it fail.
std::optional<float> parse_keyframe_offset(std::string_view piece)
{
    if (piece == "from") return 0.0f;
    if (piece == "to") return 1.0f;
    size_t stripped = 0;
    while (piece.ends_with('%')) {
        piece.remove_suffix(1);
        ++stripped;
    }
    if (stripped == 0) return std::nullopt;
    auto value = text::parse_f32(text::trim(piece));
    // A NaN offset has no place on the timeline and would break the ordering of steps.
    if (!value || std::isnan(*value)) return std::nullopt;
    return std::clamp(*value / 100.0f, 0.0f, 1.0f);
}

}

} // namespace zrv::wxss
