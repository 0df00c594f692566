/*
 * Decides which language the interface uses and turns Chinese source texts into the text to show.
 * m_choice is what the user picked, empty for none, while m_lang is the language in effect,
 * derived from the choice or else from the system locale. init() should run before texts are
 * requested, since until then m_lang is Chinese. The t() functions go through the single instance
 * to translate(), which looks the text up and then fills its placeholders.
 */
#include "app/l10n/l10n.h"

#include "app/core/app/pref_keys.h"
#include "app/core/app/pref_store.h"

#include "engine/base/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

static void init_l10n_resources()
{
    // Registers resources that a linker may drop from a static library. The macro declares an
    // external function, so it has to stand outside any namespace, and it must run before the file
    // is opened.
    Q_INIT_RESOURCE(l10n);
}

namespace zrv::app {

namespace {

L10n* s_instance = nullptr;

const QString kLangKey = pref_keys::kLang;

QHash<QString, QString> load_english()
{
    init_l10n_resources();
    QFile file(QStringLiteral(":/l10n/en.json"));
    QHash<QString, QString> table;
    // Failures here are logged and leave the table empty, so that lookups fall back to the Chinese
    // source.
    if (!file.open(QIODevice::ReadOnly)) {
        ZRV_LOG("l10n", "英文翻译表打不开，界面只能显示中文");
        return table;
    }
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        ZRV_LOG("l10n", "英文翻译表不是合法 JSON：{}", error.errorString().toStdString());
        return table;
    }
    const QJsonObject object = doc.object();
    table.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        table.insert(it.key(), it.value().toString());
    return table;
}

bool is_name_char(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

L10n::L10n(QObject* parent)
    : QObject(parent)
{
}

L10n& L10n::instance()
{
    if (!s_instance) s_instance = new L10n(QCoreApplication::instance());
    return *s_instance;
}

void L10n::init(const QLocale& system_locale)
{
    m_system_locale = system_locale;
    const auto store = PrefStore::open();
    m_choice = store->value(kLangKey).toString();
    m_lang = m_choice.isEmpty() ? from_locale(m_system_locale) : m_choice;
}

QString L10n::from_locale(const QLocale& locale)
{
    return locale.language() == QLocale::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

void L10n::on_system_locale(const QLocale& locale)
{
    m_system_locale = locale;
    // The locale is saved before this return, so a later choose("") follows the newest one.
    if (!m_choice.isEmpty()) return;
    const QString lang = from_locale(locale);
    // A switch between two Chinese locales, or between French and German, leaves the language as
    // it is and sends no signal.
    if (lang == m_lang) return;
    m_lang = lang;
    emit changed();
}

void L10n::choose(const QString& code)
{
    m_choice = code;
    m_lang = code.isEmpty() ? from_locale(m_system_locale) : code;
    {
        const auto store = PrefStore::open();
        // Following the system is stored as a missing key, which init() reads back as an empty
        // choice.
        if (code.isEmpty())
            store->remove(kLangKey);
        else
            store->setValue(kLangKey, code);
        // Written out, and the store released at the end of the block, before the listeners of
        // changed() run.
        store->sync();
    }
    emit changed();
}

QLocale L10n::locale() const
{
    if (m_lang == QLatin1String("zh"))
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    return QLocale(QLocale::English);
}

const QHash<QString, QString>& L10n::english_table()
{
    // Loaded on the first lookup and kept for the life of the process; a failed load is not tried
    // again.
    static const QHash<QString, QString> table = load_english();
    return table;
}

QString L10n::translate(const QString& source, std::initializer_list<TArg> values) const
{
    QString text = source;
    // Only English has a table; any other stored language reads as English.
    if (m_lang != QLatin1String("zh")) {
        const auto& table = english_table();
        const auto it = table.constFind(source);
        // A source without an entry is shown in Chinese.
        if (it != table.constEnd()) text = it.value();
    }
    return values.size() == 0 ? text : fill_placeholders(text, values);
}

QString fill_placeholders(const QString& text, std::initializer_list<TArg> values)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == QLatin1Char('{')) {
            qsizetype end = i + 1;
            while (end < text.size() && is_name_char(text[end]))
                ++end;
            // For "{n} 分钟前" with n = 5, `end` stops at index 2, the name is "n", "5" is appended
            // and the scan resumes at index 3. An empty "{}" or an unclosed "{n" is not a
            // placeholder.
            if (end < text.size() && end > i + 1 && text[end] == QLatin1Char('}')) {
                const QStringView name = QStringView(text).mid(i + 1, end - i - 1);
                const TArg* match = nullptr;
                for (const TArg& v : values) {
                    if (name == QLatin1String(v.first)) {
                        match = &v;
                        break;
                    }
                }
                if (match) {
                    out += match->second;
                    i = end + 1;
                    continue;
                }
            }
        }
        // When nothing was filled, only the brace is copied and the scan goes on right behind it,
        // so "{{n}}" with n = 5 becomes "{5}".
        out += text[i];
        ++i;
    }
    return out;
}

QString t(const char* source, std::initializer_list<TArg> values)
{
    return L10n::instance().translate(QString::fromUtf8(source), values);
}

QString t(const QString& source, std::initializer_list<TArg> values)
{
    return L10n::instance().translate(source, values);
}

QString t_count(qint64 n, const char* one, const char* many, std::initializer_list<TArg> values)
{
    // `n` only picks the source, and 0 takes `many`; to show the number, the caller also has to
    // pass it in `values`.
    return t(n == 1 ? one : many, values);
}

} // namespace zrv::app
