/*
 * Runs whole agent turns against a fake service in the same process and checks the chat history,
 * the workspace's files, the requests sent and the threads stored. A test queues scripted replies,
 * sends a message and waits for a condition with wait_until. Gates and held requests stop the
 * service at a chosen point, so that the order of events is fixed and not a matter of timing. A
 * turn with no script queued gets a default reply that repeats the message after "收到：".
 */
#include "app/core/agent/agent.h"
#include "app/core/agent/run_shell.h"
#include "app/core/net/api.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"

#include "app/core/app/u8.h"
#include "tests/app/core/agent/agent_test_support.h"
#include "tests/support/cloud_fake/ai_service.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace zrv::agent {
namespace {

using cloud_test::AiScript;
using cloud_test::AiStep;
using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using cloud_test::wait_until;
using Json = cloud::Json;

// A signed-in fake service with one project, its workspace and its agent.
class AgentTurnTest : public test::AgentTest {
public:
    // Each step needs the ones before it: the user comes before the signed-in api, the project
    // before the workspace, and the workspace before the agent that refers to it.
    void SetUp() override
    {
        test::AgentTest::SetUp();
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        Agent::reset_shared_for_tests();
        // A fixed shell keeps the command test independent of the user's own.
        set_shell_for_tests(u8("/bin/bash"));
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        // The first text of app.js is also what the revert test expects to get back.
        id = fake.projects().add(uid, u8("Shop"), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
                { u8("app.js"), { false, "App({})" } }, { u8("b.js"), { false, "old" } } });
        workspace = make_workspace();
        agent = make_agent(*workspace);
    }
    void TearDown() override
    {
        // The agent refers to the workspace, so it goes first; the base class comes last, as it
        // restores HOME.
        agent.reset();
        workspace.reset();
        set_shell_for_tests(QString());
        test::AgentTest::TearDown();
    }

    // Starts from the files the fake service stores, so both sides agree before the first turn.
    std::unique_ptr<project::ProjectWorkspace> make_workspace()
    {
        const auto* stored = fake.projects().find(uid, id);
        project::FileMap files;
        for (const auto& [path, file] : stored->files)
            files[path] = project::FileData::of_text(QString::fromUtf8(file.bytes));
        project::ProjectWorkspace::Options options;
        options.api = api.get();
        // One minute, well beyond the 15 seconds turn() allows, so autosave stays out of the way.
        options.autosave_ms = 60'000;
        return std::make_unique<project::ProjectWorkspace>(
            project::Project(stored->record), std::move(files), std::move(options));
    }
    std::unique_ptr<Agent> make_agent(project::ProjectWorkspace& ws)
    {
        Agent::Deps deps;
        deps.api = api.get();
        // Puts the disk cache into the test's temporary folder, where a test can look for it.
        deps.chats_dir = [this] { return dir.filePath(u8("chats")); };
        deps.track = [this](const QString& name, const Json& params) {
            tracked.emplace_back(name, params);
        };
        return std::make_unique<Agent>(ws, std::move(deps));
    }
    // Loads the agent and waits for its model list.
    void ready(Agent& a)
    {
        a.load(QString());
        ASSERT_TRUE(wait_until([&] { return a.loaded() && !a.model().isEmpty(); }));
    }
    // Sends and waits for the end of the turn (saved included).
    void turn(Agent& a, const QString& text, SendOptions options = {})
    {
        bool finished = false;
        a.send(text, std::move(options), [&] { finished = true; });
        ASSERT_TRUE(wait_until([&] { return finished; }, 15'000));
    }
    QString file_text(const QString& path) { return workspace->text(path).value_or(u8("<none>")); }

    CloudFake fake;
    QString uid;
    QString id;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<project::ProjectWorkspace> workspace;
    std::unique_ptr<Agent> agent;
    std::vector<std::pair<QString, Json>> tracked;
};

// Follows one scripted reply through everything it should leave behind: the message, the
// workspace, the request, the stored thread and the disk cache. A second turn then checks what
// changes with local tools off.
TEST_F(AgentTurnTest, AScriptedReplyGivesItsProcessFilesAndContent)
{
    ready(*agent);
    // Two think events in a row, text before and after the tools, one tool call with two paths,
    // and app.js changed twice with b.js deleted in between.
    fake.ai().queue(AiScript { 200, {},
        { AiStep::event(u8("think"), { { "text", "想" } }),
            AiStep::event(u8("think"), { { "text", "一想" } }), AiStep::text(u8("先看看")),
            AiStep::event(
                u8("tool"), { { "name", "read_file" }, { "paths", { "app.js", "b.js" } } }),
            AiStep::file(u8("app.js"), u8("App({ ok: true })")),
            AiStep::file(u8("b.js"), std::nullopt),
            AiStep::file(u8("app.js"), u8("App({ ok: 2 })")), AiStep::text(u8("改好了")),
            AiStep::version() } });
    turn(*agent, u8("  做个按钮  "));

    ASSERT_EQ(agent->history().size(), 2u);
    const ChatMsg& user = *agent->history()[0];
    // The spaces around the sent text are trimmed.
    EXPECT_EQ(user.content, u8("做个按钮"));
    const ChatMsg& reply = *agent->history()[1];
    // Only the text after the last step is the reply's content; "先看看" came before the tools and
    // becomes a "say" row below.
    EXPECT_EQ(reply.content, u8("改好了"));
    EXPECT_FALSE(reply.failed);
    // The two think pieces join into one row, the tool call gives one chip for each path, and the
    // second change of app.js gets a row of its own.
    const std::vector<Row> proc {
        { u8("think"), u8("想一想") },
        { u8("say"), u8("先看看") },
        { u8("chip"), u8("t"), u8("读 app.js") },
        { u8("chip"), u8("t"), u8("读 b.js") },
        { u8("chip"), u8("f"), u8("改 app.js"), u8("app.js") },
        { u8("chip"), u8("d"), u8("删 b.js") },
        { u8("chip"), u8("f"), u8("改 app.js"), u8("app.js") },
    };
    EXPECT_EQ(reply.proc, proc);
    // Unlike the process, the file list names app.js once although it changed twice.
    EXPECT_EQ(reply.files,
        (std::vector<Row> {
            { u8("f"), u8("改 app.js"), u8("app.js") }, { u8("d"), u8("删 b.js") } }));
    // The number comes with the version event and is what a later revert relies on.
    ASSERT_TRUE(reply.seq);
    EXPECT_GT(*reply.seq, 0);
    // The files reached the workspace as the service's own changes: nothing to save.
    EXPECT_EQ(file_text(u8("app.js")), u8("App({ ok: 2 })"));
    EXPECT_FALSE(workspace->has_file(u8("b.js")));
    EXPECT_TRUE(workspace->edited().isEmpty());

    // The request: keys in order, the thread's messages, the tools and the rule.
    ASSERT_EQ(fake.ai().chat_bodies().size(), 1u);
    const Json& body = fake.ai().chat_bodies()[0];
    // Collected by iterating, because the order of the keys is part of what is checked.
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "model", "mode", "think", "projectId", "messages", "context",
            "preview", "cloud", "fresh", "clientTools", "clientRule" }));
    EXPECT_EQ(body["model"], "m1");
    EXPECT_EQ(body["projectId"], id.toStdString());
    // The reply being written is not part of the request.
    EXPECT_EQ(body["messages"].dump(), R"([{"role":"user","content":"做个按钮"}])");
    std::vector<std::string> tools;
    for (const Json& spec : body["clientTools"])
        tools.push_back(spec["name"]);
    EXPECT_EQ(tools,
        (std::vector<std::string> { "ide_settings", "ide_set_setting", "local_run_command",
            "local_terminal_output", "local_terminal_stop", "local_read_file", "local_write_file",
            "local_list_dir" }));
    EXPECT_NE(QString::fromStdString(body["clientRule"]).indexOf(u8("项目的本机文件夹是 ")), -1);

    // Stored on the service and in the disk cache after the turn.
    ASSERT_TRUE(wait_until([&] { return !fake.ai().saved_threads().empty(); }));
    EXPECT_EQ(fake.ai().saved_threads().back()["messages"].size(), 2u);
    // The thread loaded with an empty id is cached under the name "_.json".
    ASSERT_TRUE(
        wait_until([&] { return QFile::exists(dir.filePath(u8("chats/") + id + u8("/_.json"))); }));
    EXPECT_EQ(tracked.back().first, u8("ai_done"));

    // With local tools off only the IDE's two tools go, and the rule is one sentence.
    app::Prefs::instance().set_local_tools(false);
    turn(*agent, u8("再来"));
    const Json& second = fake.ai().chat_bodies().back();
    EXPECT_EQ(second["clientTools"].size(), 2u);
    EXPECT_EQ(QString::fromStdString(second["clientRule"]).indexOf(u8("本机文件夹")), -1);
    // The earlier reply goes with its changed files named.
    EXPECT_NE(QString::fromStdString(second["messages"][1]["content"])
                  .indexOf(u8("（这一轮改了：改 app.js、删 b.js）")),
        -1);
}

// The gate holds the service's file event back until the user has edited the same file.
TEST_F(AgentTurnTest, AFileEventOnAnEditedPathBecomesAConflict)
{
    ready(*agent);
    fake.ai().queue(
        AiScript { 200, {}, { AiStep::gate(), AiStep::file(u8("app.js"), u8("theirs")) } });
    bool finished = false;
    agent->send(u8("改"), {}, [&] { finished = true; });
    // The request is under way here but the file event has not been sent, so the edit surely comes
    // first.
    ASSERT_TRUE(wait_until([&] { return fake.ai().at_gate() == 1; }));
    workspace->edit(u8("app.js"), u8("mine"));
    fake.ai().open_gate();
    ASSERT_TRUE(wait_until([&] { return finished; }));
    // The user's text stays in place and the service's version is only recorded as a conflict.
    EXPECT_EQ(file_text(u8("app.js")), u8("mine"));
    EXPECT_EQ(workspace->conflicts().count(u8("app.js")), 1u);
    // The script sends no text, so the content is a summary made from the one changed file.
    EXPECT_EQ(agent->history().back()->content, u8("改了 1 个文件。"));
}

// Checks both halves of the rule: nothing is posted before the answer, and the reply's remaining
// text still arrives after it.
TEST_F(AgentTurnTest, AToolRunsOnlyOnceTheUserAllowsItAndTheStreamGoesOn)
{
    ready(*agent);
    fake.ai().queue(AiScript { 200, {},
        { AiStep::ui(u8("u1"), u8("local_run_command"), { { "command", "echo hi" } }),
            AiStep::text(u8("跑完了")) } });
    bool finished = false;
    agent->send(u8("跑一下"), {}, [&] { finished = true; });
    ASSERT_TRUE(wait_until([&] { return agent->pending() != nullptr; }));
    EXPECT_EQ(agent->pending()->kind, u8("command"));
    EXPECT_EQ(agent->pending()->target, u8("echo hi"));
    EXPECT_TRUE(agent->is_waiting());
    // The condition is never true, so this waits the full 100 ms on purpose, giving a result
    // posted too early time to show up.
    wait_until([] { return false; }, 100);
    EXPECT_TRUE(fake.ai().ui_posts().empty());
    agent->answer(u8("once"));
    // A longer limit, since a real shell process runs here.
    ASSERT_TRUE(wait_until([&] { return finished; }, 15'000));
    ASSERT_EQ(fake.ai().ui_posts().size(), 1u);
    const Json& post = fake.ai().ui_posts()[0];
    EXPECT_EQ(post["id"], "u1");
    const QString text = QString::fromStdString(post["text"]);
    // The posted text begins with the exit code and has the command's output under a stdout
    // heading.
    EXPECT_TRUE(text.startsWith(u8("退出码 0"))) << text.toStdString();
    EXPECT_NE(text.indexOf(u8("── stdout ──\nhi")), -1);
    EXPECT_EQ(agent->history().back()->content, u8("跑完了"));
}

TEST_F(AgentTurnTest, TwoApprovalsAtOnceAreEachAnswered)
{
    ready(*agent);
    // The false, not passed in the single-tool tests, goes with having both requests open
    // together; the gate then keeps the turn running.
    fake.ai().queue(AiScript { 200, {},
        { AiStep::ui(u8("w1"), u8("local_write_file"),
              { { "path", "one.txt" }, { "content", "1" } }, false),
            AiStep::ui(u8("w2"), u8("local_write_file"),
                { { "path", "two.txt" }, { "content", "2" } }, false),
            AiStep::gate() } });
    agent->send(u8("写两个文件"));
    ASSERT_TRUE(wait_until([&] { return agent->current().asks.size() == 2; }));
    // The target is a path whose folder differs from run to run, so only its last part is
    // compared.
    EXPECT_EQ(agent->pending()->target.section(u'/', -1), u8("one.txt"));
    // An answer goes to the ask that pending() shows; after it the second one moves up.
    agent->answer(u8("once"));
    ASSERT_TRUE(wait_until([&] { return fake.ai().ui_posts().size() == 1; }));
    EXPECT_EQ(agent->pending()->target.section(u'/', -1), u8("two.txt"));
    agent->answer(u8("deny"));
    // A denied tool is posted too, so the service gets a result either way.
    ASSERT_TRUE(wait_until([&] { return fake.ai().ui_posts().size() == 2; }));
    EXPECT_NE(QString::fromStdString(fake.ai().ui_posts()[0]["text"]).indexOf(u8("已写入 ")), -1);
    EXPECT_EQ(fake.ai().ui_posts()[1]["text"], "用户没有允许写这个文件");
    // The written file came back into the project; the denied one never existed.
    ASSERT_TRUE(wait_until([&] { return workspace->has_file(u8("one.txt")); }));
    EXPECT_FALSE(workspace->has_file(u8("two.txt")));
    // The gate is never opened, so only stop() ends this turn.
    agent->stop();
    EXPECT_FALSE(agent->busy());
    // No text had arrived, so the stop mark is the whole content.
    EXPECT_EQ(agent->history().back()->content, u8("（已停下）"));
}

// A path that looks local can lead elsewhere through a symbolic link, so the check has to follow
// the link and not just compare names.
TEST_F(AgentTurnTest, ALinkOutOfTheFolderAsksBeforeReading)
{
    ready(*agent);
    const std::optional<QString> folder = agent->current().tools->mirror_path();
    ASSERT_TRUE(folder);
    // The folder may not exist yet at this point, and the link needs a place to live.
    ASSERT_TRUE(QDir().mkpath(*folder));
    const QString outside = dir.filePath(u8("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile secret(outside + u8("/secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("top secret");
    secret.close();
    // "link/secret.txt" lies inside the project's folder by name but resolves to
    // outside/secret.txt.
    ASSERT_TRUE(QFile::link(outside, *folder + u8("/link")));
    fake.ai().queue(AiScript { 200, {},
        { AiStep::ui(u8("r1"), u8("local_read_file"), { { "path", "link/secret.txt" } }),
            AiStep::text(u8("好")) } });
    bool finished = false;
    agent->send(u8("读"), {}, [&] { finished = true; });
    ASSERT_TRUE(wait_until([&] { return agent->pending() != nullptr; }));
    EXPECT_EQ(agent->pending()->kind, u8("read"));
    EXPECT_TRUE(agent->pending()->outside);
    agent->answer(u8("deny"));
    ASSERT_TRUE(wait_until([&] { return finished; }));
    // The service is told of the refusal and gets none of the file's text.
    EXPECT_EQ(fake.ai().ui_posts().back()["text"], "用户没有允许读这个文件");
}

// The request is held before it is answered, so stop() meets a turn that has received nothing.
TEST_F(AgentTurnTest, StopWhileConnectingDropsTheAnswer)
{
    ready(*agent);
    AiScript held;
    held.hold = true;
    held.steps = { AiStep::text(u8("不该出现")) };
    fake.ai().queue(held);
    bool finished = false;
    agent->send(u8("慢"), {}, [&] { finished = true; });
    ASSERT_TRUE(wait_until([&] { return fake.ai().held_chats() == 1; }));
    agent->stop();
    // The completion callback also runs for a stopped turn.
    ASSERT_TRUE(wait_until([&] { return finished; }));
    EXPECT_EQ(agent->history().back()->content, u8("（已停下）"));
    fake.ai().release_chat();
    // Waits the full 200 ms so that a late answer would have time to change the history.
    wait_until([] { return false; }, 200);
    EXPECT_EQ(agent->history().back()->content, u8("（已停下）"));
    // The user's message and the stopped reply: the late answer added no third message.
    EXPECT_EQ(agent->history().size(), 2u);
}

// The service's error text becomes the content of a failed reply, which retry replaces instead of
// adding to the history.
TEST_F(AgentTurnTest, ARefusedRequestFailsAndRetrySendsItAgain)
{
    ready(*agent);
    fake.ai().queue(AiScript { 400, u8("额度用完了"), {} });
    turn(*agent, u8("你好"));
    ASSERT_EQ(agent->history().size(), 2u);
    EXPECT_TRUE(agent->history().back()->failed);
    EXPECT_EQ(agent->history().back()->content, u8("额度用完了"));
    agent->retry(QString());
    // The failed flag matters here: two messages and an idle agent also describe the state before
    // the retry.
    ASSERT_TRUE(wait_until([&] {
        return !agent->busy() && agent->history().size() == 2 && !agent->history().back()->failed;
    }));
    // No script is queued, so the default reply shows that the same user text was sent again.
    EXPECT_EQ(agent->history().back()->content, u8("收到：你好"));
}

// Three ways for a stream to go wrong after the service has accepted the request with status 200.
TEST_F(AgentTurnTest, BrokenStreamsKeepWhatCameAndMarkTheReplyFailed)
{
    ready(*agent);
    struct Case {
        const char* name;
        std::vector<AiStep> steps;
        // Only the beginning is compared, as the error text that follows a cut connection is not
        // fixed by the test.
        const char* starts;
    };
    // The byte 0xff never occurs in valid UTF-8. In the last case the text after the error event
    // is still added, giving "坏了后".
    const Case cases[] = {
        { "cut", { AiStep::text(u8("一半")), AiStep::cut() }, "一半\n\n**出错了：**" },
        { "bad utf-8",
            { AiStep::text(u8("前")), AiStep::bytes("event: text\ndata: {\"text\":\"\xff\"}\n\n") },
            "前\n\n**出错了：**回复里有不是 UTF-8 的字节" },
        { "error event",
            { AiStep::event(u8("error"), { { "error", "坏了" } }), AiStep::text(u8("后")) },
            "**出错了：**坏了后" },
    };
    // All cases share one agent, so the history grows and back() is the reply of the current case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.ai().queue(AiScript { 200, {}, c.steps });
        turn(*agent, u8("试"));
        EXPECT_TRUE(agent->history().back()->failed);
        EXPECT_TRUE(agent->history().back()->content.startsWith(u8(c.starts)))
            << agent->history().back()->content.toStdString();
    }
}

// The version event gives the reply its number, and reverting brings back the files from before
// that reply.
TEST_F(AgentTurnTest, RevertRestoresTheFilesOfTheReplysVersion)
{
    ready(*agent);
    fake.ai().queue(
        AiScript { 200, {}, { AiStep::file(u8("app.js"), u8("changed")), AiStep::version() } });
    turn(*agent, u8("改"));
    // Kept from before the revert, so the reverted flag is checked on the very same message
    // object.
    ChatMsgPtr reply = agent->history().back();
    ASSERT_TRUE(reply->seq);
    EXPECT_EQ(file_text(u8("app.js")), u8("changed"));
    // The outer optional tells whether the callback has run, the inner one holds the failure text;
    // an empty inner value means success.
    std::optional<std::optional<QString>> outcome;
    agent->revert(reply, [&](std::optional<QString> failure) { outcome = failure; });
    ASSERT_TRUE(wait_until([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value()) << outcome->value_or(QString()).toStdString();
    EXPECT_TRUE(reply->reverted);
    EXPECT_EQ(file_text(u8("app.js")), u8("App({})"));
}

// Numbered messages show which end of a long history is cut: the oldest go.
TEST_F(AgentTurnTest, OnlyTheLast200MessagesAreStored)
{
    Json messages = Json::array();
    // Gives "0" to "248", with even numbers from the user and odd ones from the assistant.
    for (int i = 0; i < 249; ++i)
        messages.push_back(
            { { "role", i % 2 ? "assistant" : "user" }, { "content", std::to_string(i) } });
    // A malformed message is left out; the rest of the history stays.
    messages.push_back({ { "role", "user" }, { "content", 5 } });
    fake.ai().set_thread(id, QString(), { { "messages", messages } });
    ready(*agent);
    ASSERT_EQ(agent->history().size(), 249u);
    turn(*agent, u8("再来"));
    const Json& saved = fake.ai().saved_threads().back()["messages"];
    // 249 loaded messages and the 2 of this turn make 251; the first 51, "0" to "50", are dropped,
    // so the stored list begins with "51".
    ASSERT_EQ(saved.size(), 200u);
    EXPECT_EQ(saved.back()["content"], "收到：再来");
    EXPECT_EQ(saved.front()["content"], "51");
}

// The user may write before the old history has loaded; the new turn then wins over the late
// answer.
TEST_F(AgentTurnTest, AHistoryArrivingAfterATurnIsDropped)
{
    fake.ai().set_thread(id, QString(),
        { { "messages", Json::array({ { { "role", "user" }, { "content", "旧" } } }) } });
    fake.hold_next("GET", u8("/api/projects/") + id + u8("/chat"));
    agent->load(QString());
    // Waits for the model alone and not through ready(), which also needs loaded(), and the
    // history request is held.
    ASSERT_TRUE(wait_until([&] { return !agent->model().isEmpty(); }));
    turn(*agent, u8("新"));
    fake.release_held("GET", u8("/api/projects/") + id + u8("/chat"));
    ASSERT_TRUE(wait_until([&] { return agent->loaded(); }));
    // Just the new message and its reply; the old message was not merged in.
    ASSERT_EQ(agent->history().size(), 2u);
    EXPECT_EQ(agent->history()[0]->content, u8("新"));
}

// A history asked for ahead of opening the project is the one the agent loads: the service
// is asked once.
TEST_F(AgentTurnTest, APrefetchedHistoryIsTheOneLoaded)
{
    fake.ai().set_thread(id, QString(),
        { { "messages", Json::array({ { { "role", "user" }, { "content", "早" } } }) } });
    const QString path = u8("/api/projects/") + id + u8("/chat");
    // Asked for twice on purpose: the second call must not make a second request.
    Agent::prefetch(*api, id);
    Agent::prefetch(*api, id);
    // Waits for the request to reach the service, so the count below can show that loading added
    // none.
    ASSERT_TRUE(wait_until([&] { return fake.count(path) == 1; }));
    ready(*agent);
    ASSERT_EQ(agent->history().size(), 1u);
    EXPECT_EQ(agent->history()[0]->content, u8("早"));
    EXPECT_EQ(fake.count(path), 1) << "the prefetched answer was used";
    // Taken once: the next load asks again.
    auto second = make_agent(*workspace);
    ready(*second);
    // The disk cache may make it ready before the service is asked.
    EXPECT_TRUE(wait_until([&] { return fake.count(path) == 2; }));
}

// Changes show in the agent's own list at once and in the service's list after a reload.
TEST_F(AgentTurnTest, RenamingAndPinningReSortTheShownListAndReachTheService)
{
    ready(*agent);
    // Each thread gets one turn, as the turn is what stores it on the service.
    for (const char* t : { "a", "b", "c" }) {
        agent->open_thread(u8(t));
        turn(*agent, u8(t));
    }
    agent->load_threads();
    ASSERT_TRUE(wait_until([&] { return agent->threads().size() == 3; }));
    // A star after the id marks a pinned thread, so one string shows both order and pin.
    auto order = [&] {
        QStringList out;
        for (const ThreadMeta& m : agent->threads())
            out << m.id + (m.pinned ? u8("*") : QString());
        return out;
    };
    std::optional<std::optional<QString>> answered;
    // The pair is title and pin; an empty optional leaves that field as it is.
    agent->patch_thread(u8("a"), { std::nullopt, true },
        [&](std::optional<QString> failure) { answered = failure; });
    // Checked before waiting for the answer: the list is sorted again without the service.
    EXPECT_EQ(order().value(0), u8("a*")) << order().join(u8(",")).toStdString();
    ASSERT_TRUE(wait_until([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, std::nullopt);
    answered.reset();
    agent->patch_thread(u8("b"), { u8("改名了"), std::nullopt },
        [&](std::optional<QString> failure) { answered = failure; });
    ASSERT_TRUE(wait_until([&] { return answered.has_value(); }));
    // Loads the list again, so the new title is seen to come from the service and not from the
    // local change.
    agent->load_threads();
    ASSERT_TRUE(wait_until([&] {
        for (const ThreadMeta& m : agent->threads())
            if (m.id == u8("b")) return m.title == u8("改名了");
        return false;
    }));

    // A list without the thread is left alone; the service still hears of it.
    std::vector<ThreadMeta> other;
    int changes = 0;
    answered.reset();
    // The list passed in is empty, so thread "c" is not in it and the change callback must stay
    // silent.
    Agent::patch_thread_of(
        *api, id, u8("c"), &other, [&] { ++changes; }, { std::nullopt, true },
        [&](std::optional<QString> failure) { answered = failure; });
    ASSERT_TRUE(wait_until([&] { return answered.has_value(); }));
    EXPECT_EQ(changes, 0);
    agent->load_threads();
    ASSERT_TRUE(wait_until([&] { return order().contains(u8("c*")); }));
}

// A listing the service answered before it heard of a delete (a turn's save asks for one)
// still holds the deleted thread when it arrives; the thread stays gone, and the next listing
// shows the rest.
TEST_F(AgentTurnTest, ADeletedThreadStaysGoneWhenAnEarlierListingArrivesAfterTheDelete)
{
    ready(*agent);
    for (const char* t : { "a", "b" }) {
        agent->open_thread(u8(t));
        turn(*agent, u8(t));
    }
    agent->load_threads();
    ASSERT_TRUE(wait_until([&] { return agent->threads().size() == 2; }));
    // Sorted, since this test is about which threads are there and not about their order.
    auto ids = [&] {
        QStringList out;
        for (const ThreadMeta& m : agent->threads())
            out << m.id;
        out.sort();
        return out.join(u8(",")).toStdString();
    };

    const QString listing = u8("/api/projects/") + id + u8("/chats");
    const QString chat = u8("/api/projects/") + id + u8("/chat");
    // Holding both requests lets the test choose the order in which the service handles them:
    // first the listing, then the delete.
    fake.hold_next("GET", listing);
    fake.hold_next("DELETE", chat);
    agent->load_threads();
    ASSERT_TRUE(wait_until([&] { return fake.held_count("GET", listing) == 1; }));
    agent->delete_thread(u8("a"));
    // The thread leaves the list at once, before the service has heard of the delete.
    EXPECT_EQ(ids(), "b");
    ASSERT_TRUE(wait_until([&] { return fake.held_count("DELETE", chat) == 1; }));

    // The service answers the listing while it still stores "a".
    int changes = 0;
    // The expected list is the same before and after the listing arrives, so the signal is the
    // only sign that it was handled.
    QObject::connect(agent.get(), &Agent::changed, [&] { ++changes; });
    fake.release_held("GET", listing);
    ASSERT_TRUE(wait_until([&] { return changes > 0; }));
    EXPECT_EQ(ids(), "b");

    fake.release_held("DELETE", chat);
    // The next listing is asked for only after the service has dropped the thread, so it is a
    // correct one.
    ASSERT_TRUE(wait_until([&] { return fake.ai().thread(id, u8("a")).is_null(); }));
    changes = 0;
    agent->load_threads();
    ASSERT_TRUE(wait_until([&] { return changes > 0; }));
    EXPECT_EQ(ids(), "b");
}

// Each thread keeps its own turn: switching away does not stop it, and its text does not land in
// the thread being shown.
TEST_F(AgentTurnTest, TwoThreadsStreamAtOnce)
{
    ready(*agent);
    // Scripts are taken in the order they were queued, so the first send gets the one with the
    // gate.
    fake.ai().queue(AiScript { 200, {}, { AiStep::gate(), AiStep::text(u8("甲")) } });
    fake.ai().queue(AiScript { 200, {}, { AiStep::text(u8("乙")) } });
    bool first = false;
    bool second = false;
    agent->send(u8("一"), {}, [&] { first = true; });
    // Kept now, because new_thread() changes which thread is shown.
    const QString first_id = agent->thread_id();
    ASSERT_TRUE(wait_until([&] { return fake.ai().at_gate() == 1; }));
    agent->new_thread();
    // is_busy() asks about a given thread and busy() about the one shown, so they differ here.
    EXPECT_TRUE(agent->is_busy(first_id));
    EXPECT_FALSE(agent->busy());
    agent->send(u8("二"), {}, [&] { second = true; });
    ASSERT_TRUE(wait_until([&] { return second; }));
    EXPECT_TRUE(agent->is_busy(first_id));
    fake.ai().open_gate();
    ASSERT_TRUE(wait_until([&] { return first; }));
    // The first reply has ended, yet the shown thread still has its own text.
    EXPECT_EQ(agent->history().back()->content, u8("乙"));
    agent->open_thread(first_id);
    EXPECT_EQ(agent->history().back()->content, u8("甲"));
}

// Closing the project while a reply streams stops the turn quietly: the views going away
// with the agent hear nothing more, and the stopped turn is still stored.
TEST_F(AgentTurnTest, DisposingWhileAReplyStreamsStoresTheTurnWithoutNotifying)
{
    ready(*agent);
    fake.ai().queue(AiScript { 200, {}, { AiStep::text(u8("写到一半")), AiStep::gate() } });
    bool finished = false;
    agent->send(u8("做个列表页"), {}, [&] { finished = true; });
    // Waits until part of the reply is there, so that the stored turn has text to check.
    ASSERT_TRUE(wait_until([&] {
        return fake.ai().at_gate() == 1 && agent->live() && !agent->live()->content.isEmpty();
    }));
    int heard = 0;
    QObject::connect(agent.get(), &Agent::changed, [&] { ++heard; });
    agent->set_on_change([&] { ++heard; });
    // Taken before dispose(), so that exactly one further save can be checked.
    const size_t saves = fake.ai().saved_threads().size();
    agent->dispose();
    // Neither the signal nor the callback fired during dispose().
    EXPECT_EQ(heard, 0);
    ASSERT_TRUE(wait_until([&] { return finished; }));
    ASSERT_EQ(fake.ai().saved_threads().size(), saves + 1);
    const Json& stored = fake.ai().saved_threads().back()["messages"];
    ASSERT_EQ(stored.size(), 2u);
    // The partial text is stored as it came, without a stop mark.
    EXPECT_EQ(stored[1]["content"], "写到一半");
    // Lets the fake service go on with the script still waiting at its gate.
    fake.ai().open_gate();
}

// The preview stays with the AI while any thread of the project still drives it: a second
// thread's turn ending first leaves it driven, and the last turn's end hands it back.
TEST_F(AgentTurnTest, ThePreviewIsHandedBackOnlyWhenTheLastTurnEnds)
{
    ready(*agent);
    QTemporaryDir previews;
    preview::PreviewHub::Options options;
    options.root = previews.path();
    // Local to the test, so it is destroyed before the fixture's agent; that is why it is detached
    // on the last line.
    preview::PreviewHub hub(*workspace, options);
    agent->attach_preview(&hub);
    // The preview tool is what makes the first turn drive the preview; the gate then keeps that
    // turn open.
    fake.ai().queue(AiScript { 200, {},
        { AiStep::ui(u8("c1"), u8("preview_console"), Json::object(), false), AiStep::gate(),
            AiStep::text(u8("甲")) } });
    // The second thread's turn uses no preview tool and ends first.
    fake.ai().queue(AiScript { 200, {}, { AiStep::text(u8("乙")) } });
    bool first = false;
    bool second = false;
    agent->send(u8("看看控制台"), {}, [&] { first = true; });
    ASSERT_TRUE(wait_until([&] { return fake.ai().at_gate() == 1 && hub.driven(); }));
    agent->new_thread();
    agent->send(u8("别的事"), {}, [&] { second = true; });
    ASSERT_TRUE(wait_until([&] { return second; }));
    EXPECT_TRUE(hub.driven()) << "the first thread's turn still drives the preview";
    fake.ai().open_gate();
    ASSERT_TRUE(wait_until([&] { return first; }));
    // The first turn was the last one running, so its end gives the preview back.
    EXPECT_FALSE(hub.driven());
    agent->attach_preview(nullptr);
}

} // namespace
} // namespace zrv::agent
