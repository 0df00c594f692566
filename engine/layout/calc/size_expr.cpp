/*
 * Reads CSS size expressions by recursive descent into a tree, then either settles the tree to a
 * length or keeps it for later evaluation. apply_size_expression picks the style field, checks
 * with wants_size_expression that the text belongs here, and hands it to parse_size_expression,
 * which runs a CalcParser over the trimmed text. In the parser, sums are built from products, and
 * products from factors, which lead back to sums through parentheses and function arguments; the
 * steps share one cursor and one node count. A tree with a percentage is scaled before it is
 * stored, so a later eval needs just the basis.
 */
#include "engine/layout/calc/size_expr.h"

#include "engine/base/ascii.h"
#include "engine/base/log.h"
#include "engine/base/rpx.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace zrv::layout {

namespace {

bool is_ws(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_ws(s.back()))
        s.remove_suffix(1);
    return s;
}

// The start of a text for a message, cut at a character boundary.
std::string_view head_of(std::string_view text)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back while the first byte
    // left out is one of them keeps a character from being split; a text of 60 bytes or fewer is
    // returned whole.
    size_t n = std::min<size_t>(text.size(), 60);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

} // namespace

CalcExpr CalcExpr::bin(char op, CalcExpr l, CalcExpr r)
{
    CalcExpr e { Kind::Bin, op, 0, {} };
    // Room for both operands up front keeps the second push_back from reallocating and moving the
    // left one again.
    e.args.reserve(2);
    e.args.push_back(std::move(l));
    e.args.push_back(std::move(r));
    return e;
}

float CalcExpr::eval(float basis) const
{
    switch (kind) {
    case Kind::Px:
    case Kind::Num:
        return value;
    case Kind::Pct:
        // The stored value is a fraction: 50% is 0.5, so a basis of 200 gives 100.
        return value * basis;
    case Kind::Bin: {
        const float l = args[0].eval(basis);
        const float r = args[1].eval(basis);
        switch (op) {
        case '+':
            return l + r;
        case '-':
            return l - r;
        case '*':
            return l * r;
        default:
            // A zero divisor gives 0 rather than an infinity that would poison the layout.
            return r == 0.0f ? 0.0f : l / r;
        }
    }
    case Kind::Min: {
        // Infinity is the neutral start for a minimum, as its negative is for the maximum below:
        // the first number compared replaces it.
        float v = std::numeric_limits<float>::infinity();
        for (const auto& a : args)
            v = std::fmin(v, a.eval(basis)); // fmin skips a NaN operand
        return v;
    }
    case Kind::Max: {
        float v = -std::numeric_limits<float>::infinity();
        for (const auto& a : args)
            v = std::fmax(v, a.eval(basis));
        return v;
    }
    case Kind::Clamp:
        // The outer fmax lets the low bound win when the bounds cross: clamp(100px, 50px, 80px)
        // gives max(100, min(50, 80)) = 100.
        return std::fmax(args[0].eval(basis), std::fmin(args[1].eval(basis), args[2].eval(basis)));
    }
    return 0;
}

void CalcExpr::scale(float factor)
{
    switch (kind) {
    case Kind::Px:
        value *= factor;
        return;
    case Kind::Pct:
    case Kind::Num:
        return;
    case Kind::Bin:
        // A sum scales on both sides, while a product scales through the side holding the length:
        // 2 * 10px at factor 3 becomes 2 * 30px. In 100% - 10px just the 10px changes, because the
        // percentage takes its unit from the basis.
        args[0].scale(factor);
        if ((op == '*' || op == '/') && args[1].kind == Kind::Num) return;
        args[1].scale(factor);
        return;
    default:
        for (auto& a : args)
            a.scale(factor);
        return;
    }
}

// Searches depth-first and stops at the first percentage. The answer decides whether the tree can
// be evaluated without a basis.
bool CalcExpr::has_pct() const
{
    if (kind == Kind::Pct) return true;
    for (const auto& a : args) {
        if (a.has_pct()) return true;
    }
    return false;
}

void CalcParser::skip_ws()
{
    while (m_pos < m_text.size() && is_ws(m_text[m_pos]))
        ++m_pos;
}

// Moves the cursor past white space before testing, so trailing blanks do not count as unread
// text.
bool CalcParser::at_end()
{
    skip_ws();
    return m_pos >= m_text.size();
}

// Folds to the left as it reads: 10px - 4px - 3px becomes (10px - 4px) - 3px = 3px. Any character
// other than '+' or '-' ends the sum without an error; the caller decides whether a ')', a ',' or
// the end of the text may stand there.
std::optional<CalcExpr> CalcParser::expr()
{
    auto left = term();
    if (!left) return std::nullopt;
    for (;;) {
        skip_ws();
        if (m_pos >= m_text.size() || (m_text[m_pos] != '+' && m_text[m_pos] != '-')) return left;
        const char op = m_text[m_pos++];
        auto right = term();
        // The operator's own node is counted here, on top of those factor() counted for the
        // operands: 1px + 2px uses three.
        if (!right || !count_node()) return std::nullopt;
        left = CalcExpr::bin(op, std::move(*left), std::move(*right));
    }
}

// Products bind tighter than sums because expr() takes its operands from here: 10px + 2 * 3px is
// 10px + 6px = 16px.
std::optional<CalcExpr> CalcParser::term()
{
    auto left = factor();
    if (!left) return std::nullopt;
    for (;;) {
        skip_ws();
        if (m_pos >= m_text.size() || (m_text[m_pos] != '*' && m_text[m_pos] != '/')) return left;
        const char op = m_text[m_pos++];
        auto right = factor();
        if (!right || !count_node()) return std::nullopt;
        left = CalcExpr::bin(op, std::move(*left), std::move(*right));
    }
}

std::optional<CalcExpr> CalcParser::factor()
{
    skip_ws();
    if (m_pos >= m_text.size()) return std::nullopt;
    // Both limits are tested before m_depth goes up, so these early returns leave it balanced.
    // Each parenthesis or function call comes back here through expr() with the depth still
    // raised, which bounds the recursion.
    if (m_depth >= kMaxDepth || !count_node()) return std::nullopt;
    ++m_depth;
    std::optional<CalcExpr> result;
    const char c = m_text[m_pos];
    if (c == '(') {
        ++m_pos;
        result = expr();
        skip_ws();
        // A group without its closing parenthesis drops the value already read, so the failure
        // reaches the caller.
        if (result && m_pos < m_text.size() && m_text[m_pos] == ')')
            ++m_pos;
        else
            result.reset();
    } else if (is_alpha(c)) {
        result = function();
    } else {
        result = number();
    }
    --m_depth;
    return result;
}

// Reads a name and its arguments, and looks at the name after the closing parenthesis. Each
// argument is a full sum, so max(1px + 2px, 3px) needs no calc() inside. Names must be lower case,
// as in wants_size_expression(), though units may be in either case.
std::optional<CalcExpr> CalcParser::function()
{
    const size_t start = m_pos;
    while (m_pos < m_text.size() && (is_alpha(m_text[m_pos]) || m_text[m_pos] == '-'))
        ++m_pos;
    const std::string_view name = m_text.substr(start, m_pos - start);
    skip_ws();
    if (m_pos >= m_text.size() || m_text[m_pos] != '(') return std::nullopt;
    ++m_pos;
    std::vector<CalcExpr> args;
    for (;;) {
        auto a = expr();
        if (!a) return std::nullopt;
        args.push_back(std::move(*a));
        skip_ws();
        if (m_pos < m_text.size() && m_text[m_pos] == ',') {
            ++m_pos;
            continue;
        }
        break;
    }
    if (m_pos >= m_text.size() || m_text[m_pos] != ')') return std::nullopt;
    ++m_pos;
    if (name == "min" || name == "max")
        return CalcExpr { name == "min" ? CalcExpr::Kind::Min : CalcExpr::Kind::Max, 0, 0,
            std::move(args) };
    // calc() adds no node of its own; its one argument takes its place in the tree.
    if (name == "calc" && args.size() == 1) return std::move(args[0]);
    if (name == "clamp" && args.size() == 3)
        return CalcExpr { CalcExpr::Kind::Clamp, 0, 0, std::move(args) };
    return std::nullopt;
}

std::optional<CalcExpr> CalcParser::number()
{
    const size_t start = m_pos;
    // A sign is read here just where an operand is due, as in 2 * -3px; between two operands
    // expr() has already taken it as the operator.
    if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
    const size_t digits = m_pos;
    while (m_pos < m_text.size() && (is_digit(m_text[m_pos]) || m_text[m_pos] == '.'))
        ++m_pos;
    if (m_pos == digits) return std::nullopt;
    // from_chars rejects a leading '+', so read the sign ourselves.
    float v = 0;
    const char* first = m_text.data() + digits;
    const char* last = m_text.data() + m_pos;
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
    // The digit scan accepts any mix of digits and dots, so this test does the real checking:
    // 1.2.3 stops at the second dot and fails, as does a lone dot or a number out of float range.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    if (m_text[start] == '-') v = -v;
    // The unit must touch the number. In "12 px" the 12 becomes a plain number and the px is left
    // over, which fails the value.
    const size_t unit_start = m_pos;
    while (m_pos < m_text.size() && (is_alpha(m_text[m_pos]) || m_text[m_pos] == '%'))
        ++m_pos;
    const std::string_view unit = m_text.substr(unit_start, m_pos - unit_start);
    if (unit.empty()) return CalcExpr::num(v);
    if (unit == "%") return CalcExpr::pct(v / 100.0f);
    if (ascii::equals_ignore_case(unit, "px")) return CalcExpr::px(v);
    // Viewport units become px while reading: 50vw on a 400px wide viewport is 200px.
    if (ascii::equals_ignore_case(unit, "vw"))
        return CalcExpr::px(m_units.viewport_width * v / 100.0f);
    if (ascii::equals_ignore_case(unit, "vh"))
        return CalcExpr::px(m_units.viewport_height * v / 100.0f);
    if (ascii::equals_ignore_case(unit, "em")) return CalcExpr::px(m_units.em * v);
    if (ascii::equals_ignore_case(unit, "rpx"))
        return CalcExpr::px(rpx::to_px(v, m_units.viewport_width));
    if (ascii::equals_ignore_case(unit, "rem")) return CalcExpr::px(v * 16.0f);
    return std::nullopt;
}

bool wants_size_expression(std::string_view text)
{
    while (!text.empty() && is_ws(text.front()))
        text.remove_prefix(1);
    if (text.starts_with("min(") || text.starts_with("max(") || text.starts_with("clamp("))
        return true;
    if (!text.starts_with("calc(")) return false;
    if (text.find('%') != std::string_view::npos) return true;
    // The search starts at 5, just past the outer "calc(", so that one does not match itself.
    if (text.find("calc(", 5) != std::string_view::npos) return true;
    // The character before the "em" must be a digit or a dot, so 2em matches and 2rem does not.
    // Starting at 1 keeps text[i - 1] inside the text.
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (ascii::lower(text[i]) == 'e' && ascii::lower(text[i + 1]) == 'm'
            && (is_digit(text[i - 1]) || text[i - 1] == '.'))
            return true;
    }
    return false;
}

std::optional<Dimension> parse_size_expression(std::string_view text, CalcUnits units, float scale)
{
    CalcParser parser(trim(text), units);
    // Reading one factor rather than a sum means the whole text must be a single item: calc(1px) +
    // 2px leaves "+ 2px" unread and fails at at_end() below.
    auto tree = parser.factor();
    // Tested before the tree, because passing the node limit also leaves the tree empty; this way
    // the message is kept apart from plain syntax errors.
    if (parser.too_long()) {
        log::write_once("layout", "calc-too-long",
            fmt::format("⚠️ 尺寸表达式超过 {} 项，已忽略该值：{}…",
                CalcParser::kMaxNodes, head_of(text)));
        return std::nullopt;
    }
    if (!tree || !parser.at_end()) return std::nullopt;
    // Without a percentage the basis has no effect on the result, so 0 serves.
    if (!tree->has_pct()) return Dimension::length(tree->eval(0) * scale);
    tree->scale(scale);
    return Dimension::expression(std::move(*tree));
}

bool apply_size_expression(std::string_view property, std::string_view value, LayoutStyle& style,
    CalcUnits units, float scale)
{
    // Stays null for a property not named below. The names here and in kSizeExpressionProperties
    // must be kept the same.
    Dimension* target = nullptr;
    if (property == "width")
        target = &style.size.width;
    else if (property == "height")
        target = &style.size.height;
    else if (property == "min-width")
        target = &style.min_size.width;
    else if (property == "min-height")
        target = &style.min_size.height;
    else if (property == "max-width")
        target = &style.max_size.width;
    else if (property == "max-height")
        target = &style.max_size.height;
    else if (property == "flex-basis")
        target = &style.flex_basis;
    // False leaves the declaration to the caller. Past this point the answer is true even if the
    // text fails to read.
    if (!target || !wants_size_expression(value)) return false;
    if (auto d = parse_size_expression(value, units, scale)) *target = std::move(*d);
    return true;
}

} // namespace zrv::layout
