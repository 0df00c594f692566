/*
 * Looks for the first broken file of a project before it is shown: JSON files are parsed for
 * syntax only, and markup is scanned once from left to right with a stack of the tags still open.
 * The scan steps over bindings, comments, quoted values and script bodies, whose angle brackets
 * are not tags. Each failure is a translated message that names a line where the check can tell
 * it.
 */
#include "app/core/preview/project_check.h"

#include "app/l10n/l10n.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace zrv::preview {

namespace {

int line_at(const QString& text, qsizetype at)
{
    return int(QStringView(text).left(at).count(u'\n')) + 1;
}

bool is_name_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

struct Open {
    QString name;
    // The offset of the tag's "<", from which a later mismatch works out the opening line.
    qsizetype at;
};

} // namespace

std::optional<QString> check_wxml(const QString& text)
{
    using app::t;
    std::vector<Open> open;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Data bindings may hold "<" and ">" of their own expressions.
        if (text.at(i) == u'{' && i + 1 < n && text.at(i + 1) == u'{') {
            const qsizetype end = text.indexOf(QLatin1String("}}"), i + 2);
            // A binding that never ends stops the scan; tags open at that point are still reported
            // after the loop.
            if (end < 0) break;
            i = end + 2;
            continue;
        }
        if (text.at(i) != u'<') {
            ++i;
            continue;
        }
        if (QStringView(text).mid(i).startsWith(u"<!--")) {
            const qsizetype end = text.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0)
                return t("第 {line} 行的注释没有结束",
                    { { "line", QString::number(line_at(text, i)) } });
            i = end + 3;
            continue;
        }
        const qsizetype start = i;
        const bool closing = i + 1 < n && text.at(i + 1) == u'/';
        qsizetype j = i + (closing ? 2 : 1);
        const qsizetype name_start = j;
        while (j < n && is_name_char(text.at(j)))
            ++j;
        const QString name = text.mid(name_start, j - name_start);
        if (name.isEmpty()) {
            // A lone "<" in text is not a tag.
            ++i;
            continue;
        }
        // Find the end of the tag, past quoted attribute values and bindings.
        QChar quote;
        bool self_closing = false;
        bool ended = false;
        while (j < n) {
            const QChar c = text.at(j);
            // Inside quotes only the matching quote counts, so the tag in <a b="x>y"> ends at the
            // second ">".
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'{' && j + 1 < n && text.at(j + 1) == u'{') {
                const qsizetype end = text.indexOf(QLatin1String("}}"), j + 2);
                if (end < 0) break;
                // Lands on the second closing brace; the increment at the end of the loop steps
                // past it.
                j = end + 1;
            } else if (c == u'>') {
                self_closing = j > start && text.at(j - 1) == u'/';
                ended = true;
                break;
            }
            ++j;
        }
        const QString line = QString::number(line_at(text, start));
        if (!ended)
            return t("第 {line} 行的标签 <{tag}> 没有写完", { { "line", line }, { "tag", name } });
        i = j + 1;
        if (closing) {
            if (open.empty())
                return t(
                    "第 {line} 行多了结束标签 </{tag}>", { { "line", line }, { "tag", name } });
            // Only the innermost open tag may close: in <a><b></a> the </a> is reported against
            // <b>.
            if (open.back().name != name) {
                return t("第 {line} 行的 </{tag}> 和第 {open} 行的 <{expected}> 对不上",
                    { { "line", line }, { "tag", name },
                        { "open", QString::number(line_at(text, open.back().at)) },
                        { "expected", open.back().name } });
            }
            open.pop_back();
        } else if (!self_closing) {
            open.push_back(Open { name, start });
            // The body of a script block is not markup.
            if (name == QLatin1String("wxs")) {
                const qsizetype end = text.indexOf(QLatin1String("</wxs"), i);
                if (end < 0) break;
                // The scan resumes at the "<" of the closing tag, so the normal path pops the
                // script's entry. Without a closing tag the entry stays on the stack and is
                // reported below.
                i = end;
            }
        }
    }
    if (!open.empty()) {
        return t("第 {line} 行的 <{tag}> 没有结束标签",
            { { "line", QString::number(line_at(text, open.back().at)) },
                { "tag", open.back().name } });
    }
    return std::nullopt;
}

std::optional<CheckFailure> check_project(const std::map<QString, QString>& texts)
{
    for (const auto& [path, text] : texts) {
        if (path.endsWith(QLatin1String(".json"))) {
            // With exceptions turned off, a syntax error yields a discarded value instead of a
            // throw.
            const auto json = nlohmann::json::parse(text.toStdString(), nullptr, false);
            if (json.is_discarded()) return CheckFailure { path, app::t("JSON 格式不对") };
        } else if (path.endsWith(QLatin1String(".wxml"))) {
            if (auto message = check_wxml(text)) return CheckFailure { path, *message };
        }
    }
    return std::nullopt;
}

} // namespace zrv::preview
