#include "app/core/app/prefs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

using zrv::app::Prefs;
using zrv::app::ThemeMode;

namespace {

struct PrefsFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("prefs.ini")); }

    // The raw value as it reaches the settings file after a fresh open.
    QVariant stored(const QString& key) const
    {
        QSettings s(path(), QSettings::IniFormat);
        return s.value(QStringLiteral("prefs/") + key);
    }

    void seed(const QString& key, const QVariant& value) const
    {
        QSettings s(path(), QSettings::IniFormat);
        s.setValue(QStringLiteral("prefs/") + key, value);
    }
};

using PrefsTest = PrefsFixture;

TEST_F(PrefsTest, WriteRulesStoreTheTableValues)
{
    struct Case {
        const char* name;
        std::function<void(Prefs&)> write;
        const char* key;
        QVariant expected;
    };
    const Case cases[] = {
        { "FontSizeAboveRange", [](Prefs& p) { p.set_font_size(25.4); }, "fontSize", 20.0 },
        { "FontSizeRounds", [](Prefs& p) { p.set_font_size(13.6); }, "fontSize", 14.0 },
        { "FontSizeBelowRange", [](Prefs& p) { p.set_font_size(3); }, "fontSize", 12.0 },
        { "AutoSaveBelowRange", [](Prefs& p) { p.set_auto_save_ms(100); }, "ed:save", 300 },
        { "AutoSaveAboveRange", [](Prefs& p) { p.set_auto_save_ms(9000); }, "ed:save", 5000 },
        { "TabThreeBecomesTwo", [](Prefs& p) { p.set_tab_size(3); }, "ed:tab", 2 },
        { "TabFourStays", [](Prefs& p) { p.set_tab_size(4); }, "ed:tab", 4 },
        { "ApprovalUnknown", [](Prefs& p) { p.set_local_approval(QStringLiteral("never")); },
            "ai:approve", QStringLiteral("smart") },
        { "ApprovalAsk", [](Prefs& p) { p.set_local_approval(QStringLiteral("ask")); },
            "ai:approve", QStringLiteral("ask") },
        { "ThinkMax", [](Prefs& p) { p.set_think(QStringLiteral("max")); }, "ai:think", QString() },
        { "ThinkHigh", [](Prefs& p) { p.set_think(QStringLiteral("high")); }, "ai:think",
            QStringLiteral("high") },
        { "SendKeyOther", [](Prefs& p) { p.set_send_key(QStringLiteral("cmd")); }, "ai:send",
            QStringLiteral("enter") },
        { "SendKeyMod", [](Prefs& p) { p.set_send_key(QStringLiteral("mod")); }, "ai:send",
            QStringLiteral("mod") },
        { "AiModeOther", [](Prefs& p) { p.set_ai_mode(QStringLiteral("auto")); }, "ai:mode",
            QStringLiteral("agent") },
        { "AiModePlan", [](Prefs& p) { p.set_ai_mode(QStringLiteral("plan")); }, "ai:mode",
            QStringLiteral("plan") },
        { "BenchModeOther", [](Prefs& p) { p.set_bench_mode(QStringLiteral("IDE")); }, "bench:mode",
            QStringLiteral("agent") },
        { "BenchModeIde", [](Prefs& p) { p.set_bench_mode(QStringLiteral("ide")); }, "bench:mode",
            QStringLiteral("ide") },
        { "ThemeName", [](Prefs& p) { p.set_theme(ThemeMode::Light); }, "theme",
            QStringLiteral("light") },
        { "LastBuildIsRunningBuild", [](Prefs& p) { p.set_last_build(); }, "up:last", 3 },
        { "PaneSize", [](Prefs& p) { p.set_layout(QStringLiteral("tree"), 260); }, "lay:tree",
            260.0 },
        { "ThreadByProject",
            [](Prefs& p) { p.set_thread(QStringLiteral("p1"), QStringLiteral("t9")); }, "ag:t:p1",
            QStringLiteral("t9") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Prefs prefs;
            prefs.init(path());
            c.write(prefs);
            prefs.flush();
        }
        const QVariant v = stored(QString::fromLatin1(c.key));
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(v.toDouble(), c.expected.toDouble());
        else
            EXPECT_EQ(v.toString(), c.expected.toString());
    }
}

TEST_F(PrefsTest, ReadersGiveDefaultsBeforeInitAndWritersStoreNothing)
{
    Prefs prefs;
    EXPECT_EQ(prefs.tab_size(), 2);
    EXPECT_TRUE(prefs.auto_close_tag());
    EXPECT_EQ(prefs.auto_save_ms(), 800);
    EXPECT_DOUBLE_EQ(prefs.preview_x(), 1);
    EXPECT_DOUBLE_EQ(prefs.preview_top(), -1);
    EXPECT_EQ(prefs.send_key(), QStringLiteral("enter"));
    EXPECT_EQ(prefs.local_approval(), QStringLiteral("smart"));
    EXPECT_FALSE(prefs.share_token(QStringLiteral("p")).has_value());
    EXPECT_EQ(prefs.theme_mode(), ThemeMode::Dark);
    EXPECT_DOUBLE_EQ(prefs.font_size(), 14);

    int notified = 0;
    QObject::connect(&prefs, &Prefs::changed, [&] { ++notified; });
    prefs.set_tab_size(4);
    prefs.set_theme(ThemeMode::Light);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(prefs.tab_size(), 2);
    EXPECT_EQ(prefs.theme_mode(), ThemeMode::Light);
}

TEST_F(PrefsTest, InitLoadsThemeFontAndWrapFromTheStore)
{
    struct Case {
        const char* name;
        QVariant theme;
        QVariant font;
        ThemeMode mode;
        double size;
    };
    const Case cases[] = {
        { "StoredFontAboveRangeReadsAsMax", QStringLiteral("light"), 30, ThemeMode::Light, 20 },
        { "FontIsClampedButNotRounded", QStringLiteral("system"), 13.5, ThemeMode::System, 13.5 },
        { "UnknownThemeReadsDark", QStringLiteral("sepia"), 8, ThemeMode::Dark, 12 },
        { "WrongTypesGiveDefaults", 3, QStringLiteral("big"), ThemeMode::Dark, 14 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed(QStringLiteral("theme"), c.theme);
        seed(QStringLiteral("fontSize"), c.font);
        seed(QStringLiteral("wordWrap"), true);
        Prefs prefs;
        prefs.init(path());
        EXPECT_EQ(prefs.theme_mode(), c.mode);
        EXPECT_DOUBLE_EQ(prefs.font_size(), c.size);
        EXPECT_TRUE(prefs.word_wrap());
    }
}

TEST_F(PrefsTest, ValuesOutsideWriteRulesReachingTheStoreReadAsStored)
{
    seed(QStringLiteral("ed:save"), 50);
    seed(QStringLiteral("ed:tab"), 8);
    seed(QStringLiteral("ai:local"), QStringLiteral("maybe"));
    Prefs prefs;
    prefs.init(path());
    EXPECT_EQ(prefs.auto_save_ms(), 50);
    EXPECT_EQ(prefs.tab_size(), 8);
    EXPECT_TRUE(prefs.local_tools()); // not a boolean: the default
}

TEST_F(PrefsTest, NotifyingAndQuietWritersNotifyAsTheyShould)
{
    Prefs prefs;
    prefs.init(path());
    int notified = 0;
    QObject::connect(&prefs, &Prefs::changed, [&] { ++notified; });

    const std::function<void()> notifying[] = {
        [&] { prefs.set_tab_size(4); },
        [&] { prefs.set_auto_close_tag(false); },
        [&] { prefs.set_completion(false); },
        [&] { prefs.set_format_on_save(true); },
        [&] { prefs.set_auto_save_ms(1000); },
        [&] { prefs.set_live_reload(false); },
        [&] { prefs.set_bench_mode(QStringLiteral("ide")); },
        [&] { prefs.set_reopen_last(true); },
        [&] { prefs.set_ai_mode(QStringLiteral("chat")); },
        [&] { prefs.set_think(QStringLiteral("low")); },
        [&] { prefs.set_send_key(QStringLiteral("mod")); },
        [&] { prefs.set_local_approval(QStringLiteral("auto")); },
        [&] { prefs.set_local_tools(false); },
        [&] { prefs.set_cloud_tools(false); },
        [&] { prefs.set_ai_preview(false); },
        [&] { prefs.set_record_mic(true); },
        [&] { prefs.set_auto_update(false); },
        [&] { prefs.set_theme(ThemeMode::Light); },
        [&] { prefs.set_font_size(16); },
        [&] { prefs.set_word_wrap(true); },
        [&] { prefs.put(QStringLiteral("x:custom"), 1); },
    };
    for (const auto& write : notifying)
        write();
    EXPECT_EQ(notified, static_cast<int>(std::size(notifying)));

    notified = 0;
    prefs.set_preview_landscape(true);
    prefs.set_preview_open(false);
    prefs.set_console_open(true);
    prefs.set_preview_frame(0.5, 0.25, 1.5);
    prefs.set_preview_top(120);
    prefs.set_layout(QStringLiteral("agent"), 380);
    prefs.set_last_project(QStringLiteral("p1"));
    prefs.set_agent_side(false);
    prefs.set_thread(QStringLiteral("p1"), QStringLiteral("t1"));
    prefs.set_model(QStringLiteral("m"));
    prefs.set_att_save(true);
    prefs.set_skip_build(7);
    prefs.set_pending_notes(QStringLiteral("1.0.2\nnotes"));
    prefs.set_last_build();
    prefs.set_compile_route(QStringLiteral("p1"), QStringLiteral("pages/a?x=1"));
    prefs.set_share_token(QStringLiteral("p1"), QStringLiteral("tok"));
    prefs.set_mirror_name(QStringLiteral("p1"), QStringLiteral("demo"));
    prefs.set_raw(QStringLiteral("ag:open"), QStringLiteral("[]"));
    EXPECT_EQ(notified, 0);

    // And each quiet write is readable at once.
    EXPECT_TRUE(prefs.preview_landscape());
    EXPECT_FALSE(prefs.preview_open());
    EXPECT_DOUBLE_EQ(prefs.preview_y(), 0.25);
    EXPECT_DOUBLE_EQ(prefs.preview_scale(), 1.5);
    EXPECT_DOUBLE_EQ(prefs.layout(QStringLiteral("agent")), 380);
    EXPECT_EQ(prefs.skip_build(), 7);
    EXPECT_EQ(prefs.share_token(QStringLiteral("p1")), QStringLiteral("tok"));
    EXPECT_EQ(prefs.raw(QStringLiteral("ag:open")), QStringLiteral("[]"));
}

TEST_F(PrefsTest, EmptyCompileRouteRemovesTheKey)
{
    Prefs prefs;
    prefs.init(path());
    prefs.set_compile_route(QStringLiteral("p1"), QStringLiteral("pages/x/x"));
    prefs.flush();
    EXPECT_TRUE(stored(QStringLiteral("cm:p1")).isValid());
    prefs.set_compile_route(QStringLiteral("p1"), QString());
    prefs.flush();
    EXPECT_FALSE(stored(QStringLiteral("cm:p1")).isValid());
    EXPECT_EQ(prefs.compile_route(QStringLiteral("p1")), QString());
}

TEST_F(PrefsTest, ValuesSurviveAReopenWithTheirTypes)
{
    {
        Prefs prefs;
        prefs.init(path());
        prefs.set_agent_side(false);
        prefs.set_skip_build(12);
        prefs.set_preview_frame(0.25, 0.5, 0);
        prefs.set_share_token(QStringLiteral("p2"), QString());
        prefs.flush();
    }
    Prefs prefs;
    prefs.init(path());
    EXPECT_FALSE(prefs.agent_side());
    EXPECT_EQ(prefs.skip_build(), 12);
    EXPECT_DOUBLE_EQ(prefs.preview_x(), 0.25);
    // A stored empty token is a token, not "none".
    EXPECT_EQ(prefs.share_token(QStringLiteral("p2")), QString());
}

// Share tokens live in an owner-only file beside the settings file; one an older install left
// in the settings file moves there.
TEST_F(PrefsTest, ShareTokensStayOutOfTheSettingsFile)
{
    seed(QStringLiteral("share:old"), QStringLiteral("tok-old"));
    Prefs prefs;
    prefs.init(path());
    prefs.set_share_token(QStringLiteral("p1"), QStringLiteral("tok-new"));
    prefs.flush();

    EXPECT_EQ(prefs.share_token(QStringLiteral("old")), QStringLiteral("tok-old"));
    EXPECT_EQ(prefs.share_token(QStringLiteral("p1")), QStringLiteral("tok-new"));
    EXPECT_FALSE(stored(QStringLiteral("share:old")).isValid());
    EXPECT_FALSE(stored(QStringLiteral("share:p1")).isValid());
    const QString secrets = dir.filePath(QStringLiteral("tobrin-ide-secrets.ini"));
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::exists(secrets));
    EXPECT_FALSE(QFile::permissions(secrets) & others);

    prefs.remove_share_token(QStringLiteral("p1"));
    EXPECT_FALSE(prefs.share_token(QStringLiteral("p1")).has_value());
    // A second process reads what the first kept.
    Prefs again;
    again.init(path());
    EXPECT_EQ(again.share_token(QStringLiteral("old")), QStringLiteral("tok-old"));
}

} // namespace
