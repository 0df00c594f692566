/*
 * Pins the expression lexer and parser by comparing text dumps of trees, tokens and error
 * messages. The parser tests go through parsed(), which folds success and failure into one string,
 * so a single table can hold both. The nesting test covers deep input that the parser must refuse
 * with an error, and the lexer test looks at tokens before any parsing.
 */
#include "engine/parser/expr/ast.h"

#include <gtest/gtest.h>

namespace zrv::expr {
namespace {

// Gives the tree dump, or the message behind "error: " so that a failure can't be mistaken for a
// tree.
std::string parsed(std::string_view text)
{
    auto e = parse(text);
    if (e.is_ok()) return e->dump();
    std::string out("error: ");
    out.append(e.error().message);
    return out;
}

TEST(ExprParser, BuildsTheTreeShapes)
{
    struct Case {
        // A std::string and not a char pointer, because one row holds a NUL byte that would cut a
        // C string short.
        std::string text;
        const char* tree;
    };
    // Nesting in the dump shows precedence and grouping: 4 % 5 / 6 groups from the left as
    // Div(Mod(4, 5), 6), while a ? b : c ? d : e groups from the right. undefined and null give
    // the same Null node, keywords are plain names after a dot, and --a is two negations, as there
    // is no decrement. A NUL byte ends the input, so "a\0b" is just a. A surrogate escape without
    // its partner becomes U+FFFD, the bytes EF BF BD. A trailing comma is accepted in an object,
    // though not in an array or a call.
    const Case cases[] = {
        { "a || b ? c : d", "Cond(Or(Ident(a), Ident(b)), Ident(c), Ident(d))" },
        { "a ? b : c ? d : e", "Cond(Ident(a), Ident(b), Cond(Ident(c), Ident(d), Ident(e)))" },
        { "-a.b * c", "Binary(Mul, Neg(Member(Ident(a), \"b\")), Ident(c))" },
        { "x.y(1)[0]", "Index(Call(Member(Ident(x), \"y\"), [Num(1.0)]), Num(0.0))" },
        { "{a, ...b, 'c': 1}",
            "Object([Pair(\"a\", Ident(a)), Spread(Ident(b)), Pair(\"c\", Num(1.0))])" },
        { "a && b || c && d", "Or(And(Ident(a), Ident(b)), And(Ident(c), Ident(d)))" },
        { "1 + 2 * 3 - 4 % 5 / 6",
            "Binary(Sub, Binary(Add, Num(1.0), Binary(Mul, Num(2.0), Num(3.0))), Binary(Div, "
            "Binary(Mod, Num(4.0), Num(5.0)), Num(6.0)))" },
        { "a < b == c >= d",
            "Binary(LooseEq, Binary(Lt, Ident(a), Ident(b)), Binary(Ge, Ident(c), Ident(d)))" },
        { "a !== b != c === d",
            "Binary(StrictEq, Binary(LooseNe, Binary(StrictNe, Ident(a), Ident(b)), Ident(c)), "
            "Ident(d))" },
        { "undefined == null", "Binary(LooseEq, Null, Null)" },
        { "a.true", "Member(Ident(a), \"true\")" },
        { "true.x", "Member(Bool(true), \"x\")" },
        { "!!a", "Not(Not(Ident(a)))" },
        { "- -a", "Neg(Neg(Ident(a)))" },
        { "--a", "Neg(Neg(Ident(a)))" },
        { "+a", "Pos(Ident(a))" },
        { std::string("a\0b", 3), "Ident(a)" },
        { "'it\\'s' + \"\\n\\t\\r\\u0041\\\\\"",
            "Binary(Add, Str(\"it's\"), Str(\"\\n\\t\\rA\\\\\"))" },
        // Unicode escapes decode as in JavaScript.
        { "'\\u4e2d\\u6587'", "Str(\"中文\")" },
        { "'\\u{1F600}|\\u{41}'", "Str(\"😀|A\")" },
        { "'\\uD83D\\uDE00'", "Str(\"😀\")" },
        { "'\\uD83Dx'", "Str(\"\xEF\xBF\xBDx\")" },
        { "'\\uDE00\\uD83D'", "Str(\"\xEF\xBF\xBD\xEF\xBF\xBD\")" },
        { "1.5 + 12px", "error: unexpected trailing token: Ident(\"px\")" },
        { ".5", "error: unexpected token in primary: Dot" },
        { "{}", "Object([])" },
        { "{a: 1,}", "Object([Pair(\"a\", Num(1.0))])" },
        { "[]", "Array([])" },
        { "f()", "Call(Ident(f), [])" },
        { "m['f'](1, 'x')", "Call(Index(Ident(m), Str(\"f\")), [Num(1.0), Str(\"x\")])" },
        { "$a_1 + é2 + 变量", "Binary(Add, Binary(Add, Ident($a_1), Ident(é2)), Ident(变量))" },
        { "\u3000a\u00a0", "Ident(a)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), c.tree);
    }
}

TEST(ExprParser, ReportsErrors)
{
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        { "", "unexpected token in primary: Eof" },
        { "   ", "unexpected token in primary: Eof" },
        { "'abc", "unterminated string" },
        { std::string("'a\0'", 4), "unterminated string" },
        { "'a\\", "unterminated string" },
        { "'\\u12'", "invalid Unicode escape" },
        { "'\\uZZZZ'", "invalid Unicode escape" },
        { "'\\u{110000}'", "invalid Unicode escape" },
        { "'\\u{}'", "invalid Unicode escape" },
        { "'\\u{41'", "invalid Unicode escape" },
        { "1.5.3", "expected property name after '.'" },
        { "a = 1", "unexpected '='" },
        { "a & b", "unexpected '&'" },
        { "a | b", "unexpected '|'" },
        { "a # b", "unexpected char '#'" },
        { "a ☃ b", "unexpected char '☃'" },
        { "{1: 2}", "expected object key, got Num(1.0)" },
        { "{'k'}", "expected ':' after object key \"k\"" },
        { "[1, 2,]", "unexpected token in primary: RBracket" },
        { "f(1,)", "unexpected token in primary: RParen" },
        { "(a", "expected RParen, got Eof" },
        { "a b", "unexpected trailing token: Ident(\"b\")" },
        { "a ? b", "expected Colon, got Eof" },
        { "{a: 1 b: 2}", "expected RBrace, got Ident(\"b\")" },
        { "a.", "expected property name after '.'" },
        { "a.1", "expected property name after '.'" },
        { "x[1", "expected RBracket, got Eof" },
        { "'\"' b", "unexpected trailing token: Ident(\"b\")" },
        { "\"q\\\"\" 1", "unexpected trailing token: Num(1.0)" },
        { "a 'x\\ny'", "unexpected trailing token: Str(\"x\\ny\")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), std::string("error: ") + c.message);
    }
}

TEST(ExprParser, LimitsNesting)
{
    // The limit covers two things: how deeply the parser nests while reading, and how deep the
    // finished tree is. Both must give this same message.
    const std::string too_deep = "error: expression nested too deeply (more than 256 levels)";
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // Parentheses nest the parser without making nodes.
    EXPECT_EQ(parsed(repeat("(", 200) + "a" + repeat(")", 200)), "Ident(a)");
    EXPECT_EQ(parsed(repeat("(", 100000) + "a" + repeat(")", 100000)), too_deep);
    EXPECT_EQ(parsed(repeat("!", 100000) + "a"), too_deep);
    EXPECT_EQ(parsed(repeat("a ? b : ", 100000) + "c"), too_deep);
    // Nothing closes these brackets, yet the depth error must win: the limit is reached on the way
    // in, long before the end of input could be reported.
    EXPECT_EQ(parsed(repeat("[", 100000)), too_deep);
    EXPECT_EQ(parsed(repeat("{a:", 100000)), too_deep);
    // Long chains make deep trees without deep recursion.
    EXPECT_EQ(parsed(std::string("a") + repeat(".b", 100000)), too_deep);
    EXPECT_EQ(parsed(std::string("1") + repeat(" + 1", 100000)), too_deep);
    EXPECT_EQ(parsed(std::string("f") + repeat("(1)", 100000)), too_deep);
    // Each addition wraps the tree so far in one more node, so 200 of them stay under the 256
    // levels and must still parse.
    EXPECT_TRUE(parse(std::string("1") + repeat(" + 1", 200)).is_ok());
}

TEST(ExprLexer, TokensAndDebugForms)
{
    Lexer lexer("1.5 'a' x == === != !== <= >= && || ... . ? : , ( ) [ ] { } + - * / % ! < >");
    auto toks = lexer.tokenize();
    ASSERT_TRUE(toks.is_ok());
    std::string all;
    for (const auto& t : *toks)
        all += t.debug() + " ";
    // The longest operator wins: === is one EqEqEq and not EqEq plus a stray sign, and ... is one
    // Spread. An Eof token closes the list.
    EXPECT_EQ(all,
        "Num(1.5) Str(\"a\") Ident(\"x\") EqEq EqEqEq NotEq NotEqEq Lte Gte AndAnd OrOr Spread Dot "
        "Question "
        "Colon Comma LParen RParen LBracket RBracket LBrace RBrace Plus Minus Star Slash Percent "
        "Not Lt Gt Eof ");
    // Two dots are two Dot tokens; "1." is a number then a dot.
    auto dots = Lexer("1..2").tokenize();
    ASSERT_TRUE(dots.is_ok());
    std::string seq;
    for (const auto& t : *dots)
        seq += t.debug() + " ";
    // A dot joins a number only when a digit follows it, so 1 stops before the first dot. Whole
    // numbers print with .0 in this form.
    EXPECT_EQ(seq, "Num(1.0) Dot Dot Num(2.0) Eof ");
}

} // namespace
} // namespace zrv::expr
