/*
 * Finds the first fault in a set of project texts and reports it as one Chinese message, with a
 * line number where one is known. check_project picks the checker by path ending. check_json hands
 * the text to nlohmann's SAX parser and turns the byte position of an error into a line, while
 * check_wxml scans by hand with a stack of open tags. That scan moves one index forward past whole
 * constructs, and its line counter has to move in step, because the messages are built from it.
 */
#include "app/core/editor/wxml_check.h"

#include "app/core/editor/format.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace zrv::editor {

namespace {

// Accepts or rejects a JSON text, keeping where and why it was rejected.
class JsonProbe : public nlohmann::detail::json_sax_acceptor<nlohmann::json> {
public:
    // Hides the base class's parse_error rather than overriding it: sax_parse is a template over
    // the handler type, so it calls this one. Returning false ends the parse.
    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& ex)
    {
        at = position;
        message = ex.what();
        return false;
    }

    // Stays empty until an error is reported.
    std::optional<std::size_t> at;
    std::string message;
};

QString line_text(int line)
{
    return QStringLiteral("第 ") + QString::number(line) + QStringLiteral(" 行");
}

// The characters allowed after the first one of a tag name; the first must pass is_ascii_letter.
// "view-2" is read whole, while "2view" yields an empty name.
bool is_name_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'_' || u == u':' || u == u'.' || u == u'-';
}

bool is_ascii_letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

struct OpenTag {
    QString name;
    int line;
};

} // namespace

std::optional<QString> check_json(const QString& text)
{
    // The parser would reject an empty text, so a blank file has to be let through before it.
    if (trim_text(text).isEmpty()) return std::nullopt;
    const std::string utf8 = text.toStdString();
    JsonProbe probe;
    // The last argument asks for strict parsing: text after the value, as in "{} 1", is an error.
    if (nlohmann::json::sax_parse(utf8, &probe, nlohmann::detail::input_format_t::json, true)
        && !probe.at)
        return std::nullopt;
    const QString message = QString::fromStdString(json_reader_message(probe.message));
    // The reader counts bytes from 1; line feeds are single bytes in UTF-8.
    if (probe.at && *probe.at >= 1 && *probe.at - 1 <= utf8.size()) {
        const auto end = utf8.begin() + std::ptrdiff_t(*probe.at - 1);
        const int line = 1 + int(std::count(utf8.begin(), end, '\n'));
        return line_text(line) + QStringLiteral("附近：JSON 格式不对（") + message
            + QStringLiteral("）");
    }
    return QStringLiteral("JSON 格式不对：") + message;
}

std::optional<QString> check_wxml(const QString& s)
{
    const qsizetype n = s.size();
    std::vector<OpenTag> stack;
    int line = 1;
    // Counts the line feeds in [from, to). Skipping a construct without this call would make later
    // messages name too small a line.
    auto count_lines = [&](qsizetype from, qsizetype to) {
        line += int(QStringView(s).mid(from, to - from).count(u'\n'));
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (c == u'\n') {
            ++line;
            ++i;
            continue;
        }
        // A binding in the text is skipped whole, so the "<" in "{{ a < b }}" does not start a
        // tag.
        if (c == u'{' && i + 1 < n && s.at(i + 1) == u'{') {
            const qsizetype close = s.indexOf(QLatin1String("}}"), i + 2);
            if (close < 0) return line_text(line) + QStringLiteral("：{{ 没有配对的 }}");
            count_lines(i, close);
            i = close + 2;
            continue;
        }
        if (c != u'<') {
            ++i;
            continue;
        }
        if (QStringView(s).mid(i).startsWith(u"<!--")) {
            const qsizetype close = s.indexOf(QLatin1String("-->"), i + 4);
            if (close < 0)
                return line_text(line) + QStringLiteral("：注释 <!-- 没有写完（少了 -->）");
            count_lines(i, close);
            i = close + 3;
            continue;
        }
        // The tag runs to a ">" or "<" outside bindings and quoted values.
        qsizetype j = i + 1;
        QChar quote;
        bool binding = false;
        // Binding, quoted value and plain tag text exclude each other. Inside quotes only the same
        // quote character matters, so the ">" in "a > b" does not end the tag and braces there are
        // not looked at.
        while (j < n) {
            const QChar d = s.at(j);
            if (binding) {
                if (d == u'}' && j + 1 < n && s.at(j + 1) == u'}') {
                    binding = false;
                    ++j;
                }
            } else if (!quote.isNull()) {
                if (d == quote) quote = QChar();
            } else if (d == u'{' && j + 1 < n && s.at(j + 1) == u'{') {
                binding = true;
                ++j;
            } else if (d == u'"' || d == u'\'') {
                quote = d;
            } else if (d == u'>' || d == u'<') {
                break;
            }
            ++j;
        }
        const QStringView body = QStringView(s).mid(i + 1, j - i - 1);
        const bool closing = body.startsWith(u'/');
        const qsizetype name_at = closing ? 1 : 0;
        qsizetype name_end = name_at;
        if (name_end < body.size() && is_ascii_letter(body.at(name_end))) {
            ++name_end;
            while (name_end < body.size() && is_name_char(body.at(name_end)))
                ++name_end;
        }
        const QString name = body.mid(name_at, name_end - name_at).toString();
        // The line still stands at the tag's "<" here. "<view <text>" stops at the second "<" and
        // reports view.
        if (j >= n || s.at(j) == u'<') {
            QString shown = name;
            if (shown.isEmpty()) {
                // Without a valid name the message shows the text up to the first space: "1a" for
                // "<1a <view>".
                qsizetype k = 0;
                while (k < body.size() && !body.at(k).isSpace())
                    ++k;
                shown = body.left(k).toString();
            }
            return line_text(line) + QStringLiteral("：<") + shown
                + QStringLiteral(" 没有写完（少了 >）");
        }
        if (name.isEmpty()) return line_text(line) + QStringLiteral("：< 后面不是标签名");
        // Kept before counting, since a tag may span several lines and messages name the one it
        // starts on.
        const int tag_line = line;
        count_lines(i, j);
        i = j + 1;
        if (closing) {
            if (stack.empty())
                return line_text(tag_line) + QStringLiteral("：</") + name
                    + QStringLiteral("> 前面没有对应的 <") + name + u'>';
            // A copy, because pop_back destroys the element. In "<view><text></view>" the top is
            // text, so the closing view is reported as a mismatch.
            const OpenTag open = stack.back();
            stack.pop_back();
            if (open.name != name)
                return line_text(tag_line) + QStringLiteral("：</") + name
                    + QStringLiteral("> 和第 ") + QString::number(open.line)
                    + QStringLiteral(" 行的 <") + open.name + QStringLiteral("> 对不上");
            continue;
        }
        // Self-closing tags never reach the stack. This comes before the wxs case, so a wxs tag
        // ending in "/" needs no end tag.
        if (trim_right(body).endsWith(u'/')) continue;
        // The content is script, where "a < b" would otherwise be read as a tag; the scan resumes
        // after the 6 characters of the end tag.
        if (name == QLatin1String("wxs")) {
            const qsizetype close = s.indexOf(QLatin1String("</wxs>"), i);
            if (close < 0) return line_text(tag_line) + QStringLiteral("：<wxs> 没有结束标签");
            count_lines(i, close);
            i = close + 6;
            continue;
        }
        stack.push_back({ name, tag_line });
    }
    if (stack.empty()) return std::nullopt;
    // The innermost open tag is reported: text for "<view><text>".
    const OpenTag& open = stack.back();
    return line_text(open.line) + QStringLiteral("：<") + open.name
        + QStringLiteral("> 没有结束标签 </") + open.name + u'>';
}

std::optional<CheckFailure> check_project(const std::map<QString, QString>& texts)
{
    for (const auto& [path, text] : texts) {
        std::optional<QString> message;
        if (path.endsWith(QLatin1String(".wxml")))
            message = check_wxml(text);
        else if (path.endsWith(QLatin1String(".json")))
            message = check_json(text);
        if (message) return CheckFailure { path, *message };
    }
    return std::nullopt;
}

} // namespace zrv::editor
