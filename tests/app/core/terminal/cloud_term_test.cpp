// Cloud terminals and the hub's cloud mode against the fake service, scripted per route.
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/cloud_term.h"
#include "app/core/terminal/term_hub.h"
#include "app/core/terminal/term_places.h"

#include "tests/app/core/terminal/term_test_support.h"
#include "tests/support/cloud_fake/cloud_fake.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace zrv::terminal {
namespace {

using cloud_test::CloudFake;
using cloud_test::FakeRequest;
using cloud_test::FakeResponse;
using Json = cloud::Json;

// Builds one server-sent event. The bytes travel as base64 inside JSON, so a payload may hold
// escapes, line breaks or half a UTF-8 character. The trailing blank line completes the event; a
// record that lacks it must not be counted as received.
QByteArray out_event(const QByteArray& bytes, qint64 id)
{
    return "event: out\nid: " + QByteArray::number(id) + "\ndata: {\"d\":\"" + bytes.toBase64()
        + "\"}\n\n";
}

// The chunks are set to go out 5 ms apart, so a test can end one in the middle of an event and see
// how the client copes with partial input.
FakeResponse sse(std::vector<QByteArray> chunks)
{
    FakeResponse r;
    r.headers.push_back({ "Content-Type", "text/event-stream" });
    r.chunks = std::move(chunks);
    r.chunk_interval_ms = 5;
    return r;
}

// A real Api talking to a fake service that the test owns. The fake is declared first and so
// destroyed last, after the Api that points at it.
class Cloud : public ::testing::Test {
protected:
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        ASSERT_TRUE(m_fake.start());
        cloud::Api::Config config;
        config.base = m_fake.base();
        config.site = QUrl(QStringLiteral("https://site.example"));
        config.extra_ca = CloudFake::test_ca();
        m_api = std::make_unique<cloud::Api>(config);
        bool done = false;
        // No event loop runs between this call and the check of done, so with the in-memory store
        // init() has to call back before it returns.
        m_api->init(std::make_unique<cloud::MemoryCredentialStore>(), {}, [&] { done = true; });
        ASSERT_TRUE(done);
    }

    // A stream answer that stays open without events (the terminal just listens).
    void quiet_stream(const QString& path)
    {
        m_fake.on("GET", path, [](const FakeRequest&) {
            // A line that starts with a colon is a comment in the event-stream format, so the
            // client receives bytes but no event.
            FakeResponse r = sse({ ": hello\n" });
            r.stall_body = true;
            return r;
        });
    }

    CloudFake m_fake;
    std::unique_ptr<cloud::Api> m_api;
};

// Two scripted connections make up one output. The first delivers event 24 and breaks off inside
// event 48, the second sends 48 from its start and ends with the shell's exit, which must stop
// further reconnecting.
TEST_F(Cloud, ACutMidStreamResumesWithoutGapOrDuplicate)
{
    const QByteArray first = "hello \x1b[31mred\x1b[0m\r\n";
    const QByteArray second = "中文 and more\r\n";
    // The first connection ends after the second event's id line, before its end: the resume
    // must start before that event.
    m_fake.queue(
        "GET", "/api/term/p 1/t1/stream", sse({ out_event(first, 24), "event: out\nid: 48\n" }));
    // "中" is cut between two events: it is still one character.
    m_fake.queue("GET", "/api/term/p 1/t1/stream",
        sse({ out_event(second.left(1), 48), out_event(second.mid(1), 49),
            "event: exit\ndata: {\"code\":3}\n\n" }));
    CloudTerm term(1, "p 1", "t1", *m_api);
    int settled = 0;
    term.on_settled = [&] { ++settled; };
    ASSERT_TRUE(testing::spin_until([&] { return term.exited(); }, 8000));
    const std::vector<FakeRequest> opens = m_fake.requests_to("/api/term/p 1/t1/stream");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].query.queryItemValue("from"), "0");
    EXPECT_EQ(opens[1].query.queryItemValue("from"), "24");
    // The character 中 is the bytes E4 B8 AD; E4 comes in one event and B8 AD in the next, so the
    // decoder has to carry its state across events. The comparison is exact, which also shows that
    // the exit notice is not part of since().
    EXPECT_EQ(term.since(0).toUtf8(), first + second);
    EXPECT_EQ(settled, 1);
    bool exit_line = false;
    for (int row = 0; row < term.screen().rows(); ++row)
        exit_line = exit_line
            || term.screen().row_text(row).contains(QStringLiteral("（shell 已退出，代码 3）"));
    EXPECT_TRUE(exit_line);

    // Already ended: closing sends no DELETE.
    term.close();
    // Leaves time for an unwanted request to reach the fake before counting. count() looks at the
    // exact path, so the two stream requests are not included.
    testing::spin_for(100);
    EXPECT_EQ(m_fake.count("/api/term/p 1/t1"), 0);
}

TEST_F(Cloud, EndLinesForGoneAndRefusedStreams)
{
    struct Case {
        const char* name;
        FakeResponse answer;
        QString line;
    };
    std::vector<Case> cases;
    // Both events come in one chunk. The first of them decides the ending, so the notice for gone
    // stays and the exit with code 1 adds no second line.
    cases.push_back(
        { "gone", sse({ "event: gone\ndata: {}\n\nevent: exit\ndata: {\"code\":1}\n\n" }),
            QStringLiteral("（这个终端已经关了：闲置太久或执行机重启）") });
    cases.push_back(
        { "404", FakeResponse::json(Json { { "error", "没有这个终端" } }, 404), QString() });
    // FF and FE can never occur in UTF-8, so each turns into one U+FFFD and the text around them
    // is kept.
    cases.push_back({ "bad utf-8 in out",
        sse({ out_event("ok \xff\xfe!", 9), "event: exit\ndata: {\"code\":0}\n\n" }),
        QStringLiteral("（shell 已退出，代码 0）") });
    for (Case& c : cases) {
        m_fake.queue("GET", "/api/term/p/x/stream", c.answer);
        CloudTerm term(1, "p", "x", *m_api);
        ASSERT_TRUE(testing::spin_until([&] { return term.exited(); }, 5000)) << c.name;
        QString screen_text;
        for (int row = 0; row < term.screen().rows(); ++row)
            screen_text += term.screen().row_text(row) + u'\n';
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(screen_text.contains(c.line)) << c.name << screen_text.toStdString();
        }
        EXPECT_FALSE(screen_text.contains(QStringLiteral("shell 已退出，代码 1")))
            << c.name; // a later exit changes nothing
        if (std::string(c.name) == "bad utf-8 in out") {
            EXPECT_EQ(term.since(0), QStringLiteral("ok \uFFFD\uFFFD!"));
        }
        term.close();
    }
}

class CloudHub : public Cloud {
protected:
    void SetUp() override
    {
        Cloud::SetUp();
        m_workspace = std::make_unique<PlainTermWorkspace>(
            "p", QMap<QString, QString> { { "a.js", "old" } });
        m_mirror = std::make_unique<PlainTermMirror>(*m_workspace, m_dir.path());
        m_hub = std::make_unique<TermHub>(*m_workspace, *m_mirror);
        m_hub->set_api(m_api.get());
    }
    void TearDown() override { m_hub.reset(); }

    QTemporaryDir m_dir;
    std::unique_ptr<PlainTermWorkspace> m_workspace;
    std::unique_ptr<PlainTermMirror> m_mirror;
    std::unique_ptr<TermHub> m_hub;
};

// Two status answers are used up in turn: set_cloud() reads the first, with a reason, and
// activate() asks again and gets the second, without one, which leads to the built-in text.
TEST_F(CloudHub, DisabledShowsTheReasonAndOpensNothing)
{
    m_fake.queue("GET", "/api/term/status",
        FakeResponse::json(Json { { "enabled", false }, { "reason", "先升级套餐" } }));
    m_fake.queue("GET", "/api/term/status", FakeResponse::json(Json { { "enabled", false } }));
    m_hub->set_cloud(true);
    ASSERT_TRUE(
        testing::spin_until([&] { return !m_hub->connecting() && !m_hub->reason().isEmpty(); }));
    EXPECT_EQ(m_hub->reason(), "先升级套餐");
    m_hub->activate();
    ASSERT_TRUE(testing::spin_until(
        [&] { return !m_hub->connecting() && m_hub->reason() != "先升级套餐"; }));
    EXPECT_EQ(m_hub->reason(), QStringLiteral("云端终端还没开通"));
    EXPECT_EQ(m_fake.count("/api/term/p"), 0);
    EXPECT_TRUE(m_hub->sessions().isEmpty());
}

// Of the three listed terminals, c was used last (11:00) but has exited, so it is dropped. Of a
// (10:00) and b (10:05) the later one, b, becomes current.
TEST_F(CloudHub, RefreshPicksTheMostRecentlyUsed)
{
    quiet_stream("/api/term/p/a/stream");
    quiet_stream("/api/term/p/b/stream");
    m_fake.on("GET", "/api/term/p", [](const FakeRequest&) {
        return FakeResponse::json(Json { { "terms",
            {
                { { "id", "b" }, { "n", 2 }, { "busy", true }, { "title", "npm run dev" },
                    { "usedAt", "2026-12-16T10:05:00.000Z" } },
                { { "id", "a" }, { "n", 1 }, { "usedAt", "2026-12-16T10:00:00.000Z" } },
                { { "id", "c" }, { "n", 3 }, { "exited", true },
                    { "usedAt", "2026-12-16T11:00:00.000Z" } },
            } } });
    });
    m_hub->set_api(m_api.get());
    bool done = false;
    // In local mode the cloud list is still read; the pick shows once the mode switches.
    m_hub->refresh_cloud(true, [&](bool) { done = true; });
    ASSERT_TRUE(testing::spin_until([&] { return done; }));
    ASSERT_EQ(m_hub->sessions().size(), 2);
    auto* b = qobject_cast<CloudTerm*>(m_hub->sessions().first());
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->busy());
    EXPECT_EQ(b->title, "npm run dev");
    m_fake.queue("GET", "/api/term/status", FakeResponse::json(Json { { "enabled", false } }));
    // current() is checked straight after the switch, before an event loop turn could deliver the
    // disabled status queued above, so the pick comes from the earlier refresh.
    m_hub->set_cloud(true);
    EXPECT_EQ(m_hub->current(), b);
}

// The hub over the project's own workspace: cloud changes land in it and its saves sync.
class ProjectHub : public Cloud {
protected:
    void SetUp() override
    {
        Cloud::SetUp();
        project::FileMap files;
        files["a.js"] = project::FileData::of_text("old");
        files["keep.js"] = project::FileData::of_text("kept");
        files["logo.png"] = project::FileData::of_bytes(QByteArray("\x89PNG\r\n", 6));
        m_project = std::make_unique<project::ProjectWorkspace>(
            project::Project(Json { { "id", "p" }, { "name", "P" } }), std::move(files),
            project::ProjectWorkspace::Options {});
        m_workspace = std::make_unique<ProjectTermWorkspace>(*m_project);
        m_mirror = std::make_unique<PlainTermMirror>(*m_workspace, m_dir.path());
        m_hub = std::make_unique<TermHub>(*m_workspace, *m_mirror);
        m_hub->set_api(m_api.get());
    }
    void TearDown() override { m_hub.reset(); }

    QTemporaryDir m_dir;
    std::unique_ptr<project::ProjectWorkspace> m_project;
    std::unique_ptr<ProjectTermWorkspace> m_workspace;
    std::unique_ptr<PlainTermMirror> m_mirror;
    std::unique_ptr<TermHub> m_hub;
};

// Switching to cloud runs the status check, the empty list, the request that opens t1 and a sync,
// each with its scripted answer. The sync's answer is then followed into the project.
TEST_F(ProjectHub, CloudChangesLandInTheWorkspaceAndItsSavesSync)
{
    EXPECT_EQ(m_workspace->id(), "p");
    // Pictures stay out of what the hub copies.
    EXPECT_EQ(m_workspace->files().keys(), QStringList({ "a.js", "keep.js" }));

    quiet_stream("/api/term/p/t1/stream");
    m_fake.queue("GET", "/api/term/status", FakeResponse::json(Json { { "enabled", true } }));
    m_fake.queue("GET", "/api/term/p", FakeResponse::json(Json { { "terms", Json::array() } }));
    m_fake.queue("POST", "/api/term/p", FakeResponse::json(Json { { "id", "t1" }, { "n", 1 } }));
    m_fake.on("POST", "/api/term/p/sync", [](const FakeRequest&) {
        return FakeResponse::json(Json {
            { "files", { { "made/there.txt", "from the cloud\n" }, { "../out.txt", "escaped" } } },
            { "pulled", { "made/there.txt", "../out.txt" } },
            { "deleted", { "a.js" } },
        });
    });
    m_hub->set_cloud(true);
    ASSERT_TRUE(testing::spin_until(
        [&] { return m_hub->current() && !m_hub->connecting() && !m_hub->syncing(); }));
    EXPECT_EQ(m_project->text("made/there.txt"), QStringLiteral("from the cloud\n"));
    // The path leads out of the project and is refused, though the answer lists it as pulled and
    // carries its text.
    EXPECT_FALSE(m_project->has_file("../out.txt"));
    EXPECT_FALSE(m_project->has_file("a.js"));
    EXPECT_EQ(m_project->text("keep.js"), QStringLiteral("kept"));
    // Files from the cloud count as saved, so they leave no unsaved change behind.
    EXPECT_FALSE(m_project->is_dirty("made/there.txt"));
    ASSERT_EQ(m_fake.count("/api/term/p/sync"), 1);

    // A burst of the workspace's saves gives one more sync.
    for (int i = 0; i < 3; ++i)
        Q_EMIT m_project->saved(1);
    ASSERT_TRUE(testing::spin_until([&] { return m_fake.count("/api/term/p/sync") == 2; }, 3000));
    // Waits longer than the delay between a save and its sync, so a third sync would have been
    // seen.
    testing::spin_for(TermHub::kSyncDelayMs + 300);
    EXPECT_EQ(m_fake.count("/api/term/p/sync"), 2);

    // A disposed hub stops listening.
    m_hub->dispose();
    Q_EMIT m_project->saved(1);
    testing::spin_for(TermHub::kSyncDelayMs + 300);
    EXPECT_EQ(m_fake.count("/api/term/p/sync"), 2);
}

} // namespace
} // namespace zrv::terminal
