/*
 * Builds the short text that tells the user what a tool call does. tool_chip reads the event and
 * asks ui_chip first, which knows tools by name; only when that has no answer does it fall back on
 * the list of paths and then on the search query. ui_chip in turn gets its arguments through
 * chip_args, so a call that is still streaming already shows a useful text, and shortens long
 * values with cut_graphemes.
 */
#include "app/core/agent/tool_chip.h"

#include "app/core/agent/chat_msg.h"
#include "app/l10n/l10n.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace zrv::agent {

using app::t;

QString cut_graphemes(const QString& text, int n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype at = 0;
    // The finder answers -1 once it has no further boundary, so a text with fewer than n
    // characters comes back whole. With n at zero or below the loop does not run and the result is
    // empty.
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        at = next;
        ++count;
    }
    return text.left(at);
}

cloud::Json chip_args(const cloud::Json& args)
{
    if (args.is_object()) return args;
    if (!args.is_string()) return cloud::Json::object();
    const std::string& text = args.get_ref<const std::string&>();
    // The last argument turns exceptions off: broken or unfinished JSON comes back as a discarded
    // value, which leads to the pair search below.
    cloud::Json decoded = cloud::Json::parse(text, nullptr, false);
    if (!decoded.is_discarded()) return decoded.is_object() ? decoded : cloud::Json::object();
    // Arguments still streaming: take the quoted pairs as far as they came.
    static const QRegularExpression pair(QStringLiteral(R"re("(\w+)"\s*:\s*"((?:[^"\\]|\\.)*))re"));
    // The pattern does not ask for a closing quote, so {"path":"src/ma gives path = src/ma. A lone
    // backslash at the cut is left out of the value. Escaped quotes are undone, other escapes stay
    // as written, and a repeated key keeps its last value.
    cloud::Json map = cloud::Json::object();
    auto it = pair.globalMatch(QString::fromStdString(text));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString value = match.captured(2);
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        map[match.captured(1).toStdString()] = value.toStdString();
    }
    return map;
}

std::optional<QString> ui_chip(
    const QString& name, const cloud::Json& raw_args, const cloud::Json& paths)
{
    cloud::Json args = chip_args(raw_args);
    // A missing or null path is filled from the first entry of paths, so the file tools below can
    // name their target either way.
    const bool no_path = !args.contains("path") || args["path"].is_null();
    if (no_path && paths.is_array() && !paths.empty())
        args["path"] = json_text(paths.front()).toStdString();
    auto arg
        = [&](const char* key) { return args.contains(key) ? json_text(args[key]) : QString(); };
    if (name == QLatin1String("preview_console")) return t("看控制台");
    if (name == QLatin1String("preview_inspect")) return t("看页面");
    if (name == QLatin1String("preview_screenshot")) return t("截图");
    if (name == QLatin1String("preview_tap"))
        return t("点 ({x}, {y})", { { "x", arg("x") }, { "y", arg("y") } });
    if (name == QLatin1String("preview_swipe")) {
        // A missing or null dy shows as 0 instead of leaving a gap in the text.
        const QString dy
            = args.contains("dy") && !args["dy"].is_null() ? arg("dy") : QStringLiteral("0");
        return t("滑动 {dy}", { { "dy", dy } });
    }
    if (name == QLatin1String("preview_type"))
        return t("输入「{text}」", { { "text", cut_graphemes(arg("text"), 12) } });
    if (name == QLatin1String("preview_eval")) return t("执行 JS");
    if (name == QLatin1String("preview_navigate")) {
        const QString url = arg("url");
        return url == QLatin1String("back") ? t("返回") : t("跳到 ") + url;
    }
    if (name == QLatin1String("ide_settings")) return t("看设置");
    if (name == QLatin1String("ide_set_setting")) return t("改设置 {k}", { { "k", arg("key") } });
    if (name == QLatin1String("local_run_command"))
        return QStringLiteral("$ ") + cut_graphemes(arg("command"), 60);
    if (name == QLatin1String("local_read_file"))
        return t("读本机文件 {p}", { { "p", arg("path") } });
    if (name == QLatin1String("local_write_file"))
        return t("写本机文件 {p}", { { "p", arg("path") } });
    if (name == QLatin1String("local_list_dir"))
        return t("看本机目录 {p}", { { "p", arg("path") } });
    if (name == QLatin1String("cloud_python")) return t("云端运行 Python");
    if (name == QLatin1String("web_fetch"))
        return t("读网页 {u}", { { "u", cut_graphemes(arg("url"), 48) } });
    if (name == QLatin1String("http_request"))
        return t("调接口 {u}", { { "u", cut_graphemes(arg("url"), 48) } });
    if (name == QLatin1String("rename_project"))
        return t("项目改名「{n}」", { { "n", arg("name") } });
    // The four characters of the prefix are dropped: mcp_search shows as search.
    if (name.startsWith(QLatin1String("mcp_")))
        return t("调用外部工具 {n}", { { "n", name.mid(4) } });
    return std::nullopt;
}

QString tool_chip(const cloud::Json& data)
{
    auto field = [&](const char* key) {
        // The contains test must come first, because reading an absent key of a const JSON object
        // is undefined. Absent fields become null, which the code below checks for.
        return data.is_object() && data.contains(key) ? data[key] : cloud::Json();
    };
    const QString name = json_text(field("name"));
    const cloud::Json paths_json = field("paths");
    if (auto chip = ui_chip(name, field("args"), paths_json)) return *chip;
    // This must stay ahead of the paths check, or a write or a deletion that carries paths would
    // be shown as a read.
    if (name == QLatin1String("write_file") || name == QLatin1String("delete_file")) return {};
    if (paths_json.is_array() && !paths_json.empty()) {
        QStringList lines;
        for (const cloud::Json& path : paths_json)
            lines.push_back(t("读 ") + json_text(path));
        return lines.join(u'\n');
    }
    const cloud::Json query = field("query");
    if (query.is_null()) return name == QLatin1String("list_files") ? t("列出文件") : name;
    return t("搜索 ") + json_text(query);
}

} // namespace zrv::agent
