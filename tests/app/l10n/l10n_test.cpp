/*
 * Tests how the interface language is picked, stored and followed, how texts are translated and
 * filled, and whether the English table is complete. The Chinese text in the code is itself the
 * lookup key: English finds its entry in the table, while Chinese uses the key as it stands. The
 * fixture points the preference store at a temporary file, through which a choice made on one L10n
 * reaches the next one's init. The table tests need no preferences; they read the table itself and
 * the program's source tree.
 */
#include "app/l10n/l10n.h"

#include "app/core/app/pref_store.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

using zrv::app::L10n;
using zrv::app::PrefStore;

namespace {

// GoogleTest builds a new fixture for each test, so each begins with an empty preference file.
struct L10nTest : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override { PrefStore::set_path(dir.filePath(QStringLiteral("prefs.ini"))); }
    // Runs before the fixture is destroyed, so the store lets go of the path before the folder is
    // deleted.
    void TearDown() override { PrefStore::set_path({}); }

    // Returns an invalid QVariant when the key is absent, which is how a test tells a removed
    // choice from a stored one.
    QVariant stored_lang() const { return PrefStore::open()->value(QStringLiteral("lang")); }
};

TEST_F(L10nTest, SystemLocaleDecidesTheLanguageWithoutAChoice)
{
    struct Case {
        const char* locale;
        const char* lang;
    };
    // Chinese of either script and from any listed region gives "zh"; the other locales, "C"
    // included, give "en".
    const Case cases[] = {
        { "zh_CN", "zh" },
        { "zh_TW", "zh" },
        { "zh_Hant_HK", "zh" },
        { "zh_Hans_SG", "zh" },
        { "en_US", "en" },
        { "fr_FR", "en" },
        { "ja_JP", "en" },
        { "C", "en" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        L10n l10n;
        l10n.init(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(l10n.lang(), QString::fromLatin1(c.lang));
        // An empty choice means the system is followed; init must not turn the detected language
        // into a choice.
        EXPECT_TRUE(l10n.choice().isEmpty());
    }
}

TEST_F(L10nTest, ChosenLanguageIgnoresTheSystemUntilFollowingAgain)
{
    L10n l10n;
    l10n.init(QLocale(QStringLiteral("zh_CN")));
    int notified = 0;
    QObject::connect(&l10n, &L10n::changed, [&] { ++notified; });

    l10n.choose(QStringLiteral("en"));
    EXPECT_EQ(l10n.lang(), QStringLiteral("en"));
    EXPECT_EQ(stored_lang().toString(), QStringLiteral("en"));
    EXPECT_EQ(notified, 1);

    // Neither change shows while a choice is in force, but the last one has to be remembered:
    // following again below gives "zh" from zh_TW, where fr_FR would have given "en".
    l10n.on_system_locale(QLocale(QStringLiteral("fr_FR")));
    l10n.on_system_locale(QLocale(QStringLiteral("zh_TW")));
    EXPECT_EQ(l10n.lang(), QStringLiteral("en"));
    EXPECT_EQ(notified, 1);

    // Following the system removes the key and takes the latest system locale at once.
    l10n.choose(QString());
    EXPECT_EQ(l10n.lang(), QStringLiteral("zh"));
    EXPECT_FALSE(stored_lang().isValid());
    EXPECT_EQ(notified, 2);

    // Choosing the language already in use still notifies.
    l10n.choose(QStringLiteral("zh"));
    EXPECT_EQ(notified, 3);

    // The next start reads the stored choice.
    L10n next;
    // An English system locale is passed on purpose, so "zh" can come from nowhere but the stored
    // choice.
    next.init(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(next.choice(), QStringLiteral("zh"));
    EXPECT_EQ(next.lang(), QStringLiteral("zh"));
}

TEST_F(L10nTest, FollowingTheSystemNotifiesOnlyWhenTheLanguageChanges)
{
    L10n l10n;
    l10n.init(QLocale(QStringLiteral("en_US")));
    int notified = 0;
    QObject::connect(&l10n, &L10n::changed, [&] { ++notified; });
    // French and US English both map to "en", so the language stays the same and no signal is due.
    l10n.on_system_locale(QLocale(QStringLiteral("fr_FR")));
    EXPECT_EQ(notified, 0);
    l10n.on_system_locale(QLocale(QStringLiteral("zh_HK")));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(l10n.lang(), QStringLiteral("zh"));
    // The system locale is Hong Kong, yet locale() reports Simplified script: it follows the
    // interface language, not the region.
    EXPECT_EQ(l10n.locale().script(), QLocale::SimplifiedHanScript);
}

TEST_F(L10nTest, TranslateLooksUpExactTextsAndFillsPlaceholders)
{
    L10n en;
    en.init(QLocale(QStringLiteral("en_US")));
    L10n zh;
    zh.init(QLocale(QStringLiteral("zh_CN")));
    L10n other;
    // Written after en and zh were initialised, because init reads the stored language and they
    // would otherwise pick up "de" as well. The Chinese system locale below then shows that a
    // stored language without a table of its own leads to English, not back to the system.
    PrefStore::open()->setValue(QStringLiteral("lang"), QStringLiteral("de"));
    other.init(QLocale(QStringLiteral("zh_CN")));

    struct Case {
        const char* name;
        const L10n& l10n;
        const char* source;
        std::initializer_list<zrv::app::TArg> values;
        const char* expected;
    };
    // A lookup that misses returns the key, still filled. In OnePassFillBothOrders, replacing one
    // name after another would turn the inserted "{v}" into 1.0 and give "分享「1.0」1.0"; a single
    // pass leaves it alone.
    const Case cases[] = {
        { "EnglishEntry", en, "取消", {}, "Cancel" },
        { "ChineseUnchanged", zh, "取消", {}, "取消" },
        { "OtherStoredLanguageReadsEnglish", other, "取消", {}, "Cancel" },
        { "MissingKeyFallsBackToChineseFilled", en, "没有这条 {x}", { { "x", "7" } },
            "没有这条 7" },
        { "NearMissIsNotAMatch", en, "取消 ", {}, "取消 " },
        { "PlaceholderTwice", en, "{n}+{n}={m}", { { "n", "1" }, { "m", "2" } }, "1+1=2" },
        { "ChineseFilledToo", zh, "{n} 天前", { { "n", "3" } }, "3 天前" },
        { "EnglishFilled", en, "{n} 天前", { { "n", "3" } }, "3 days ago" },
        { "ValueWithoutPlaceholderChangesNothing", en, "取消", { { "n", "3" } }, "Cancel" },
        { "PlaceholderWithoutValueStays", en, "{why}。装好后这个服务就能启动。", {},
            "{why}. Once it is installed, this server can start." },
        // A value that contains another placeholder's name is not substituted again.
        { "OnePassFill", en, "Tobrin IDE {v}", { { "v", "{name}" } }, "Tobrin IDE {name}" },
        { "OnePassFillBothOrders", zh, "分享「{name}」{v}", { { "name", "{v}" }, { "v", "1.0" } },
            "分享「{v}」1.0" },
        { "LineBreakInKey", en, "预览报错了，帮我修好：\n{err}", { { "err", "E" } },
            "The preview threw an error, please fix it:\nE" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            c.l10n.translate(QString::fromUtf8(c.source), c.values), QString::fromUtf8(c.expected));
    }
}

// Counts read as English counts: one item, never "1 items".
TEST_F(L10nTest, CountTextsTellOneFromMany)
{
    // t_count takes no L10n, so this test has to switch the shared instance instead of a local
    // one.
    L10n& l10n = L10n::instance();
    const QString before = l10n.lang();
    l10n.choose(QStringLiteral("en"));
    struct Case {
        const char* one;
        const char* many;
        // The index is the count itself, and zero takes the plural wording.
        const char* expected[3]; // at n = 0, 1, 2
    };
    const Case cases[] = {
        { "包含 1 项", "包含 {n} 项",
            { "Includes 0 items", "Includes 1 item", "Includes 2 items" } },
        { "已安装「{name}」和它带的 1 项", "已安装「{name}」和它带的 {n} 项",
            { "Installed \"Kit\" and the 0 items it brings",
                "Installed \"Kit\" and the 1 item it brings",
                "Installed \"Kit\" and the 2 items it brings" } },
        { "… 1 行没变", "… {n} 行没变",
            { "… 0 lines unchanged", "… 1 line unchanged", "… 2 lines unchanged" } },
    };
    for (const Case& c : cases) {
        for (qint64 n = 0; n < 3; ++n) {
            SCOPED_TRACE(std::string(c.many) + " n=" + std::to_string(n));
            // The name is passed in every case, though one text uses it; a value without a
            // placeholder changes nothing.
            EXPECT_EQ(zrv::app::t_count(n, c.one, c.many,
                          { { "n", QString::number(n) }, { "name", QStringLiteral("Kit") } }),
                QString::fromUtf8(c.expected[n]));
        }
    }
    // The shared instance outlives this test, so later tests in the process would otherwise find
    // it in English.
    l10n.choose(before);
}

TEST(L10nTable, EveryEntryKeepsThePlaceholdersOfItsKey)
{
    static const QRegularExpression placeholder(QStringLiteral(R"(\{[A-Za-z_]+\})"));
    // Sorting and removing duplicates lets a translation reorder or repeat placeholders:
    // "{n}+{n}={m}" gives {m} and {n}. A missing or additional name still makes the lists differ.
    auto names = [](const QString& s) {
        QStringList out;
        for (auto it = placeholder.globalMatch(s); it.hasNext();)
            out << it.next().captured();
        out.sort();
        out.removeDuplicates();
        return out;
    };
    const auto& table = L10n::english_table();
    // Guards against a table that is empty or largely missing, for which the loop below would find
    // little or nothing to fail.
    EXPECT_GT(table.size(), 1000);
    for (auto it = table.begin(); it != table.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_FALSE(it.value().isEmpty());
        EXPECT_EQ(names(it.key()), names(it.value()));
    }
}

// Every t("…") literal in the program's code must be a key of the English table, so no
// text silently stays Chinese in the English UI. Calls spelled app::t (the terminals, the
// importer and other code outside the app namespace) count too.
TEST(L10nTable, EveryTranslatedLiteralInTheCodeHasAnEnglishEntry)
{
    // The lookbehind skips names that merely end in t, such as "at(", and member calls such as
    // "x.t(". The group runs to the first quote that is not escaped. The raw string needs its own
    // delimiter because the pattern contains a bracket followed by a quote.
    static const QRegularExpression call(
        QStringLiteral(R"re((?<![A-Za-z0-9_:.>])(?:app::)?t\(\s*"((?:[^"\\]|\\.)*)")re"));
    const auto& table = L10n::english_table();
    int literals = 0;
    for (const char* root : { "app", "runner", "toolkit" }) {
        QDirIterator it(QStringLiteral(ZRV_SOURCE_DIR "/") + QString::fromLatin1(root),
            { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // An unreadable file stops the test, since skipping it would hide its literals.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (auto m = call.globalMatch(source); m.hasNext();) {
                QString literal = m.next().captured(1);
                // The captured text is spelled as in the source, while table keys hold the real
                // characters, so a backslash and an n become one line break. Just these two
                // escapes are undone; a literal with another is looked up as spelled.
                literal.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                    .replace(QStringLiteral("\\\""), QStringLiteral("\""));
                ++literals;
                // Carries on after a failure, so one run names all the literals that lack an
                // entry.
                EXPECT_TRUE(table.contains(literal))
                    << path.toStdString() << ": " << literal.toStdString();
            }
        }
    }
    // A wrong source folder or a pattern that no longer matches would find no literals and pass
    // unnoticed.
    EXPECT_GT(literals, 0);
}

} // namespace
