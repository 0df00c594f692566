/*
 * Exercises the extension catalogue's screens against a fake cloud service: looks and badges, the
 * list page, the detail, the custom extension dialog and their pictures. The fixture starts the
 * service, signs a user in, loads the session and builds the catalogue on top, and a Navigator
 * holds the page under test. What the service offers is edited through fake.ext().items() and
 * reaches a page once the catalogue has loaded again. Replies come through the event loop, so the
 * tests spin until a state is reached. Replaced widgets are deleted later, which is why several
 * tests send the deferred deletes before they search for children.
 */
#include "app/ui/extensions/custom_ext_dialog.h"
#include "app/ui/extensions/ext_detail.h"
#include "app/ui/extensions/ext_looks.h"
#include "app/ui/extensions/ext_widgets.h"
#include "app/ui/extensions/extensions_page.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/app/u8.h"
#include "app/core/ext/languages.h"
#include "app/core/ext/mcp_host.h"
#include "app/core/ext/stdio_mcp.h"
#include "app/core/net/api.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/workbench/agent/markdown_view.h"
#include "tests/app/ui/golden_shot.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/ext_market.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace zrv::ui::extensions {
namespace {

using cloud_test::CloudFake;
using ext::Json;
using zrv::testing::spin_until;

ext::ExtItem item(const char* json)
{
    return ext::ExtItem(Json::parse(json));
}

// An item may fit several rules, so the order in which they are tried decides its look.
TEST(ExtLooks, PicksByIdThenKeywordThenKind)
{
    struct Case {
        const char* name;
        const char* item;
        unsigned code;
        QRgb color;
    };
    // "My GitHub helper" contains "git" as well, yet it gets the GitHub look and not the one of
    // "git log". A non-empty languages list beats the kind: that item is an mcp but does not get
    // the look of the plain Mcp case. A kind that is not known still gets a look.
    const Case cases[] = {
        { "FixedId", R"({"id":"skill-pdf","name":"whatever"})", 0xE30D, 0xD64545 },
        { "GithubBeforeGit", R"({"id":"x","name":"My GitHub helper"})", 0xE0E5, 0x5B6B7F },
        { "Git", R"({"id":"x","name":"git log"})", 0xE0E2, 0xD64545 },
        { "DatabaseBeforeData", R"({"id":"x","category":"数据库"})", 0xE0AD, 0x0E8F8F },
        { "KeywordInTags", R"({"id":"x","tags":["PPT"]})", 0xE4AE, 0xD08A0E },
        { "LanguagesList", R"({"id":"x","kind":"mcp","languages":[{}]})", 0xE206, 0x0E8F8F },
        { "Plugin", R"({"id":"x","kind":"plugin"})", 0xE129, 0x2F7DEB },
        { "Mcp", R"({"id":"x","kind":"mcp"})", 0xE37F, 0x0E8F8F },
        { "OtherKind", R"({"id":"x","kind":"widget"})", 0xE357, 0xD08A0E },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExtLook look = ext_look(item(c.item));
        EXPECT_EQ(look.code, c.code);
        // rgb() carries the alpha in its top byte, so it is masked off to compare with the
        // six-digit colours of the table.
        EXPECT_EQ(look.color.rgb() & 0xFFFFFF, c.color);
    }
}

TEST(ExtLooks, OfficialKindLabels)
{
    zrv::testing::qt_app();
    // The labels below are translated, so the language is fixed first.
    app::L10n::instance().choose(QStringLiteral("zh"));
    // The author must match exactly: the next line has one trailing space and is turned down.
    EXPECT_TRUE(ext_official(item(R"({"author":"GitHub"})")));
    EXPECT_FALSE(ext_official(item(R"({"author":"GitHub "})")));
    // A user's own extension cannot borrow a publisher's badge.
    EXPECT_FALSE(ext_official(item(R"({"author":"Tobrin","custom":true})")));
    EXPECT_EQ(ext_kind(QStringLiteral("plugin")), u8("插件"));
    EXPECT_EQ(ext_kind(QStringLiteral("mcp")), QStringLiteral("MCP"));
    // A kind that is not known is labelled as a skill.
    EXPECT_EQ(ext_kind(QStringLiteral("widget")), u8("技能"));
}

TEST(ExtWidgets, OnlyWebAddressesOpen)
{
    for (const char* address : { "file:///etc/passwd", "javascript:alert(1)", "ssh://host/x",
             "/usr/bin/env", "https://", "" })
        EXPECT_FALSE(open_web_address(u8(address))) << address;
}

// The catalogue over the fake service, signed in, and a navigator to push pages on.
class ExtUi : public ::testing::Test {
public:
    // Each step needs the one before it: the account before the sign-in, the API before the
    // session, both before the catalogue. A failed assertion here makes gtest skip the test body.
    void SetUp() override
    {
        zrv::testing::qt_app();
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        app::L10n::instance().choose(QStringLiteral("zh"));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("pw"), u8("Ann"));
        api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        session = std::make_unique<cloud::Session>(*api);
        session->load();
        // Loading is asynchronous, and the user must be known before the tests go on; one of them
        // builds the cache key from the user's id.
        ASSERT_TRUE(spin_until([&] { return session->user().has_value(); }));
        catalogue = std::make_unique<ext::Extensions>(*api, *session);
        nav = new Navigator;
        ProbeHooks::install(nav, nav);
    }
    // The pages on the navigator were given the catalogue by reference, so they must go first. The
    // other members then fall in reverse order of declaration: the session before the API, and the
    // API before the fake service.
    void TearDown() override
    {
        delete nav;
        catalogue.reset();
        app::PrefStore::set_path({});
    }

    // Asks the service again, so changes made to its items since the last load are picked up.
    void load()
    {
        bool done = false;
        catalogue->load([&] { done = true; });
        ASSERT_TRUE(spin_until([&] { return done; }, 10'000));
    }
    // Goes straight through the catalogue and past the page and its form, for tests that need the
    // extension installed beforehand.
    void install(const char* id, std::optional<ext::ExtConfig> config = std::nullopt)
    {
        std::optional<cloud::ApiVoid> out;
        catalogue->install(u8(id), config, nullptr, [&](cloud::ApiVoid r) { out.emplace(r); });
        ASSERT_TRUE(spin_until([&] { return out.has_value(); }, 10'000));
        ASSERT_TRUE(out->is_ok());
    }
    // Replaces what the navigator shows with a new page of the given width. Use the returned
    // pointer only until the next reset().
    ExtensionsPage* show_page(int width, const QString& section = QStringLiteral("all"))
    {
        auto* page = new ExtensionsPage(*api, *catalogue, QString(), section, std::nullopt);
        nav->reset(page);
        nav->resize(width, 700);
        nav->show();
        // The result of the wait is not checked here; callers assert the state they need.
        spin_until([&] { return !catalogue->loading() && catalogue->loaded(); }, 10'000);
        // One more pass lets the page take in what was loaded.
        QCoreApplication::processEvents();
        return page;
    }

    QTemporaryDir dir;
    CloudFake fake;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<cloud::Session> session;
    std::unique_ptr<ext::Extensions> catalogue;
    Navigator* nav = nullptr;
};

TEST_F(ExtUi, RowsRankInstalledFirstAndFilterBySectionAndQuery)
{
    // The kind is unknown on purpose; the row must still be listed, at the very end.
    fake.ext().items().push_back(
        Json { { "id", "odd-one" }, { "name", "Odd" }, { "kind", "widget" } });
    load();
    install("skill-pdf");
    std::optional<cloud::ApiVoid> added;
    catalogue->add_custom(Json { { "kind", "skill" }, { "name", "Mine" } }, nullptr,
        [&](cloud::ApiVoid r) { added.emplace(r); });
    ASSERT_TRUE(spin_until([&] { return added.has_value(); }, 10'000));

    // Calls the row function without a page, so ranking and filtering are checked apart from
    // drawing. Here the query is passed as it stands, in lower case and without spaces.
    auto ids = [&](const char* section, const char* query) {
        QStringList out;
        for (const ext::ExtRow& row : shown_rows(*catalogue, u8(section), u8(query)))
            out << row.item.id();
        return out;
    };
    // Installed skills (market order, then the custom one) before every kind not installed.
    EXPECT_EQ(ids("all", ""),
        (QStringList { "skill-pdf", "custom-1", "plugin-dev", "mcp-filesystem", "mcp-github",
            "mcp-context7", "skill-review", "odd-one" }));
    // A section narrows the list but keeps the ranking: the custom skill is installed and so stays
    // ahead of skill-review.
    EXPECT_EQ(ids("skill", ""), (QStringList { "skill-pdf", "custom-1", "skill-review" }));
    EXPECT_EQ(ids("installed", ""), (QStringList { "skill-pdf", "custom-1" }));
    EXPECT_EQ(ids("mcp", "github"), QStringList { "mcp-github" });
    // The page trims and lower-cases what is typed.
    ExtensionsPage* page = show_page(900);
    // The page must turn this into "pdf" before it filters.
    page->search_box()->setText(u8("  PDF "));
    EXPECT_EQ(page->tile_ids(), QStringList { "skill-pdf" });
    // An installed row stands in for its market row.
    EXPECT_TRUE(shown_rows(*catalogue, u8("all"), u8("pdf"))[0].installed);
}

TEST_F(ExtUi, WideFrom760PicksTheFirstRowAndNarrowPushesTheDetail)
{
    struct Case {
        const char* name;
        int width;
        bool wide;
    };
    // 760 is the first width that counts as wide, so one pixel less gives the other layout.
    const Case cases[] = { { "Exactly760", 760, true }, { "Below", 759, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtensionsPage* page = show_page(c.width);
        // The layout follows the resize, so the test waits for it to settle.
        ASSERT_TRUE(spin_until([&] { return page->wide() == c.wide; }));
        // A narrow page picks nothing by itself, since there is no room beside the list to show
        // it.
        EXPECT_EQ(page->picked().has_value(), c.wide);
        EXPECT_EQ(page->detail() != nullptr, c.wide);
        if (c.wide) {
            // Nothing is installed in this test, so the first row is the plugin.
            EXPECT_EQ(*page->picked(), u8("plugin-dev"));
            page->click_tile(u8("skill-pdf"));
            ASSERT_TRUE(page->detail());
            EXPECT_EQ(page->detail()->row().item.id(), u8("skill-pdf"));
            // The pick survives a filter that hides it.
            page->set_section(u8("mcp"));
            // While the filter hides skill-pdf, the first row on show stands in for it. The user's
            // choice is kept underneath and comes back with the section "all".
            EXPECT_EQ(*page->picked(), u8("mcp-filesystem"));
            page->set_section(u8("all"));
            EXPECT_EQ(*page->picked(), u8("skill-pdf"));
        } else {
            // On a narrow page the detail becomes a page of its own, so the navigator grows by one
            // and the detail is found in its current widget.
            const int depth = nav->count();
            page->click_tile(u8("skill-pdf"));
            EXPECT_EQ(nav->count(), depth + 1);
            EXPECT_TRUE(nav->currentWidget()->findChild<ExtDetail*>());
        }
    }
}

// A skill's body is drawn by the chat's Markdown view: its heading and items as blocks, not
// the source's "#" and "-".
TEST_F(ExtUi, SkillBodyIsDrawnAsTheChatsMarkdown)
{
    ExtensionsPage* page = show_page(900);
    ASSERT_TRUE(spin_until([&] { return page->wide(); }));
    page->click_tile(u8("skill-review"));
    ASSERT_TRUE(page->detail());
    auto* body = page->detail()->findChild<workbench::MarkdownView*>(u8("ext-skill-body"));
    ASSERT_TRUE(body);
    // The source stays as it was written; the markers disappear only in the labels drawn from it.
    EXPECT_EQ(body->source(), u8("# 代码审查\n\n- 先看测试\n- 再看边界"));
    const auto headings = body->findChildren<QLabel*>(u8("md-heading"));
    ASSERT_EQ(headings.size(), 1);
    EXPECT_TRUE(headings[0]->text().contains(u8("代码审查")));
    EXPECT_FALSE(headings[0]->text().contains(u'#'));
    EXPECT_EQ(body->findChildren<QWidget*>(u8("md-item")).size(), 2);
}

TEST_F(ExtUi, PlaceholderAndErrorFollowTheCatalogueState)
{
    // Set before the page is made, because the page asks for the market on its own. While the
    // reply is held, the loading text stays up long enough to be read.
    fake.hold_next("GET", u8("/api/ext/market"));
    auto* page = new ExtensionsPage(*api, *catalogue, QString(), u8("all"), std::nullopt);
    nav->reset(page);
    nav->resize(900, 700);
    nav->show();
    ASSERT_TRUE(spin_until([&] { return fake.held_count("GET", u8("/api/ext/market")) == 1; }));
    EXPECT_EQ(page->placeholder_text(), u8("正在取扩展市场…"));
    // Emptied while the request is still held. The released reply then has nothing to list, which
    // shows as no match and not as an error.
    fake.ext().items().clear();
    fake.release_held("GET", u8("/api/ext/market"));
    ASSERT_TRUE(spin_until([&] { return !catalogue->loading(); }, 10'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->placeholder_text(), u8("没有对得上的扩展"));
    EXPECT_EQ(page->error_text(), QString());

    // A failure shows only while nothing was ever loaded for this user.
    struct Case {
        const char* name;
        bool cached;
        const char* error;
    };
    const Case cases[] = {
        { "NothingLoaded", false, "扩展市场没取到：维护中" },
        { "CacheLoaded", true, "" },
    };
    // The seeded items are put back and loaded once, which fills this user's cache for the second
    // case.
    fake.ext().items() = cloud_test::FakeExtMarket::seed();
    load();
    const QString key = ext::Extensions::cache_key(session->user()->id());
    // Kept aside because the first case overwrites the stored value with an empty one.
    const QString cache = app::Prefs::instance().raw(key);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Prefs::instance().set_raw(key, c.cached ? cache : QString());
        // Answers the next market request with a failure whose text the page is expected to repeat
        // after its own words.
        fake.queue("GET", u8("/api/ext/market"),
            cloud_test::FakeResponse::json({ { "error", "维护中" } }, 503));
        // A second catalogue starts with nothing in memory, so the cache is all it can fall back
        // on.
        ext::Extensions fresh(*api, *session);
        auto* failing = new ExtensionsPage(*api, fresh, QString(), u8("all"), std::nullopt);
        nav->reset(failing);
        // The catalogue reports the error in both cases. They differ in what the page makes of it:
        // with cached items it stays silent.
        ASSERT_TRUE(spin_until([&] { return !fresh.loading() && fresh.error(); }, 10'000));
        QCoreApplication::processEvents();
        EXPECT_EQ(failing->error_text(), u8(c.error));
        // The failing page uses the catalogue of this round, which ends with the loop body. It is
        // therefore replaced and its deferred delete is run while that catalogue still exists.
        nav->reset(new QWidget);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ExtUi, DetailInstallsWithTheFormAndShowsWhatThePluginHolds)
{
    load();
    ExtensionsPage* page = show_page(1100);
    page->click_tile(u8("mcp-github"));
    ExtDetail* detail = page->detail();
    ASSERT_TRUE(detail);
    // The save button belongs to an installed extension, and this one is not installed yet.
    EXPECT_FALSE(detail->findChild<QWidget*>(u8("ext-save")));
    ASSERT_TRUE(detail->field(u8("GITHUB_TOKEN")));
    // A secret setting is typed without being shown.
    EXPECT_EQ(detail->field(u8("GITHUB_TOKEN"))->echoMode(), QLineEdit::Password);
    detail->field(u8("GITHUB_TOKEN"))->setText(u8("  ghp_1  "));
    detail->install();
    ASSERT_TRUE(spin_until([&] { return !detail->busy(); }, 10'000));
    const auto sent = fake.requests_to(u8("/api/ext/install"));
    ASSERT_EQ(sent.size(), 1u);
    // The token is sent without its outer spaces. The field left alone is sent as well, as an
    // empty string.
    EXPECT_EQ(
        sent[0].json()["config"], (Json { { "GITHUB_ORG", "" }, { "GITHUB_TOKEN", "ghp_1" } }));
    // From here the detail is read from the page again, since a rebuilt one may have taken the
    // place of the old pointer.
    ASSERT_TRUE(spin_until([&] { return page->detail() && page->detail()->row().installed; }));
    // Without this the searches below could still find children of what was replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page->detail()->findChild<QWidget*>(u8("ext-save")));
    EXPECT_FALSE(page->detail()->findChild<QLabel*>(u8("ext-missing")));

    // A plugin: its included extensions (one unknown), its languages and at most 80 snippets.
    Json plugin = fake.ext().items()[0];
    plugin["includes"].push_back("nobody-knows");
    // 90 snippets more than the plugin already holds, so the limit on the chips is certain to be
    // reached.
    for (int i = 0; i < 90; ++i)
        plugin["snippets"].push_back(Json {
            { "language", "zephyr" }, { "prefix", QStringLiteral("p%1").arg(i).toStdString() } });
    fake.ext().items()[0] = plugin;
    // The page learns of the changed plugin only through a new load.
    load();
    page->click_tile(u8("plugin-dev"));
    detail = page->detail();
    ASSERT_TRUE(detail);
    auto* snippets = detail->findChild<QWidget*>(u8("ext-snippets"));
    ASSERT_TRUE(snippets);
    // Only direct children are counted, so a badge nested deeper would not upset the number.
    EXPECT_EQ(snippets->findChildren<Badge*>(Qt::FindDirectChildrenOnly).size(),
        ExtDetail::kMaxSnippetChips);
    auto* includes = detail->findChild<CardGrid*>(u8("ext-includes"));
    ASSERT_TRUE(includes);
    QStringList titles;
    for (QLabel* title : includes->findChildren<QLabel*>(u8("ext-mini-title")))
        titles << title->text();
    // Included ids known to the catalogue show their names; the unknown one shows its id.
    EXPECT_EQ(titles, (QStringList { "Filesystem", u8("代码审查"), "nobody-knows" }));
    // The card grid changes its layout at 560 pixels. One pixel narrower it fits less side by side
    // and so needs more height.
    EXPECT_EQ(includes->heightForWidth(560) < includes->heightForWidth(559), true);
}

TEST_F(ExtUi, PluginNoteSubmitLabelAndFailedActions)
{
    load();
    // Installing the plugin brings its included extensions with it, among them the review skill
    // looked at next.
    install("plugin-dev");
    // The details in this test stand alone, without a page or a navigator around them.
    ExtDetail included(*catalogue, *catalogue->row_of(u8("skill-review")), std::nullopt);
    QStringList callouts;
    for (QLabel* l : included.findChildren<QLabel*>(u8("ext-callout")))
        callouts << l->text();
    EXPECT_EQ(callouts, QStringList { u8("跟着插件「开发工具包」装上的") });

    std::optional<cloud::ApiVoid> added;
    catalogue->add_custom(Json { { "kind", "skill" }, { "name", "Mine" } }, nullptr,
        [&](cloud::ApiVoid r) { added.emplace(r); });
    ASSERT_TRUE(spin_until([&] { return added.has_value(); }, 10'000));
    ExtDetail mine(*catalogue, *catalogue->row_of(u8("custom-1")), std::nullopt);
    // Looks the button up anew at each call and gives an empty text when there is none.
    auto submit_label = [&] {
        auto* b = mine.findChild<Btn*>(u8("ext-submit"));
        return b ? b->label() : QString();
    };
    EXPECT_EQ(submit_label(), u8("提交到扩展市场"));
    // Set up only after the first detail was checked, so that one knew of no submission. The next
    // detail asks the service when it is built and learns of the approved one.
    fake.on("GET", u8("/api/ext/submissions"), [](const cloud_test::FakeRequest&) {
        return cloud_test::FakeResponse::json({ { "submissions",
            Json::array({ Json {
                { "item", Json { { "id", "custom-1" } } }, { "status", "approved" } } }) } });
    });
    ExtDetail approved(*catalogue, *catalogue->row_of(u8("custom-1")), std::nullopt);
    // Empty until the reply is in; the button's label depends on it.
    ASSERT_TRUE(spin_until([&] { return approved.submission().has_value(); }));
    EXPECT_EQ(approved.findChild<Btn*>(u8("ext-submit"))->label(), u8("提交新版本"));

    // A refused action ends busy and leaves the controls usable.
    fake.queue("PATCH", u8("/api/ext/plugin-dev"),
        cloud_test::FakeResponse::json({ { "error", "不行" } }, 500));
    ExtDetail dev(*catalogue, *catalogue->row_of(u8("plugin-dev")), std::nullopt);
    // Sends the PATCH that the queued failure answers. busy() is true as soon as this returns,
    // before any reply.
    dev.save_config();
    EXPECT_TRUE(dev.busy());
    ASSERT_TRUE(spin_until([&] { return !dev.busy(); }, 10'000));
    // Buttons from before a rebuild would otherwise still be found by name, and the check could
    // look at an old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dev.findChild<Btn*>(u8("ext-uninstall"))->enabled_for_taps());
}

TEST_F(ExtUi, CustomDialogSendsWhatWasTyped)
{
    load();
    auto* host = new QWidget;
    nav->reset(host);
    nav->resize(900, 800);
    nav->show();
    struct Case {
        const char* name;
        const char* kind;
        const char* transport;
        const char* command;
        const char* expected;
    };
    // The command is split at whitespace: "  prog   arg" gives the command "prog" and one
    // argument. Quotes have no meaning, so run "a b" becomes two arguments that each keep a quote
    // mark. An empty command leaves out both command and args.
    const Case cases[] = {
        { "StdioWithoutCommand", "mcp", "stdio", "",
            R"({"kind":"mcp","name":"N","desc":"D","transport":"stdio"})" },
        { "SpacedCommand", "mcp", "stdio", "  prog   arg",
            R"({"kind":"mcp","name":"N","desc":"D","transport":"stdio","command":"prog","args":["arg"]})" },
        { "QuotesDoNotGroup", "mcp", "stdio", R"(run "a b")",
            R"({"kind":"mcp","name":"N","desc":"D","transport":"stdio","command":"run","args":["\"a","b\""]})" },
        { "Http", "mcp", "http", "ignored",
            R"({"kind":"mcp","name":"N","desc":"D","transport":"http","url":"https://x/mcp"})" },
        { "SkillKeepsBodyAndDropsCommand", "skill", "stdio", "prog",
            R"({"kind":"skill","name":"N","desc":"D","body":"\n# Steps\n\n"})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* dialog = new CustomExtDialog(host, *api, *catalogue, u8("mcp"));
        // The text fields are filled the same way in each case whatever the kind, so the expected
        // JSON shows which of them are dropped. Name, description and address lose their outer
        // spaces, while a skill's body keeps its blank lines.
        dialog->name_field()->setText(u8(" N "));
        dialog->desc_field()->setText(u8("D  "));
        dialog->url_field()->setText(u8(" https://x/mcp "));
        dialog->body_field()->setPlainText(u8("\n# Steps\n\n"));
        dialog->command_field()->setText(u8(c.command));
        // Transport and kind are switched after the typing, as a user may do.
        dialog->set_transport(u8(c.transport));
        dialog->set_kind(u8(c.kind));
        // Switching must not wipe the command, even where it is left out of what is sent.
        EXPECT_EQ(dialog->command_field()->text(), u8(c.command));
        EXPECT_EQ(dialog->fields(), Json::parse(c.expected));
        dialog->cancel();
    }

    // A large manifest file is refused before it is read; a list is refused before sending.
    auto* dialog = new CustomExtDialog(host, *api, *catalogue, u8("plugin"));
    QFile big(dir.filePath(u8("big.json")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 600'000 bytes are more than 512 KB, which is 524'288.
    big.write(QByteArray(600'000, ' '));
    big.close();
    dialog->take_file(big.fileName());
    EXPECT_EQ(dialog->error(), u8("清单最大 512KB"));
    // An empty field shows that nothing of the file was taken over.
    EXPECT_TRUE(dialog->manifest_field()->toPlainText().isEmpty());
    // Valid JSON, but a list and not an object, so the dialog has to notice this by itself.
    dialog->manifest_field()->setPlainText(u8("[1]"));
    dialog->save();
    ASSERT_TRUE(spin_until([&] { return !dialog->busy(); }));
    EXPECT_TRUE(dialog->error()->startsWith(u8("插件清单要是一个 JSON 对象")));
    // No import request reached the service, so the refusal came from the dialog.
    EXPECT_EQ(fake.count(u8("/api/ext/import")), 0);

    // The example imports and closes the dialog with success.
    bool added = false;
    QObject::connect(dialog, &CustomExtDialog::done, host, [&](bool ok) { added = ok; });
    // Replaces the list typed above, which would be refused again.
    dialog->fill_example();
    dialog->save();
    ASSERT_TRUE(spin_until([&] { return added; }, 10'000));
    // Closing with success is not enough: the catalogue must know the plugin, and the language it
    // brings must be in effect for its files.
    EXPECT_TRUE(catalogue->is_installed(u8("zig-support")));
    EXPECT_TRUE(ext::Languages::instance().of(u8("build.zon")));
}

// The page with its detail beside the list, the detail pushed on a narrow window and the
// custom extension dialog, in both themes.
TEST_F(ExtUi, ScreensMatchTheirGoldens)
{
    load();
    for (const auto& theme : zrv::testing::kShotThemes) {
        SCOPED_TRACE(theme.name);
        const QString suffix = u8("_") + u8(theme.name) + u8(".png");
        // Applied before the page is built, so the first picture already has this theme's colours.
        apply_theme(*nav, theme.colors);
        ExtensionsPage* page = show_page(1100);
        ASSERT_TRUE(spin_until([&] { return page->detail() != nullptr; }));
        zrv::testing::settle();
        zrv::testing::expect_golden(zrv::testing::shot_of(*nav), u8("extensions/page") + suffix);

        // 700 is below the 760 where the page turns wide, so the click pushes the detail on the
        // navigator.
        page = show_page(700);
        page->click_tile(u8("skill-pdf"));
        ASSERT_TRUE(nav->currentWidget()->findChild<ExtDetail*>());
        zrv::testing::settle();
        zrv::testing::expect_golden(zrv::testing::shot_of(*nav), u8("extensions/detail") + suffix);

        auto* host = new QWidget;
        nav->reset(host);
        nav->resize(900, 800);
        auto* dialog = new CustomExtDialog(host, *api, *catalogue, u8("mcp"));
        zrv::testing::settle();
        zrv::testing::expect_golden(zrv::testing::shot_of(*nav), u8("extensions/custom") + suffix);
        dialog->cancel();
        // Clears away the closed dialog and the replaced pages before the next theme draws its
        // own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Ends on the light colours, whichever theme the loop had last.
    apply_theme(*nav, ui::IdeColors::light());
}

// An installed local server's tile says how its server is doing, as the MCP host reports it.
TEST_F(ExtUi, LocalServerTilesFollowTheirServer)
{
    const QByteArray saved_shell = qgetenv("SHELL");
    qputenv("SHELL", "/bin/bash");
    // This scale and the shell set above hold for the whole process and are put back at the end of
    // the test.
    ext::StdioMcp::set_time_scale_for_tests(0.01);
    // Writes one line and exits with 3, so this server is certain to fail.
    fake.ext().items().push_back(Json { { "id", "mcp-broken" }, { "name", "Broken" },
        { "kind", "mcp" }, { "transport", "stdio" }, { "command", "bash" },
        { "args", Json::array({ "-c", "echo bad >&2; exit 3" }) } });
    load();
    install("mcp-broken");
    ext::Extensions* rows = catalogue.get();
    // The host keeps this function, which holds a bare pointer to the catalogue. The rows must
    // therefore be cleared again before TearDown destroys the catalogue.
    ext::McpHost::instance().set_rows(
        [rows](std::function<void(std::vector<ext::ExtRow>)> done) { done(rows->local_mcp()); });
    ExtensionsPage* page = show_page(900, QStringLiteral("installed"));
    auto state = [&] {
        // A tile list built again leaves the old tiles to deferred deletes, which spinning
        // the event loop here does not run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList out;
        for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("ext-state")))
            if (!label->isHidden()) out << label->text();
        return out;
    };
    // The host has not been asked to start anything yet, so the tile says no more than that the
    // extension is installed.
    EXPECT_EQ(state(), QStringList { u8("已安装") });
    // No callback and no waiting time: the tile has to change because the host reports the
    // failure, not because the test rebuilds the page.
    ext::McpHost::instance().ensure(dir.path(), {}, 0);
    EXPECT_TRUE(spin_until([&] { return state() == QStringList { u8("没起来") }; }, 20'000))
        << state().join(u8(", ")).toStdString();
    ext::McpHost::instance().stop_all();
    ext::McpHost::instance().set_rows({});
    ext::StdioMcp::set_time_scale_for_tests(1);
    qputenv("SHELL", saved_shell);
}

}
}
