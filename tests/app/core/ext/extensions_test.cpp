/*
 * Checks how extension rows and items are read from JSON, and how Extensions loads, caches,
 * installs, switches and submits them against a fake cloud service. The row and item tests are
 * plain parsing; the rest run in the Catalogue fixture, which signs a user in, loads the session
 * and builds an Extensions on top of both. Calls answer through callbacks, so a test starts one
 * and spins in wait_until until the callback has run. Preferences and the language registry are
 * process-wide, which is why the fixture points the preferences at a temporary file first. The
 * fake also counts requests, swaps answers and holds them back, so tests can see what was fetched
 * and when.
 */
#include "app/core/ext/extensions.h"

#include "app/core/ext/languages.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/ext_market.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

namespace zrv::ext {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using cloud_test::wait_until;

// Literals here hold Chinese text, so they are decoded as UTF-8 explicitly.
QString u(const char* s)
{
    return QString::fromUtf8(s);
}

Json parse(const char* text)
{
    return Json::parse(text);
}

TEST(ExtRow, ReadsRowsAsTheServiceSendsThem)
{
    struct Case {
        const char* name;
        const char* row;
        bool ok;
        bool installed;
        bool enabled;
        const char* config_x; // the text held for config key "x"
    };
    // Flags are strict and texts are lenient: the string "true" and the number 1 both read as
    // false, while the number 42 in the configuration is held as "42". A null item or config
    // counts as empty, but one of another wrong type refuses the whole row.
    const Case cases[] = {
        { "Plain", R"({"item":{"id":"a"},"installed":true,"enabled":true,"config":{"x":"1"}})",
            true, true, true, "1" },
        { "FlagsMustBeJsonTrue", R"({"item":{"id":"a"},"installed":"true","enabled":1})", true,
            false, false, "" },
        { "NumericConfigHeldAsText", R"({"item":{},"config":{"x":42}})", true, false, false, "42" },
        { "NullItemAndConfig", R"({"item":null,"config":null})", true, false, false, "" },
        { "ItemNotAnObject", R"({"item":"a"})", false, false, false, "" },
        { "ConfigNotAnObject", R"({"item":{},"config":["x"]})", false, false, false, "" },
        { "NotAnObject", R"([1])", false, false, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ExtRow> row = ExtRow::of(parse(c.row));
        ASSERT_EQ(row.has_value(), c.ok);
        if (!row) continue;
        EXPECT_EQ(row->installed, c.installed);
        EXPECT_EQ(row->enabled, c.enabled);
        // A key that is absent gives a default QString, which compares equal to the empty text in
        // the table.
        EXPECT_EQ(row->config.value(QStringLiteral("x")), u(c.config_x));
    }
}

TEST(ExtRow, MissingIsTheFirstBlankRequiredLabel)
{
    // Variables a and b are required; c is not, because "yes" is not the JSON value true.
    const char* item = R"({"env":[{"key":"a","label":"A","required":true},
        {"key":"b","label":"","required":true},{"key":"c","label":"C","required":"yes"}]})";
    struct Case {
        const char* name;
        const char* config;
        // An empty optional means nothing is missing, which differs from a missing variable whose
        // label is empty.
        std::optional<const char*> missing;
    };
    // With {"a":"k"} variable a passes and b is blank, so the answer is b's label, an empty string
    // that is still present. With b filled as well, c is skipped and nothing is missing.
    const Case cases[] = {
        { "NothingFilled", R"({})", "A" },
        { "SpacesCountAsBlank", R"({"a":"  "})", "A" },
        { "EmptyLabelStillMissing", R"({"a":"k"})", "" },
        { "AllFilledNonBooleanRequiredIgnored", R"({"a":"k","b":"v"})", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json row { { "item", parse(item) }, { "config", parse(c.config) } };
        // The row is dereferenced unchecked because both item and config are objects in each case
        // here.
        const std::optional<QString> missing = ExtRow::of(row)->missing();
        ASSERT_EQ(missing.has_value(), c.missing.has_value());
        if (missing) {
            EXPECT_EQ(*missing, u(*c.missing));
        }
    }
}

TEST(ExtItem, ReadsTextsListsAndFlagsWithDefaults)
{
    // Mixes wrong types into each list on purpose, so that one bad entry shows whether it is
    // converted, dropped or spoils its neighbours.
    const ExtItem item(parse(R"({"id":7,"tags":["a",2,null,{"k":1}],"custom":"true",
        "kind":"mcp","transport":"stdio","envVars":{"A":"x","B":3},
        "env":[{"key":"T","secret":true},"skip",{"key":"U"}],"prompts":[1,{"name":"p"}]})"));
    EXPECT_EQ(item.id(), u("7"));
    // Tags are converted rather than dropped: 2 becomes "2", null an empty text and an object its
    // compact JSON, so all four positions stay.
    EXPECT_EQ(item.tags(), (QStringList { "a", "2", "", R"({"k":1})" }));
    EXPECT_FALSE(item.custom());
    // An mcp item with the stdio transport counts as local only.
    EXPECT_TRUE(item.local_only());
    EXPECT_TRUE(item.is_secret(QStringLiteral("T")));
    EXPECT_FALSE(item.is_secret(QStringLiteral("U")));
    // Entries that must be objects are dropped instead: "skip" goes from env and 1 from prompts,
    // leaving two and one.
    ASSERT_EQ(item.env().size(), 2u);
    ASSERT_EQ(item.prompts().size(), 1u);
    EXPECT_EQ(item.prompts()[0].name, u("p"));
    ASSERT_EQ(item.env_vars().size(), 2u);
    EXPECT_EQ(item.env_vars()[1].second, u("3"));
    // An item that is not an object reads as one without any fields instead of failing.
    EXPECT_EQ(ExtItem(parse("[1]")).name(), QString());
}

// A catalogue over the fake service, signed in as a user the fake knows.
class Catalogue : public ::testing::Test {
public:
    // The order matters: the preferences path is set before init reads it, and the session has its
    // user before Extensions is built on it.
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        app::PrefStore::set_path(dir.filePath(QStringLiteral("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        // Pins the language, since several tests compare Chinese messages.
        app::L10n::instance().choose(QStringLiteral("zh"));
        ASSERT_TRUE(fake.start());
        ana = fake.add_user(QStringLiteral("ana@example.com"), QStringLiteral("pw"));
        bo = fake.add_user(QStringLiteral("bo@example.com"), QStringLiteral("pw"));
        api = cloud_test::signed_in_api(fake, QStringLiteral("ana@example.com"));
        ASSERT_TRUE(api);
        session = std::make_unique<cloud::Session>(*api);
        bool loaded = false;
        // The tests build cache keys from the user's id, so the session must have finished
        // loading.
        session->load([&] { loaded = true; });
        ASSERT_TRUE(wait_until([&] { return loaded; }));
        ASSERT_TRUE(session->user());
        ext = std::make_unique<Extensions>(*api, *session);
    }
    // The catalogue goes first, while the session, the api and the preferences file it works with
    // are still there.
    void TearDown() override
    {
        ext.reset();
        app::PrefStore::set_path({});
    }

    // Returns once the callback has run, that is after the fetch and not just after the cache was
    // read. A failed ASSERT leaves this helper alone; the calling test carries on.
    void load(Extensions& catalogue)
    {
        bool done = false;
        catalogue.load([&] { done = true; });
        ASSERT_TRUE(wait_until([&] { return done; }, 10'000));
    }

    // Turns a callback call into a blocking one: the caller gets a done function and must hand it
    // to the method under test. The template lets callers write lambdas with an auto parameter.
    template <typename Call> cloud::ApiVoid run(Call call)
    {
        std::optional<cloud::ApiVoid> out;
        call([&](cloud::ApiVoid r) { out.emplace(std::move(r)); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }, 10'000));
        // Without an answer in ten seconds the caller gets an error with status -1, so is_ok() is
        // false and nothing dereferences an empty optional.
        return out.value_or(cloud::ApiError { -1, QStringLiteral("no answer"), std::nullopt });
    }

    [[nodiscard]] QStringList ids(const std::vector<ExtRow>& rows) const
    {
        QStringList out;
        for (const ExtRow& row : rows)
            out << row.item.id();
        return out;
    }

    // Members are destroyed from the bottom up, so ext goes before session, session before api,
    // and the fake service and folder last.
    QTemporaryDir dir;
    CloudFake fake;
    Json ana;
    Json bo;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<cloud::Session> session;
    std::unique_ptr<Extensions> ext;
};

TEST_F(Catalogue, InstallsWithSecretsKeptOutOfTheCache)
{
    load(*ext);
    ASSERT_TRUE(ext->loaded());
    EXPECT_EQ(ext->market().size(), cloud_test::FakeExtMarket::seed().size());
    EXPECT_TRUE(ext->installed().empty());

    // One secret and one plain value, so the cache check can tell leaving out the secret from
    // leaving out the whole configuration.
    ExtConfig config { { QStringLiteral("GITHUB_TOKEN"), QStringLiteral("ghp_secret123") },
        { QStringLiteral("GITHUB_ORG"), QStringLiteral("acme") } };
    ASSERT_TRUE(run([&](auto done) {
        ext->install(QStringLiteral("mcp-github"), config, nullptr, done);
    }).is_ok());
    ASSERT_TRUE(ext->is_installed(QStringLiteral("mcp-github")));
    EXPECT_EQ(ids(ext->local_mcp()), QStringList { QStringLiteral("mcp-github") });
    // The row in memory keeps the secret, because the server could not be started without it.
    EXPECT_EQ(
        ext->row_of(QStringLiteral("mcp-github"))->config.value(QStringLiteral("GITHUB_TOKEN")),
        QStringLiteral("ghp_secret123"));

    // The cache holds the rest of the configuration, never the secret, neither in the
    // installed list nor in the market list; and the file on disk neither.
    const QString cache = app::Prefs::instance().raw(Extensions::cache_key(session->user()->id()));
    // The plain value proves that the cache was written; without this the check for the absent
    // secret would pass on an empty cache.
    EXPECT_TRUE(cache.contains(QStringLiteral("acme")));
    EXPECT_FALSE(cache.contains(QStringLiteral("ghp_secret123")));
    // Writes pending preferences out, so that the file read next is the current one.
    app::Prefs::instance().flush();
    QFile ini(app::PrefStore::path());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("ghp_secret123"));

    // A new run shows the cached lists at once, without a notification; the secret is absent
    // there, so the server is not started until a fetch brings the value.
    Extensions again(*api, *session);
    // Attached before load(), so a notification sent while the cache is read would be counted.
    QSignalSpy spy(&again, &Extensions::changed);
    again.load();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(again.loaded());
    EXPECT_TRUE(again.is_installed(QStringLiteral("mcp-github")));
    EXPECT_TRUE(again.local_mcp().empty());
    // The fetch ends in exactly one notification, and its rows carry the token again, which makes
    // the server startable.
    ASSERT_TRUE(wait_until([&] { return !again.loading(); }, 10'000));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(again.local_mcp().size(), 1u);
}

TEST_F(Catalogue, PluginBringsItsLanguagesSnippetsPromptsAndIncludes)
{
    load(*ext);
    Languages& languages = Languages::instance();
    // The registry is shared by the process, so this makes sure that the later match comes from
    // the plugin.
    EXPECT_FALSE(languages.of(QStringLiteral("src/main.zph")));
    ASSERT_TRUE(run([&](auto done) {
        ext->install(QStringLiteral("plugin-dev"), std::nullopt, nullptr, done);
    }).is_ok());
    // One install gives three rows: the plugin first, then the two extensions it includes.
    EXPECT_EQ(
        ids(ext->installed()), (QStringList { "plugin-dev", "mcp-filesystem", "skill-review" }));
    // An included row records which plugin brought it.
    EXPECT_EQ(ext->row_of(QStringLiteral("mcp-filesystem"))->by, QStringLiteral("plugin-dev"));
    ASSERT_TRUE(languages.of(QStringLiteral("src/main.zph")));
    EXPECT_EQ(languages.of(QStringLiteral("src/main.zph"))->name(), QStringLiteral("Zephyr"));
    EXPECT_EQ(languages.snippets({ QStringLiteral("zephyr") }).size(), 2u);
    ASSERT_EQ(ext->prompts().size(), 1u);

    // Switching the plugin off takes its contributions away at once, before the service
    // answers.
    std::optional<cloud::ApiVoid> off;
    // Called directly and not through run(), because the next two checks must happen before the
    // answer arrives.
    ext->set_enabled(QStringLiteral("plugin-dev"), false, nullptr,
        [&](cloud::ApiVoid r) { off.emplace(std::move(r)); });
    EXPECT_FALSE(languages.of(QStringLiteral("src/main.zph")));
    EXPECT_TRUE(ext->prompts().empty());
    ASSERT_TRUE(wait_until([&] { return off.has_value(); }, 10'000));
    EXPECT_FALSE(ext->row_of(QStringLiteral("plugin-dev"))->enabled);

    ASSERT_TRUE(run([&](auto done) {
        ext->uninstall(QStringLiteral("plugin-dev"), nullptr, done);
    }).is_ok());
    // Removing the plugin removes the rows it brought as well, so three rows become none.
    EXPECT_TRUE(ext->installed().empty());
}

TEST_F(Catalogue, ConcurrentLoadsShareOneFetch)
{
    int done = 0;
    ext->load([&] { ++done; });
    // Joins the fetch already under way: both callbacks run, but each list is requested once.
    ext->load([&] { ++done; });
    ASSERT_TRUE(wait_until([&] { return done == 2; }, 10'000));
    EXPECT_EQ(fake.count(QStringLiteral("/api/ext/market")), 1);
    EXPECT_EQ(fake.count(QStringLiteral("/api/ext/installed")), 1);
    // Sharing ends with the fetch. A load after it asks the service again, so the count goes from
    // 1 to 2.
    load(*ext);
    EXPECT_EQ(fake.count(QStringLiteral("/api/ext/market")), 2);
}

TEST_F(Catalogue, FailedOrMalformedFetchKeepsTheLists)
{
    load(*ext);
    const size_t market = ext->market().size();
    struct Case {
        const char* name;
        FakeResponse answer;
    };
    // One answer fails as HTTP; the other two arrive as JSON but hold a row that ExtRow::of
    // refuses. A single bad row refuses the whole fetched list, unlike a cached list, where just
    // that row is skipped.
    const Case cases[] = {
        { "HttpError", FakeResponse::json({ { "error", "市场维护中" } }, 500) },
        { "ItemNotAnObject",
            FakeResponse::json({ { "items", Json::array({ Json { { "item", "x" } } }) } }) },
        { "ConfigNotAnObject",
            FakeResponse::json({ { "items",
                Json::array({ Json { { "item", Json::object() }, { "config", 1 } } }) } }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces one answer for the market list; the installed list is still answered normally.
        fake.queue("GET", QStringLiteral("/api/ext/market"), c.answer);
        QSignalSpy spy(ext.get(), &Extensions::changed);
        load(*ext);
        // A failed load notifies too, once, because the error has changed even though the lists
        // have not.
        EXPECT_EQ(spy.count(), 1);
        ASSERT_TRUE(ext->error());
        EXPECT_EQ(ext->market().size(), market);
        EXPECT_TRUE(ext->loaded());
    }
    // Left over from the last case, a malformed list, which gets a general text instead of one
    // from the service.
    EXPECT_EQ(*ext->error(), app::t("扩展列表的格式不对"));
    // The queued answers are used up, so this load succeeds and clears the error.
    load(*ext);
    EXPECT_FALSE(ext->error());
}

TEST_F(Catalogue, AnswerForAPreviousUserIsDropped)
{
    // Keeps the answer back so that the user can change while the request is open.
    fake.hold_next("GET", QStringLiteral("/api/ext/market"));
    bool done = false;
    ext->load([&] { done = true; });
    // The request has to reach the service before the switch; otherwise it might go out for the
    // new user and prove nothing.
    ASSERT_TRUE(
        wait_until([&] { return fake.held_count("GET", QStringLiteral("/api/ext/market")) == 1; }));
    session->set_user(bo);
    fake.release_held("GET", QStringLiteral("/api/ext/market"));
    // The answer is dropped but the callback still runs, so a caller waiting for the load is not
    // left hanging.
    ASSERT_TRUE(wait_until([&] { return done; }, 10'000));
    EXPECT_TRUE(ext->market().empty());
    EXPECT_FALSE(ext->loaded());
    const QString bo_id = QString::fromStdString(bo["id"].get<std::string>());
    // The dropped lists are cached under neither user: not the new one, whose lists they are not,
    // nor the old one.
    EXPECT_TRUE(app::Prefs::instance().raw(Extensions::cache_key(bo_id)).isEmpty());
    EXPECT_TRUE(
        app::Prefs::instance()
            .raw(Extensions::cache_key(QString::fromStdString(ana["id"].get<std::string>())))
            .isEmpty());
}

TEST_F(Catalogue, CacheOfAnotherUserAndCorruptCaches)
{
    const QString bo_id = QString::fromStdString(bo["id"].get<std::string>());
    struct Case {
        const char* name;
        const char* cache;
        bool loaded;
        size_t market;
        size_t installed;
    };
    // Loaded depends on the market list alone: an empty market with one installed row is not
    // loaded. Bad rows are skipped one by one, so the 7 goes and its neighbour stays, and a
    // cut-off text gives two empty lists.
    const Case cases[] = {
        { "EmptyMarketNotLoaded", R"({"market":[],"installed":[{"item":{"id":"a"}}]})", false, 0,
            1 },
        { "MarketLoaded", R"({"market":[{"item":{"id":"a"}},7],"installed":[]})", true, 1, 0 },
        { "BadInstalledKeepsMarket", R"({"market":[{"item":{"id":"a"}}],"installed":[{"item":1}]})",
            true, 1, 0 },
        { "NotJson", R"({"market":)", false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Prefs::instance().set_raw(Extensions::cache_key(bo_id), QString::fromUtf8(c.cache));
        // A fresh catalogue for each case, so that lists read from the previous cache cannot
        // linger.
        Extensions catalogue(*api, *session);
        session->set_user(bo);
        // The cache is read at once; the fetch (under the other user's cookie) is let go by
        // switching back before it answers.
        catalogue.load();
        EXPECT_EQ(catalogue.loaded(), c.loaded);
        EXPECT_EQ(catalogue.market().size(), c.market);
        EXPECT_EQ(catalogue.installed().size(), c.installed);
        session->set_user(ana);
        // Waits for the fetch to end before the catalogue leaves scope and the next case begins.
        ASSERT_TRUE(wait_until([&] { return !catalogue.loading(); }, 10'000));
    }
}

TEST_F(Catalogue, ImportManifestChecksTheTextBeforeSending)
{
    load(*ext);
    struct Case {
        const char* name;
        const char* text;
        const char* error_start;
    };
    // The first text is valid JSON of the wrong kind, the second is cut off. The parser's own
    // detail follows the second message, so only the start is compared.
    const Case cases[] = {
        { "List", R"([{"id":"x"}])", "插件清单要是一个 JSON 对象" },
        { "CutOff", "{", "不是合法的 JSON：" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<cloud::ApiResult<QString>> out;
        ext->import_manifest(
            u(c.text), nullptr, [&](cloud::ApiResult<QString> r) { out.emplace(std::move(r)); });
        // There is no wait here: a refused text is answered within the call itself, before any
        // request.
        ASSERT_TRUE(out && out->is_error());
        EXPECT_TRUE(out->error().message.startsWith(u(c.error_start)))
            << out->error().message.toStdString();
    }
    EXPECT_EQ(fake.count(QStringLiteral("/api/ext/import")), 0);

    std::optional<cloud::ApiResult<QString>> out;
    ext->import_manifest(
        u(R"({"id":"my-lang","name":"Mine","languages":[{"id":"mine","extensions":["mn"]}]})"),
        nullptr, [&](cloud::ApiResult<QString> r) { out.emplace(std::move(r)); });
    ASSERT_TRUE(wait_until([&] { return out.has_value(); }, 10'000));
    ASSERT_TRUE(out->is_ok());
    EXPECT_EQ(out->value(), QStringLiteral("my-lang"));
    // When the callback runs the lists are already up to date, and the new language is registered
    // with them.
    EXPECT_TRUE(ext->is_installed(QStringLiteral("my-lang")));
    EXPECT_TRUE(Languages::instance().of(QStringLiteral("a.mn")));
}

TEST_F(Catalogue, RefusedChangeSkipsTheFetchAndSubmissionsFollowReview)
{
    load(*ext);
    // Taken after the first load, so that a later difference can come only from the refused
    // change.
    const int fetches = fake.count(QStringLiteral("/api/ext/market"));
    const cloud::ApiVoid refused
        = run([&](auto done) { ext->uninstall(QStringLiteral("not-installed"), nullptr, done); });
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().status, 404);
    // Nothing changed on the service, so a refused change does not cost another fetch.
    EXPECT_EQ(fake.count(QStringLiteral("/api/ext/market")), fetches);

    ASSERT_TRUE(run([&](auto done) {
        ext->add_custom(Json { { "name", "My tool" }, { "kind", "mcp" }, { "transport", "stdio" },
                            { "command", "my-tool" } },
            nullptr, done);
    }).is_ok());
    // An accepted change does fetch before it reports back, so the new row is there at once.
    ASSERT_EQ(ext->installed().size(), 1u);
    // A copy, which stays valid when a later call replaces the installed list. The id used below
    // comes from it, as the request named none.
    const ExtRow custom = ext->installed()[0];
    EXPECT_TRUE(custom.item.custom());

    std::optional<cloud::ApiResult<Json>> sent;
    ext->submit(custom.item.id(), QStringLiteral("please"), nullptr,
        [&](cloud::ApiResult<Json> r) { sent.emplace(std::move(r)); });
    ASSERT_TRUE(wait_until([&] { return sent.has_value(); }, 10'000));
    ASSERT_TRUE(sent->is_ok());
    std::optional<cloud::ApiResult<std::vector<Json>>> list;
    ext->submissions(nullptr, [&](auto r) { list.emplace(std::move(r)); });
    ASSERT_TRUE(wait_until([&] { return list.has_value(); }, 10'000));
    ASSERT_TRUE(list->is_ok());
    ASSERT_EQ(list->value().size(), 1u);
    // Submitting does not publish the item; it waits in the list as pending.
    EXPECT_EQ(list->value()[0]["status"], "pending");
}

}
}
