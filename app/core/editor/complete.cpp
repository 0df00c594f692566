#include "app/core/editor/complete.h"

#include "app/core/editor/format.h"
#include "app/core/editor/language_tables.h"
#include "app/core/editor/wx_schema.h"
#include "app/core/ext/languages.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zrv::editor {

namespace {

constexpr qsizetype kMaxContext = 4000;
constexpr qsizetype kMaxRanked = 60;
constexpr qsizetype kMaxScan = 60000;
constexpr qsizetype kMaxIdentifiers = 800;

bool is_ascii_alnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool is_ident_start(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'$';
}

bool is_ident_char(QChar c)
{
    return is_ascii_alnum(c) || c == u'_' || c == u'$';
}

QString ext_of(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

QString last_line(const QString& text)
{
    return text.mid(text.lastIndexOf(u'\n') + 1);
}

Suggestion row_suggestion(const SchemaRow& row, SugKind kind)
{
    const QString label = row.value(0);
    return { label, row.size() > 2 ? row[2] : label, row.value(1), kind };
}

QString script_of(const QString& path, const FileReader& reader)
{
    return reader ? reader(sibling(path, QStringLiteral("js"))).value_or(QString()) : QString();
}

// ---------------------------------------------------------------------------------------
// WXML

QList<Suggestion> tag_snippets(const WxSchema& schema, bool bracket)
{
    QList<Suggestion> out;
    for (const auto& [name, def] : schema.tags) {
        QString insert = def.self_closing ? name + QStringLiteral(" ${}/>")
                                          : name + QStringLiteral(">${}</") + name + u'>';
        if (bracket) insert.prepend(u'<');
        out.append({ name, insert, def.desc, SugKind::Tag });
    }
    return out;
}

Suggestion attr_suggestion(const QString& name, const AttrEntry& entry, const QString& detail = {})
{
    if (entry.kind == AttrEntry::Kind::Bool)
        return { name, name, detail.isEmpty() ? QStringLiteral("开关属性") : detail,
            SugKind::Attr };
    QString shown = detail;
    if (shown.isEmpty())
        shown = entry.kind == AttrEntry::Kind::List
            ? QStringLiteral("可选 ") + entry.values.join(QStringLiteral(" / "))
            : entry.text;
    return { name, name + QStringLiteral("=\"${}\""), shown, SugKind::Attr };
}

const AttrEntry* find_attr(const AttrTable& table, const QString& name)
{
    for (const auto& [attr, entry] : table)
        if (attr == name) return &entry;
    return nullptr;
}

QStringList pages_of(const FileReader& reader)
{
    QStringList out;
    if (!reader) return out;
    const std::optional<QString> text = reader(QStringLiteral("app.json"));
    if (!text) return out;
    const auto json = nlohmann::json::parse(text->toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains("pages") || !json["pages"].is_array()) return out;
    for (const auto& page : json["pages"])
        out.append(page.is_string() ? QString::fromStdString(page.get<std::string>())
                                    : QString::fromStdString(page.dump()));
    return out;
}

bool is_attr_name_char(QChar c)
{
    return is_ascii_alnum(c) || c == u'_' || c == u':' || c == u'.' || c == u'-';
}

// The opening quote of the attribute value the tag text ends inside, if it does. Values are
// written in either quote, and the other kind inside one is plain text
// (class="{{on ? 'a' : ''}}", bindtap='onTap'), so counting one kind alone misplaces the caret.
std::optional<qsizetype> open_value_quote(const QString& tag)
{
    QChar quote;
    qsizetype at = -1;
    for (qsizetype k = 0; k < tag.size(); ++k) {
        const QChar c = tag.at(k);
        if (quote.isNull()) {
            if (c == u'"' || c == u'\'') {
                quote = c;
                at = k;
            }
        } else if (c == quote) {
            quote = QChar();
        }
    }
    if (quote.isNull()) return std::nullopt;
    return at;
}

// Where the tag the text ends inside opens (its "<"), or -1 when it ends outside tags. The
// "<" and ">" of bindings and quoted values are not markup: after wx:if="{{n > 0}}" the
// caret is still among the attributes, and "{{ a < b" in text opens no tag.
qsizetype open_tag_start(const QString& before)
{
    const qsizetype n = before.size();
    qsizetype tag = -1;
    QChar quote;
    bool binding = false;
    auto pair_at = [&](qsizetype i, char16_t c) {
        return before[i] == c && i + 1 < n && before[i + 1] == c;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = before[i];
        if (binding) {
            if (pair_at(i, u'}')) {
                binding = false;
                ++i;
            }
            continue;
        }
        if (pair_at(i, u'{')) {
            binding = true;
            ++i;
            continue;
        }
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (tag < 0) {
            if (c != u'<') continue;
            // A comment is passed over whole; one left open is where the caret is.
            if (QStringView(before).mid(i, 4) == u"<!--") {
                const qsizetype close = before.indexOf(QLatin1String("-->"), i + 4);
                if (close < 0) return i;
                i = close + 2;
                continue;
            }
            tag = i;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            tag = -1;
        } else if (c == u'<') {
            tag = i;
        }
    }
    return tag;
}

// The attribute whose value opens at the quote: (name, value so far).
std::optional<std::pair<QString, QString>> open_attr_value(const QString& tag, qsizetype quote)
{
    qsizetype k = quote;
    while (k > 0 && tag.at(k - 1).isSpace())
        --k;
    if (k == 0 || tag.at(k - 1) != u'=') return std::nullopt;
    --k;
    while (k > 0 && tag.at(k - 1).isSpace())
        --k;
    const qsizetype name_end = k;
    while (k > 0 && is_attr_name_char(tag.at(k - 1)))
        --k;
    if (k == name_end) return std::nullopt;
    return std::make_pair(tag.mid(k, name_end - k), tag.mid(quote + 1));
}

std::optional<Completions> binding(const QString& after_braces, const QString& script)
{
    // After "item." comes a member of an object the page's data does not describe; the page's
    // own names there would only be wrong.
    const QString word = word_at_end(after_braces);
    const qsizetype dot = after_braces.size() - word.size() - 1;
    if (dot >= 0 && after_braces[dot] == u'.') return std::nullopt;
    QList<Suggestion> items;
    for (const QString& key : data_keys(script))
        items.append({ key, key, QStringLiteral("data"), SugKind::Field });
    items.append({ QStringLiteral("item"), QStringLiteral("item"), QStringLiteral("wx:for 当前项"),
        SugKind::Variable });
    items.append({ QStringLiteral("index"), QStringLiteral("index"), QStringLiteral("wx:for 下标"),
        SugKind::Variable });
    return done(word, items);
}

// ---------------------------------------------------------------------------------------
// WXSS

struct CssProperty {
    const char* name;
    std::vector<const char*> values;
};

const std::vector<CssProperty>& css_properties()
{
    static const std::vector<CssProperty> kTable {
        { "display", { "flex", "block", "inline-block", "inline", "inline-flex", "grid", "none" } },
        { "position", { "relative", "absolute", "fixed", "sticky", "static" } },
        { "top", { "0", "auto" } },
        { "right", { "0", "auto" } },
        { "bottom", { "0", "auto" } },
        { "left", { "0", "auto" } },
        { "z-index", { "1", "10", "100", "999" } },
        { "flex", { "1", "none", "auto", "0 0 auto" } },
        { "flex-direction", { "row", "column", "row-reverse", "column-reverse" } },
        { "flex-wrap", { "wrap", "nowrap", "wrap-reverse" } },
        { "flex-grow", { "0", "1" } },
        { "flex-shrink", { "0", "1" } },
        { "flex-basis", { "auto", "0" } },
        { "justify-content",
            { "center", "flex-start", "flex-end", "space-between", "space-around",
                "space-evenly" } },
        { "align-items", { "center", "flex-start", "flex-end", "stretch", "baseline" } },
        { "align-self", { "center", "flex-start", "flex-end", "stretch", "auto" } },
        { "align-content",
            { "center", "flex-start", "flex-end", "space-between", "space-around", "stretch" } },
        { "gap", {} },
        { "row-gap", {} },
        { "column-gap", {} },
        { "order", {} },
        { "grid-template-columns", { "repeat(2, 1fr)", "repeat(3, 1fr)" } },
        { "grid-template-rows", {} },
        { "grid-column", {} },
        { "grid-row", {} },
        { "width", { "100%", "auto", "750rpx" } },
        { "height", { "100%", "auto", "100vh" } },
        { "min-width", {} },
        { "min-height", { "100vh" } },
        { "max-width", { "100%" } },
        { "max-height", {} },
        { "margin", { "0", "auto", "0 auto" } },
        { "margin-top", {} },
        { "margin-right", {} },
        { "margin-bottom", {} },
        { "margin-left", {} },
        { "padding", { "0" } },
        { "padding-top", {} },
        { "padding-right", {} },
        { "padding-bottom", {} },
        { "padding-left", {} },
        { "box-sizing", { "border-box", "content-box" } },
        { "overflow", { "hidden", "auto", "scroll", "visible" } },
        { "overflow-x", { "hidden", "auto", "scroll" } },
        { "overflow-y", { "hidden", "auto", "scroll" } },
        { "color", { "#333", "#fff", "#999", "inherit", "transparent" } },
        { "background", { "#fff", "transparent", "linear-gradient(180deg, #fff, #f5f5f5)" } },
        { "background-color", { "#fff", "#f6f7fb", "transparent" } },
        { "background-image", { "url()", "linear-gradient()" } },
        { "background-size", { "cover", "contain", "100% 100%" } },
        { "background-position", { "center", "top", "bottom" } },
        { "background-repeat", { "no-repeat", "repeat", "repeat-x", "repeat-y" } },
        { "font-size", { "28rpx", "32rpx", "24rpx", "36rpx" } },
        { "font-weight", { "bold", "normal", "500", "600" } },
        { "font-family", {} },
        { "font-style", { "normal", "italic" } },
        { "line-height", { "1.5", "1", "normal" } },
        { "letter-spacing", {} },
        { "word-break", { "break-all", "keep-all", "normal" } },
        { "word-wrap", { "break-word" } },
        { "text-align", { "center", "left", "right", "justify" } },
        { "text-decoration", { "none", "underline", "line-through" } },
        { "text-overflow", { "ellipsis", "clip" } },
        { "text-indent", {} },
        { "text-shadow", {} },
        { "text-transform", { "uppercase", "lowercase", "capitalize" } },
        { "white-space", { "nowrap", "normal", "pre-wrap", "pre" } },
        { "vertical-align", { "middle", "top", "bottom", "baseline" } },
        { "border", { "none", "1rpx solid #eee" } },
        { "border-top", {} },
        { "border-right", {} },
        { "border-bottom", { "1rpx solid #eee" } },
        { "border-left", {} },
        { "border-width", {} },
        { "border-style", { "solid", "dashed", "dotted", "none" } },
        { "border-color", {} },
        { "border-radius", { "50%", "16rpx", "8rpx" } },
        { "box-shadow", { "none", "0 4rpx 16rpx rgba(0, 0, 0, 0.08)" } },
        { "opacity", { "0", "0.5", "1" } },
        { "visibility", { "visible", "hidden" } },
        { "cursor", { "pointer", "default" } },
        { "transform", { "translateX()", "translateY()", "scale()", "rotate()", "none" } },
        { "transform-origin", { "center", "top left" } },
        { "transition", { "all 0.3s", "opacity 0.2s ease", "transform 0.3s ease" } },
        { "animation", {} },
        { "animation-name", {} },
        { "animation-duration", {} },
        { "animation-timing-function", { "ease", "linear", "ease-in", "ease-out", "ease-in-out" } },
        { "animation-iteration-count", { "infinite", "1" } },
        { "animation-delay", {} },
        { "animation-fill-mode", { "forwards", "both", "none" } },
        { "object-fit", { "cover", "contain", "fill" } },
        { "filter", { "blur()", "grayscale(1)", "none" } },
        { "backdrop-filter", { "blur(10px)" } },
        { "pointer-events", { "none", "auto" } },
        { "user-select", { "none", "text" } },
        { "content", { "''" } },
        { "list-style", { "none" } },
        { "outline", { "none" } },
        { "aspect-ratio", { "1", "16 / 9" } },
    };
    return kTable;
}

// ---------------------------------------------------------------------------------------
// JavaScript

struct GlobalMember {
    const char* object;
    const char* label;
    const char* detail;
    const char* insert;
};

const GlobalMember kGlobalMembers[] = {
    { "console", "log", "打印", "log(${})" },
    { "console", "error", "打印错误", "error(${})" },
    { "console", "warn", "打印警告", "warn(${})" },
    { "console", "info", "打印信息", "info(${})" },
    { "console", "table", "表格打印", "table(${})" },
    { "Math", "floor", "向下取整", "floor(${})" },
    { "Math", "ceil", "向上取整", "ceil(${})" },
    { "Math", "round", "四舍五入", "round(${})" },
    { "Math", "random", "0~1 随机数", "random()" },
    { "Math", "max", "最大值", "max(${})" },
    { "Math", "min", "最小值", "min(${})" },
    { "Math", "abs", "绝对值", "abs(${})" },
    { "Math", "PI", "π", "PI" },
    { "Math", "sqrt", "平方根", "sqrt(${})" },
    { "Math", "pow", "乘方", "pow(${})" },
    { "JSON", "stringify", "转成字符串", "stringify(${})" },
    { "JSON", "parse", "解析字符串", "parse(${})" },
    { "Object", "keys", "键数组", "keys(${})" },
    { "Object", "values", "值数组", "values(${})" },
    { "Object", "entries", "键值对数组", "entries(${})" },
    { "Object", "assign", "合并对象", "assign(${})" },
    { "Array", "isArray", "是不是数组", "isArray(${})" },
    { "Array", "from", "转成数组", "from(${})" },
    { "Promise", "all", "全部完成", "all([${}])" },
    { "Promise", "resolve", "", "resolve(${})" },
    { "Promise", "reject", "", "reject(${})" },
    { "Promise", "race", "谁先完成", "race([${}])" },
};

QStringList identifiers_of(const QString& file_text)
{
    const QStringView text = QStringView(file_text).right(kMaxScan);
    QStringList out;
    QSet<QString> seen;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (!is_ident_start(text.at(i))) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && is_ident_char(text.at(j)))
            ++j;
        if (j - i >= 3) {
            const QString word = text.mid(i, j - i).toString();
            if (!seen.contains(word)) {
                seen.insert(word);
                out.append(word);
                if (out.size() > kMaxIdentifiers) break;
            }
        }
        i = j;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Shared pieces

QList<Suggestion> rank(const QList<Suggestion>& items, const QString& prefix)
{
    if (prefix.isEmpty()) return items.mid(0, kMaxRanked);
    QSet<QString> seen;
    std::vector<std::pair<int, const Suggestion*>> kept;
    for (const Suggestion& item : items) {
        if (item.label == prefix) continue;
        if (seen.contains(item.label)) continue;
        seen.insert(item.label);
        int score = -1;
        if (item.label.startsWith(prefix))
            score = 0;
        else if (item.label.startsWith(prefix, Qt::CaseInsensitive))
            score = 1;
        else if (prefix.size() >= 2 && item.label.contains(prefix, Qt::CaseInsensitive))
            score = 2;
        if (score >= 0) kept.emplace_back(score, &item);
    }
    std::stable_sort(
        kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Suggestion> out;
    for (const auto& [score, item] : kept) {
        if (out.size() == kMaxRanked) break;
        out.append(*item);
    }
    return out;
}

std::optional<Completions> done(const QString& prefix, const QList<Suggestion>& items)
{
    QList<Suggestion> ranked = rank(items, prefix);
    if (ranked.isEmpty()) return std::nullopt;
    return Completions { prefix, std::move(ranked) };
}

QString word_at_end(QStringView text, QStringView extra)
{
    qsizetype k = text.size();
    while (k > 0 && (is_ascii_alnum(text.at(k - 1)) || extra.contains(text.at(k - 1))))
        --k;
    return text.mid(k).toString();
}

QString sibling(const QString& path, const QString& extension)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return (dot < 0 ? path : path.left(dot)) + u'.' + extension;
}

Expansion expand_snippet(const QString& insert, const QString& indent)
{
    Expansion out;
    bool placed = false;
    qsizetype i = 0;
    while (i < insert.size()) {
        const QChar c = insert.at(i);
        if (c == u'$' && i + 1 < insert.size() && insert.at(i + 1) == u'{') {
            const qsizetype close = insert.indexOf(u'}', i + 2);
            if (close >= 0) {
                const QStringView body = QStringView(insert).mid(i + 2, close - i - 2);
                if (!placed) {
                    out.start = int(out.text.size());
                    out.end = out.start + int(body.size());
                    placed = true;
                }
                out.text += body;
                i = close + 1;
                continue;
            }
        }
        if (c == u'\t')
            out.text += QStringLiteral("  ");
        else if (c == u'\n')
            out.text += u'\n' + indent;
        else
            out.text += c;
        ++i;
    }
    if (!placed) out.start = out.end = int(out.text.size());
    return out;
}

QList<Suggestion> plugin_snippets(const QString& path)
{
    ext::Languages& languages = ext::Languages::instance();
    if (!languages.any()) return {};
    QStringList ids;
    auto add = [&ids](const QString& id) {
        if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
    };
    if (const std::optional<ext::LangDef> lang = languages.of(path)) add(lang->id().toLower());
    if (const std::optional<Language> lang = language_of(path)) add(lang->id);
    if (const std::optional<Language> lang = builtin_language(path)) add(lang->id);
    int tab = tab_size_of(path);
    if (tab <= 0) tab = 2;
    const QString spaces(tab, u' ');
    QList<Suggestion> out;
    for (const ext::SnippetDef& def : languages.snippets(ids)) {
        QString body = def.body;
        body.replace(u'\t', spaces);
        out.append(
            { def.prefix, body, def.desc.isEmpty() ? def.source : def.desc, SugKind::Snippet });
    }
    return out;
}

namespace {

std::optional<Completions> with_snippets(std::optional<Completions> completions,
    const QString& before, const QList<Suggestion>& snippets)
{
    const QString word = word_at_end(last_line(before), u"_-");
    if (word.isEmpty()) return completions;
    if (completions && completions->prefix != word) return completions;
    const QString lower = word.toLower();
    QList<Suggestion> items;
    QSet<QString> labels;
    for (const Suggestion& snippet : snippets) {
        if (!snippet.label.toLower().startsWith(lower)) continue;
        items.append(snippet);
        labels.insert(snippet.label);
    }
    if (items.isEmpty()) return completions;
    if (completions)
        for (const Suggestion& item : completions->items)
            if (!labels.contains(item.label)) items.append(item);
    return Completions { word, std::move(items) };
}

} // namespace

std::optional<Completions> complete(const WxSchema& schema, const QString& before_caret,
    const QString& file_text, const QList<Suggestion>& snippets, const QString& path,
    const FileReader& reader)
{
    const QString before = before_caret.right(kMaxContext);
    const QString ext = ext_of(path);
    std::optional<Completions> result;
    if (ext == QLatin1String("wxml"))
        result = complete_wxml(schema, path, before, reader);
    else if (ext == QLatin1String("js") || ext == QLatin1String("wxs")
        || ext == QLatin1String("ts"))
        result = complete_js(schema, path, before, file_text, reader);
    else if (ext == QLatin1String("wxss") || ext == QLatin1String("css"))
        result = complete_wxss(path, before, reader);
    else if (ext == QLatin1String("json"))
        result = complete_json(schema, path, before);
    if (!snippets.isEmpty()) return with_snippets(std::move(result), before, snippets);
    return result;
}

// ---------------------------------------------------------------------------------------
// Completers

std::optional<Completions> complete_wxml(
    const WxSchema& schema, const QString& path, const QString& before, const FileReader& reader)
{
    if (const qsizetype lt = open_tag_start(before); lt >= 0) {
        const QString tag = before.mid(lt + 1);
        const QStringView name_part = QStringView(tag).mid(tag.startsWith(u'/') ? 1 : 0);
        const bool typing_name = std::all_of(name_part.begin(), name_part.end(),
            [](QChar c) { return is_ascii_alnum(c) || c == u'_' || c == u'-'; });
        if (typing_name) {
            if (tag.startsWith(u'/')) {
                QList<Suggestion> items;
                for (const auto& [name, def] : schema.tags)
                    items.append({ name, name + u'>', QString(), SugKind::Tag });
                return done(name_part.toString(), items);
            }
            return done(tag, tag_snippets(schema, false));
        }
        qsizetype name_end = 0;
        while (name_end < tag.size()
            && (is_ascii_alnum(tag.at(name_end)) || tag.at(name_end) == u'_'
                || tag.at(name_end) == u'-'))
            ++name_end;
        const TagDef* def = schema.tag(tag.left(name_end));
        if (const std::optional<qsizetype> quote = open_value_quote(tag)) {
            const auto attr = open_attr_value(tag, *quote);
            if (!attr) return std::nullopt;
            const auto& [name, value] = *attr;
            const qsizetype braces = value.lastIndexOf(QLatin1String("{{"));
            if (braces >= 0 && value.indexOf(QLatin1String("}}"), braces + 2) < 0)
                return binding(value.mid(braces + 2), script_of(path, reader));
            if (name.startsWith(QLatin1String("bind")) || name.startsWith(QLatin1String("catch"))) {
                QList<Suggestion> items;
                for (const QString& method : method_names(script_of(path, reader)))
                    items.append({ method, method, QStringLiteral("方法"), SugKind::Method });
                return done(word_at_end(value), items);
            }
            const AttrEntry* entry = def ? find_attr(def->attrs, name) : nullptr;
            if (!entry) entry = find_attr(schema.common, name);
            if (entry && entry->kind == AttrEntry::Kind::List) {
                QList<Suggestion> items;
                for (const QString& v : entry->values)
                    items.append({ v, v, QString(), SugKind::Value });
                return done(word_at_end(value, u"_.- "), items);
            }
            if (name == QLatin1String("url")) {
                QList<Suggestion> items;
                for (const QString& page : pages_of(reader))
                    items.append({ u'/' + page, u'/' + page, QString(), SugKind::Value });
                return done(word_at_end(value, u"_/.-"), items);
            }
            return std::nullopt;
        }
        const QString prefix = word_at_end(tag, u"_:-");
        if (prefix.isEmpty()) return std::nullopt;
        static const QRegularExpression kWritten(QStringLiteral("([A-Za-z0-9_:.-]+)\\s*="));
        QSet<QString> written;
        for (auto it = kWritten.globalMatch(tag); it.hasNext();)
            written.insert(it.next().captured(1));
        QList<Suggestion> items;
        if (def)
            for (const auto& [name, entry] : def->attrs)
                if (!written.contains(name)) items.append(attr_suggestion(name, entry));
        for (const auto& [name, entry] : schema.common)
            if (!written.contains(name)) items.append(attr_suggestion(name, entry));
        QStringList events = schema.events;
        if (def) events += def->events;
        for (const QString& event : events) {
            items.append({ QStringLiteral("bind") + event,
                QStringLiteral("bind") + event + QStringLiteral("=\"${}\""), QStringLiteral("事件"),
                SugKind::Event });
            items.append({ QStringLiteral("catch") + event,
                QStringLiteral("catch") + event + QStringLiteral("=\"${}\""),
                QStringLiteral("事件（截断冒泡）"), SugKind::Event });
        }
        return done(prefix, items);
    }
    const qsizetype braces = before.lastIndexOf(QLatin1String("{{"));
    if (braces >= 0 && before.indexOf(QLatin1String("}}"), braces + 2) < 0)
        return binding(before.mid(braces + 2), script_of(path, reader));
    const QString prefix = word_at_end(before, u"_-");
    if (prefix.isEmpty()) return std::nullopt;
    QList<Suggestion> items;
    for (const SchemaRow& row : schema.wxml_snippets)
        items.append(row_suggestion(row, SugKind::Snippet));
    items += tag_snippets(schema, true);
    return done(prefix, items);
}

std::optional<Completions> complete_wxss(
    const QString& path, const QString& before, const FileReader& reader)
{
    const qsizetype open_brace = before.lastIndexOf(u'{');
    const qsizetype close_brace = before.lastIndexOf(u'}');
    const qsizetype open_comment = before.lastIndexOf(QLatin1String("/*"));
    const qsizetype close_comment = before.lastIndexOf(QLatin1String("*/"));
    if (open_comment >= 0 && open_comment > close_comment) return std::nullopt;
    // The block of @media or @supports holds rules, not declarations: in it the caret is in
    // a selector.
    auto holds_rules = [&before](qsizetype brace) {
        qsizetype from = brace;
        while (from > 0 && before[from - 1] != u'{' && before[from - 1] != u'}'
            && before[from - 1] != u';')
            --from;
        const QString prelude = trim_text(QStringView(before).mid(from, brace - from));
        return prelude.startsWith(QLatin1String("@media"), Qt::CaseInsensitive)
            || prelude.startsWith(QLatin1String("@supports"), Qt::CaseInsensitive);
    };
    if (open_brace > close_brace && !holds_rules(open_brace)) {
        const QString decl = before.mid(std::max(open_brace, before.lastIndexOf(u';')) + 1);
        const qsizetype colon = decl.indexOf(u':');
        if (colon >= 0) {
            const QString property = trim_text(QStringView(decl).left(colon));
            for (const CssProperty& p : css_properties()) {
                if (property != QLatin1String(p.name)) continue;
                QList<Suggestion> items;
                for (const char* v : p.values)
                    items.append(
                        { QString::fromUtf8(v), QString::fromUtf8(v), QString(), SugKind::Value });
                if (items.isEmpty()) return std::nullopt;
                return done(word_at_end(QStringView(decl).mid(colon + 1), u"_#%.-"), items);
            }
            return std::nullopt;
        }
        const QString prefix = word_at_end(decl, u"_-");
        if (prefix.isEmpty()) return std::nullopt;
        QList<Suggestion> items;
        for (const CssProperty& p : css_properties()) {
            QStringList first;
            for (const char* v : p.values) {
                if (first.size() == 3) break;
                first.append(QString::fromUtf8(v));
            }
            const QString name = QString::fromLatin1(p.name);
            items.append({ name, name + QStringLiteral(": ${};"), first.join(QStringLiteral(" / ")),
                SugKind::Prop });
        }
        return done(prefix, items);
    }
    const QString run = word_at_end(before, u"_-");
    const qsizetype at = before.size() - run.size();
    if (at > 0 && before.at(at - 1) == u'.') {
        QList<Suggestion> items;
        const QString wxml = reader
            ? reader(sibling(path, QStringLiteral("wxml"))).value_or(QString())
            : QString();
        for (const QString& name : class_names_for(wxml, run))
            items.append({ name, name, QStringLiteral("wxml 里用到的"), SugKind::Cls });
        return done(run, items);
    }
    qsizetype colons = at;
    while (colons > 0 && at - colons < 2 && before.at(colons - 1) == u':')
        --colons;
    if (colons < at && colons > 0
        && (is_ascii_alnum(before.at(colons - 1)) || before.at(colons - 1) == u'_'
            || before.at(colons - 1) == u')')) {
        QList<Suggestion> items;
        for (const char* pseudo :
            { "first-child", "last-child", "nth-child()", "active", "before", "after", "not()" })
            items.append({ QString::fromLatin1(pseudo), QString::fromLatin1(pseudo), QString(),
                SugKind::Keyword });
        return done(run, items);
    }
    if (run.isEmpty()) return std::nullopt;
    QList<Suggestion> items;
    for (const char* tag : { "page", "view", "text", "image", "button", "input", "textarea",
             "scroll-view", "swiper", "swiper-item", "navigator", "icon", "switch", "slider",
             "picker", "label", "form", "checkbox", "radio", "progress", "rich-text" })
        items.append(
            { QString::fromLatin1(tag), QString::fromLatin1(tag), QString(), SugKind::Tag });
    return done(run, items);
}

std::optional<Completions> complete_js(const WxSchema& schema, const QString& path,
    const QString& before, const QString& file_text, const FileReader& reader)
{
    const QString line = last_line(before);
    if (in_string_or_comment(line)) return std::nullopt;
    const QString prefix = word_at_end(line);
    const QStringView rest = QStringView(line).left(line.size() - prefix.size());
    static const char* const kObjects[] = { "this.data", "wx", "this", "that", "console", "Math",
        "JSON", "Object", "Array", "Promise" };
    for (const char* object_name : kObjects) {
        const QString object = QString::fromLatin1(object_name) + u'.';
        if (!rest.endsWith(object)) continue;
        const qsizetype start = rest.size() - object.size();
        if (start > 0 && (is_ident_char(rest.at(start - 1)) || rest.at(start - 1) == u'.'))
            continue;
        const QString target = QString::fromLatin1(object_name);
        auto page_script = [&] {
            return ext_of(path) == QLatin1String("js") ? file_text : script_of(path, reader);
        };
        QList<Suggestion> items;
        if (target == QLatin1String("wx")) {
            for (const SchemaRow& row : schema.wx)
                items.append(
                    { row.value(0), row.value(0) + row.value(2), row.value(1), SugKind::Method });
        } else if (target == QLatin1String("this") || target == QLatin1String("that")) {
            for (const SchemaRow& row : schema.this_members)
                items.append(row_suggestion(row, SugKind::Method));
            for (const QString& name : method_names(page_script()))
                items.append({ name, name + QStringLiteral("(${})"), QStringLiteral("方法"),
                    SugKind::Method });
        } else if (target == QLatin1String("this.data")) {
            for (const QString& key : data_keys(page_script()))
                items.append({ key, key, QStringLiteral("data"), SugKind::Field });
        } else {
            for (const GlobalMember& m : kGlobalMembers)
                if (target == QLatin1String(m.object))
                    items.append({ QString::fromUtf8(m.label), QString::fromUtf8(m.insert),
                        QString::fromUtf8(m.detail), SugKind::Method });
        }
        return done(prefix, items);
    }
    if (prefix.isEmpty() || prefix.at(0).isDigit()) return std::nullopt;
    QStringList identifiers = identifiers_of(file_text);
    identifiers.removeAll(prefix);
    QList<Suggestion> items;
    for (const SchemaRow& row : schema.js_globals)
        items.append({ row.value(0), row.value(0), row.value(1), SugKind::Module });
    for (const SchemaRow& row : schema.js_snippets)
        items.append(row_suggestion(row, SugKind::Snippet));
    for (const SchemaRow& row : schema.page_hooks)
        items.append(row_suggestion(row, SugKind::Method));
    const QSet<QString> keywords(schema.js_words.begin(), schema.js_words.end());
    for (const QString& word : schema.js_words)
        items.append({ word, word, QString(), SugKind::Keyword });
    for (const QString& identifier : identifiers)
        if (!keywords.contains(identifier))
            items.append({ identifier, identifier, QString(), SugKind::Variable });
    return done(prefix, items);
}

// ---------------------------------------------------------------------------------------
// Scanners

bool in_string_or_comment(QStringView line)
{
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quote.isNull()) {
            if (c == u'/' && i + 1 < line.size() && line.at(i + 1) == u'/') return true;
            if (c == u'\'' || c == u'"' || c == u'`') quote = c;
        } else if (c == u'\\') {
            ++i;
        } else if (c == quote) {
            quote = QChar();
        }
    }
    return !quote.isNull();
}

QStringList data_keys(const QString& script)
{
    static const QRegularExpression kData(QStringLiteral("\\bdata\\s*:\\s*\\{"));
    static const QRegularExpression kKey(QStringLiteral("^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:"));
    QStringList keys;
    const QRegularExpressionMatch match = kData.match(script);
    if (!match.hasMatch()) return keys;
    auto take = [&keys](const QString& entry) {
        const QRegularExpressionMatch key = kKey.match(entry);
        if (key.hasMatch() && !keys.contains(key.captured(1))) keys.append(key.captured(1));
    };
    int depth = 1;
    QString entry;
    for (qsizetype i = match.capturedEnd(); i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (c == u'{' || c == u'[' || c == u'(')
            ++depth;
        else if (c == u'}' || c == u']' || c == u')')
            --depth;
        if (depth < 1) break;
        if (depth != 1) continue;
        entry += c;
        if (c == u',' || c == u'\n') {
            take(entry);
            entry.clear();
        }
    }
    take(entry);
    return keys;
}

QStringList method_names(const QString& script)
{
    static const QRegularExpression kMethod(
        QStringLiteral("(?:^|[\\s,{])([A-Za-z_$][A-Za-z0-9_$]*)\\s*(?:\\([^()]*\\)\\s*\\{|:\\s*"
                       "(?:async\\s+)?(?:function\\b|\\([^()]*\\)\\s*=>|[A-Za-z_$][A-Za-z0-9_$]*"
                       "\\s*=>))"));
    static const QSet<QString> kSkipped { QStringLiteral("if"), QStringLiteral("for"),
        QStringLiteral("while"), QStringLiteral("switch"), QStringLiteral("catch"),
        QStringLiteral("function"), QStringLiteral("return"), QStringLiteral("Page"),
        QStringLiteral("Component"), QStringLiteral("App"), QStringLiteral("Behavior"),
        QStringLiteral("require"), QStringLiteral("setData"), QStringLiteral("onLoad"),
        QStringLiteral("onShow"), QStringLiteral("onReady"), QStringLiteral("onHide"),
        QStringLiteral("onUnload"), QStringLiteral("onPullDownRefresh"),
        QStringLiteral("onReachBottom"), QStringLiteral("onPageScroll"),
        QStringLiteral("onShareAppMessage"), QStringLiteral("onShareTimeline"),
        QStringLiteral("onTabItemTap"), QStringLiteral("onResize"), QStringLiteral("attached"),
        QStringLiteral("detached"), QStringLiteral("created"), QStringLiteral("ready"),
        QStringLiteral("moved") };
    QStringList names;
    for (const QStringView line : QStringView(script).split(u'\n')) {
        for (auto it = kMethod.globalMatch(line); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!kSkipped.contains(name) && !names.contains(name)) names.append(name);
        }
    }
    return names;
}

namespace {

// Hands each class name of the markup's class="..." values that `keep` accepts to `take`,
// first seen first, each once; `take` answers false to stop.
template <class Keep, class Take>
void each_class_name(const QString& wxml, Keep&& keep, Take&& take)
{
    auto is_name_char = [](QChar c) { return is_ascii_alnum(c) || c == u'_' || c == u'-'; };
    QSet<QStringView> seen;
    const QStringView text(wxml);
    qsizetype at = 0;
    // One pass: each class="..." value, found by plain search, without a pattern.
    while ((at = text.indexOf(u"class", at)) >= 0) {
        const qsizetype start = at;
        at += 5;
        if (start > 0 && is_name_char(text.at(start - 1))) continue;
        qsizetype k = at;
        while (k < text.size() && text.at(k).isSpace())
            ++k;
        if (k >= text.size() || text.at(k) != u'=') continue;
        ++k;
        while (k < text.size() && text.at(k).isSpace())
            ++k;
        if (k >= text.size() || text.at(k) != u'"') continue;
        const qsizetype close = text.indexOf(u'"', k + 1);
        if (close < 0) break;
        const QStringView value = text.mid(k + 1, close - k - 1);
        at = close + 1;
        if (value.contains(u'{') || value.contains(u'}')) continue;
        qsizetype i = 0;
        while (i < value.size()) {
            while (i < value.size() && value.at(i).isSpace())
                ++i;
            const qsizetype piece_start = i;
            while (i < value.size() && !value.at(i).isSpace())
                ++i;
            const QStringView piece = value.mid(piece_start, i - piece_start);
            if (piece.isEmpty()) continue;
            const QChar first = piece.at(0);
            if (!(is_ascii_alnum(first) && !first.isDigit()) && first != u'_' && first != u'-')
                continue;
            if (!std::all_of(piece.begin(), piece.end(), is_name_char)) continue;
            if (!keep(piece) || seen.contains(piece)) continue;
            seen.insert(piece);
            if (!take(piece)) return;
        }
    }
}

} // namespace

QStringList class_names(const QString& wxml)
{
    QStringList names;
    each_class_name(
        wxml, [](QStringView) { return true; },
        [&](QStringView name) {
            names.append(name.toString());
            return true;
        });
    return names;
}

QStringList class_names_for(const QString& wxml, const QString& typed)
{
    // The names rank() keeps: all of its choice, without building the others' texts. Ranking
    // is stable and a name that starts with `typed` as written is of the best rank, so once
    // there are as many of those as ranking keeps, no later name can enter the list.
    QStringList names;
    qsizetype best = 0;
    // Qt's case-insensitive search folds every unit through the Unicode tables; the names are
    // ASCII, and so is what is typed after ".", so lower-casing ASCII letters compares them the
    // same way at a fraction of the cost.
    const bool ascii
        = std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.unicode() < 0x80; });
    auto lower
        = [](char16_t c) -> char16_t { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const QString folded = typed.toLower();
    auto at_ci = [&](QStringView name, qsizetype from) {
        for (qsizetype k = 0; k < folded.size(); ++k)
            if (lower(name.at(from + k).unicode()) != folded.at(k).unicode()) return false;
        return true;
    };
    auto starts_ci = [&](QStringView name) {
        if (!ascii) return name.startsWith(typed, Qt::CaseInsensitive);
        return name.size() >= folded.size() && at_ci(name, 0);
    };
    auto contains_ci = [&](QStringView name) {
        if (!ascii) return name.contains(typed, Qt::CaseInsensitive);
        for (qsizetype from = 0; from + folded.size() <= name.size(); ++from)
            if (at_ci(name, from)) return true;
        return false;
    };
    const auto kept = [&](QStringView name) {
        return typed.isEmpty()
            || (name != typed && (starts_ci(name) || (typed.size() >= 2 && contains_ci(name))));
    };
    const auto take = [&](QStringView name) {
        names.append(name.toString());
        if (typed.isEmpty()) return names.size() < kMaxRanked;
        return !name.startsWith(typed) || ++best < kMaxRanked;
    };
    // Every keystroke in a style sheet asks again over the same markup. The names of the last
    // markup read are kept with a copy of its text: while that copy shares the text's buffer,
    // nothing can have written to it (a write detaches), so the same buffer means the same
    // text. One per thread.
    struct Kept {
        QString text;
        QStringList names;
    };
    thread_local Kept last;
    if (wxml.isEmpty() || wxml.isDetached()) {
        // Nobody else holds this text: keeping it would make its owner copy it on its next
        // change.
        each_class_name(wxml, kept, take);
        return names;
    }
    if (last.text.constData() != wxml.constData() || last.text.size() != wxml.size()) {
        last.names = class_names(wxml);
        last.text = wxml;
    }
    for (const QString& name : std::as_const(last.names))
        if (kept(name) && !take(name)) break;
    return names;
}

} // namespace zrv::editor
