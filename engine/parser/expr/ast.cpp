/*
 * Parses a binding expression into a tree of Expr nodes and prints such trees as text. parse()
 * tokenizes the text and starts Parser at its loosest level; each level calls the next tighter one
 * for its operands, down to parse_primary, which goes back to parse_ternary for whatever stands
 * inside brackets. The methods share one position in the token list and one recursion counter.
 * Nodes are built bottom-up: children are complete before their parent goes through finish, which
 * records its depth and enforces the limit. The first error ends the whole parse.
 */
#include "engine/parser/expr/ast.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/json/json.h"

namespace zrv::expr {

namespace {

Error parse_error(std::string message)
{
    return Error::make(ErrorKind::Parse, std::move(message));
}

Error too_deep()
{
    return parse_error(
        fmt::format("expression nested too deeply (more than {} levels)", kMaxDepth));
}

Tok kind_tok(TokKind kind)
{
    return Tok { kind, 0, {} };
}

// A new node has depth 1 from its initialiser, so nodes without children can be returned without
// going through finish.
ExprPtr leaf(Expr::Kind kind)
{
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    return e;
}

// Sets the node's depth from its direct children and refuses trees deeper than the
// limit: evaluation and destruction walk trees recursively.
Result<ExprPtr> finish(ExprPtr e)
{
    // The children's stored depths are trusted, not recomputed, so each child must be finished and
    // attached before this runs. For `a + b` both leaves have depth 1 and the Binary node gets 2.
    std::size_t below = 0;
    for (const ExprPtr* child : { &e->a, &e->b, &e->c }) {
        if (*child) below = std::max(below, (*child)->depth);
    }
    for (const auto& item : e->items)
        below = std::max(below, item.depth);
    for (const auto& entry : e->entries)
        below = std::max(below, entry.value->depth);
    e->depth = below + 1;
    // Operator and postfix chains are built in loops that do not deepen the parser's recursion, so
    // this check is what bounds them: `a + a + ...` with 256 operands has depth 256 and passes,
    // one more operand is refused.
    if (e->depth > kMaxDepth) return too_deep();
    return e;
}

Result<ExprPtr> unary(Expr::Kind kind, ExprPtr operand)
{
    ExprPtr e = leaf(kind);
    e->a = std::move(operand);
    return finish(std::move(e));
}

// `op` has a meaning for Kind::Binary only; And, Or and Index nodes leave it at the default.
Result<ExprPtr> binary(Expr::Kind kind, ExprPtr left, ExprPtr right, BinOp op = BinOp::Add)
{
    ExprPtr e = leaf(kind);
    e->op = op;
    e->a = std::move(left);
    e->b = std::move(right);
    return finish(std::move(e));
}

const char* op_name(BinOp op)
{
    // Indexed by the enum's value, so the names must stay in the order in which BinOp declares its
    // members.
    static constexpr const char* kNames[] = { "Add", "Sub", "Mul", "Div", "Mod", "LooseEq",
        "StrictEq", "LooseNe", "StrictNe", "Lt", "Le", "Gt", "Ge" };
    return kNames[static_cast<int>(op)];
}

// Counts parser recursion; refuses to go deeper than the limit.
class DepthGuard {
public:
    // Binds to the parser's own counter, and the destructor takes the level back on every way out,
    // errors included. The count is raised before it is tested, so the caller asks too_deep()
    // right after construction.
    explicit DepthGuard(std::size_t& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~DepthGuard() { --m_depth; }
    [[nodiscard]] bool too_deep() const { return m_depth > kMaxDepth; }

private:
    std::size_t& m_depth;
};

} // namespace

// Recurses through the whole tree; for parsed trees the depth limit bounds the recursion.
std::string Expr::dump() const
{
    auto list = [](const std::vector<Expr>& xs) {
        std::string out = "[";
        for (std::size_t i = 0; i < xs.size(); ++i)
            out += (i ? ", " : "") + xs[i].dump();
        return out + "]";
    };
    auto str = [](std::string_view t) {
        std::string d = Tok { TokKind::Str, 0, std::string(t) }.debug(); // Str("...")
        // Borrows the quoting of the token's debug form and cuts off `Str(` and `)`: from the 9
        // characters of `Str("ab")` it takes 4 starting at offset 4, which leaves `"ab"`. A change
        // to that form must be matched here.
        return d.substr(4, d.size() - 5);
    };
    switch (kind) {
    case Kind::Num:
        return "Num(" + json::float_text(num) + ")";
    case Kind::Str:
        return "Str(" + str(text) + ")";
    case Kind::Bool:
        return boolean ? "Bool(true)" : "Bool(false)";
    case Kind::Null:
        return "Null";
    case Kind::Ident:
        return "Ident(" + text + ")";
    case Kind::Array:
        return "Array(" + list(items) + ")";
    case Kind::Object: {
        std::string out = "Object([";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            out += i ? ", " : "";
            if (entries[i].kind == ObjEntry::Kind::Spread)
                out += "Spread(" + entries[i].value->dump() + ")";
            else
                out += "Pair(" + str(entries[i].key) + ", " + entries[i].value->dump() + ")";
        }
        return out + "])";
    }
    case Kind::Not:
        return "Not(" + a->dump() + ")";
    case Kind::Neg:
        return "Neg(" + a->dump() + ")";
    case Kind::Pos:
        return "Pos(" + a->dump() + ")";
    case Kind::Binary:
        return fmt::format("Binary({}, {}, {})", op_name(op), a->dump(), b->dump());
    case Kind::And:
        return "And(" + a->dump() + ", " + b->dump() + ")";
    case Kind::Or:
        return "Or(" + a->dump() + ", " + b->dump() + ")";
    case Kind::Cond:
        return "Cond(" + a->dump() + ", " + b->dump() + ", " + c->dump() + ")";
    case Kind::Member:
        return "Member(" + a->dump() + ", " + str(text) + ")";
    case Kind::Index:
        return "Index(" + a->dump() + ", " + b->dump() + ")";
    case Kind::Call:
        return "Call(" + a->dump() + ", " + list(items) + ")";
    }
    return {};
}

// Past the end of the list this yields an Eof token, so the parsing methods need no bounds checks.
// It is static because a reference is returned.
const Tok& Parser::peek() const
{
    static const Tok kEof = kind_tok(TokKind::Eof);
    return m_pos < m_toks.size() ? m_toks[m_pos] : kEof;
}

// Hands out a copy, so callers may move the text out of it without touching the list. At the end
// the position stays put and each further call gives Eof again.
Tok Parser::advance()
{
    if (m_pos >= m_toks.size()) return kind_tok(TokKind::Eof);
    return m_toks[m_pos++];
}

// Consumes the token only when it matches; on a mismatch the position is unchanged and the message
// names both tokens.
Result<void> Parser::expect(const Tok& wanted)
{
    if (peek().same_as(wanted)) {
        advance();
        return {};
    }
    return parse_error(fmt::format("expected {}, got {}", wanted.debug(), peek().debug()));
}

// Covers both `||` and `?:`. The whole `||` chain is the test: `a || b ? c : d` becomes Cond(Or(a,
// b), c, d).
Result<ExprPtr> Parser::parse_ternary()
{
    // Brackets, arguments, object values and branches all come back through here, so this guard
    // bounds nesting that leaves no node. The outermost call counts as 1, so 255 nested
    // parentheses pass and 256 are refused.
    DepthGuard guard(m_depth);
    if (guard.too_deep()) return too_deep();
    ExprPtr test = ZRV_TRY(parse_and());
    while (peek().kind == TokKind::OrOr) {
        advance();
        ExprPtr right = ZRV_TRY(parse_and());
        test = ZRV_TRY(binary(Expr::Kind::Or, std::move(test), std::move(right)));
    }
    if (peek().kind != TokKind::Question) return test;
    advance();
    ExprPtr then = ZRV_TRY(parse_ternary());
    ZRV_TRY(expect(kind_tok(TokKind::Colon)));
    // Recursing for the last branch makes the operator group to the right: `a ? b : c ? d : e` is
    // Cond(a, b, Cond(c, d, e)).
    ExprPtr otherwise = ZRV_TRY(parse_ternary());
    ExprPtr e = leaf(Expr::Kind::Cond);
    e->a = std::move(test);
    e->b = std::move(then);
    e->c = std::move(otherwise);
    return finish(std::move(e));
}

// Sits one level below `||`, so `a || b && c` becomes Or(a, And(b, c)).
Result<ExprPtr> Parser::parse_and()
{
    ExprPtr left = ZRV_TRY(parse_equality());
    while (peek().kind == TokKind::AndAnd) {
        advance();
        ExprPtr right = ZRV_TRY(parse_equality());
        left = ZRV_TRY(binary(Expr::Kind::And, std::move(left), std::move(right)));
    }
    return left;
}

// Groups to the left: `a == b != c` compares the result of `a == b` with c.
Result<ExprPtr> Parser::parse_equality()
{
    ExprPtr left = ZRV_TRY(parse_relational());
    for (;;) {
        BinOp op;
        switch (peek().kind) {
        case TokKind::EqEq:
            op = BinOp::LooseEq;
            break;
        case TokKind::EqEqEq:
            op = BinOp::StrictEq;
            break;
        case TokKind::NotEq:
            op = BinOp::LooseNe;
            break;
        case TokKind::NotEqEq:
            op = BinOp::StrictNe;
            break;
        default:
            // Any other token belongs to a looser level or ends the expression, so it is left
            // unread; `op` is therefore set whenever the code after the switch runs.
            return left;
        }
        advance();
        ExprPtr right = ZRV_TRY(parse_relational());
        left = ZRV_TRY(binary(Expr::Kind::Binary, std::move(left), std::move(right), op));
    }
}

// Binds tighter than equality, so `a == b < c` compares a with the result of `b < c`.
Result<ExprPtr> Parser::parse_relational()
{
    ExprPtr left = ZRV_TRY(parse_additive());
    for (;;) {
        BinOp op;
        switch (peek().kind) {
        case TokKind::Lt:
            op = BinOp::Lt;
            break;
        case TokKind::Lte:
            op = BinOp::Le;
            break;
        case TokKind::Gt:
            op = BinOp::Gt;
            break;
        case TokKind::Gte:
            op = BinOp::Ge;
            break;
        default:
            return left;
        }
        advance();
        ExprPtr right = ZRV_TRY(parse_additive());
        left = ZRV_TRY(binary(Expr::Kind::Binary, std::move(left), std::move(right), op));
    }
}

Result<ExprPtr> Parser::parse_additive()
{
    ExprPtr left = ZRV_TRY(parse_multiplicative());
    for (;;) {
        BinOp op;
        switch (peek().kind) {
        case TokKind::Plus:
            op = BinOp::Add;
            break;
        case TokKind::Minus:
            op = BinOp::Sub;
            break;
        default:
            return left;
        }
        advance();
        ExprPtr right = ZRV_TRY(parse_multiplicative());
        // The tree so far becomes the left operand, so `a - b - c` is Sub(Sub(a, b), c); recursing
        // to the right instead would compute a - (b - c).
        left = ZRV_TRY(binary(Expr::Kind::Binary, std::move(left), std::move(right), op));
    }
}

// Operands come from parse_unary, so a sign binds tighter than the operator: `-a * b` is
// Mul(Neg(a), b).
Result<ExprPtr> Parser::parse_multiplicative()
{
    ExprPtr left = ZRV_TRY(parse_unary());
    for (;;) {
        BinOp op;
        switch (peek().kind) {
        case TokKind::Star:
            op = BinOp::Mul;
            break;
        case TokKind::Slash:
            op = BinOp::Div;
            break;
        case TokKind::Percent:
            op = BinOp::Mod;
            break;
        default:
            return left;
        }
        advance();
        ExprPtr right = ZRV_TRY(parse_unary());
        left = ZRV_TRY(binary(Expr::Kind::Binary, std::move(left), std::move(right), op));
    }
}

Result<ExprPtr> Parser::parse_unary()
{
    Expr::Kind kind;
    switch (peek().kind) {
    case TokKind::Not:
        kind = Expr::Kind::Not;
        break;
    case TokKind::Minus:
        kind = Expr::Kind::Neg;
        break;
    case TokKind::Plus:
        kind = Expr::Kind::Pos;
        break;
    default:
        return parse_postfix();
    }
    // Prefix operators recurse without passing parse_ternary, so a run such as `!!!!a` needs its
    // own guard. It shares the counter with parse_ternary, and operands without a prefix cost no
    // level.
    DepthGuard guard(m_depth);
    if (guard.too_deep()) return too_deep();
    advance();
    ExprPtr operand = ZRV_TRY(parse_unary());
    return unary(kind, std::move(operand));
}

// Wraps the node built so far at each step, so `a.b[0](x)` becomes a Call whose callee is the
// Index of the Member. Prefix operators apply to the finished chain: `-a.b` negates the property.
Result<ExprPtr> Parser::parse_postfix()
{
    ExprPtr e = ZRV_TRY(parse_primary());
    for (;;) {
        switch (peek().kind) {
        case TokKind::Dot: {
            advance();
            Tok name = advance();
            // Words such as `true` and `null` are Ident tokens too and get their meaning in
            // parse_primary, so they are accepted as property names here.
            if (name.kind != TokKind::Ident) return parse_error("expected property name after '.'");
            ExprPtr member = leaf(Expr::Kind::Member);
            member->a = std::move(e);
            member->text = std::move(name.text);
            e = ZRV_TRY(finish(std::move(member)));
            break;
        }
        case TokKind::LParen: {
            advance();
            ExprPtr call = leaf(Expr::Kind::Call);
            if (peek().kind != TokKind::RParen) {
                for (;;) {
                    ExprPtr arg = ZRV_TRY(parse_ternary());
                    // Arguments are stored by value: the node is moved out of its box. After a
                    // comma another argument must follow, so `f(a,)` fails in parse_primary.
                    call->items.push_back(std::move(*arg));
                    if (peek().kind != TokKind::Comma) break;
                    advance();
                }
            }
            ZRV_TRY(expect(kind_tok(TokKind::RParen)));
            call->a = std::move(e);
            // finish runs after both the callee and the arguments are in place, since either may
            // be the deepest child.
            e = ZRV_TRY(finish(std::move(call)));
            break;
        }
        case TokKind::LBracket: {
            advance();
            ExprPtr index = ZRV_TRY(parse_ternary());
            ZRV_TRY(expect(kind_tok(TokKind::RBracket)));
            e = ZRV_TRY(binary(Expr::Kind::Index, std::move(e), std::move(index)));
            break;
        }
        default:
            return e;
        }
    }
}

// Takes its token before looking at it, so the bracket cases start just behind the opening
// bracket; parse_object relies on this for `{`.
Result<ExprPtr> Parser::parse_primary()
{
    Tok tok = advance();
    switch (tok.kind) {
    case TokKind::Num: {
        ExprPtr e = leaf(Expr::Kind::Num);
        e->num = tok.num;
        return e;
    }
    case TokKind::Str: {
        ExprPtr e = leaf(Expr::Kind::Str);
        e->text = std::move(tok.text);
        return e;
    }
    case TokKind::Ident: {
        if (tok.text == "true" || tok.text == "false") {
            ExprPtr e = leaf(Expr::Kind::Bool);
            e->boolean = tok.text == "true";
            return e;
        }
        // The tree does not tell `null` and `undefined` apart.
        if (tok.text == "null" || tok.text == "undefined") return leaf(Expr::Kind::Null);
        ExprPtr e = leaf(Expr::Kind::Ident);
        e->text = std::move(tok.text);
        return e;
    }
    case TokKind::LParen: {
        ExprPtr inner = ZRV_TRY(parse_ternary());
        ZRV_TRY(expect(kind_tok(TokKind::RParen)));
        // Parentheses add no node; they only decide the grouping.
        return inner;
    }
    case TokKind::LBracket: {
        ExprPtr array = leaf(Expr::Kind::Array);
        if (peek().kind == TokKind::RBracket) {
            advance();
            return array;
        }
        for (;;) {
            ExprPtr item = ZRV_TRY(parse_ternary());
            array->items.push_back(std::move(*item));
            if (peek().kind != TokKind::Comma) break;
            advance();
        }
        ZRV_TRY(expect(kind_tok(TokKind::RBracket)));
        return finish(std::move(array));
    }
    case TokKind::LBrace:
        return parse_object();
    default:
        return parse_error("unexpected token in primary: " + tok.debug());
    }
}

// Entries keep their source order, and repeated keys are all kept. Since the loop tests for `}`
// before each entry, `{}` and a trailing comma as in `{a: 1,}` are accepted, unlike in arrays and
// calls.
Result<ExprPtr> Parser::parse_object()
{
    ExprPtr object = leaf(Expr::Kind::Object);
    while (peek().kind != TokKind::RBrace) {
        ObjEntry entry;
        if (peek().kind == TokKind::Spread) {
            advance();
            entry.kind = ObjEntry::Kind::Spread;
            entry.value = ZRV_TRY(parse_ternary());
        } else {
            Tok key = advance();
            if (key.kind != TokKind::Ident && key.kind != TokKind::Str)
                return parse_error("expected object key, got " + key.debug());
            if (peek().kind == TokKind::Colon) {
                advance();
                entry.key = std::move(key.text);
                entry.value = ZRV_TRY(parse_ternary());
            } else if (key.kind == TokKind::Ident) {
                ExprPtr shorthand = leaf(Expr::Kind::Ident);
                // The text is copied here because the next line moves it into the key: `{a}` means
                // `{a: a}`.
                shorthand->text = key.text;
                entry.key = std::move(key.text);
                entry.value = std::move(shorthand);
            } else {
                // A quoted key has no shorthand form, so `{"a"}` ends here; the key is quoted for
                // the message the same way as in dump().
                Tok as_str { TokKind::Str, 0, key.text };
                std::string d = as_str.debug();
                return parse_error("expected ':' after object key " + d.substr(4, d.size() - 5));
            }
        }
        object->entries.push_back(std::move(entry));
        if (peek().kind != TokKind::Comma) break;
        advance();
    }
    ZRV_TRY(expect(kind_tok(TokKind::RBrace)));
    return finish(std::move(object));
}

Result<Expr> parse(std::string_view text)
{
    Lexer lexer(text);
    auto toks = ZRV_TRY(lexer.tokenize());
    Parser parser(std::move(toks));
    ExprPtr e = ZRV_TRY(parser.parse_ternary());
    // parse_ternary stops at the first token it cannot use; without this check `a b` would be
    // accepted as `a`.
    if (parser.peek().kind != TokKind::Eof)
        return parse_error("unexpected trailing token: " + parser.peek().debug());
    return std::move(*e);
}

} // namespace zrv::expr
