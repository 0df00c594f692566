#include "engine/parser/expr/lexer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "engine/base/unicode.h"
#include "engine/base/utf8.h"
#include "engine/json/json.h"

namespace zrv::expr {

namespace {

constexpr const char* kKindNames[] = {
    "Num",
    "Str",
    "Ident",
    "Plus",
    "Minus",
    "Star",
    "Slash",
    "Percent",
    "EqEq",
    "EqEqEq",
    "NotEq",
    "NotEqEq",
    "Lt",
    "Lte",
    "Gt",
    "Gte",
    "AndAnd",
    "OrOr",
    "Not",
    "Question",
    "Colon",
    "Dot",
    "Comma",
    "Spread",
    "LParen",
    "RParen",
    "LBracket",
    "RBracket",
    "LBrace",
    "RBrace",
    "Eof",
};

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code point of a Unicode escape whose backslash and "u" end just before `pos`: four hex
// digits, or hex digits in braces up to U+10FFFF. `pos` moves past it.
std::optional<char32_t> read_unicode_escape(std::string_view text, std::size_t& pos)
{
    if (pos < text.size() && text[pos] == '{') {
        std::size_t i = pos + 1;
        char32_t value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] != '}'; ++i, ++digits) {
            const int h = hex_value(text[i]);
            if (h < 0) return std::nullopt;
            value = value * 16 + static_cast<char32_t>(h);
            if (value > 0x10FFFF) return std::nullopt;
        }
        if (i >= text.size() || digits == 0) return std::nullopt;
        pos = i + 1;
        return value;
    }
    if (text.size() - std::min(pos, text.size()) < 4) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = pos; i < pos + 4; ++i) {
        const int h = hex_value(text[i]);
        if (h < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(h);
    }
    pos += 4;
    return value;
}

Error lex_error(std::string message)
{
    return Error::make(ErrorKind::Parse, std::move(message));
}

bool is_digit(char32_t c)
{
    return c >= '0' && c <= '9';
}

std::string quoted_debug(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        auto d = unicode::decode(text, i);
        switch (d.cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (d.cp < 0x20 || d.cp == 0x7F)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(d.cp));
            else
                out.append(text, i, d.length);
        }
        i += d.length;
    }
    out += '"';
    return out;
}

} // namespace

bool Tok::same_as(const Tok& other) const
{
    if (kind != other.kind) return false;
    if (kind == TokKind::Num) {
        std::uint64_t a, b;
        std::memcpy(&a, &num, sizeof a);
        std::memcpy(&b, &other.num, sizeof b);
        return a == b;
    }
    if (kind == TokKind::Str || kind == TokKind::Ident) return text == other.text;
    return true;
}

std::string Tok::debug() const
{
    const std::string name = kKindNames[static_cast<int>(kind)];
    switch (kind) {
    case TokKind::Num:
        return name + "(" + json::float_text(num) + ")";
    case TokKind::Str:
    case TokKind::Ident:
        return name + "(" + quoted_debug(text) + ")";
    default:
        return name;
    }
}

Result<std::vector<Tok>> Lexer::tokenize()
{
    std::vector<Tok> toks;
    auto simple = [&](TokKind kind, std::size_t length) {
        toks.push_back(Tok { kind, 0, {} });
        m_pos += length;
    };
    auto rest_starts = [&](std::string_view s) { return m_text.substr(m_pos, s.size()) == s; };

    while (m_pos < m_text.size()) {
        const auto d = unicode::decode(m_text, m_pos);
        const char32_t c = d.cp;
        if (c == 0) break; // a NUL ends the expression
        if (unicode::is_white_space(c)) {
            m_pos += d.length;
            continue;
        }
        if (is_digit(c)) {
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() && is_digit(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            if (m_pos + 1 < m_text.size() && m_text[m_pos] == '.'
                && is_digit(static_cast<unsigned char>(m_text[m_pos + 1]))) {
                ++m_pos;
                while (m_pos < m_text.size() && is_digit(static_cast<unsigned char>(m_text[m_pos])))
                    ++m_pos;
            }
            double value = 0;
            auto r = std::from_chars(m_text.data() + start, m_text.data() + m_pos, value);
            if (r.ec == std::errc::result_out_of_range)
                value = std::numeric_limits<double>::infinity(); // hundreds of digits
            else if (r.ec != std::errc())
                value = 0;
            toks.push_back(Tok { TokKind::Num, value, {} });
            continue;
        }
        if (c == '"' || c == '\'') {
            const char quote = static_cast<char>(c);
            ++m_pos;
            std::string text;
            bool closed = false;
            while (m_pos < m_text.size()) {
                const char ch = m_text[m_pos];
                if (ch == '\0') break;
                if (ch == quote) {
                    ++m_pos;
                    closed = true;
                    break;
                }
                if (ch == '\\') {
                    ++m_pos;
                    if (m_pos >= m_text.size() || m_text[m_pos] == '\0') break;
                    const auto esc = unicode::decode(m_text, m_pos);
                    switch (esc.cp) {
                    case 'n':
                        text += '\n';
                        break;
                    case 'r':
                        text += '\r';
                        break;
                    case 't':
                        text += '\t';
                        break;
                    case 'u': {
                        // As in JavaScript: backslash-u with four hex digits or with hex digits in
                        // braces; a surrogate pair written
                        // as two escapes is one character. A lone surrogate has no UTF-8
                        // form and becomes U+FFFD.
                        std::size_t at = m_pos + 1;
                        auto cp = read_unicode_escape(m_text, at);
                        if (!cp) return lex_error("invalid Unicode escape");
                        if (*cp >= 0xD800 && *cp <= 0xDBFF && m_text.substr(at, 2) == "\\u") {
                            std::size_t low_at = at + 2;
                            const auto low = read_unicode_escape(m_text, low_at);
                            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                                cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                                at = low_at;
                            }
                        }
                        if (*cp >= 0xD800 && *cp <= 0xDFFF) cp = 0xFFFD;
                        utf8::append(text, *cp);
                        m_pos = at;
                        continue;
                    }
                    default:
                        text.append(m_text, m_pos, esc.length);
                    }
                    m_pos += esc.length;
                    continue;
                }
                text += ch;
                ++m_pos;
            }
            if (!closed) return lex_error("unterminated string");
            toks.push_back(Tok { TokKind::Str, 0, std::move(text) });
            continue;
        }
        if (c == '$' || c == '_' || unicode::is_alphabetic(c)) {
            const std::size_t start = m_pos;
            m_pos += d.length;
            while (m_pos < m_text.size()) {
                const auto n = unicode::decode(m_text, m_pos);
                if (!(n.cp == '$' || n.cp == '_' || unicode::is_alphanumeric(n.cp))) break;
                m_pos += n.length;
            }
            toks.push_back(
                Tok { TokKind::Ident, 0, std::string(m_text.substr(start, m_pos - start)) });
            continue;
        }
        switch (c) {
        case '!':
            if (rest_starts("!=="))
                simple(TokKind::NotEqEq, 3);
            else if (rest_starts("!="))
                simple(TokKind::NotEq, 2);
            else
                simple(TokKind::Not, 1);
            continue;
        case '=':
            if (rest_starts("==="))
                simple(TokKind::EqEqEq, 3);
            else if (rest_starts("=="))
                simple(TokKind::EqEq, 2);
            else
                return lex_error("unexpected '='");
            continue;
        case '<':
            rest_starts("<=") ? simple(TokKind::Lte, 2) : simple(TokKind::Lt, 1);
            continue;
        case '>':
            rest_starts(">=") ? simple(TokKind::Gte, 2) : simple(TokKind::Gt, 1);
            continue;
        case '&':
            if (!rest_starts("&&")) return lex_error("unexpected '&'");
            simple(TokKind::AndAnd, 2);
            continue;
        case '|':
            if (!rest_starts("||")) return lex_error("unexpected '|'");
            simple(TokKind::OrOr, 2);
            continue;
        case '.':
            rest_starts("...") ? simple(TokKind::Spread, 3) : simple(TokKind::Dot, 1);
            continue;
        case '+':
            simple(TokKind::Plus, 1);
            continue;
        case '-':
            simple(TokKind::Minus, 1);
            continue;
        case '*':
            simple(TokKind::Star, 1);
            continue;
        case '/':
            simple(TokKind::Slash, 1);
            continue;
        case '%':
            simple(TokKind::Percent, 1);
            continue;
        case '?':
            simple(TokKind::Question, 1);
            continue;
        case ':':
            simple(TokKind::Colon, 1);
            continue;
        case ',':
            simple(TokKind::Comma, 1);
            continue;
        case '(':
            simple(TokKind::LParen, 1);
            continue;
        case ')':
            simple(TokKind::RParen, 1);
            continue;
        case '[':
            simple(TokKind::LBracket, 1);
            continue;
        case ']':
            simple(TokKind::RBracket, 1);
            continue;
        case '{':
            simple(TokKind::LBrace, 1);
            continue;
        case '}':
            simple(TokKind::RBrace, 1);
            continue;
        default: {
            std::string ch;
            unicode::append_utf8(c, ch);
            return lex_error(fmt::format("unexpected char '{}'", ch));
        }
        }
    }
    toks.push_back(Tok { TokKind::Eof, 0, {} });
    return toks;
}

} // namespace zrv::expr
