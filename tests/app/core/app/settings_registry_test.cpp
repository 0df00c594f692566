#include "app/core/app/settings_registry.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/l10n/l10n.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <set>

using namespace zrv::app;

namespace {

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "settings_registry_test";
    static char* argv[] = { name, nullptr };
    static QCoreApplication instance(argc, argv);
    return instance;
}

struct Registry : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        app();
        PrefStore::set_path(dir.filePath(QStringLiteral("prefs.ini")));
        Prefs::instance().init(PrefStore::path());
        Prefs::instance().set_theme(ThemeMode::Dark);
        Prefs::instance().set_font_size(14);
        Prefs::instance().set_word_wrap(false);
        L10n::instance().choose(QStringLiteral("zh"));
        set_ai_model_options({});
    }
    void TearDown() override
    {
        L10n::instance().choose(QStringLiteral("zh"));
        PrefStore::set_path({});
    }

    // Runs an asynchronous apply to its answer.
    static QString apply(const QString& key, const QString& value, bool agent = false)
    {
        QString answer;
        bool finished = false;
        QEventLoop loop;
        auto done = [&](const QString& text) {
            answer = text;
            finished = true;
            loop.quit();
        };
        if (agent)
            apply_setting_for_agent(key, value, done);
        else
            apply_setting(key, value, done);
        if (!finished) {
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_TRUE(finished) << key.toStdString();
        return answer;
    }
};

TEST_F(Registry, HoldsTheTwentySixEntriesInOrderWithUniqueKeys)
{
    const auto& all = settings();
    ASSERT_EQ(all.size(), 26u);
    EXPECT_EQ(all.front().key, QStringLiteral("theme"));
    EXPECT_EQ(all[4].key, QStringLiteral("editor.fontSize"));
    EXPECT_EQ(all.back().key, QStringLiteral("update.version"));
    std::set<QString> keys;
    std::set<QString> groups;
    for (const auto& s : all) {
        keys.insert(s.key);
        groups.insert(s.group);
        EXPECT_TRUE(s.shown()) << s.key.toStdString();
        // Search words name no product or maker.
        EXPECT_FALSE(s.words.contains(QStringLiteral("deepseek"))) << s.key.toStdString();
        EXPECT_FALSE(s.words.contains(QStringLiteral("codex"))) << s.key.toStdString();
    }
    EXPECT_EQ(keys.size(), 26u);
    EXPECT_EQ(
        groups, (std::set<QString> { "general", "editor", "preview", "ai", "update", "about" }));
    ASSERT_EQ(setting_sections().size(), 9u);
    EXPECT_EQ(setting_sections()[4].key, QStringLiteral("storage"));
    EXPECT_EQ(setting_of(QStringLiteral("Theme")), nullptr);
}

TEST_F(Registry, ApplyAnswersFromTheEdgeTable)
{
    struct Case {
        const char* key;
        const char* value;
        const char* answer;
    };
    const Case cases[] = {
        { "editor.fontSize", "30", "已把「字号」改成「20」" },
        { "editor.fontSize", "abc", "「字号」不认得这个值：abc" },
        { "editor.fontSize", "nan", "「字号」不认得这个值：nan" },
        { "theme", " light ", "已把「主题」改成「浅色」" },
        { "theme", "Dark", "「主题」不认得这个值：Dark" },
        { "ai.approve", "每次问我", "已把「AI 执行本机工具」改成「每次问我」" },
        { "home.reopen", "打开", "已把「启动时打开上次的项目」改成「开」" },
        { "home.reopen", "maybe", "「启动时打开上次的项目」不认得这个值：maybe" },
        { "editor.tabSize", "3", "「缩进」不认得这个值：3" },
        { "editor.tabSize", "4 个空格", "已把「缩进」改成「4 个空格」" },
        { "update.version", "2.0", "「当前版本」不认得这个值：2.0" },
        { "nope", "1", "没有这个设置：nope（先用 ide_settings 看有哪些）" },
        { "ai.think", "", "已把「思考深度」改成「模型默认」" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply(u(c.key), u(c.value)), u(c.answer)) << c.key << " = " << c.value;
    }
    EXPECT_EQ(Prefs::instance().font_size(), 20);
    EXPECT_EQ(Prefs::instance().theme_mode(), ThemeMode::Light);
    EXPECT_EQ(Prefs::instance().local_approval(), QStringLiteral("ask"));
    EXPECT_TRUE(Prefs::instance().reopen_last());
    EXPECT_EQ(Prefs::instance().tab_size(), 4);
}

TEST_F(Registry, ChoiceLabelsFollowTheInterfaceLanguage)
{
    L10n::instance().choose(QStringLiteral("en"));
    EXPECT_EQ(
        apply(QStringLiteral("theme"), QStringLiteral("Dark")), u("已把「Theme」改成「Dark」"));
    EXPECT_EQ(
        apply(QStringLiteral("theme"), QStringLiteral("LIGHT")), u("已把「Theme」改成「Light」"));
    EXPECT_EQ(Prefs::instance().theme_mode(), ThemeMode::Light);
    // The language entry switches the language at once.
    EXPECT_EQ(
        apply(QStringLiteral("language"), QStringLiteral("zh")), u("已把「语言」改成「简体中文」"));
    EXPECT_EQ(L10n::instance().lang(), QStringLiteral("zh"));
}

TEST_F(Registry, EveryLabelHintAndSectionHasItsEnglishText)
{
    L10n::instance().choose(QStringLiteral("en"));
    const auto chinese = [](const QString& text) {
        return std::any_of(text.begin(), text.end(),
            [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    for (const auto& s : settings()) {
        EXPECT_FALSE(chinese(s.label())) << s.key.toStdString();
        EXPECT_FALSE(chinese(s.hint_text())) << s.key.toStdString();
        // The language names stay in their own language.
        if (!s.options || s.key == QStringLiteral("language")) continue;
        for (const auto& option : s.options())
            EXPECT_FALSE(chinese(option.second)) << s.key.toStdString();
    }
    for (const auto& section : setting_sections())
        EXPECT_FALSE(chinese(section.label())) << section.key.toStdString();
}

TEST_F(Registry, ParseAndDisplayRules)
{
    const Setting& wrap = *setting_of(QStringLiteral("editor.wordWrap"));
    for (const char* yes : { "true", "1", " ON ", "Yes", "开", "打开", "开启", "是" })
        EXPECT_EQ(wrap.parse(u(yes)), QVariant(true)) << yes;
    for (const char* no : { "false", "0", "off", "NO", "关", "关闭", "关掉", "否" })
        EXPECT_EQ(wrap.parse(u(no)), QVariant(false)) << no;
    EXPECT_FALSE(wrap.parse(QStringLiteral("2")));
    // A toggle stores false for anything but the boolean true.
    wrap.set(QVariant(QStringLiteral("true")));
    EXPECT_FALSE(Prefs::instance().word_wrap());

    const Setting& font = *setting_of(QStringLiteral("editor.fontSize"));
    EXPECT_EQ(font.parse(QStringLiteral("5")), QVariant(12.0));
    EXPECT_EQ(font.parse(QStringLiteral("14.5")), QVariant(14.5));
    Prefs::instance().set_font_size(16);
    EXPECT_EQ(font.display(), QStringLiteral("16"));

    // A stored autosave delay that is no option shows as its number.
    Prefs::instance().set_auto_save_ms(1000);
    EXPECT_EQ(setting_of(QStringLiteral("editor.autoSave"))->display(), QStringLiteral("1000"));
    EXPECT_EQ(setting_of(QStringLiteral("update.version"))->display(), QStringLiteral("1.0.1 (3)"));
}

TEST_F(Registry, SearchLooksAtLabelsWordsKeysAndOptionLabels)
{
    const auto found = [](const QString& search) {
        QStringList keys;
        for (const auto& s : settings())
            if (s.matches(search)) keys << s.key;
        return keys;
    };
    EXPECT_EQ(found(u("font 大小")), QStringList { "editor.fontSize" });
    EXPECT_EQ(found(u("浅色")), QStringList { "theme" });
    EXPECT_TRUE(found(u("xyz")).isEmpty());
    EXPECT_EQ(found(QString()).size(), 26);
    EXPECT_TRUE(found(QStringLiteral("qwen")).isEmpty());
    set_ai_model_options({ { QStringLiteral("m-1"), QStringLiteral("Qwen Max") } });
    EXPECT_EQ(found(QStringLiteral("qwen")), QStringList { "ai.model" });
}

TEST_F(Registry, ListingForTheModelWithDefaults)
{
    const QString expected
        = u("theme｜主题｜深色｜system=跟随系统, dark=深色, light=浅色\n"
            "language｜语言｜简体中文｜=跟随系统, zh=简体中文, en=English\n"
            "bench.mode｜打开项目时进入｜Agent 模式｜agent=Agent 模式, ide=IDE 模式\n"
            "home.reopen｜启动时打开上次的项目｜关｜true / false\n"
            "editor.fontSize｜字号｜14｜12~20\n"
            "editor.wordWrap｜自动换行｜关｜true / false\n"
            "editor.tabSize｜缩进｜2 个空格｜2=2 个空格, 4=4 个空格\n"
            "editor.autoSave｜停手多久自动保存｜0.8 秒｜500=0.5 秒, 800=0.8 秒, 1500=1.5 秒, "
            "3000=3 秒\n"
            "editor.completion｜代码补全｜开｜true / false\n"
            "editor.autoCloseTag｜自动补结束标签｜开｜true / false\n"
            "editor.formatOnSave｜保存时格式化｜关｜true / false\n"
            "preview.live｜存好后自动重新编译｜开｜true / false\n"
            "preview.landscape｜手机横着放｜关｜true / false\n"
            "ai.model｜默认模型｜自动｜=自动\n"
            "ai.mode｜默认怎么做｜直接做（Agent）｜agent=直接做（Agent）, plan=先出方案, "
            "chat=只回答（对话）\n"
            "ai.think｜思考深度｜模型默认｜=模型默认, off=不思考, low=浅, mid=中, high=深\n"
            "ai.preview｜改完用预览自己测一遍｜开｜true / false\n"
            "ai.cloud｜云端工具｜开｜true / false\n"
            "record.mic｜录屏时收麦克风声音｜关｜true / false\n"
            "privacy.stats｜发送使用数据与崩溃报告｜开｜true / false\n"
            "ai.local｜本机工具｜开｜true / false\n"
            "ai.approve｜AI 执行本机工具｜AI 判断：有风险的才问（推荐）｜smart=AI "
            "判断：有风险的才问（推荐）, auto=全部直接执行, ask=每次问我\n"
            "ai.send｜发送消息｜回车发送，Shift + 回车换行｜enter=回车发送，Shift + 回车换行, "
            "mod=Ctrl + 回车发送\n"
            "update.auto｜启动时检查更新｜开｜true / false\n"
            "update.check｜检查更新｜｜run\n");
    EXPECT_EQ(settings_for_ai(), expected);
}

TEST_F(Registry, AgentMayTightenButNeverLiftSafeguards)
{
    struct Case {
        const char* key;
        const char* value;
        bool refused;
    };
    const Case cases[] = {
        { "ai.approve", "auto", true },
        { "ai.approve", "全部直接执行", true },
        { "ai.approve", "ask", false }, // smart -> ask is stricter
        { "ai.approve", "smart", true }, // ask -> smart loosens
        { "ai.local", "false", false },
        { "ai.local", "true", true },
        { "ai.cloud", "off", false },
        { "ai.cloud", "on", true },
        { "theme", "light", false },
    };
    for (const auto& c : cases) {
        const QString answer = apply(u(c.key), u(c.value), true);
        EXPECT_EQ(answer.contains(u("AI 不能改成")), c.refused)
            << c.key << " = " << c.value << ": " << answer.toStdString();
    }
    EXPECT_EQ(Prefs::instance().local_approval(), QStringLiteral("ask"));
    EXPECT_FALSE(Prefs::instance().local_tools());
    EXPECT_FALSE(Prefs::instance().cloud_tools());
    // The user's own route is unchanged.
    EXPECT_EQ(
        apply(QStringLiteral("ai.local"), QStringLiteral("true")), u("已把「本机工具」改成「开」"));
    EXPECT_EQ(apply(QStringLiteral("ai.approve"), QStringLiteral("auto")),
        u("已把「AI 执行本机工具」改成「全部直接执行」"));
    // Unknown keys read the same through either route.
    EXPECT_EQ(apply(QStringLiteral("nope"), QStringLiteral("x"), true),
        u("没有这个设置：nope（先用 ide_settings 看有哪些）"));
}

TEST_F(Registry, LandscapeWithoutAProjectWindowIsOnlyStored)
{
    // The project window installs the route to its preview (the workbench's tests turn an
    // open preview through it); with no window the flag is stored for the next preview.
    EXPECT_EQ(apply(QStringLiteral("preview.landscape"), QStringLiteral("on")),
        u("已把「手机横着放」改成「开」"));
    EXPECT_TRUE(Prefs::instance().preview_landscape());
    EXPECT_EQ(apply(QStringLiteral("preview.landscape"), QStringLiteral("off")),
        u("已把「手机横着放」改成「关」"));
    EXPECT_FALSE(Prefs::instance().preview_landscape());
}

struct FakeUpdates final : UpdateSource {
    std::optional<QString> err;
    std::optional<QString> offer;
    int checks = 0;
    void check(bool quiet, std::function<void()> done) override
    {
        EXPECT_FALSE(quiet);
        ++checks;
        QTimer::singleShot(0, [done] { done(); });
    }
    std::optional<QString> error() const override { return err; }
    std::optional<QString> offered() const override { return offer; }
    QString state() const override { return QStringLiteral("idle"); }
};

TEST_F(Registry, UpdateCheckAnswersWithTheUpdatersOutcome)
{
    FakeUpdates fake;
    set_update_source(&fake);
    EXPECT_EQ(apply(QStringLiteral("update.check"), QStringLiteral("whatever")),
        u("已经是最新版（1.0.1）"));
    fake.offer = QStringLiteral("1.2.0");
    EXPECT_EQ(apply(QStringLiteral("update.check"), QString()), u("有新版本 1.2.0"));
    fake.err = QStringLiteral("offline");
    EXPECT_EQ(apply(QStringLiteral("update.check"), QString()), u("检查失败：offline"));
    EXPECT_EQ(fake.checks, 3);
    set_update_source(nullptr);
}

} // namespace
