#pragma once

#include "engine/layout/style/layout_style.h"

#include <optional>
#include <string_view>
#include <vector>

namespace zrv::layout {

// One node of a size expression: calc(), min(), max() and clamp() over lengths (device px
// after scaling), percentages (fractions of the basis) and plain numbers. Immutable once
// built; layout styles share it through shared_ptr.
struct CalcExpr {
    enum class Kind : std::uint8_t { Px, Pct, Num, Bin, Min, Max, Clamp };

    Kind kind = Kind::Num;
    char op = 0; // '+', '-', '*' or '/' for Bin
    float value = 0;
    std::vector<CalcExpr> args; // Bin: left, right; Min/Max: >= 1; Clamp: low, value, high

    static CalcExpr px(float v) { return { Kind::Px, 0, v, {} }; }
    static CalcExpr pct(float fraction) { return { Kind::Pct, 0, fraction, {} }; }
    static CalcExpr num(float v) { return { Kind::Num, 0, v, {} }; }
    static CalcExpr bin(char op, CalcExpr l, CalcExpr r);

    [[nodiscard]] float eval(float basis) const;
    // Multiplies every length by `factor`; numbers and percentages keep their value, and so
    // does the number on the right of a product or quotient (it is a factor, not a length).
    void scale(float factor);
    [[nodiscard]] bool has_pct() const;

    bool operator==(const CalcExpr&) const = default;
};

// Units relative to the page, in CSS px.
struct CalcUnits {
    float viewport_width = 0;
    float viewport_height = 0;
    float em = 16;
};

// Recursive-descent reader of size expressions. Nesting beyond kMaxDepth or more than
// kMaxNodes nodes in one value fails the value: the tree's walks (eval, scale, comparison,
// destruction) recurse once per level, and a long `+` chain is as deep as it is long.
class CalcParser {
public:
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxNodes = 1024;

    CalcParser(std::string_view text, CalcUnits units)
        : m_text(text)
        , m_units(units)
    {
    }

    [[nodiscard]] std::optional<CalcExpr> expr();
    [[nodiscard]] std::optional<CalcExpr> term();
    [[nodiscard]] std::optional<CalcExpr> factor();
    [[nodiscard]] bool at_end();
    // Whether reading stopped because the value has more than kMaxNodes nodes.
    [[nodiscard]] bool too_long() const { return m_nodes > kMaxNodes; }

private:
    void skip_ws();
    [[nodiscard]] bool count_node() { return ++m_nodes <= kMaxNodes; }
    [[nodiscard]] std::optional<CalcExpr> number();
    [[nodiscard]] std::optional<CalcExpr> function();

    std::string_view m_text;
    size_t m_pos = 0;
    int m_depth = 0;
    int m_nodes = 0;
    CalcUnits m_units;
};

// Whether a size text needs the expression reader rather than the simple length reader:
// min(), max(), clamp(), and calc() with a percentage, a nested calc() or an em unit.
[[nodiscard]] bool wants_size_expression(std::string_view text);

// Reads the whole text as one expression. Without a percentage the value is settled now
// (evaluated, times `scale`); with one, the scaled tree becomes a shared expression value.
// Absent when the text does not read (the caller keeps its old value).
[[nodiscard]] std::optional<Dimension> parse_size_expression(
    std::string_view text, CalcUnits units, float scale);

// The properties apply_size_expression() takes.
inline constexpr std::string_view kSizeExpressionProperties[]
    = { "width", "height", "min-width", "min-height", "max-width", "max-height", "flex-basis" };

// Applies a size property (one of kSizeExpressionProperties) given as an expression. Returns
// whether the declaration was handled here; a handled text that does not read leaves the style
// unchanged.
bool apply_size_expression(std::string_view property, std::string_view value, LayoutStyle& style,
    CalcUnits units, float scale);

} // namespace zrv::layout
