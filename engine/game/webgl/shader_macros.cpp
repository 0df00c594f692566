/*
 * Runs the preprocessor steps that decide which tokens a shader is left with, under hard limits on
 * how much macros may produce. expand() hands the text to an Expander, which cuts it into logical
 * lines, batches ordinary tokens and expands the batch before each directive, so tokens meet the
 * macros in force where they stand. Directives maintain the macro table and the stack of
 * conditionals; expand_into() and substitute() rewrite tokens, and eval() computes #if values.
 * Working tokens are views, so the text must stay alive during the run, and its comments must
 * already be gone, since tokenize() does not know them. The first error stops the work.
 */
#include "engine/game/webgl/shader_macros.h"

#include <fmt/format.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace zrv::game::webgl::shader_macros {

namespace {

bool is_ident_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_ident_char(char c)
{
    return is_ident_start(c) || (c >= '0' && c <= '9');
}

// The first character is enough: tokenize() starts numbers with a digit or a dot, so neither can
// pass for a name.
bool is_ident(std::string_view t)
{
    return !t.empty() && is_ident_start(t[0]);
}

// The names a token is not expanded as again: the macros whose expansion made it.
struct Hide {
    // The macro whose result held this macro's name, or null when the name stood in the source
    // text. Nodes share their parents, so adding a name copies no list.
    const Hide* parent { nullptr };
    std::string_view name;
    // Length of the chain with this node counted: 1 for a macro used directly in the text, 2 for
    // one found in its result.
    int depth { 0 };
};

// Ends recursive macros. With "#define A B" and "#define B A", A yields a B that hides A, that B
// yields an A that hides both, and the walk finds A there, so A is put out unexpanded.
bool hidden(const Hide* h, std::string_view name)
{
    for (; h; h = h->parent)
        if (h->name == name) return true;
    return false;
}

struct PTok {
    std::string_view text;
    int line { 0 };
    // define() needs this to tell "F(x)", a function-like macro, from "F (x)", an object-like one
    // whose body starts with the parenthesis.
    bool space_before { false };
    // Null for tokens straight from the text; expand_into() sets it on the tokens of a macro's
    // result.
    const Hide* hide { nullptr };
};

struct Macro {
    // Kept apart from `params` because "#define F() 1" has no parameters yet still expands only
    // when a "(" follows.
    bool function { false };
    std::vector<std::string_view> params;
    std::vector<PTok> body;
};

// The first match wins, so longer operators must stand before their own prefixes: with "<<" ahead
// of "<<=", "a <<= 1" would split into "<<" and "=". Punctuation not listed becomes a token of one
// character.
constexpr std::string_view kPunctuators[]
    = { "<<=", ">>=", "##", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "^^", "++", "--",
          "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=" };

// One logical line's tokens (its continuation lines joined in).
std::vector<PTok> tokenize(std::string_view line, int number)
{
    std::vector<PTok> out;
    bool space = true;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'
            || c == '\\') {
            space = true;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (is_ident_start(c)) {
            while (j < line.size() && is_ident_char(line[j]))
                ++j;
        } else if ((c >= '0' && c <= '9')
            || (c == '.' && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9')) {
            // A sign belongs to the number only right after an e or E: "1.5e-3" is one token,
            // while "1.5-3" is three. Looking back at j - 1 stays in range because j starts one
            // past i.
            while (j < line.size()
                && (is_ident_char(line[j]) || line[j] == '.'
                    || ((line[j] == '+' || line[j] == '-')
                        && (line[j - 1] == 'e' || line[j - 1] == 'E'))))
                ++j;
        } else {
            for (std::string_view p : kPunctuators) {
                if (line.substr(i, p.size()) == p) {
                    j = i + p.size();
                    break;
                }
            }
        }
        out.push_back(PTok { line.substr(i, j - i), number, space, nullptr });
        space = false;
        i = j;
    }
    return out;
}

// Holds the state of one pass over one text: macros, open conditionals and the running token
// count. The callback and the result are held by reference and must outlive it.
class Expander {
public:
    Expander(int language, const IsPredefined& predefined, Expanded& out)
        : m_language(language)
        , m_predefined(predefined)
        , m_out(out)
    {
    }

    void run(std::string_view text);

private:
    struct Cond {
        bool parent_active;
        // Whether a branch of this group has already been chosen. For "#if 0", "#elif 1", "#else"
        // it turns true at the #elif, which keeps the #else inactive.
        bool taken;
        bool active;
    };

    // The error text doubles as the failure flag, so a message given to fail() must not be empty.
    bool failed() const { return !m_out.error.empty(); }
    void fail(int line, std::string what)
    {
        // Later failures are usually consequences of the first, so the first message and its line
        // are kept.
        if (failed()) return;
        m_out.error_line = line;
        m_out.error = std::move(what);
    }
    bool active() const { return m_conds.empty() || m_conds.back().active; }
    // Adds to a total for the whole run, conditions included, and returns false once anything has
    // failed. It is what stops doubling chains: "#define A B B", "#define B C C" and so on for 30
    // levels would otherwise make 2^30 tokens from one name.
    bool charge(std::size_t tokens, int line)
    {
        m_produced += tokens;
        if (m_produced > kMaxExpandedTokens)
            fail(line,
                fmt::format(
                    "'' : macro expansion too large (more than {} tokens)", kMaxExpandedTokens));
        return !failed();
    }

    void directive(const std::vector<PTok>& toks);
    void define(const std::vector<PTok>& toks);
    bool defined(std::string_view name) const;
    bool condition(const std::vector<PTok>& toks, std::size_t from);
    void expand_into(std::vector<PTok> input, std::vector<PTok>& out, int depth);
    std::vector<PTok> substitute(const Macro& m, const std::vector<std::vector<PTok>>& raw,
        const std::vector<std::vector<PTok>>& expanded, int line);
    PTok paste(const PTok& a, const PTok& b);

    // The integer expression of #if and #elif, after expansion.
    std::optional<long long> eval(const std::vector<PTok>& t, std::size_t& at, int level);
    std::optional<long long> eval_unary(const std::vector<PTok>& t, std::size_t& at, int level);

    int m_language;
    const IsPredefined& m_predefined;
    Expanded& m_out;
    std::unordered_map<std::string, Macro> m_macros;
    // Names removed by #undef, remembered so that defined() does not fall through to the
    // predefined ones. A new #define takes the name out again.
    std::unordered_set<std::string> m_undefined;
    std::vector<Cond> m_conds;
    // Tokens point at these nodes, so the container must not move them as it grows; a deque keeps
    // its elements in place on push_back, where a vector would not.
    std::deque<Hide> m_hides;
    std::size_t m_produced { 0 };
    // First physical line of the logical line being read: the value of __LINE__ in conditions, and
    // the line for errors that have no token to point at.
    int m_line { 0 };
};

void Expander::run(std::string_view text)
{
    // Tokens of consecutive ordinary lines wait here together, so a macro call may have its
    // arguments spread over several lines.
    std::vector<PTok> pending;
    auto flush = [&] {
        if (pending.empty() || failed()) return;
        std::vector<PTok> done;
        // The batch is charged before it is expanded, so plain text counts towards the limit too.
        if (charge(pending.size(), pending.front().line)) expand_into(std::move(pending), done, 0);
        pending.clear();
        for (const PTok& t : done)
            m_out.tokens.push_back(Token { t.text, t.line });
    };
    std::size_t start = 0;
    int number = 1;
    while (start <= text.size() && !failed()) {
        // A logical line: a backslash just before a newline joins the next line to it.
        std::size_t end = start;
        int lines = 1;
        while (true) {
            end = text.find('\n', end);
            if (end == std::string_view::npos) {
                end = text.size();
                break;
            }
            std::size_t back = end;
            // Steps over the carriage return of a CRLF ending, which would otherwise hide the
            // backslash before it.
            if (back > start && text[back - 1] == '\r') --back;
            if (back > start && text[back - 1] == '\\') {
                ++end;
                ++lines;
                continue;
            }
            break;
        }
        const std::vector<PTok> toks = tokenize(text.substr(start, end - start), number);
        m_line = number;
        if (!toks.empty() && toks[0].text == "#") {
            // Must come before the directive takes effect: a following #define or #undef must not
            // change how earlier tokens expand.
            flush();
            directive(toks);
        } else if (!toks.empty() && active()) {
            pending.insert(pending.end(), toks.begin(), toks.end());
        }
        number += lines;
        if (end >= text.size()) break;
        start = end + 1;
    }
    flush();
}

// The order matters: the shader's own macros come first, then its #undef marks, and the callback
// is asked last, since it knows nothing of what the shader has done to a name.
bool Expander::defined(std::string_view name) const
{
    const std::string key(name);
    if (m_macros.contains(key)) return true;
    if (m_undefined.contains(key)) return false;
    return m_predefined && m_predefined(name);
}

void Expander::directive(const std::vector<PTok>& toks)
{
    const std::string_view d = toks.size() > 1 ? toks[1].text : std::string_view();
    const int line = toks[0].line;
    if (d == "ifdef" || d == "ifndef" || d == "if") {
        const bool parent = active();
        bool value = false;
        // Inside a skipped region the condition is not evaluated, so nothing in it can raise an
        // error or use up the token limit. The group is still pushed so that its #endif pops the
        // right entry.
        if (parent) {
            if (d == "if")
                value = condition(toks, 2);
            else
                value = toks.size() > 2 && defined(toks[2].text) == (d == "ifdef");
        }
        m_conds.push_back(Cond { parent, value, parent && value });
        return;
    }
    if (d == "elif" || d == "else") {
        if (m_conds.empty()) return; // glslang reports the stray directive
        Cond& c = m_conds.back();
        // Once a branch was taken, later #elif conditions are not evaluated either. In a group
        // nested in a skipped region no branch ever becomes active.
        if (!c.parent_active || c.taken) {
            c.active = false;
            return;
        }
        const bool value = d == "else" || condition(toks, 2);
        c.active = value;
        c.taken = value;
        return;
    }
    if (d == "endif") {
        if (!m_conds.empty()) m_conds.pop_back();
        return;
    }
    if (!active()) return;
    if (d == "define") {
        define(toks);
    } else if (d == "undef" && toks.size() > 2) {
        m_macros.erase(std::string(toks[2].text));
        m_undefined.insert(std::string(toks[2].text));
    }
    (void)line;
}

void Expander::define(const std::vector<PTok>& toks)
{
    if (toks.size() < 3 || !is_ident(toks[2].text)) return;
    Macro m;
    std::size_t at = 3;
    // An object-like macro such as "#define F (x)" fails the space test and keeps "(x)" as its
    // body.
    if (at < toks.size() && toks[at].text == "(" && !toks[at].space_before) {
        m.function = true;
        ++at;
        while (at < toks.size() && toks[at].text != ")") {
            if (toks[at].text != ",") m.params.push_back(toks[at].text);
            ++at;
        }
        if (at < toks.size()) ++at;
    }
    m.body.assign(toks.begin() + std::ptrdiff_t(std::min(at, toks.size())), toks.end());
    const std::string name(toks[2].text);
    m_undefined.erase(name);
    m_macros[name] = std::move(m);
}

// Joins two tokens into one without splitting the text again, so "a" and "b" give the name "ab",
// which the rescan may expand as a macro. The string is allocated on its own because the token
// views it: growth of the pasted list moves the pointers, not the characters.
PTok Expander::paste(const PTok& a, const PTok& b)
{
    auto text = std::make_unique<std::string>(a.text);
    text->append(b.text);
    PTok t { *text, a.line, a.space_before, nullptr };
    m_out.pasted.push_back(std::move(text));
    return t;
}

// Builds a macro's result from its body. Arguments next to "##" go in as written and elsewhere in
// expanded form. A parameter the call gave no argument for stays under its own name: with the body
// "a + b" and the single argument 1, the result is "1 + b".
std::vector<PTok> Expander::substitute(const Macro& m, const std::vector<std::vector<PTok>>& raw,
    const std::vector<std::vector<PTok>>& expanded, int line)
{
    auto param_of = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t p = 0; p < m.params.size(); ++p)
            if (m.params[p] == name) return p;
        return std::nullopt;
    };
    std::vector<PTok> out;
    for (std::size_t i = 0; i < m.body.size() && !failed(); ++i) {
        const PTok& b = m.body[i];
        if (b.text == "##" && i + 1 < m.body.size() && !out.empty()) {
            // The token before and the first one of what follows become one token.
            const PTok& next = m.body[++i];
            std::vector<PTok> right;
            if (auto p = param_of(next.text); p && *p < raw.size())
                right = raw[*p];
            else
                right.push_back(next);
            // Pasting with an empty argument leaves the token on the left as it is.
            if (right.empty()) continue;
            // Working on the last output token makes chains go left to right: "a ## b ## c"
            // becomes "ab", then "abc".
            out.back() = paste(out.back(), right.front());
            out.insert(out.end(), right.begin() + 1, right.end());
            continue;
        }
        const auto p = param_of(b.text);
        if (!p || *p >= raw.size()) {
            out.push_back(b);
            continue;
        }
        const bool pasted = i + 1 < m.body.size() && m.body[i + 1].text == "##";
        const std::vector<PTok>& arg = pasted ? raw[*p] : expanded[*p];
        // Charged before the copy, so a body that repeats a long argument many times stops
        // partway.
        if (!charge(arg.size(), line)) break;
        out.insert(out.end(), arg.begin(), arg.end());
    }
    // Result tokens take the line of the call, so limit errors point to where the macro is used,
    // not to its definition.
    for (PTok& t : out)
        t.line = line;
    return out;
}

// Expands by rescanning: a macro's result goes back on the stack of unread tokens, in front of
// what follows. With "#define G F", the text "G(1)" first becomes F and then takes its "(1)" from
// the text. Recursion happens only for arguments, and `depth` counts it; nesting through results
// is counted by the hide chain.
void Expander::expand_into(std::vector<PTok> input, std::vector<PTok>& out, int depth)
{
    if (depth > kMaxMacroDepth) {
        fail(input.empty() ? m_line : input.front().line, "'' : macros nested too deep");
        return;
    }
    // The tokens still to read, the next one last.
    std::vector<PTok> work(input.rbegin(), input.rend());
    while (!work.empty() && !failed()) {
        PTok t = work.back();
        work.pop_back();
        const auto found = is_ident(t.text) && !hidden(t.hide, t.text)
            ? m_macros.find(std::string(t.text))
            : m_macros.end();
        if (found == m_macros.end()) {
            out.push_back(t);
            continue;
        }
        const Macro& m = found->second;
        const int hide_depth = (t.hide ? t.hide->depth : 0) + 1;
        if (hide_depth > kMaxMacroDepth) {
            fail(t.line, "'' : macros nested too deep");
            return;
        }
        std::vector<PTok> result;
        if (!m.function) {
            result = substitute(m, {}, {}, t.line);
        } else {
            // A function-like macro's name without a "(" after it is an ordinary token.
            if (work.empty() || work.back().text != "(") {
                out.push_back(t);
                continue;
            }
            work.pop_back();
            std::vector<std::vector<PTok>> raw(1);
            // Commas inside inner parentheses do not separate arguments: "F((a, b), c)" has two,
            // "(a, b)" and "c".
            int parens = 0;
            bool closed = false;
            while (!work.empty()) {
                PTok a = work.back();
                work.pop_back();
                if (a.text == "(") {
                    ++parens;
                } else if (a.text == ")") {
                    if (parens == 0) {
                        closed = true;
                        break;
                    }
                    --parens;
                } else if (a.text == "," && parens == 0) {
                    raw.emplace_back();
                    continue;
                }
                raw.back().push_back(a);
            }
            if (!closed) break; // glslang reports the unfinished call
            // "F()" reads as one empty argument. For a macro without parameters that means no
            // arguments; for one with a parameter the empty argument stands.
            if (m.params.empty() && raw.size() == 1 && raw[0].empty()) raw.clear();
            std::vector<std::vector<PTok>> expanded(raw.size());
            for (std::size_t a = 0; a < raw.size() && !failed(); ++a)
                expand_into(raw[a], expanded[a], depth + 1);
            if (failed()) return;
            result = substitute(m, raw, expanded, t.line);
        }
        if (failed() || !charge(result.size(), t.line)) return;
        m_hides.push_back(Hide { t.hide, found->first, hide_depth });
        const Hide* hide = &m_hides.back();
        // Pushed in reverse so that the first result token is read next. They all get the caller's
        // hidden names plus this macro's, which replaces any chain an argument token carried.
        for (auto it = result.rbegin(); it != result.rend(); ++it) {
            it->hide = hide;
            work.push_back(*it);
        }
    }
}

// Expansion must not reach the operand of "defined". With X defined as 5, "defined(X) && X > 3"
// first becomes "1 && X > 3", then "1 && 5 > 3", which is true. An empty or incomplete expression
// counts as false.
bool Expander::condition(const std::vector<PTok>& toks, std::size_t from)
{
    // "defined X" and "defined(X)" are answered before anything is expanded.
    std::vector<PTok> t;
    for (std::size_t i = from; i < toks.size(); ++i) {
        if (toks[i].text != "defined") {
            t.push_back(toks[i]);
            continue;
        }
        std::size_t n = i + 1;
        const bool paren = n < toks.size() && toks[n].text == "(";
        if (paren) ++n;
        if (n >= toks.size()) break;
        const bool yes = defined(toks[n].text);
        if (paren && n + 1 < toks.size() && toks[n + 1].text == ")") ++n;
        t.push_back(PTok { yes ? "1" : "0", toks[i].line, true, nullptr });
        i = n;
    }
    std::vector<PTok> expanded;
    if (!charge(t.size(), m_line)) return false;
    expand_into(std::move(t), expanded, 0);
    if (failed()) return false;
    std::size_t at = 0;
    const auto value = eval(expanded, at, 0);
    return value.value_or(0) != 0;
}

std::optional<long long> Expander::eval_unary(
    const std::vector<PTok>& t, std::size_t& at, int level)
{
    // Parentheses and unary operators recurse, so a long run of "(" or "!" is cut off here before
    // it can exhaust the call stack.
    if (level > kMaxMacroDepth) {
        fail(m_line, "'' : #if expression nested too deep");
        return std::nullopt;
    }
    if (at >= t.size()) return std::nullopt;
    const std::string_view s = t[at].text;
    if (s == "(") {
        ++at;
        auto v = eval(t, at, level + 1);
        if (at < t.size() && t[at].text == ")") ++at;
        return v;
    }
    if (s == "-" || s == "+" || s == "!" || s == "~") {
        ++at;
        auto v = eval_unary(t, at, level + 1);
        if (!v) return v;
        // Negating through unsigned arithmetic wraps for the smallest value, where signed negation
        // would overflow.
        if (s == "-") return static_cast<long long>(0ull - static_cast<unsigned long long>(*v));
        if (s == "!") return *v == 0 ? 1 : 0;
        if (s == "~") return ~*v;
        return v;
    }
    ++at;
    if (is_ident(s)) {
        // glslang expands these three in an expression though #ifdef does not see them.
        if (s == "__VERSION__") return m_language;
        if (s == "__LINE__") return m_line;
        if (s == "__FILE__") return 0;
        // What is still a name after expansion counts as 1 if predefined and 0 otherwise.
        return m_predefined && m_predefined(s) ? 1 : 0;
    }
    const std::string digits(s);
    // Base 0 reads C notation: "0x10" is 16 and "010" is 8. Reading stops at the first character
    // that does not fit, so "10u" is 10, and a value too large becomes the greatest long long.
    return std::strtoll(digits.c_str(), nullptr, 0);
}

// Precedence climbing over the C operators the GLSL preprocessor knows.
std::optional<long long> Expander::eval(const std::vector<PTok>& t, std::size_t& at, int level)
{
    struct Op {
        std::string_view text;
        int precedence;
    };
    static constexpr Op kOps[] = { { "||", 1 }, { "&&", 2 }, { "|", 3 }, { "^", 4 }, { "&", 5 },
        { "==", 6 }, { "!=", 6 }, { "<", 7 }, { ">", 7 }, { "<=", 7 }, { ">=", 7 }, { "<<", 8 },
        { ">>", 8 }, { "+", 9 }, { "-", 9 }, { "*", 10 }, { "/", 10 }, { "%", 10 } };
    auto op_at = [&](std::size_t i) -> const Op* {
        if (i >= t.size()) return nullptr;
        for (const Op& op : kOps)
            if (op.text == t[i].text) return &op;
        return nullptr;
    };
    // Operands and operators on two stacks, reduced while the next operator binds less.
    std::vector<long long> values;
    std::vector<const Op*> ops;
    // Applies the top operator to the top two values. It relies on there being one more value than
    // operators, which holds once an operator's right operand is pushed. Both sides of "&&" and
    // "||" are always computed, so division must not trap: dividing by zero gives 0. Shift counts
    // use their low six bits, so "1 << 65" is 2.
    auto reduce = [&] {
        const long long b = values.back();
        values.pop_back();
        const long long a = values.back();
        const std::string_view o = ops.back()->text;
        ops.pop_back();
        const auto ua = static_cast<unsigned long long>(a);
        const auto ub = static_cast<unsigned long long>(b);
        long long r = 0;
        if (o == "||")
            r = a || b;
        else if (o == "&&")
            r = a && b;
        else if (o == "|")
            r = a | b;
        else if (o == "^")
            r = a ^ b;
        else if (o == "&")
            r = a & b;
        else if (o == "==")
            r = a == b;
        else if (o == "!=")
            r = a != b;
        else if (o == "<")
            r = a < b;
        else if (o == ">")
            r = a > b;
        else if (o == "<=")
            r = a <= b;
        else if (o == ">=")
            r = a >= b;
        else if (o == "<<")
            r = static_cast<long long>(ua << (ub & 63));
        else if (o == ">>")
            r = a >> (ub & 63);
        else if (o == "+")
            r = static_cast<long long>(ua + ub);
        else if (o == "-")
            r = static_cast<long long>(ua - ub);
        else if (o == "*")
            r = static_cast<long long>(ua * ub);
        else if (o == "/")
            r = b == 0 || (b == -1 && a == LLONG_MIN) ? 0 : a / b;
        else if (o == "%")
            r = b == 0 || (b == -1 && a == LLONG_MIN) ? 0 : a % b;
        values.back() = r;
    };
    auto first = eval_unary(t, at, level);
    if (!first) return first;
    values.push_back(*first);
    while (const Op* op = op_at(at)) {
        ++at;
        // Equal precedence reduces too, which groups to the left: "8 - 3 - 2" becomes 5 - 2 = 3.
        // In "1 + 2 * 3 == 7" the "*" waits on top of the "+", then "==" reduces both to 7 and the
        // result is 1.
        while (!ops.empty() && ops.back()->precedence >= op->precedence)
            reduce();
        ops.push_back(op);
        auto next = eval_unary(t, at, level);
        if (!next) return next;
        values.push_back(*next);
    }
    while (!ops.empty())
        reduce();
    return values.back();
}

} // namespace

// Check `error` before relying on the tokens: after a failure they hold just what was put out up
// to that point.
Expanded expand(std::string_view text, int language, const IsPredefined& predefined)
{
    Expanded out;
    Expander(language, predefined, out).run(text);
    return out;
}

} // namespace zrv::game::webgl::shader_macros
