/*
 * Picks a formatter by file extension and holds the JSON and style-sheet ones, along with the text
 * helpers the formatters share. JSON is parsed into an order-keeping tree and written out again; a
 * fault, or a number that would lose digits, stops it before anything is written. Style sheets are
 * not parsed: one pass gathers text until a brace or semicolon tells whether it was a selector or
 * a declaration, and appends finished lines. Those lines end in finish_lines, while the JSON path
 * adds its own final line feed.
 */
#include "app/core/editor/format.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <string>

namespace zrv::editor {

namespace {

using Json = nlohmann::ordered_json;

// Cuts at the last dot of the whole path, not of the file name: "dir.x/file" gives "x/file", which
// matches no known extension.
QString extension_of(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0) return {};
    return path.mid(dot + 1).toLower();
}

// The DOM builder of the JSON reader, also noting a number it could not keep: an integer
// beyond 64 bits reads as a double and would come back with other digits.
class DomReader : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    // The false turns off exceptions in the base builder, so a fault comes back as a failed parse
    // and is read from the fields below.
    explicit DomReader(Json& root)
        : json_sax_dom_parser(root, false)
    {
    }

    bool number_float(double value, const std::string& text)
    {
        // The reader hands over the number's source text. 18446744073709551616 is one past the
        // unsigned 64-bit range and arrives here without a point or exponent, which sets the flag;
        // 1.5 and 1e3 do not.
        if (text.find_first_of(".eE") == std::string::npos) lost_digits = true;
        return json_sax_dom_parser::number_float(value, text);
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& ex)
    {
        error_at = position;
        message = ex.what();
        return json_sax_dom_parser::parse_error(position, token, ex);
    }

    bool lost_digits { false };
    std::optional<std::size_t> error_at;
    std::string message;
};

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." keeps
// only what went wrong; the line is counted by the caller.
} // namespace

std::string json_reader_message(std::string text)
{
    if (text.starts_with('[')) {
        const size_t close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    if (text.starts_with("parse error")) {
        const size_t colon = text.find(": ");
        if (colon != std::string::npos) text.erase(0, colon + 2);
    }
    return text;
}

namespace {

void write_string(std::string& out, const std::string& s)
{
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : s) {
        // Bytes of a multi-byte UTF-8 character are negative where char is signed; without the
        // cast they would pass the test for control characters below and be escaped.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

// Writes a value, iteratively so that deep nesting cannot exhaust the stack.
void write_json(std::string& out, const Json& root)
{
    // One open container and the member to write next. Both point into the tree, which must not
    // change while it is being written.
    struct Step {
        const Json* value;
        Json::const_iterator next;
    };
    auto write_scalar = [&out](const Json& v) {
        switch (v.type()) {
        case Json::value_t::null:
            out += "null";
            break;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            out += json_number_text(v.get<double>());
            break;
        case Json::value_t::string:
            write_string(out, v.get_ref<const std::string&>());
            break;
        default:
            out += "null";
            break;
        }
    };
    std::vector<Step> stack;
    // Indentation stops growing past a hundred levels, so deep nesting costs linear output.
    auto indent = [&out](size_t depth) { out.append(std::min<size_t>(depth, 100) * 2, ' '); };
    // Writes a scalar or an empty container at once; any other container gets its opening bracket
    // and a step on the stack. So a container on the stack has at least one member.
    auto open = [&](const Json& v) {
        if (!v.is_object() && !v.is_array()) {
            write_scalar(v);
        } else if (v.empty()) {
            out += v.is_object() ? "{}" : "[]";
        } else {
            out.push_back(v.is_object() ? '{' : '[');
            stack.push_back({ &v, v.cbegin() });
        }
    };
    open(root);
    while (!stack.empty()) {
        Step& top = stack.back();
        const Json& v = *top.value;
        // All members are written. The step is popped before indenting, so the closing bracket
        // lands on the level of the line that opened it: {"a":[1]} closes the array at two spaces
        // and the object at none.
        if (top.next == v.cend()) {
            const bool object = v.is_object();
            stack.pop_back();
            out.push_back('\n');
            indent(stack.size());
            out.push_back(object ? '}' : ']');
            continue;
        }
        if (top.next != v.cbegin()) out.push_back(',');
        out.push_back('\n');
        indent(stack.size());
        // Advanced before open() is called, since open() may grow the stack and leave `top`
        // dangling.
        const auto it = top.next++;
        if (v.is_object()) {
            write_string(out, it.key());
            out += ": ";
        }
        open(*it);
    }
}

// Narrower than is_format_space: to squash, a no-break space is text and is not collapsed.
bool is_css_space(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// The end of a quoted string starting at `at` (escapes honoured; unterminated runs to the end).
qsizetype string_end(const QString& s, qsizetype at)
{
    const QChar quote = s.at(at);
    qsizetype j = at + 1;
    while (j < s.size()) {
        if (s.at(j) == u'\\') {
            j += 2;
            continue;
        }
        if (s.at(j) == quote) return j + 1;
        ++j;
    }
    return s.size();
}

qsizetype comment_end(const QString& s, qsizetype at)
{
    const qsizetype end = s.indexOf(QLatin1String("*/"), at + 2);
    return end < 0 ? s.size() : end + 2;
}

// Collapses each run of blanks to one space and drops those at either end, copying strings and
// comments whole. A blank is only remembered, and written when the next piece arrives, which is
// why none is left at the end.
QString squash(const QString& s)
{
    QString out;
    out.reserve(s.size());
    bool space = false;
    auto put = [&](QStringView piece) {
        if (space && !out.isEmpty()) out += u' ';
        space = false;
        out += piece;
    };
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (is_css_space(c)) {
            space = true;
            ++i;
        } else if (c == u'"' || c == u'\'') {
            const qsizetype end = std::min(string_end(s, i), s.size());
            put(QStringView(s).mid(i, end - i));
            i = end;
        } else if (c == u'/' && i + 1 < s.size() && s.at(i + 1) == u'*') {
            const qsizetype end = comment_end(s, i);
            put(QStringView(s).mid(i, end - i));
            i = end;
        } else {
            put(QStringView(&s.constData()[i], 1));
            ++i;
        }
    }
    return out;
}

void chop_spaces(QString& s)
{
    while (s.endsWith(u' '))
        s.chop(1);
}

// Puts one space around combinators and one after commas: "a>b , c" becomes "a > b, c".
QString css_selector(const QString& text)
{
    const QString s = squash(trim_text(text));
    QString out;
    out.reserve(s.size() + 8);
    int depth = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'(' || c == u'[') ++depth;
        if (c == u')' || c == u']') --depth;
        // Only outside brackets, so the plus in ":nth-child(2n+1)" and the tilde in "[a~=b]" stay
        // as they are.
        if (depth == 0 && (c == u',' || c == u'>' || c == u'+' || c == u'~')) {
            chop_spaces(out);
            if (c == u',') {
                out += QLatin1String(", ");
            } else {
                out += u' ';
                out += c;
                out += u' ';
            }
            while (i + 1 < s.size() && s.at(i + 1) == u' ')
                ++i;
            continue;
        }
        out += c;
    }
    // A selector that ends in a combinator or comma has just been given a trailing space.
    return trim_text(out);
}

// Splits at the first colon outside quotes and parentheses: "color:red" becomes "color: red".
// At-rules, and text without such a colon, come back with only their blanks collapsed.
QString css_decl(const QString& text)
{
    const QString s = squash(text);
    if (s.startsWith(u'@')) return s;
    int depth = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'"' || c == u'\'') {
            const qsizetype close = s.indexOf(c, i + 1);
            if (close < 0) return s;
            i = close;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u':' && depth == 0) {
            return trim_text(QStringView(s).left(i)) + QLatin1String(": ")
                + trim_text(QStringView(s).mid(i + 1));
        }
    }
    return s;
}

// The style-sheet formatter's state over one text.
class CssFormatter {
public:
    // Walks the text once. "a{color:red}" gathers "a", which the brace turns into the line "a {";
    // "color:red" is then written by the closing brace as "  color: red;", followed by "}".
    // Comments and strings are taken whole first, so braces and semicolons inside them are never
    // seen by the switch.
    QString run(const QString& source)
    {
        const QString s = unify_line_feeds(source);
        const qsizetype n = s.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = s.at(i);
            if (c == u'/' && i + 1 < n && s.at(i + 1) == u'*') {
                const qsizetype end = comment_end(s, i);
                // A comment left open runs to the end of the text; the blanks it ends with
                // would come back as an empty line on the next run.
                const bool open = !QStringView(s).mid(i + 2, end - i - 2).endsWith(u"*/");
                comment(open ? trim_right(QStringView(s).mid(i, end - i)) : s.mid(i, end - i));
                i = end;
                continue;
            }
            if (c == u'"' || c == u'\'') {
                const qsizetype end = std::min(string_end(s, i), n);
                m_pending += QStringView(s).mid(i, end - i);
                i = end;
                continue;
            }
            switch (c.unicode()) {
            case u'\n':
                // Line feeds count as blank lines only between statements. Within one, the line
                // feed is just a space, which joins a value spread over several lines.
                if (pending_empty()) ++m_blank;
                m_same_line = false;
                m_pending += u' ';
                break;
            case u'{': {
                // Braces reset the count, so a parenthesis left open cannot swallow the semicolons
                // of later rules.
                m_parens = 0;
                const QString selector = css_selector(m_pending);
                m_pending.clear();
                blank_line();
                m_lines.append(indent() + selector + QLatin1String(" {"));
                ++m_depth;
                m_blank = 0;
                m_same_line = false;
                break;
            }
            case u';':
                // Inside parentheses a semicolon is text: an unquoted data URL carries one.
                if (m_parens > 0)
                    m_pending += c;
                else
                    emit_decl(true);
                break;
            case u'}':
                m_parens = 0;
                emit_decl(false);
                // A surplus closing brace is still written, but the depth stays at zero.
                m_depth = std::max(0, m_depth - 1);
                m_lines.append(indent() + u'}');
                m_blank = 0;
                m_same_line = true;
                break;
            case u'(':
                ++m_parens;
                m_pending += c;
                break;
            case u')':
                m_parens = std::max(0, m_parens - 1);
                m_pending += c;
                break;
            default:
                m_pending += c;
            }
            ++i;
        }
        // Text after the last semicolon or brace is kept, trimmed but otherwise as written, and
        // gets no semicolon.
        const QString rest = trim_text(m_pending);
        if (!rest.isEmpty()) m_lines.append(rest);
        return finish_lines(std::move(m_lines));
    }

private:
    bool pending_empty() const { return trim_text(m_pending).isEmpty(); }

    QString indent() const { return QString(qsizetype(std::min(m_depth, kMaxDepth)) * 2, u' '); }

    // Text already gathered means the comment sits inside a statement and stays there. Otherwise
    // it joins the last line if the source had it on the same line as that statement or closing
    // brace, or else gets a line of its own.
    void comment(const QString& text)
    {
        if (!pending_empty()) {
            m_pending += text;
            return;
        }
        if (m_same_line && m_blank == 0 && !m_lines.isEmpty()) {
            m_lines.last() += u' ' + text;
        } else {
            blank_line();
            m_lines.append(indent() + text);
        }
        m_blank = 0;
    }

    void blank_line()
    {
        // The first line feed ends the previous line, so two make one empty line. However many
        // there were, one is written, and none at the start of the text or right after an opening
        // brace.
        if (m_blank >= 2 && !m_lines.isEmpty() && !m_lines.last().isEmpty()
            && !m_lines.last().endsWith(u'{'))
            m_lines.append(QString());
    }

    // `semi` tells whether a semicolon ended the text. A closing brace passes false: a last
    // declaration then still gets its semicolon, while an at-rule does not gain one.
    void emit_decl(bool semi)
    {
        const QString text = trim_text(m_pending);
        m_pending.clear();
        if (text.isEmpty()) return;
        blank_line();
        QString line = indent() + css_decl(text);
        // A semicolon kept inside parentheses left open may already end the text.
        if ((semi || !text.startsWith(u'@')) && !line.endsWith(u';')) line += u';';
        m_lines.append(line);
        m_blank = 0;
        m_same_line = true;
    }

    // Indentation stops growing here, so a flood of braces costs linear output.
    static constexpr int kMaxDepth = 100;

    QStringList m_lines;
    int m_depth { 0 };
    int m_parens { 0 };
    QString m_pending;
    int m_blank { 0 };
    bool m_same_line { false };
};

} // namespace

QString FormatError::text() const
{
    return QStringLiteral("JSON line %1: %2").arg(line).arg(message);
}

bool can_format(const QString& path)
{
    // Must list the same extensions as the branches of format_code, which hands back any other
    // file unchanged.
    static const QStringList kExtensions { QStringLiteral("json"), QStringLiteral("wxss"),
        QStringLiteral("css"), QStringLiteral("wxml"), QStringLiteral("js"),
        QStringLiteral("wxs") };
    return kExtensions.contains(extension_of(path));
}

Result<QString, FormatError> format_code(const QString& path, const QString& text)
{
    const QString ext = extension_of(path);
    if (ext == QLatin1String("json")) return format_json(text);
    if (ext == QLatin1String("wxss") || ext == QLatin1String("css")) return format_css(text);
    if (ext == QLatin1String("wxml")) return format_wxml(text);
    if (ext == QLatin1String("js") || ext == QLatin1String("wxs")) return format_js(text);
    return text;
}

Result<QString, FormatError> format_json(const QString& text)
{
    const std::string utf8 = text.toStdString();
    Json root;
    DomReader reader(root);
    // The last argument makes the parse strict: text after the first value is a fault too.
    const bool ok = Json::sax_parse(utf8, &reader, nlohmann::detail::input_format_t::json, true);
    if (!ok || reader.error_at) {
        // The reader counts bytes from 1; the line feeds before the fault give its line.
        const size_t at
            = std::min(reader.error_at.value_or(1) > 0 ? *reader.error_at - 1 : 0, utf8.size());
        // For a fault at byte 4 of "{\n\nx", `at` is 3 and two line feeds come before it, so the
        // line is 3. The clamp covers a fault reported past the end of the text.
        const int line = 1 + int(std::count(utf8.begin(), utf8.begin() + std::ptrdiff_t(at), '\n'));
        return FormatError { line, QString::fromStdString(json_reader_message(reader.message)) };
    }
    // Digits a double cannot hold are not rewritten: the text stays as it is.
    if (reader.lost_digits) return text;
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 2);
    write_json(out, root);
    out.push_back('\n');
    return QString::fromStdString(out);
}

QString format_css(const QString& text)
{
    return CssFormatter().run(text);
}

QString trim_text(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && is_format_space(text.at(from)))
        ++from;
    while (to > from && is_format_space(text.at(to - 1)))
        --to;
    return text.mid(from, to - from).toString();
}

QString trim_right(QStringView text)
{
    qsizetype to = text.size();
    while (to > 0 && is_format_space(text.at(to - 1)))
        --to;
    return text.left(to).toString();
}

QString finish_lines(QStringList lines)
{
    // Lines holding only blanks are dropped here as well, not just empty ones.
    while (!lines.isEmpty() && trim_text(lines.last()).isEmpty())
        lines.removeLast();
    if (lines.isEmpty()) return {};
    QString out = lines.join(u'\n');
    out += u'\n';
    return out;
}

QString unify_line_feeds(const QString& text)
{
    if (!text.contains(u'\r')) return text;
    // Carriage returns right before a line feed or at the very end go with the line break:
    // a line ending in one would become a pair with the line feed joined after it, and the
    // next run would drop it.
    static const QRegularExpression kBreak(QStringLiteral("\\r+(\\n|$)"));
    QString out = text;
    // The group puts back the line feed, or nothing at the end of the text: "a\r\r\nb\r" becomes
    // "a\nb".
    out.replace(kBreak, QStringLiteral("\\1"));
    return out;
}

// Reduces the value to its digits and the place of the decimal point, then picks a layout. 1500
// reads as "1.5e+03": digits "15", point 4, so two zeros are added to give "1500.0".
std::string json_number_text(double value)
{
    if (!std::isfinite(value)) return "null";
    // Zero is settled here, with its sign kept, because -0.0 < 0 is false and the sign test
    // further down would lose it.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    // Shortest round-trip digits in scientific form: "d.ddde±x".
    char buf[64];
    const auto res
        = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    int exponent = 0;
    // std::from_chars accepts a minus but not a plus, so a plus is stepped over.
    std::from_chars(
        sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    // value = 0.digits × 10^point
    const int k = int(digits.size());
    const int point = exponent + 1;
    std::string out;
    if (value < 0) out.push_back('-');
    if (k <= point && point <= 21) {
        out += digits;
        out.append(size_t(point - k), '0');
        out += ".0";
    } else if (0 < point && point <= 21) {
        out.append(digits, 0, size_t(point));
        out.push_back('.');
        out.append(digits, size_t(point), std::string::npos);
    } else if (-6 < point && point <= 0) {
        out += "0.";
        out.append(size_t(-point), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

} // namespace zrv::editor
