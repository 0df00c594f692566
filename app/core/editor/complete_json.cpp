// Completion in the package's JSON files: keys by the container the caret stands in, and the
// allowed values of a key.

#include "app/core/editor/complete.h"

#include "app/core/editor/wx_schema.h"

namespace zrv::editor {

namespace {

bool is_key_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'_' || u == u'-';
}

QString value_template(const QString& type)
{
    if (type == QLatin1String("string")) return QStringLiteral("\"${}\"");
    if (type == QLatin1String("bool")) return QStringLiteral("${true}");
    if (type == QLatin1String("number")) return QStringLiteral("${0}");
    if (type == QLatin1String("array")) return QStringLiteral("[${}]");
    if (type == QLatin1String("object")) return QStringLiteral("{ ${} }");
    return QStringLiteral("${}");
}

QString table_for(const QString& file, const QString& path)
{
    if (file == QLatin1String("app.json")) {
        if (path.isEmpty()) return QStringLiteral("APP_JSON");
        if (path == QLatin1String("window")) return QStringLiteral("WINDOW_JSON");
        if (path == QLatin1String("tabBar")) return QStringLiteral("TABBAR_JSON");
        if (path == QLatin1String("tabBar/list[]")) return QStringLiteral("TABBAR_ITEM");
        if (path == QLatin1String("subPackages[]") || path == QLatin1String("subpackages[]"))
            return QStringLiteral("SUBPKG_JSON");
        return {};
    }
    return path.isEmpty() ? QStringLiteral("PAGE_JSON") : QString();
}

} // namespace

QString json_path(QStringView text)
{
    QStringList stack;
    QString last;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'"') {
            qsizetype j = i + 1;
            QString s;
            while (j < text.size() && text.at(j) != u'"') {
                if (text.at(j) == u'\\') {
                    ++j;
                    if (j >= text.size()) break;
                }
                s += text.at(j);
                ++j;
            }
            if (j >= text.size()) break; // the caret stands inside this string
            last = s;
            i = j + 1;
            continue;
        }
        if (c == u'{') {
            stack.append(
                stack.isEmpty() || stack.last().endsWith(QLatin1String("[]")) ? QString() : last);
            last.clear();
        } else if (c == u'[') {
            stack.append(last + QStringLiteral("[]"));
            last.clear();
        } else if (c == u'}' || c == u']') {
            if (!stack.isEmpty()) stack.removeLast();
        } else if (c == u',') {
            last.clear();
        }
        ++i;
    }
    QStringList parts;
    for (qsizetype k = 1; k < stack.size(); ++k)
        if (!stack[k].isEmpty()) parts.append(stack[k]);
    return parts.join(u'/');
}

std::optional<Completions> complete_json(
    const WxSchema& schema, const QString& path, const QString& before)
{
    const QString file = path.section(u'/', -1);
    if (file == QLatin1String("project.config.json") || file == QLatin1String("sitemap.json")
        || file == QLatin1String("game.json"))
        return std::nullopt;
    const QString name = table_for(file, json_path(before));
    const JsonTable* table = name.isEmpty() ? nullptr : schema.json_table(name);
    if (!table) return std::nullopt;

    const QString word = word_at_end(before, u"_-");
    qsizetype k = before.size() - word.size();
    // Value context: "key": "word
    if (k > 0 && before.at(k - 1) == u'"') {
        qsizetype j = k - 1;
        while (j > 0 && before.at(j - 1).isSpace())
            --j;
        if (j > 0 && before.at(j - 1) == u':') {
            --j;
            while (j > 0 && before.at(j - 1).isSpace())
                --j;
            if (j > 0 && before.at(j - 1) == u'"') {
                const qsizetype key_end = j - 1;
                qsizetype key_start = key_end;
                while (key_start > 0 && is_key_char(before.at(key_start - 1)))
                    --key_start;
                if (key_start < key_end && key_start > 0 && before.at(key_start - 1) == u'"') {
                    const QString key = before.mid(key_start, key_end - key_start);
                    for (const auto& [entry_key, entry] : *table) {
                        if (entry_key != key) continue;
                        if (!entry.values) return std::nullopt;
                        QList<Suggestion> items;
                        for (const QString& v : *entry.values)
                            items.append({ v, v, QString(), SugKind::Value });
                        return done(word, items);
                    }
                    return std::nullopt;
                }
            }
        }
    }
    // Key context: after "{" or "," and an optional opening quote.
    const bool quoted = k > 0 && before.at(k - 1) == u'"';
    if (quoted) --k;
    while (k > 0 && before.at(k - 1).isSpace())
        --k;
    if (k == 0 || (before.at(k - 1) != u'{' && before.at(k - 1) != u',')) return std::nullopt;
    QList<Suggestion> items;
    for (const auto& [key, entry] : *table)
        items.append({ key, u'"' + key + QStringLiteral("\": ") + value_template(entry.type),
            entry.desc, SugKind::Prop });
    QList<Suggestion> ranked = rank(items, word);
    if (ranked.isEmpty()) return std::nullopt;
    return Completions { quoted ? u'"' + word : word, std::move(ranked) };
}

} // namespace zrv::editor
