/*
 * Runs ProjectPool against a fake service and a ProjectCache in a temporary directory. The
 * fixture's user field is read through lambdas by both cache and pool, so a test switches user by
 * assigning it and then calling on_user_changed. Results come through callbacks, which the helpers
 * store in an optional and await with wait_until. Tests usually add a project to the fake store,
 * open it through acquire, and then check the session, the cached copy or the requests the service
 * counted. TestAgent stands in for the agent, so busy and idle moments are under the test's
 * control.
 */
#include "app/core/project/project_cache.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/project_pool.h"

#include "tests/app/core/project/project_test_support.h"

namespace zrv::project::test {
namespace {

// An agent whose reply can be started and ended by the test.
class TestAgent final : public Agent {
public:
    bool any_busy() const override { return busy; }
    bool is_waiting() const override { return false; }
    bool models_loaded() const override { return loaded; }
    void load(const QString&) override { loaded = true; }
    // Keeps the callback so that set_busy can report a change later.
    void set_on_change(std::function<void()> changed) override { on_change = std::move(changed); }
    void dispose() override { }

    // Assigning busy directly changes the state silently; this also runs on_change, which gives
    // the pool its cue to look at idle sessions again.
    void set_busy(bool value)
    {
        busy = value;
        if (on_change) on_change();
    }

    bool busy { false };
    bool loaded { false };
    std::function<void()> on_change;
};

class ProjectPoolTest : public FakeServiceTest {
public:
    void SetUp() override
    {
        FakeServiceTest::SetUp();
        user = uid;
        // The lambda reads the field on every call, so a later assignment to user is seen without
        // rebuilding the cache.
        cache = std::make_unique<ProjectCache>(dir.path(), [this] { return user; });
        make_pool();
    }
    // Can run again within a test: after pool.reset() it builds a second pool over the same cache,
    // as a restarted program would find it.
    void make_pool()
    {
        ProjectPool::Deps deps;
        deps.api = api.get();
        deps.cache = cache.get();
        deps.user = [this] { return user; };
        deps.make_agent = [this](Workspace&) {
            auto agent = std::make_unique<TestAgent>();
            // The raw pointer is noted before ownership moves to the caller. The entries in agents
            // own nothing and are valid only while the agent itself lives.
            agents.push_back(agent.get());
            return agent;
        };
        deps.sync_delay_ms = 50;
        pool = std::make_unique<ProjectPool>(deps);
    }

    QString add_project(const char* name, std::map<QString, FakeProjectStore::File> files = {})
    {
        // An empty map means the two default files, so this helper cannot create a project without
        // files.
        if (files.empty())
            files = { { u8("app.json"), { false, "{}" } }, { u8("a.js"), { false, "a" } } };
        return fake.projects().add(uid, u8(name), u8("blank"), files);
    }
    // The id must already be in the fake store under uid, since the result of find is dereferenced
    // directly. It looks under uid even while user holds another name.
    Project record(const QString& id) { return Project(fake.projects().find(uid, id)->record); }

    // Returns null both on a timeout and on an error, so callers check the pointer before relying
    // on it.
    SessionPtr acquire(const QString& id)
    {
        std::optional<ServiceResult<SessionPtr>> out;
        pool->acquire(record(id), [&](auto r) { out.emplace(std::move(r)); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        if (!out || out->is_error()) return nullptr;
        return out->value();
    }
    void release(const SessionPtr& session)
    {
        bool done = false;
        pool->release(session, [&] { done = true; });
        EXPECT_TRUE(wait_until([&] { return done; }));
    }
    std::optional<CachedProject> cached(const QString& id)
    {
        // The outer optional says that the callback ran, the inner one whether the cache had a
        // copy. The return value folds both misses into nullopt.
        std::optional<std::optional<CachedProject>> out;
        cache->read(id, nullptr, [&](auto c) { out.emplace(std::move(c)); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return out ? std::move(*out) : std::nullopt;
    }
    // Opens a project once so the cache has a copy, then closes the pool's session.
    void warm_cache(const QString& id)
    {
        SessionPtr s = acquire(id);
        ASSERT_TRUE(s);
        // The copy may reach the disk after acquire has answered, so closing the session has to
        // wait for it.
        ASSERT_TRUE(wait_until([&] { return cached(id).has_value(); }));
        bool done = false;
        pool->forget(u8("none"), [&] { done = true; });
        // Taken out while the session still has its agent, because the user change below closes
        // the session and the pointer must not linger in agents.
        std::erase(agents, static_cast<TestAgent*>(s->agent.get()));
        // Going to another user and back empties the pool but leaves the copy under uid on disk,
        // so the next acquire starts from the cache.
        user = u8("other");
        pool->on_user_changed();
        user = uid;
        pool->on_user_changed();
        EXPECT_TRUE(wait_until([&] { return done; }));
    }

    // Members are destroyed in reverse order: the pool goes before the cache it points to, and the
    // cache before its directory.
    QTemporaryDir dir;
    std::optional<QString> user;
    std::unique_ptr<ProjectCache> cache;
    std::unique_ptr<ProjectPool> pool;
    std::vector<TestAgent*> agents;
};

TEST_F(ProjectPoolTest, ConcurrentAcquiresShareOneLoad)
{
    const QString id = add_project("a");
    std::vector<SessionPtr> got;
    // The second call is made without waiting for the first, so both are pending on the same load.
    for (int i = 0; i < 2; ++i)
        pool->acquire(record(id), [&](auto r) { got.push_back(r.value()); });
    ASSERT_TRUE(wait_until([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0], got[1]);
    // Each acquire counts as one use, even when the session is shared.
    EXPECT_EQ(got[0]->uses, 2);
    EXPECT_FALSE(got[0]->was_open);
    EXPECT_FALSE(got[0]->from_cache);
    EXPECT_EQ(fake.count(u8("/api/projects/") + id), 1);
    EXPECT_EQ(got[0]->workspace->files().at(u8("a.js")).text, u8("a"));
    // The load wrote the copy.
    EXPECT_TRUE(wait_until([&] { return cached(id).has_value(); }));
    // A third acquire, after the load has ended, finds the session already open.
    EXPECT_TRUE(acquire(id)->was_open);
}

// Without the agent factory a project does not open for work; a warm-up may load it, and the
// session gets its agent once the factory comes.
TEST_F(ProjectPoolTest, APoolWithoutAnAgentFactoryRefusesToOpenProjects)
{
    ProjectPool::Deps deps;
    deps.api = api.get();
    deps.cache = cache.get();
    deps.user = [this] { return user; };
    pool = std::make_unique<ProjectPool>(deps);
    EXPECT_FALSE(pool->has_agents());
    const QString id = add_project("a");
    std::optional<ServiceResult<SessionPtr>> refused;
    pool->acquire(record(id), [&](auto r) { refused.emplace(std::move(r)); });
    // No wait here: the refusal arrives before acquire returns.
    ASSERT_TRUE(refused.has_value());
    ASSERT_TRUE(refused->is_error());
    EXPECT_FALSE(refused->error().message.isEmpty());
    EXPECT_FALSE(pool->is_open(id));

    pool->preload(record(id));
    ASSERT_TRUE(wait_until([&] { return pool->is_open(id); }));
    EXPECT_EQ(pool->sessions()[0]->agent, nullptr);
    EXPECT_FALSE(pool->is_busy(id));
    // The session was opened without an agent. The next acquire must fit one to that same session,
    // so exactly one agent is made.
    pool->set_make_agent([this](Workspace&) {
        auto agent = std::make_unique<TestAgent>();
        agents.push_back(agent.get());
        return agent;
    });
    SessionPtr s = acquire(id);
    ASSERT_TRUE(s);
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(s->agent.get(), agents[0]);
}

// The whole document decodes from its bytes off the UI thread: texts in any script, binary
// files, unsafe paths left out; a document that is not one fails the load; a pool gone before
// its answer came calls nobody.
TEST_F(ProjectPoolTest, FullFetchDecodesTheDocumentsBytes)
{
    // 𠀋 lies outside the basic plane, four bytes in UTF-8 and two QChars in a QString; the quotes
    // and the line break need escapes in JSON.
    const QByteArray cjk = QString::fromUtf8("页面 · 𠀋 \"引号\"\n").toUtf8();
    const QString id = add_project("a",
        { { u8("app.json"), { false, "{}" } }, { u8("pages/中文.wxml"), { false, cjk } },
            { u8("img.png"), { true, QByteArray("\x89PNG\0\xff", 6) } },
            { u8("../evil.js"), { false, "e" } } });
    QObject context;
    std::optional<ServiceResult<FetchedProject>> out;
    pool->fetch_full(id, &context, [&](auto r) { out.emplace(std::move(r)); });
    ASSERT_TRUE(wait_until([&] { return out.has_value(); }));
    ASSERT_TRUE(out->is_ok());
    const FileMap& files = out->value().files;
    // Four files are stored and three arrive: the unsafe path is skipped without failing the
    // fetch.
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at(u8("pages/中文.wxml")).text, QString::fromUtf8(cjk));
    // The explicit length 6 matters, as the data holds a zero byte; without it QByteArray would
    // stop after four bytes.
    EXPECT_EQ(files.at(u8("img.png")).bytes, QByteArray("\x89PNG\0\xff", 6));
    EXPECT_FALSE(files.count(u8("../evil.js")));
    EXPECT_EQ(out->value().project.id(), id);
    EXPECT_TRUE(out->value().etag.has_value());

    const QString path = u8("/api/projects/") + id;
    // No JSON at all, JSON without a project, and a document cut off inside its file list all end
    // in the same error.
    for (const QByteArray& body : { QByteArray("not json"), QByteArray("{\"files\":[]}"),
             QByteArray("{\"project\":{\"id\":\"x\"},\"files\":[") }) {
        fake.queue("GET", path, FakeResponse::text(200, body));
        out.reset();
        pool->fetch_full(id, &context, [&](auto r) { out.emplace(std::move(r)); });
        ASSERT_TRUE(wait_until([&] { return out.has_value(); })) << body.constData();
        ASSERT_TRUE(out->is_error()) << body.constData();
        EXPECT_EQ(out->error().message, u8("服务器的回答看不懂"));
    }

    bool called = false;
    pool->fetch_full(id, &context, [&](auto) { called = true; });
    // The context object is still alive, so it is the end of the pool that has to silence the
    // callback.
    pool.reset();
    // One good fetch, three bad ones and this last one make five.
    EXPECT_TRUE(wait_until([&] { return fake.count(path) == 5; }));
    // The predicate never holds, so this runs out its limit of 100 and gives a late callback the
    // chance to show up.
    wait_until([] { return false; }, 100);
    EXPECT_FALSE(called);
}

TEST_F(ProjectPoolTest, TrimKeepsThreeIdleAndBusyAgents)
{
    // Holding the pointers keeps the session objects readable after the pool has closed them.
    std::vector<SessionPtr> sessions;
    for (const char* name : { "p1", "p2", "p3", "p4", "p5" })
        sessions.push_back(acquire(add_project(name)));
    // The first one's agent is still replying when it is released.
    static_cast<TestAgent*>(sessions[0]->agent.get())->busy = true;
    // p1 is busy and does not count towards the limit of three. Releasing p2 to p5 leaves four
    // idle, so p2, the oldest, is closed. When p1 turns idle there are four again, and p1 goes.
    for (const SessionPtr& s : sessions)
        release(s);
    EXPECT_TRUE(pool->is_open(sessions[0]->id()));
    EXPECT_FALSE(sessions[1]->workspace && pool->is_open(sessions[1]->id()));
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(pool->is_open(sessions[i]->id()));
    // Its reply ends: now it is the oldest idle one and goes.
    const QString first = sessions[0]->id();
    static_cast<TestAgent*>(sessions[0]->agent.get())->set_busy(false);
    EXPECT_FALSE(pool->is_open(first));
    EXPECT_TRUE(sessions[0]->closed);

    // This session was released once already; another release leaves uses at 0 instead of taking
    // it below.
    SessionPtr last = sessions[4];
    release(last);
    EXPECT_EQ(last->uses, 0);
}

TEST_F(ProjectPoolTest, CachedCopyRefreshesThroughTheManifest)
{
    const QString id = add_project("a",
        { { u8("app.json"), { false, "{}" } }, { u8("a.js"), { false, "a" } },
            { u8("gone.js"), { false, "g" } }, { u8("kept.js"), { false, "k" } } });
    warm_cache(id);

    // Unchanged: 304, nothing fetched.
    SessionPtr s = acquire(id);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->from_cache);
    EXPECT_TRUE(
        wait_until([&] { return fake.count(u8("/api/projects/") + id + u8("/manifest")) == 1; }));
    // Leaves time for a file request that should not come before the count is compared with 0.
    wait_until([] { return false; }, 100);
    EXPECT_EQ(fake.count(u8("/api/projects/") + id + u8("/files/get")), 0);
    release(s);
    pool->on_user_changed();
    // Passing through another user closes the session, so the next acquire has to start afresh.
    user = u8("x");
    pool->on_user_changed();
    user = uid;
    pool->on_user_changed();

    // The service gains a file, loses two; one of those was edited locally and stays.
    auto* stored = fake.projects().find(uid, id);
    stored->files[u8("new.js")] = { false, "n" };
    stored->files[u8("../evil.js")] = { false, "e" };
    stored->files.erase(u8("gone.js"));
    stored->files.erase(u8("kept.js"));
    s = acquire(id);
    // Edited before the refresh is awaited, so kept.js already counts as a local change when the
    // service's list lacks it.
    s->workspace->set_text(u8("kept.js"), u8("edited"));
    // The arrival of new.js shows that the refresh has been applied, which makes the checks below
    // meaningful.
    EXPECT_TRUE(wait_until([&] { return s->workspace->has_file(u8("new.js")); }));
    EXPECT_FALSE(s->workspace->has_file(u8("gone.js")));
    EXPECT_TRUE(s->workspace->has_file(u8("kept.js")));
    EXPECT_FALSE(s->workspace->has_file(u8("../evil.js")));
    const auto requests = fake.requests_to(u8("/api/projects/") + id + u8("/files/get"));
    ASSERT_EQ(requests.size(), 1u);
    // The unsafe path is dropped before the request is built, and the unchanged app.json and a.js
    // are not asked for again.
    EXPECT_EQ(requests[0].json()["paths"], Json::array({ "new.js" }));
}

TEST_F(ProjectPoolTest, DeletedOnTheServiceDropsTheCopy)
{
    const QString id = add_project("a");
    warm_cache(id);
    // The status alone does not decide: with this error text a 404 means the project is gone,
    // while the next test sends a 404 with other text and gets a full fetch.
    fake.queue("GET", u8("/api/projects/") + id + u8("/manifest"),
        FakeResponse::json({ { "error", "没有这个项目" } }, 404));
    SessionPtr s = acquire(id);
    ASSERT_TRUE(s);
    EXPECT_TRUE(wait_until([&] { return !QFileInfo::exists(cache->project_dir(id)); }));
    // The open session keeps its content.
    EXPECT_TRUE(s->workspace->has_file(u8("a.js")));
}

TEST_F(ProjectPoolTest, OtherNotFoundFallsBackToAFullFetch)
{
    const QString id = add_project("a");
    warm_cache(id);
    // The cached copy lacks b.js and the manifest fails, so its arrival proves that the full
    // document was fetched.
    fake.projects().find(uid, id)->files[u8("b.js")] = { false, "b" };
    fake.queue("GET", u8("/api/projects/") + id + u8("/manifest"),
        FakeResponse::json({ { "error", "not found" } }, 404));
    SessionPtr s = acquire(id);
    EXPECT_TRUE(wait_until([&] { return s->workspace->has_file(u8("b.js")); }));
}

TEST_F(ProjectPoolTest, SavedEditsReachTheCacheAlone)
{
    const QString id = add_project("a");
    SessionPtr s = acquire(id);
    ASSERT_TRUE(wait_until([&] { return cached(id).has_value(); }));
    EXPECT_TRUE(cached(id)->etag);
    s->workspace->set_text(u8("a.js"), u8("changed"));
    // The empty callback reports nothing, so the test polls the cache for the saved text.
    s->workspace->flush({});
    ASSERT_TRUE(wait_until([&] {
        auto c = cached(id);
        return c && c->files.at(u8("a.js")).text == u8("changed");
    }));
    const auto copy = cached(id);
    // The etag belonged to the content before the edit, so the updated copy carries none.
    EXPECT_FALSE(copy->etag);
    EXPECT_EQ(copy->files.at(u8("app.json")).text, u8("{}"));
}

// An edit that never reached the service (the IDE killed inside the debounce, or the save
// refused) comes back from the pending journal when the project opens again, and is sent.
TEST_F(ProjectPoolTest, UnsavedEditsComeBackAfterAKill)
{
    const QString id = add_project("a");
    // Refuses every save, so the edit can survive only in the journal.
    fake.on("PUT", u8("/api/projects/") + id + u8("/files"), [](const auto&) {
        return FakeResponse::json({ { "error", "坏了" } }, 500);
    });
    {
        SessionPtr s = acquire(id);
        s->workspace->set_text(u8("a.js"), u8("typed"));
        const QString journal = cache->user_dir() + u8("/pending/") + id + u8(".json");
        // The journal must be on disk before the session and pool go, or there would be nothing to
        // restore.
        ASSERT_TRUE(wait_until([&] { return QFileInfo::exists(journal); }));
        // A failed flush, then the session is trimmed and the pool goes away unsaved.
        release(s);
        // The block then ends s as well, so the later acquire cannot be served by the old session.
        pool.reset();
    }
    // Replaces the refusing handler with the fake store's own, so saves succeed from here on.
    fake.on("PUT", u8("/api/projects/") + id + u8("/files"), [this](const auto& request) {
        return *fake.projects().handle(request, Json { { "id", to_std(uid) } });
    });
    make_pool();
    SessionPtr again = acquire(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->workspace->files().at(u8("a.js")).text, u8("typed"));
    // Restored text still counts as unsaved; that is what makes the flush below send it.
    EXPECT_TRUE(again->workspace->edited().contains(u8("a.js")));
    bool ok = false;
    again->workspace->flush([&](bool saved) { ok = saved; });
    // ok turns true only on a successful save; a refused one would let the wait run out.
    ASSERT_TRUE(wait_until([&] { return ok; }));
    EXPECT_EQ(fake.projects().find(uid, id)->files.at(u8("a.js")).bytes, "typed");
}

TEST_F(ProjectPoolTest, UserChangeDisposesSessionsAndDropsStaleLoads)
{
    const QString id = add_project("a");
    SessionPtr s = acquire(id);
    user = u8("someone-else");
    pool->on_user_changed();
    EXPECT_TRUE(s->closed);
    EXPECT_TRUE(pool->sessions().empty());

    // A load started for the first user that ends after the change lands nowhere.
    user = uid;
    pool->on_user_changed();
    const QString second = add_project("b");
    std::optional<ServiceResult<SessionPtr>> out;
    fake.on_async(
        "GET", u8("/api/projects/") + second, [&](const auto&, cloud_test::Responder respond) {
            user = u8("late");
            pool->on_user_changed();
            FakeResponse r
                = FakeResponse::json({ { "project", fake.projects().find(uid, second)->record },
                    { "files", Json::array() } });
            respond(r);
        });
    pool->acquire(record(second), [&](auto r) { out.emplace(std::move(r)); });
    // The caller is still answered, with an error, rather than left waiting.
    ASSERT_TRUE(wait_until([&] { return out.has_value(); }));
    EXPECT_TRUE(out->is_error());
    EXPECT_TRUE(pool->sessions().empty());
    // Allows time for a stray cache write before the directory is checked.
    wait_until([] { return false; }, 100);
    EXPECT_FALSE(QFileInfo::exists(cache->project_dir(second)));
}

TEST_F(ProjectPoolTest, ForgetDropsTheCopyOfAClosedProject)
{
    const QString id = add_project("a");
    warm_cache(id);
    bool done = false;
    pool->forget(id, [&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }));
    // cached gives nullopt once the copy is gone.
    EXPECT_FALSE(cached(id));
}

TEST_F(ProjectPoolTest, PreloadOpensLoadsTheAgentAndReleases)
{
    const QString id = add_project("a");
    pool->preload(record(id));
    // Being open is not enough: preload holds the session while it works, and uses falls to 0 when
    // it lets go.
    ASSERT_TRUE(wait_until([&] { return pool->is_open(id) && pool->sessions()[0]->uses == 0; }));
    // TestAgent sets loaded in load, so this shows that preload called it on the agent it created.
    EXPECT_TRUE(agents.back()->loaded);
}

} // namespace
} // namespace zrv::project::test
