#pragma once

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>

#include <initializer_list>
#include <utility>

namespace zrv::app {

// One placeholder value of t(): t("{n} 分钟前", {{"n", QString::number(5)}}).
using TArg = std::pair<const char*, QString>;

// The UI language: Simplified Chinese or English. Follows the system locale unless the user
// chose one (stored as "lang" in the preference store); emits changed() when the language
// changes so the root view rebuilds. Holds the English table, keyed by the exact Chinese
// text. Created on first use; UI thread only.
class L10n : public QObject {
    Q_OBJECT
public:
    explicit L10n(QObject* parent = nullptr);

    [[nodiscard]] static L10n& instance();

    // Reads the stored choice and settles the language; does not notify. The system locale
    // is QLocale::system() unless given (tests).
    void init(const QLocale& system_locale = QLocale::system());

    // "zh" when the locale's language is Chinese (any script or region), else "en".
    [[nodiscard]] static QString from_locale(const QLocale&);

    // The system's preferred locale changed: followed when no choice is stored.
    void on_system_locale(const QLocale&);

    // "zh", "en", or empty to follow the system. Stores (or removes) "lang" and always
    // notifies.
    void choose(const QString& code);

    [[nodiscard]] const QString& choice() const { return m_choice; }
    [[nodiscard]] const QString& lang() const { return m_lang; }
    // zh-Hans for Chinese, else English.
    [[nodiscard]] QLocale locale() const;

    // The text to show for a Chinese source text, with its {name} placeholders filled.
    [[nodiscard]] QString translate(
        const QString& source, std::initializer_list<TArg> values = {}) const;

    // The English table (source text → English).
    [[nodiscard]] static const QHash<QString, QString>& english_table();

signals:
    void changed();

private:
    QString m_choice;
    QString m_lang = QStringLiteral("zh");
    QLocale m_system_locale = QLocale::system();
};

// Fills every {name} of `text` that has a value, in one pass over the text: a value that
// itself contains "{other}" is never substituted again. Placeholders without a value stay
// as written.
[[nodiscard]] QString fill_placeholders(const QString& text, std::initializer_list<TArg> values);

// The translation function of the IDE: t("取消"), t("{n} 天前", {{"n", "3"}}). The source
// text is UTF-8 Chinese.
[[nodiscard]] QString t(const char* source, std::initializer_list<TArg> values = {});
[[nodiscard]] QString t(const QString& source, std::initializer_list<TArg> values = {});
// t() for a count: the source `one` when n is 1, else `many`. Chinese says both alike; each is
// a source of its own so that English can tell them apart. The values fill {n} and the rest.
[[nodiscard]] QString t_count(
    qint64 n, const char* one, const char* many, std::initializer_list<TArg> values);

} // namespace zrv::app
