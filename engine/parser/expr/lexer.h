#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"

namespace zrv::expr {

enum class TokKind {
    Num,
    Str,
    Ident,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    EqEq,
    EqEqEq,
    NotEq,
    NotEqEq,
    Lt,
    Lte,
    Gt,
    Gte,
    AndAnd,
    OrOr,
    Not,
    Question,
    Colon,
    Dot,
    Comma,
    Spread,
    LParen,
    RParen,
    LBracket,
    RBracket,
    LBrace,
    RBrace,
    Eof,
};

// One token of a binding expression. `num` is set for Num, `text` for Str and Ident.
struct Tok {
    TokKind kind { TokKind::Eof };
    double num { 0 };
    std::string text;

    // Same kind and payload (numbers by bit pattern).
    [[nodiscard]] bool same_as(const Tok& other) const;

    // The form used in parse errors: `RParen`, `Num(3.0)`, `Str("a")`, `Ident("x")`.
    [[nodiscard]] std::string debug() const;
};

// Splits one expression into tokens; the list always ends with one Eof.
// Any thread; one lexer per text.
class Lexer {
public:
    explicit Lexer(std::string_view text)
        : m_text(text)
    {
    }

    [[nodiscard]] Result<std::vector<Tok>> tokenize();

private:
    std::string_view m_text;
    std::size_t m_pos { 0 };
};

} // namespace zrv::expr
