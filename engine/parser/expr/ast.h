#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/parser/expr/lexer.h"

namespace zrv::expr {

enum class BinOp { Add, Sub, Mul, Div, Mod, LooseEq, StrictEq, LooseNe, StrictNe, Lt, Le, Gt, Ge };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// One entry of an object literal: `key: value` (or shorthand `key`), or `...value`.
struct ObjEntry {
    enum class Kind { Pair, Spread };
    Kind kind { Kind::Pair };
    std::string key;
    ExprPtr value;
};

// The syntax tree of one binding expression. Owns its sub-expressions; parsed once,
// evaluated many times. Trees are at most kMaxDepth deep.
struct Expr {
    enum class Kind {
        Num,
        Str,
        Bool,
        Null,
        Ident,
        Array,
        Object,
        Not,
        Neg,
        Pos,
        Binary,
        And,
        Or,
        Cond,
        Member,
        Index,
        Call
    };

    Kind kind { Kind::Null };
    double num { 0 }; // Num
    bool boolean { false }; // Bool
    std::string text; // Str, Ident, Member's property name
    BinOp op { BinOp::Add }; // Binary
    ExprPtr a; // operand, left, test, object, callee
    ExprPtr b; // right, then, index
    ExprPtr c; // otherwise
    std::vector<Expr> items; // Array elements, Call arguments
    std::vector<ObjEntry> entries; // Object
    std::size_t depth { 1 }; // levels of the tree from this node down

    // A text form for tests and diagnostics: `Binary(Mul, Neg(Member(Ident(a), "b")), Ident(c))`.
    [[nodiscard]] std::string dump() const;
};

// Deepest nesting the parser accepts, counted both in syntax-tree levels and in
// parser recursion (parentheses leave no node but still nest). Deeper input fails
// with a message instead of running the stack out while parsing or evaluating.
inline constexpr std::size_t kMaxDepth = 256;

// Recursive-descent parser over a token list, one method per precedence level.
// Methods hand back boxed nodes so that each level of nesting costs little stack.
class Parser {
public:
    explicit Parser(std::vector<Tok> toks)
        : m_toks(std::move(toks))
    {
    }

    [[nodiscard]] Result<ExprPtr> parse_ternary();
    [[nodiscard]] Result<ExprPtr> parse_and();
    [[nodiscard]] Result<ExprPtr> parse_equality();
    [[nodiscard]] Result<ExprPtr> parse_relational();
    [[nodiscard]] Result<ExprPtr> parse_additive();
    [[nodiscard]] Result<ExprPtr> parse_multiplicative();
    [[nodiscard]] Result<ExprPtr> parse_unary();
    [[nodiscard]] Result<ExprPtr> parse_postfix();

    [[nodiscard]] const Tok& peek() const;
    Tok advance();
    [[nodiscard]] Result<void> expect(const Tok& wanted);

private:
    [[nodiscard]] Result<ExprPtr> parse_primary();
    [[nodiscard]] Result<ExprPtr> parse_object();

    std::vector<Tok> m_toks;
    std::size_t m_pos { 0 };
    std::size_t m_depth { 0 };
};

// Tokenizes and parses one whole expression.
[[nodiscard]] Result<Expr> parse(std::string_view text);

} // namespace zrv::expr
