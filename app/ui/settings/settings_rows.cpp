/*
 * Turns the shortcut table, a search text, a preference and a cloud answer into the strings and
 * yes/no results behind settings rows, without touching a widget. Shortcuts run from the static
 * table through linux_keys and t() for matching, but the untouched table entries are returned, so
 * display text has to be converted again by whoever shows it. The cloud functions read the answer
 * through the same small helpers, which keeps subtitle and check mark in agreement.
 */
#include "app/ui/settings/settings_rows.h"

#include "app/core/app/prefs.h"
#include "app/l10n/l10n.h"

#include <QRegularExpression>

#include <algorithm>

namespace zrv::settings {

using app::t;

const std::vector<Shortcut>& shortcut_list()
{
    // Built once, on first use. Descriptions stay source text here and are translated per call in
    // shortcut_rows, so a language change needs no new table.
    static const std::vector<Shortcut> list {
        { "⌘S", "马上保存" },
        { "⌘B", "开关侧栏" },
        { "⌘J", "开关控制台" },
        { "⌘P", "快速打开文件" },
        { "⇧⌘P / F1", "命令面板" },
        { "⌘F", "查找" },
        { "⌘/", "切换行注释" },
        { "⇧⌘K", "删除行" },
        { "⌥↑ / ⌥↓", "上移 / 下移行" },
        // Redo as the editor binds it: Ctrl+Y off macOS.
        { "⌘Z / ⌘Y", "撤销 / 重做" },
        { "⌘↩", "AI 输入框：发送（设置里选了 Ctrl + 回车发送时）" },
        { "↩", "AI 输入框：发送（默认；Shift + 回车换行）" },
        { "Esc", "关掉补全、弹窗" },
    };
    return list;
}

QString linux_keys(const QString& keys)
{
    QStringList chords;
    // Splitting on the slash with its blanks keeps a slash that is itself a key: "⌘/" stays one
    // chord and becomes "Ctrl+/", while "⌥↑ / ⌥↓" becomes "Alt+↑ / Alt+↓".
    for (const QString& chord : keys.split(QStringLiteral(" / "))) {
        bool ctrl = false, shift = false, alt = false;
        QString rest;
        for (const QChar c : chord) {
            if (c == QChar(0x2318))
                ctrl = true;
            else if (c == QChar(0x21E7))
                shift = true;
            else if (c == QChar(0x2325))
                alt = true;
            else if (c == QChar(0x21A9))
                rest += QStringLiteral("Enter");
            else
                rest += c;
        }
        QStringList parts;
        if (ctrl) parts << QStringLiteral("Ctrl");
        if (shift) parts << QStringLiteral("Shift");
        if (alt) parts << QStringLiteral("Alt");
        parts << rest;
        chords << parts.join(QLatin1Char('+'));
    }
    return chords.join(QStringLiteral(" / "));
}

std::vector<Shortcut> shortcut_rows(const QString& search)
{
    std::vector<Shortcut> out;
    const QString needle = search.toLower();
    for (const Shortcut& s : shortcut_list()) {
        const QString keys = QString::fromUtf8(s.keys);
        const QString description = t(s.description);
        const QString designed = (keys + QLatin1Char(' ') + description).toLower();
        const QString shown = (linux_keys(keys) + QLatin1Char(' ') + description).toLower();
        // Either notation may match: "ctrl+s" is found only in the shown form, "⌘s" only in the
        // designed one.
        if (needle.isEmpty() || designed.contains(needle) || shown.contains(needle))
            out.push_back(s);
    }
    return out;
}

bool words_match(const QString& search, const QString& words)
{
    const QString trimmed = search.trimmed();
    if (trimmed.isEmpty()) return true;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString haystack = words.toLower();
    const QStringList pieces = trimmed.toLower().split(blanks, Qt::SkipEmptyParts);
    // Pieces may occur in any order and inside longer words, unlike shortcut_rows, which looks for
    // the text as one run.
    return std::all_of(
        pieces.begin(), pieces.end(), [&](const QString& p) { return haystack.contains(p); });
}

QString local_folder_hint()
{
    if (!app::Prefs::instance().local_tools()) return {};
    return t("每个项目同步到用户目录下的 TobrinIDE / 项目名，命令默认在那里跑");
}

namespace {

bool is_builtin(const cloud::Json& entry)
{
    return entry.is_object() && entry.value("builtin", false) == true;
}

QString string_of(const cloud::Json& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// The result refers into info or to the static empty array, so it must not outlive info.
const cloud::Json& mcp_of(const cloud::Json& info)
{
    static const cloud::Json empty = cloud::Json::array();
    if (!info.is_object()) return empty;
    const auto it = info.find("mcp");
    return it != info.end() && it->is_array() ? *it : empty;
}

bool python_on(const cloud::Json& info)
{
    // contains() must come first, since operator[] on a const object requires the key to exist.
    // Only a JSON true counts, not 1 or "true".
    return info.is_object() && info.contains("python") && info["python"] == true;
}

} // namespace

QString cloud_tools_subtitle(const cloud::Json& info)
{
    const cloud::Json& mcp = mcp_of(info);
    QStringList parts;
    if (std::any_of(mcp.begin(), mcp.end(), is_builtin)) parts << t("Tobrin服务器：读网页、调接口");
    if (python_on(info))
        parts << t("云端 Python {v}", { { "v", string_of(info, "pythonVersion") } });
    else
        parts << t("云端 Python 没开（管理员在后台打开）");
    QStringList external;
    for (const auto& entry : mcp) {
        // Built-in servers are already covered by the one phrase above, however many there are.
        if (!entry.is_object() || is_builtin(entry)) continue;
        const auto tools = entry.find("tools");
        const qsizetype count
            = tools != entry.end() && tools->is_array() ? static_cast<qsizetype>(tools->size()) : 0;
        // A server without a tools array counts as 0, so two servers may read "a（3）、b（0）".
        external << string_of(entry, "name") + QStringLiteral("（%1）").arg(count);
    }
    if (!external.isEmpty())
        parts << t("外部服务：{list}", { { "list", external.join(QStringLiteral("、")) } });
    return parts.join(QStringLiteral(" · "));
}

bool cloud_tools_ok(const cloud::Json& info)
{
    const cloud::Json& mcp = mcp_of(info);
    // External servers alone do not earn the check.
    return python_on(info) || std::any_of(mcp.begin(), mcp.end(), is_builtin);
}

QString cloud_tools_error(const cloud::ApiError& error)
{
    // A 404 is taken to mean that the server lacks this endpoint; other failures show their own
    // message.
    if (error.status == 404) return t("服务器还是旧版本：升级后就有读网页、调接口这些内置工具");
    return error.message;
}

} // namespace zrv::settings
