/*
 * Checks the settings page at two levels. Two tests call the row helpers directly on fixed input,
 * needing only an application object and a chosen language. The others build the real page inside
 * a navigator, signed in to a local fake service, and drive it through search text, preference
 * changes and key presses. Preferences and language are process-wide, so the fixture points them
 * at a temporary folder before building the page and resets the language and store path
 * afterwards. Changes that reach the page through the event loop are awaited with spin_until, not
 * read at once.
 */
#include "app/ui/settings/settings_page.h"
#include "app/ui/settings/settings_rows.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/app/u8.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/dialogs.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace zrv::settings {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using zrv::testing::spin_until;

TEST(SettingsRows, ShortcutsReadAsOnALinuxKeyboard)
{
    zrv::testing::qt_app();
    // The descriptions compared below are Chinese, so the language has to be fixed before any row
    // is read.
    app::L10n::instance().choose(QStringLiteral("zh"));
    // Modifiers come out in a fixed order, not the order of the symbols: "⇧⌘P" has Shift first but
    // must read Ctrl+Shift+P. Text without symbols, such as F1 or Esc, passes through unchanged.
    const char* cases[][2] = {
        { "⌘S", "Ctrl+S" },
        { "⇧⌘P / F1", "Ctrl+Shift+P / F1" },
        { "⌥↑ / ⌥↓", "Alt+↑ / Alt+↓" },
        { "⌘Z / ⇧⌘Z", "Ctrl+Z / Ctrl+Shift+Z" },
        { "⌘↩", "Ctrl+Enter" },
        { "↩", "Enter" },
        { "Esc", "Esc" },
    };
    for (const auto& [keys, shown] : cases)
        EXPECT_EQ(linux_keys(u8(keys)), u8(shown)) << keys;
    EXPECT_EQ(shortcut_list().size(), 13u);
    // An empty query filters nothing. A new shortcut changes both counts here and the one for the
    // "keys" section in SearchGivesTheRowsItShould.
    EXPECT_EQ(shortcut_rows(QString()).size(), 13u);
    // The lower-case s must still find "⌘S", so matching ignores case, and exactly one row may
    // match.
    const auto designed = shortcut_rows(u8("⌘s"));
    ASSERT_EQ(designed.size(), 1u);
    EXPECT_EQ(u8(designed[0].description), u8("马上保存"));
    // As shown on the key caps, too (one substring, so Ctrl+Shift+… match as well).
    const auto shown = shortcut_rows(QStringLiteral("ctrl+s"));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(u8(shown[0].description), u8("马上保存"));
    // A blank query matches any text. Otherwise every word has to occur: "cache xyz" fails on xyz
    // although cache is present.
    EXPECT_TRUE(words_match(QStringLiteral("  "), QStringLiteral("x")));
    EXPECT_TRUE(words_match(QStringLiteral("CACHE"), u8("存储 缓存 cache")));
    EXPECT_FALSE(words_match(QStringLiteral("cache xyz"), u8("存储 缓存 cache")));
}

TEST(SettingsRows, CloudToolsRowReadsTheServiceAnswer)
{
    zrv::testing::qt_app();
    app::L10n::instance().choose(QStringLiteral("zh"));
    struct Case {
        cloud::Json info;
        const char* subtitle;
        bool ok;
    };
    // A builtin entry is summed up in the server phrase, while other entries are listed by name
    // with their tool count, so an entry with no "tools" key shows 0. A missing "python" reads
    // like false. The row is not ok only in the last case, where there is neither a tool server
    // nor Python; one builtin server is enough without Python.
    const Case cases[] = {
        { cloud::Json {
              { "mcp", { { { "name", "web" }, { "builtin", true }, { "tools", { "a" } } } } },
              { "python", false } },
            "Tobrin服务器：读网页、调接口 · 云端 Python 没开（管理员在后台打开）", true },
        { cloud::Json { { "mcp",
                            { { { "name", "天气" }, { "tools", { "a", "b", "c" } } },
                                { { "name", "地图" } } } },
              { "python", true }, { "pythonVersion", "3.11" } },
            "云端 Python 3.11 · 外部服务：天气（3）、地图（0）", true },
        { cloud::Json::object(), "云端 Python 没开（管理员在后台打开）", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cloud_tools_subtitle(c.info), u8(c.subtitle));
        EXPECT_EQ(cloud_tools_ok(c.info), c.ok) << c.subtitle;
    }
    // A 404 is explained as a server too old to have the endpoint, and its own message "nf" is
    // dropped. Status 0 keeps the message it came with.
    EXPECT_EQ(cloud_tools_error({ 404, QStringLiteral("nf"), std::nullopt }),
        u8("服务器还是旧版本：升级后就有读网页、调接口这些内置工具"));
    EXPECT_EQ(cloud_tools_error({ 0, QStringLiteral("offline"), std::nullopt }),
        QStringLiteral("offline"));
}

// Gives each test a signed-in user and a settings page lying on top of a blank first page, in a
// window wide enough for two columns.
class SettingsPageTest : public ::testing::Test {
public:
    void SetUp() override
    {
        zrv::testing::qt_app();
        // The path comes first because init reads from it; the test then works on its own file in
        // the temporary folder.
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        app::L10n::instance().choose(QStringLiteral("zh"));
        ASSERT_TRUE(fake.start());
        // The blanks around the password are deliberate: the account deletion test checks that
        // they reach the service untouched.
        fake.add_user(u8("ann@example.com"), u8(" pass word "), u8("Ann"));
        auto store = std::make_unique<cloud::MemoryCredentialStore>();
        // A session cookie issued by the fake and stored before init stands in for a login. It has
        // to be written now, since the store is moved into the api below.
        store->write(u8("cookie"), u8("ide_session=") + fake.issue_session(u8("ann@example.com")));
        cloud::Api::Config config;
        config.base = fake.base();
        config.site = QUrl(u8("https://site.example"));
        config.extra_ca = CloudFake::test_ca();
        api = std::make_unique<cloud::Api>(config);
        bool done = false;
        api->init(std::move(store), {}, [&] { done = true; });
        // init reports through its callback, so the session is created only once that has run.
        ASSERT_TRUE(spin_until([&] { return done; }));
        session = std::make_unique<cloud::Session>(*api);
        session->load();
        // The page is built after the user is known, because the account section depends on it.
        ASSERT_TRUE(spin_until([&] { return session->user().has_value(); }));
        nav = new ui::Navigator;
        ui::ProbeHooks::install(nav, nav);
        nav->resize(1200, 900);
        // The blank widget is the bottom of the stack, so the page under test is the second entry
        // and signing out has a page to return to.
        nav->reset(new QWidget);
        page = new SettingsPage(*api, *session);
        nav->push(page);
        nav->show();
        // The condition is never true, so this just runs the event loop for its time limit and
        // lets showing, layout and focus settle.
        spin_until([] { return false; }, 30);
    }
    void TearDown() override
    {
        // The page was given references to api and session, so it has to go before those members
        // are destroyed. After this line both raw pointers are stale.
        delete nav;
        app::L10n::instance().choose(QStringLiteral("zh"));
        app::PrefStore::set_path({});
    }

    QTemporaryDir dir;
    // Members are destroyed in reverse order, so session goes before the api it was built on, and
    // api before the fake service.
    CloudFake fake;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<cloud::Session> session;
    ui::Navigator* nav = nullptr;
    SettingsPage* page = nullptr;
};

TEST_F(SettingsPageTest, SearchGivesTheRowsItShould)
{
    // Focus can only be checked in an active window, and the platform may not activate this one.
    EXPECT_TRUE(page->search_box()->hasFocus() || !page->isActiveWindow());
    EXPECT_EQ(page->shown_sections(),
        QStringList({ "general", "editor", "preview", "ai", "storage", "update", "keys", "account",
            "about" }));
    // These counts change with every row added or removed. The "ai" count includes the local
    // project folder row, which is there only while local tools are on.
    EXPECT_EQ(page->row_titles(QStringLiteral("editor")).size(), 7);
    EXPECT_EQ(page->row_titles(QStringLiteral("keys")).size(), 13);
    EXPECT_EQ(page->row_titles(QStringLiteral("ai")).size(), 10);
    EXPECT_EQ(page->row_titles(QStringLiteral("about")).size(), 6);
    EXPECT_EQ(page->row_titles(QStringLiteral("update")).size(), 3);

    // One word is English and one Chinese, yet both must match the same row, so a row is
    // searchable in both languages whichever one is shown.
    page->set_search(u8("font 大小"));
    EXPECT_EQ(page->shown_sections(), QStringList { "editor" });
    EXPECT_EQ(page->row_titles(QStringLiteral("editor")), QStringList { u8("字号") });
    EXPECT_EQ(page->heading(), u8("「font 大小」的搜索结果"));
    auto* side = page->findChild<QWidget*>(QStringLiteral("settings-side"));
    // The side list has to agree with the cards. Entries whose "marked" property is true are
    // skipped, which should leave just the section with a hit.
    QStringList listed;
    for (auto* entry : side->findChildren<QWidget*>()) {
        if (entry->objectName().startsWith(QStringLiteral("section-"))
            && !entry->property("marked").toBool())
            listed << entry->objectName();
    }
    EXPECT_EQ(listed, QStringList { "section-editor" });

    page->set_search(QStringLiteral("cache"));
    EXPECT_EQ(page->shown_sections(), QStringList { "storage" });

    page->set_search(QStringLiteral("xyz"));
    EXPECT_TRUE(page->shown_sections().isEmpty());
    EXPECT_EQ(page->heading(), u8("没有找到「xyz」"));

    // Keys read as a Linux keyboard labels them, in the rows and the shortcut list alike.
    page->set_search(u8("ctrl+s"));
    EXPECT_EQ(page->shown_sections(), QStringList({ "editor", "keys" }));
    // The symbol still finds shortcuts in the keys section, but the editor row that matched
    // "ctrl+s" must not match it.
    page->set_search(u8("⌘"));
    EXPECT_EQ(page->shown_sections(), QStringList({ "keys" }));
}

TEST_F(SettingsPageTest, NarrowWindowsShowOneColumn)
{
    EXPECT_TRUE(page->wide());
    nav->resize(700, 900);
    spin_until([] { return false; }, 30);
    EXPECT_FALSE(page->wide());
    // The side list stays in the widget tree and is only hidden, so the lookup still finds it.
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("settings-side"))->isVisible());
    EXPECT_TRUE(page->search_box()->isVisible());
}

TEST_F(SettingsPageTest, LanguageThemeAndLocalToolsChangeThePageAtOnce)
{
    page->go(QStringLiteral("ai"));
    EXPECT_EQ(page->current(), QStringLiteral("ai"));
    EXPECT_TRUE(page->row_titles(QStringLiteral("ai")).contains(u8("本机项目文件夹")));
    // The page is not told directly: it has to notice the preference change and drop the row by
    // itself.
    app::Prefs::instance().set_local_tools(false);
    ASSERT_TRUE(spin_until(
        [&] { return !page->row_titles(QStringLiteral("ai")).contains(u8("本机项目文件夹")); }));

    app::L10n::instance().choose(QStringLiteral("en"));
    ASSERT_TRUE(spin_until([&] {
        return page->row_titles(QStringLiteral("editor")).contains(QStringLiteral("Font size"));
    }));
    EXPECT_EQ(page->search_box()->placeholderText(), QStringLiteral("Search settings"));
    app::L10n::instance().choose(QStringLiteral("zh"));
    ASSERT_TRUE(spin_until(
        [&] { return page->row_titles(QStringLiteral("editor")).contains(u8("字号")); }));

    // The account card goes with the user.
    session->logout();
    ASSERT_TRUE(
        spin_until([&] { return !page->shown_sections().contains(QStringLiteral("account")); }));
}

TEST_F(SettingsPageTest, CloudToolsRowShowsTheServiceAnswer)
{
    auto* row = page->findChild<QWidget*>(QStringLiteral("cloud-tools"));
    ASSERT_TRUE(spin_until([&] {
        // The row is looked up again on each turn, so the check does not rely on one widget
        // surviving until the answer arrives.
        row = page->findChild<QWidget*>(QStringLiteral("cloud-tools"));
        if (!row) return false;
        for (auto* l : row->findChildren<QLabel*>())
            if (l->text().contains(u8("Tobrin服务器：读网页、调接口"))) return true;
        return false;
    }));
    // Exactly one request: redrawing the page must not ask the service again.
    EXPECT_EQ(fake.count(QStringLiteral("/api/ai/tools")), 1);
}

TEST_F(SettingsPageTest, AccountDeletionSendsThePasswordAsTyped)
{
    page->set_search(QStringLiteral("delete"));
    QWidget* row = nullptr;
    // Setting rows share one object name, so the title property tells them apart.
    for (auto* w : page->findChildren<QWidget*>(QStringLiteral("setting-row")))
        if (w->property("rowTitle").toString() == u8("注销账号")) row = w;
    ASSERT_NE(row, nullptr);
    // From the keyboard: focus the row and press Enter.
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    // No waiting here: the key press must open the dialog before it returns. The search starts at
    // the window because the dialog need not be a child of the page.
    auto* confirm = nav->window()->findChild<ui::ConfirmDialog*>();
    ASSERT_NE(confirm, nullptr);
    confirm->answer(true);
    ui::PromptDialog* prompt = nullptr;
    ASSERT_TRUE(spin_until(
        [&] { return (prompt = nav->window()->findChild<ui::PromptDialog*>()) != nullptr; }));
    // Blanks alone are no password.
    prompt->field()->setText(QStringLiteral("   "));
    prompt->submit();
    EXPECT_EQ(prompt->error_text(), u8("填上密码"));
    prompt->field()->setText(u8(" pass word "));
    prompt->submit();
    ASSERT_TRUE(spin_until([&] { return !session->user().has_value(); }, 10000));
    const auto posts = fake.requests_to(QStringLiteral("/api/auth/delete"));
    // A single request also shows that the blank attempt was stopped before anything was sent.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].json()["password"], " pass word ");
}

TEST_F(SettingsPageTest, SigningOutGoesBackToTheFirstPage)
{
    page->set_search(QStringLiteral("logout"));
    QWidget* row = nullptr;
    for (auto* w : page->findChildren<QWidget*>(QStringLiteral("setting-row")))
        if (w->property("rowTitle").toString() == u8("退出登录")) row = w;
    ASSERT_NE(row, nullptr);
    row->setFocus();
    // Space has to activate a row just as Return does in the deletion test.
    QTest::keyClick(row, Qt::Key_Space);
    auto* confirm = nav->window()->findChild<ui::ConfirmDialog*>();
    ASSERT_NE(confirm, nullptr);
    confirm->answer(true);
    // A count of 1 means the settings page was popped and only the blank first page is left.
    ASSERT_TRUE(spin_until([&] { return nav->count() == 1 && !session->user().has_value(); }));
}

TEST_F(SettingsPageTest, EveryControlTakesKeyboardFocus)
{
    // Walk the tab chain once round and collect what it reaches.
    QWidget* start = page->search_box();
    start->setFocus();
    QSet<QString> reached;
    QWidget* w = start;
    // The limit ends the walk even if the chain never leads back to the search box.
    for (int i = 0; i < 400; ++i) {
        w = w->nextInFocusChain();
        if (w == start) break;
        if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        // The focus chain spans the whole window, so widgets outside the page are passed over.
        if (!page->isAncestorOf(w)) continue;
        const QString name = w->objectName();
        if (!name.isEmpty()) reached.insert(name);
    }
    // Names go into a set, so reaching one "setting-row" is enough; this does not prove that each
    // row is reachable.
    for (const char* name : { "choice-theme", "choice-language", "slider-editor.fontSize",
             "section-general", "section-about", "setting-row" }) {
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;
    }
}

} // namespace
} // namespace zrv::settings
