#include "engine/js/esm.h"

#include <algorithm>
#include <fmt/format.h>

#include "engine/js/api_alias.h"
#include "engine/js/scan_text.h"

namespace zrv::js::esm {

namespace {

using scan::is_digit;

// Words here also take private names ('#') and any non-ASCII character, which may start an
// identifier.
bool is_word_start(unsigned char c)
{
    return scan::is_ident_start(static_cast<char>(c)) || c == '#' || c >= 0x80;
}
bool is_word_char(unsigned char c)
{
    return scan::is_ident_char(static_cast<char>(c)) || c >= 0x80;
}

class Lexer {
public:
    explicit Lexer(std::string_view s, size_t pos = 0)
        : m_s(s)
        , m_pos(pos)
    {
    }

    // false on a lexing error; at the end `out.kind` is None.
    bool next(Token& out)
    {
        bool newline = false;
        if (!skip(newline)) return false;
        out = Token {};
        out.newline_before = newline;
        if (m_pos >= m_s.size()) return true;
        size_t start = m_pos;
        unsigned char c = static_cast<unsigned char>(m_s[m_pos]);
        TokenKind kind;
        if (c == '"' || c == '\'') {
            const size_t end = scan::string_end(m_s, m_pos);
            if (end >= m_s.size() || m_s[end] != static_cast<char>(c)) return false;
            m_pos = end + 1;
            kind = TokenKind::String;
        } else if (is_digit(static_cast<char>(c))
            || (c == '.' && m_pos + 1 < m_s.size() && is_digit(m_s[m_pos + 1]))) {
            bool hex = m_s.substr(m_pos, 2) == "0x" || m_s.substr(m_pos, 2) == "0X";
            ++m_pos;
            while (m_pos < m_s.size()) {
                char d = m_s[m_pos];
                if (is_word_char(static_cast<unsigned char>(d)) || d == '.') {
                    ++m_pos;
                } else if ((d == '+' || d == '-') && !hex
                    && (m_s[m_pos - 1] == 'e' || m_s[m_pos - 1] == 'E')) {
                    ++m_pos;
                } else {
                    break;
                }
            }
            kind = TokenKind::Number;
        } else if (c == '`') {
            if (!template_literal()) return false;
            kind = TokenKind::Template;
        } else if (is_word_start(c)) {
            ++m_pos;
            while (m_pos < m_s.size() && is_word_char(static_cast<unsigned char>(m_s[m_pos])))
                ++m_pos;
            kind = TokenKind::Word;
        } else if (c == '/' && regex_allowed()) {
            if (!regex()) return false;
            kind = TokenKind::Regex;
        } else {
            ++m_pos;
            kind = TokenKind::Punct;
        }
        out.start = static_cast<uint32_t>(start);
        out.end = static_cast<uint32_t>(m_pos);
        out.kind = kind;
        m_last = out;
        return true;
    }

    [[nodiscard]] size_t pos() const { return m_pos; }

private:
    bool skip(bool& newline)
    {
        while (m_pos < m_s.size()) {
            unsigned char c = static_cast<unsigned char>(m_s[m_pos]);
            if (c == ' ' || c == '\t' || c == '\f' || c == '\r') {
                ++m_pos;
            } else if (c == '\n') {
                newline = true;
                ++m_pos;
            } else if (c == 0xC2 && m_pos + 1 < m_s.size()
                && static_cast<unsigned char>(m_s[m_pos + 1]) == 0xA0) {
                m_pos += 2;
            } else if (c == 0xE2 && m_s.substr(m_pos, 3) == "\xE2\x80\xA8") {
                newline = true;
                m_pos += 3;
            } else if (c == 0xE2 && m_s.substr(m_pos, 3) == "\xE2\x80\xA9") {
                newline = true;
                m_pos += 3;
            } else if (c == 0xEF && m_s.substr(m_pos, 3) == "\xEF\xBB\xBF") {
                m_pos += 3;
            } else if (c == '/' && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == '/') {
                m_pos = scan::line_comment_end(m_s, m_pos);
            } else if (c == '/' && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == '*') {
                const size_t e = scan::block_comment_end(m_s, m_pos);
                if (e == std::string_view::npos) return false;
                if (m_s.substr(m_pos, e - m_pos).find('\n') != std::string_view::npos)
                    newline = true;
                m_pos = e;
            } else {
                break;
            }
        }
        return true;
    }

    bool regex_allowed() const
    {
        if (m_last.kind == TokenKind::None) return true;
        if (m_last.kind == TokenKind::Punct) {
            char c = m_s[m_last.start];
            return c != ')' && c != ']';
        }
        if (m_last.kind == TokenKind::Word) {
            std::string_view w = m_s.substr(m_last.start, m_last.end - m_last.start);
            for (auto k : { "in", "of", "do", "new", "void", "case", "else", "throw", "yield",
                     "await", "return", "typeof", "delete", "instanceof" })
                if (w == k) return true;
        }
        return false;
    }

    bool regex()
    {
        ++m_pos;
        bool in_class = false;
        for (;;) {
            if (m_pos >= m_s.size() || m_s[m_pos] == '\n') return false;
            char c = m_s[m_pos];
            if (c == '\\') {
                m_pos += 2;
                continue;
            }
            ++m_pos;
            if (c == '[')
                in_class = true;
            else if (c == ']')
                in_class = false;
            else if (c == '/' && !in_class)
                break;
        }
        while (m_pos < m_s.size() && is_word_char(static_cast<unsigned char>(m_s[m_pos])))
            ++m_pos;
        return true;
    }

    // Nested templates and substitutions are followed on an explicit stack, not by recursion:
    // a script nesting `${` tens of thousands deep must not exhaust the native stack. Each entry
    // is one open substitution, holding the number of braces opened inside it.
    bool template_literal()
    {
        std::vector<int> substitutions;
        ++m_pos;
        for (;;) {
            // Template text, up to its closing backquote or the next substitution.
            bool opens_substitution = false;
            for (;;) {
                if (m_pos >= m_s.size()) return false;
                const char c = m_s[m_pos];
                if (c == '\\') {
                    m_pos += 2;
                    continue;
                }
                if (c == '`') {
                    ++m_pos;
                    break;
                }
                if (c == '$' && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == '{') {
                    m_pos += 2;
                    opens_substitution = true;
                    break;
                }
                ++m_pos;
            }
            if (opens_substitution) {
                substitutions.push_back(0);
                m_last = Token {};
            } else if (substitutions.empty()) {
                return true;
            } else {
                // A template nested in a substitution ended: its code goes on.
                m_last = Token { 0, 0, TokenKind::Template, false };
            }

            // Code of the innermost substitution, up to its closing brace or a nested template.
            for (;;) {
                bool newline = false;
                if (!skip(newline) || m_pos >= m_s.size()) return false;
                if (m_s[m_pos] == '`') {
                    ++m_pos;
                    break;
                }
                Token t;
                if (!next(t) || t.kind == TokenKind::None) return false;
                if (t.kind != TokenKind::Punct) continue;
                const char p = m_s[t.start];
                if (p == '{') {
                    ++substitutions.back();
                } else if (p == '}' && substitutions.back()-- == 0) {
                    substitutions.pop_back();
                    break;
                }
            }
        }
    }

    std::string_view m_s;
    size_t m_pos;
    Token m_last {};
};

struct Replacement {
    size_t start;
    size_t end;
    std::string text;
};

// Conversion context of one to_cjs call.
struct Cx {
    std::string_view src;
    std::vector<Token> toks;
    std::vector<Replacement> reps;
    std::string getters;
    std::string requires_text;
    int counter { 0 };
    bool has_exports { false }, uses_d { false }, uses_n { false }, uses_s { false };

    std::string_view text(size_t i) const
    {
        return src.substr(toks[i].start, toks[i].end - toks[i].start);
    }
    bool is_punct(size_t i, char c) const
    {
        return i < toks.size() && toks[i].kind == TokenKind::Punct && src[toks[i].start] == c;
    }
    bool is_word(size_t i, std::string_view w) const
    {
        return i < toks.size() && toks[i].kind == TokenKind::Word && text(i) == w;
    }
    bool is_any_word(size_t i) const { return i < toks.size() && toks[i].kind == TokenKind::Word; }
    std::string temp() { return fmt::format("__esm{}", ++counter); }

    std::optional<std::string> module_name(size_t i) const
    {
        if (i >= toks.size() || toks[i].kind != TokenKind::String) return std::nullopt;
        std::string_view t = text(i);
        if (t[0] == '"') return std::string(t);
        // A single-quoted literal becomes a double-quoted one naming the same text: bare double
        // quotes gain a backslash, escapes are kept whole (`\"` must not become `\\"`, which
        // would end the string), and `\'` needs no escape any more.
        std::string out = "\"";
        for (size_t k = 1; k + 1 < t.size(); ++k) {
            if (t[k] == '\\' && k + 2 < t.size()) {
                if (t[k + 1] != '\'') out.push_back('\\');
                out.push_back(t[++k]);
            } else if (t[k] == '"') {
                out += "\\\"";
            } else {
                out.push_back(t[k]);
            }
        }
        out += "\"";
        return out;
    }

    // JSON-decodes a double-quoted literal (enough for names: escapes of one character and \u).
    static std::optional<std::string> json_decode(std::string_view lit)
    {
        if (lit.size() < 2) return std::nullopt;
        std::string out;
        for (size_t k = 1; k + 1 < lit.size(); ++k) {
            char c = lit[k];
            if (c != '\\') {
                if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
                out.push_back(c);
                continue;
            }
            if (++k + 1 > lit.size() - 1) return std::nullopt;
            switch (lit[k]) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                if (k + 4 >= lit.size()) return std::nullopt;
                unsigned cp = 0;
                for (int h = 1; h <= 4; ++h) {
                    char d = lit[k + h];
                    cp <<= 4;
                    if (is_digit(d))
                        cp |= static_cast<unsigned>(d - '0');
                    else if (d >= 'a' && d <= 'f')
                        cp |= static_cast<unsigned>(d - 'a' + 10);
                    else if (d >= 'A' && d <= 'F')
                        cp |= static_cast<unsigned>(d - 'A' + 10);
                    else
                        return std::nullopt;
                }
                k += 4;
                if (cp < 0x80) {
                    out.push_back(static_cast<char>(cp));
                } else if (cp < 0x800) {
                    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                } else {
                    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                }
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return out;
    }

    std::optional<std::string> name_at(size_t i) const
    {
        if (is_any_word(i)) return std::string(text(i));
        if (i < toks.size() && toks[i].kind == TokenKind::String) {
            auto lit = module_name(i);
            return lit ? json_decode(*lit) : std::nullopt;
        }
        return std::nullopt;
    }

    // At "{": the (first, second) name pairs and the index of "}".
    std::optional<std::pair<std::vector<std::pair<std::string, std::string>>, size_t>> specifiers(
        size_t i) const
    {
        std::vector<std::pair<std::string, std::string>> list;
        ++i;
        for (;;) {
            if (is_punct(i, '}')) return std::make_pair(list, i);
            auto first = name_at(i);
            if (!first) return std::nullopt;
            ++i;
            std::string second = *first;
            if (is_word(i, "as")) {
                auto s = name_at(i + 1);
                if (!s) return std::nullopt;
                second = *s;
                i += 2;
            }
            list.emplace_back(*first, second);
            if (is_punct(i, ','))
                ++i;
            else if (!is_punct(i, '}'))
                return std::nullopt;
        }
    }

    // The "}" ending the body of a function or class whose name (or "(", or "extends", or "{"
    // for an anonymous one) is at i: a function's body follows its parameter list, a class's
    // body is the first "{" outside brackets.
    std::optional<size_t> declaration_body_end(size_t i) const
    {
        if (is_punct(i, '(')) {
            auto params = close(i);
            if (!params || !is_punct(*params + 1, '{')) return std::nullopt;
            return close(*params + 1);
        }
        for (int depth = 0; i < toks.size(); ++i) {
            if (toks[i].kind != TokenKind::Punct) continue;
            const char c = src[toks[i].start];
            if (c == '{' && depth == 0) return close(i);
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if (c == ')' || c == ']' || c == '}')
                --depth;
        }
        return std::nullopt;
    }

    // The index of the bracket closing the one at i.
    std::optional<size_t> close(size_t i) const
    {
        int depth = 0;
        for (; i < toks.size(); ++i) {
            if (toks[i].kind != TokenKind::Punct) continue;
            char c = src[toks[i].start];
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if ((c == ')' || c == ']' || c == '}') && --depth == 0)
                return i;
        }
        return std::nullopt;
    }

    // After the specifier (or "}"): an attribute block and a ";" belong to the statement.
    size_t tail(size_t i) const
    {
        if ((is_word(i + 1, "with") || is_word(i + 1, "assert")) && !toks[i + 1].newline_before
            && is_punct(i + 2, '{')) {
            if (auto c = close(i + 2)) i = *c;
        }
        if (is_punct(i + 1, ';')) ++i;
        return i;
    }

    void blank(size_t first, size_t last)
    {
        size_t b = toks[first].start, e = toks[last].end;
        std::string t;
        for (size_t k = b; k < e; ++k) {
            unsigned char c = static_cast<unsigned char>(src[k]);
            if (c == '\n' || c == '\r')
                t.push_back(static_cast<char>(c));
            else if ((c & 0xC0) != 0x80)
                t.push_back(' ');
        }
        reps.push_back(Replacement { b, e, std::move(t) });
    }

    void getter(std::string_view name, std::string_view value)
    {
        getters += fmt::format(
            "Object.defineProperty(exports,{},{{enumerable:true,get:function(){{return {};}}}});",
            api_alias::json_str(name), value);
        has_exports = true;
    }
};

bool quick_test(std::string_view s, std::string_view word)
{
    size_t pos = 0;
    while ((pos = s.find(word, pos)) != std::string_view::npos) {
        size_t after = pos + word.size();
        bool ok_after = after >= s.size()
            || std::string_view(" \t\n\f\r\"'*{").find(s[after]) != std::string_view::npos;
        size_t b = pos;
        while (b > 0 && (s[b - 1] == ' ' || s[b - 1] == '\t'))
            --b;
        bool ok_before
            = b == 0 || s[b - 1] == '\n' || s[b - 1] == '\r' || s[b - 1] == ';' || s[b - 1] == '}';
        if (ok_after && ok_before) return true;
        pos = after;
    }
    return false;
}

// Names declared by an exported var/let/const starting at token i; the index where scanning
// resumes, or nothing on an unknown shape.
std::optional<size_t> declared_names(Cx& cx, size_t i, std::vector<std::string>& names)
{
    for (;;) {
        if (cx.is_any_word(i)) {
            names.emplace_back(cx.text(i));
            ++i;
        } else if (cx.is_punct(i, '{') || cx.is_punct(i, '[')) {
            auto end = cx.close(i);
            if (!end) return std::nullopt;
            for (size_t k = i + 1; k < *end; ++k) {
                if (cx.is_punct(k, '=')) {
                    // Skip a default value up to the next "," at the pattern's own level.
                    int depth = 0;
                    ++k;
                    for (; k < *end; ++k) {
                        if (cx.toks[k].kind == TokenKind::Punct) {
                            char c = cx.src[cx.toks[k].start];
                            if (c == '(' || c == '[' || c == '{')
                                ++depth;
                            else if (c == ')' || c == ']' || c == '}')
                                --depth;
                            else if (c == ',' && depth == 0)
                                break;
                        }
                    }
                    continue;
                }
                if (!cx.is_any_word(k) || (k > 0 && cx.is_punct(k - 1, '.'))) continue;
                if (cx.is_punct(k + 1, ',') || cx.is_punct(k + 1, '=') || cx.is_punct(k + 1, ']')
                    || cx.is_punct(k + 1, '}'))
                    names.emplace_back(cx.text(k));
            }
            i = *end + 1;
        } else {
            return std::nullopt;
        }
        if (cx.is_punct(i, '=')) {
            size_t first = ++i;
            int depth = 0;
            for (; i < cx.toks.size(); ++i) {
                const Token& t = cx.toks[i];
                if (t.kind == TokenKind::Punct) {
                    char c = cx.src[t.start];
                    if (depth == 0 && (c == ',' || c == ';')) break;
                    if (c == '(' || c == '[' || c == '{')
                        ++depth;
                    else if (c == ')' || c == ']' || c == '}') {
                        if (depth == 0) break;
                        --depth;
                    }
                    continue;
                }
                if (depth == 0 && i != first && t.newline_before && !cx.is_word(i, "in")
                    && !cx.is_word(i, "of") && !cx.is_word(i, "instanceof")) {
                    const Token& p = cx.toks[i - 1];
                    char pc = cx.src[p.start];
                    if (p.kind != TokenKind::Punct || pc == ')' || pc == ']' || pc == '}') break;
                }
            }
        }
        if (cx.is_punct(i, ',')) {
            ++i;
            continue;
        }
        return i;
    }
}

} // namespace

std::optional<std::vector<Token>> tokenize(std::string_view source)
{
    size_t start = 0;
    if (source.starts_with("#!")) {
        size_t e = source.find('\n');
        start = e == std::string_view::npos ? source.size() : e;
    }
    std::vector<Token> out;
    out.reserve(source.size() / 4);
    Lexer lexer(source, start);
    for (;;) {
        Token t;
        if (!lexer.next(t)) return std::nullopt;
        if (t.kind == TokenKind::None) return out;
        out.push_back(t);
    }
}

std::optional<std::string> to_cjs(std::string_view source)
{
    if (!quick_test(source, "import") && !quick_test(source, "export")) return std::nullopt;
    auto toks = tokenize(source);
    if (!toks) return std::nullopt;
    Cx cx;
    cx.src = source;
    cx.toks = std::move(*toks);
    const size_t n = cx.toks.size();
    bool handled = false;
    int depth = 0;
    size_t i = 0;
    while (i < n) {
        const Token& t = cx.toks[i];
        if (t.kind == TokenKind::Punct) {
            char c = source[t.start];
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if (c == ')' || c == ']' || c == '}')
                --depth;
            ++i;
            continue;
        }
        bool at_start = false;
        if (depth == 0 && t.kind == TokenKind::Word) {
            if (i == 0) {
                at_start = true;
            } else {
                const Token& p = cx.toks[i - 1];
                char pc = source[p.start];
                at_start = (p.kind == TokenKind::Punct && (pc == ';' || pc == '}'))
                    || (t.newline_before && (p.kind != TokenKind::Punct || pc == ')' || pc == ']'));
            }
        }
        if (!at_start || (cx.text(i) != "import" && cx.text(i) != "export")) {
            ++i;
            continue;
        }
        if (cx.text(i) == "import") {
            size_t k = i + 1;
            if (cx.is_punct(k, '(') || cx.is_punct(k, '.')) {
                ++i;
                continue;
            }
            if (k < n && cx.toks[k].kind == TokenKind::String) {
                cx.requires_text += fmt::format("require({});", *cx.module_name(k));
                size_t end = cx.tail(k);
                cx.blank(i, end);
                handled = true;
                i = end + 1;
                continue;
            }
            std::optional<std::string> def, ns;
            std::vector<std::pair<std::string, std::string>> list;
            if (cx.is_any_word(k) && !cx.is_word(k, "from")) {
                def = std::string(cx.text(k));
                ++k;
                if (cx.is_punct(k, ',')) ++k;
            } else if (cx.is_word(k, "from") && cx.is_word(k + 1, "from")) {
                def = "from";
                ++k;
            }
            if (cx.is_punct(k, '*')) {
                if (!cx.is_word(k + 1, "as") || !cx.is_any_word(k + 2)) return std::nullopt;
                ns = std::string(cx.text(k + 2));
                k += 3;
            } else if (cx.is_punct(k, '{')) {
                auto spec = cx.specifiers(k);
                if (!spec) return std::nullopt;
                list = spec->first;
                k = spec->second + 1;
            }
            if (!cx.is_word(k, "from") || k + 1 >= n || cx.toks[k + 1].kind != TokenKind::String)
                return std::nullopt;
            std::string spec_text = *cx.module_name(k + 1);
            std::string tmp = cx.temp();
            cx.requires_text += fmt::format("var {}=require({});", tmp, spec_text);
            if (def) {
                cx.requires_text += fmt::format("var {}=__esmD({});", *def, tmp);
                cx.uses_d = true;
            }
            if (ns) {
                cx.requires_text += fmt::format("var {}=__esmN({});", *ns, tmp);
                cx.uses_n = true;
            }
            for (auto& [imported, local] : list) {
                if (imported == "default") {
                    cx.requires_text += fmt::format("var {}=__esmD({});", local, tmp);
                    cx.uses_d = true;
                } else {
                    cx.requires_text
                        += fmt::format("var {}={}[{}];", local, tmp, api_alias::json_str(imported));
                }
            }
            size_t end = cx.tail(k + 1);
            cx.blank(i, end);
            handled = true;
            i = end + 1;
            continue;
        }

        // export
        size_t k = i + 1;
        if (k >= n) return std::nullopt;
        if (cx.is_punct(k, '*')) {
            std::optional<std::string> as;
            size_t f = k + 1;
            if (cx.is_word(f, "as")) {
                auto w = cx.name_at(f + 1);
                if (!w) return std::nullopt;
                as = *w;
                f += 2;
            }
            if (!cx.is_word(f, "from") || f + 1 >= n || cx.toks[f + 1].kind != TokenKind::String)
                return std::nullopt;
            std::string tmp = cx.temp();
            cx.requires_text += fmt::format("var {}=require({});", tmp, *cx.module_name(f + 1));
            if (as) {
                cx.getter(*as, fmt::format("__esmN({})", tmp));
                cx.uses_n = true;
            } else {
                cx.requires_text += fmt::format("__esmS({});", tmp);
                cx.has_exports = true;
                cx.uses_s = true;
            }
            size_t end = cx.tail(f + 1);
            cx.blank(i, end);
            handled = true;
            i = end + 1;
            continue;
        }
        if (cx.is_punct(k, '{')) {
            auto spec = cx.specifiers(k);
            if (!spec) return std::nullopt;
            size_t close = spec->second;
            if (cx.is_word(close + 1, "from")) {
                if (close + 2 >= n || cx.toks[close + 2].kind != TokenKind::String)
                    return std::nullopt;
                std::string tmp = cx.temp();
                cx.requires_text
                    += fmt::format("var {}=require({});", tmp, *cx.module_name(close + 2));
                for (auto& [imported, exported] : spec->first) {
                    if (imported == "default") {
                        cx.getter(exported, fmt::format("__esmD({})", tmp));
                        cx.uses_d = true;
                    } else {
                        cx.getter(
                            exported, fmt::format("{}[{}]", tmp, api_alias::json_str(imported)));
                    }
                }
                size_t end = cx.tail(close + 2);
                cx.blank(i, end);
                i = end + 1;
            } else {
                for (auto& [local, exported] : spec->first)
                    cx.getter(exported, local);
                cx.has_exports = true;
                size_t end = cx.tail(close);
                cx.blank(i, end);
                i = end + 1;
            }
            handled = true;
            continue;
        }
        if (cx.is_word(k, "var") || cx.is_word(k, "let") || cx.is_word(k, "const")) {
            std::vector<std::string> names;
            auto resume = declared_names(cx, k + 1, names);
            if (!resume) return std::nullopt;
            for (auto& nm : names)
                cx.getter(nm, nm);
            cx.blank(i, i);
            handled = true;
            i = *resume;
            continue;
        }
        auto declaration_name = [&](size_t at) -> std::optional<size_t> {
            size_t d = at;
            if (cx.is_word(d, "async")) {
                if (!cx.is_word(d + 1, "function")) return std::nullopt;
                ++d;
            }
            if (!cx.is_word(d, "function") && !cx.is_word(d, "class")) return std::nullopt;
            ++d;
            if (cx.is_punct(d, '*')) ++d;
            return d;
        };
        if (cx.is_word(k, "function") || cx.is_word(k, "class") || cx.is_word(k, "async")) {
            if (cx.is_word(k, "async") && !cx.is_word(k + 1, "function")) return std::nullopt;
            auto d = declaration_name(k);
            if (!d || !cx.is_any_word(*d)) return std::nullopt;
            std::string name(cx.text(*d));
            cx.getter(name, name);
            cx.blank(i, i);
            handled = true;
            i = *d + 1;
            continue;
        }
        if (cx.is_word(k, "default")) {
            auto d = declaration_name(k + 1);
            if (d && cx.is_any_word(*d) && !cx.is_word(*d, "extends")) {
                std::string name(cx.text(*d));
                cx.getter("default", name);
                cx.blank(i, k);
                handled = true;
                i = *d + 1;
                continue;
            }
            cx.reps.push_back(
                Replacement { cx.toks[i].start, cx.toks[k].end, "exports.default =" });
            // An anonymous function or class is still a declaration: made an assignment, it
            // needs its own ";" after the body, or a statement after it on the same line (or a
            // "(" on the next) would continue the expression.
            if (d) {
                if (auto body_end = cx.declaration_body_end(*d))
                    cx.reps.push_back(
                        Replacement { cx.toks[*body_end].end, cx.toks[*body_end].end, ";" });
            }
            cx.has_exports = true;
            handled = true;
            i = k + 1;
            continue;
        }
        return std::nullopt;
    }
    if (!handled) return std::nullopt;

    std::string out;
    out.reserve(source.size() + 512 + 64);
    out += "\"use strict\";";
    if (cx.has_exports) out += "Object.defineProperty(exports,\"__esModule\",{value:true});";
    if (cx.uses_d) out += "function __esmD(m){return m&&m.__esModule?m.default:m;}";
    if (cx.uses_n)
        out += "function __esmN(m){if(m&&m.__esModule)return m;var "
               "o={default:m};if(m!==null&&(typeof m===\"object\"||typeof "
               "m===\"function\")){for(var k in m)o[k]=m[k];}return o;}";
    if (cx.uses_s)
        out += "function "
               "__esmS(m){Object.keys(m).forEach(function(k){if(k===\"default\"||k===\"__"
               "esModule\"||Object.prototype.hasOwnProperty.call(exports,k))return;Object."
               "defineProperty(exports,k,{enumerable:true,get:function(){return m[k];}});});}";
    out += cx.getters;
    out += cx.requires_text;
    std::stable_sort(cx.reps.begin(), cx.reps.end(),
        [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
    size_t copied = 0;
    for (auto& r : cx.reps) {
        if (r.start < copied) continue;
        out.append(source.substr(copied, r.start - copied));
        out += r.text;
        copied = r.end;
    }
    out.append(source.substr(copied));
    return out;
}

std::string prepare(std::string_view source)
{
    auto converted = to_cjs(source);
    return converted ? std::move(*converted) : std::string(source);
}

} // namespace zrv::js::esm
