#include "app/core/project/pending_journal.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"

#include "tests/app/core/project/project_test_support.h"

#include <QSignalSpy>

#include <sys/stat.h>

namespace zrv::project::test {
namespace {

// A clock the test moves by hand: timers fire in due order inside advance().
class ManualTimers final : public WorkspaceTimers {
public:
    Id start(int ms, std::function<void()> fire) override
    {
        m_timers[++m_next] = Timer { m_now + ms, std::move(fire) };
        return m_next;
    }
    void cancel(Id id) override { m_timers.erase(id); }

    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            auto due = std::min_element(m_timers.begin(), m_timers.end(),
                [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
            if (due == m_timers.end() || due->second.at > target) break;
            m_now = due->second.at;
            auto fire = std::move(due->second.fire);
            m_timers.erase(due);
            fire();
        }
        m_now = target;
    }
    [[nodiscard]] size_t armed() const { return m_timers.size(); }

private:
    struct Timer {
        qint64 at;
        std::function<void()> fire;
    };
    std::map<Id, Timer> m_timers;
    qint64 m_now { 0 };
    Id m_next { 0 };
};

FileMap texts(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    FileMap files;
    for (const auto& [path, text] : entries)
        files[u8(path)] = FileData::of_text(u8(text));
    return files;
}

QStringList list(const std::vector<QString>& paths)
{
    return QStringList(paths.begin(), paths.end());
}

// A workspace over a project of the fake service, on a hand-driven clock.
class WorkspaceTest : public FakeServiceTest {
public:
    void SetUp() override
    {
        FakeServiceTest::SetUp();
        id = fake.projects().add(uid, u8("demo"), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
                { u8("a.js"), { false, "a" } }, { u8("b.js"), { false, "b" } },
                { u8("src/x.js"), { false, "x" } } });
        journal_dir = dir.path() + u8("/pending");
    }

    // Over the given files, or the fake's copy of the project.
    std::unique_ptr<ProjectWorkspace> make(std::optional<FileMap> given = std::nullopt)
    {
        FileMap files;
        if (given) {
            files = *given;
        } else {
            for (const auto& [path, file] : fake.projects().find(uid, id)->files)
                files[path] = file.bin ? FileData::of_bytes(file.bytes)
                                       : FileData::of_text(QString::fromUtf8(file.bytes));
        }
        ProjectWorkspace::Options options;
        options.api = api.get();
        options.timers = timers;
        options.journal = PendingJournal::create(journal_dir, id);
        auto ws = std::make_unique<ProjectWorkspace>(
            Project(fake.projects().find(uid, id)->record), std::move(files), options);
        return ws;
    }
    QString path_of(const char* tail = "/files") const
    {
        return u8("/api/projects/") + id + u8(tail);
    }
    int puts() const { return fake.count(path_of()); }
    Json last_put() const { return fake.requests_to(path_of()).back().json(); }
    QString server_text(const char* path)
    {
        auto* project = fake.projects().find(uid, id);
        auto it = project->files.find(u8(path));
        return it == project->files.end() ? QString() : QString::fromUtf8(it->second.bytes);
    }
    // Advances the clock past the debounce and waits for the pass to finish.
    void settle(ProjectWorkspace& ws, int ms = 800)
    {
        timers->advance(ms);
        EXPECT_TRUE(wait_until([&] { return !ws.in_flight(); }));
    }
    // Every save request gets this answer until called with none.
    void fail_puts(std::optional<FakeResponse> answer)
    {
        put_failure = std::move(answer);
        fake.on("PUT", path_of(), [this](const cloud_test::FakeRequest& request) {
            if (put_failure) return *put_failure;
            return *fake.projects().handle(request, Json { { "id", to_std(uid) } });
        });
    }
    bool flush(ProjectWorkspace& ws)
    {
        std::optional<bool> out;
        ws.flush([&](bool ok) { out = ok; });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return out.value_or(false);
    }

    QTemporaryDir dir;
    std::optional<FakeResponse> put_failure;
    QString id;
    QString journal_dir;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
};

TEST_F(WorkspaceTest, LocalChanges)
{
    auto ws = make();
    QSignalSpy changed(ws.get(), &ProjectWorkspace::changed);

    // Same text: nothing at all.
    ws->edit(u8("a.js"), u8("a"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(ws->state(), SaveState::Saved);

    // Typing into a dirty file re-arms autosave without telling anyone.
    ws->edit(u8("a.js"), u8("a1"));
    ws->edit(u8("a.js"), u8("a12"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ws->revision(u8("a.js")), 2);
    EXPECT_EQ(ws->revision(u8("b.js")), 0);

    // A binary file edited with text becomes a text file.
    FileMap files = texts({ { "t.txt", "t" } });
    files[u8("logo.png")] = FileData::of_bytes("\x89PNG");
    auto bin = make(files);
    bin->edit(u8("logo.png"), u8("now text"));
    EXPECT_EQ(bin->text(u8("logo.png")), u8("now text"));
    EXPECT_TRUE(bin->is_dirty(u8("logo.png")));

    struct CreateCase {
        const char* path;
        bool ok;
    } creates[] = { { "src", false }, { "a.js", false }, { "src2/n.js", true }, { "src/y.js", true } };
    for (const auto& c : creates)
        EXPECT_EQ(ws->create(u8(c.path), false), c.ok) << c.path;
    EXPECT_EQ(ws->current(), u8("app.json"));
    EXPECT_EQ(ws->tabs(), QStringList { u8("app.json") });
    EXPECT_TRUE(ws->create(u8("c.js"), true, u8("c")));
    EXPECT_EQ(ws->current(), u8("c.js"));

    // Removing a folder takes its files but not a sibling whose name only starts alike.
    ws->open(u8("src/x.js"));
    ws->open(u8("b.js"));
    ws->remove(u8("src"));
    EXPECT_FALSE(ws->has_file(u8("src/x.js")));
    EXPECT_FALSE(ws->has_file(u8("src/y.js")));
    EXPECT_TRUE(ws->has_file(u8("src2/n.js")));
    EXPECT_EQ(list(ws->deleted_paths()), (QStringList { u8("src/x.js"), u8("src/y.js") }));
    EXPECT_FALSE(ws->is_dirty(u8("src/y.js")));
    // Removing the current file: the last tab becomes current.
    ws->remove(u8("b.js"));
    EXPECT_EQ(ws->tabs(), (QStringList { u8("app.json"), u8("c.js") }));
    EXPECT_EQ(ws->current(), u8("c.js"));
    ws->close(u8("c.js"));
    EXPECT_EQ(ws->current(), u8("app.json"));
}

TEST_F(WorkspaceTest, Rename)
{
    struct Case {
        const char* from;
        const char* to;
        bool ok;
        const char* why;
    } cases[] = {
        { "a", "b", false, "b/x already exists for the moved a/x" },
        { "a", "c.js", false, "onto a file" },
        { "c.js", "b", false, "onto an existing folder, as create refuses it" },
        { "nothing", "z", false, "no such file or folder" },
        { "a", "a", true, "same name" },
        { "a", "d", true, "a folder" },
    };
    for (const auto& c : cases) {
        auto ws = make(texts({ { "a/x", "1" }, { "a/y", "2" }, { "b/x", "3" }, { "c.js", "4" } }));
        const FileMap before = ws->files();
        EXPECT_EQ(ws->rename(u8(c.from), u8(c.to)), c.ok) << c.why;
        if (!c.ok || u8(c.from) == u8(c.to)) {
            EXPECT_EQ(ws->files(), before) << c.why;
            EXPECT_FALSE(ws->has_pending()) << c.why;
        }
    }
    auto ws = make(texts({ { "a/x", "1" }, { "a/y", "2" }, { "c.js", "4" } }));
    ws->open(u8("a/y"));
    ASSERT_TRUE(ws->rename(u8("a"), u8("d")));
    EXPECT_EQ(list(ws->deleted_paths()), (QStringList { u8("a/x"), u8("a/y") }));
    EXPECT_EQ(list(ws->edited_paths()), (QStringList { u8("d/x"), u8("d/y") }));
    EXPECT_EQ(ws->current(), u8("d/y"));
    EXPECT_EQ(ws->text(u8("d/x")), u8("1"));
    // The service sees one request: new paths written, old ones deleted.
    EXPECT_TRUE(flush(*ws));
    EXPECT_EQ(puts(), 1);
    EXPECT_EQ(last_put()["delete"], Json({ "a/x", "a/y" }));
    EXPECT_EQ(last_put()["files"].size(), 2u);
}

TEST_F(WorkspaceTest, TypingBurstGivesOnePutWithTheNewestText)
{
    auto ws = make();
    QSignalSpy saved(ws.get(), &ProjectWorkspace::saved);
    for (const char* text : { "a1", "a12", "a123" }) {
        ws->edit(u8("a.js"), u8(text));
        timers->advance(500);
    }
    EXPECT_EQ(puts(), 0);
    settle(*ws, 300);
    EXPECT_EQ(puts(), 1);
    EXPECT_EQ(server_text("a.js"), u8("a123"));
    EXPECT_EQ(ws->state(), SaveState::Saved);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(ws->save_error());
}

TEST_F(WorkspaceTest, EditDuringASaveIsSentByTheNextPass)
{
    auto ws = make();
    fake.queue("PUT", path_of(), [&] {
        FakeResponse held = FakeResponse::json(Json::object());
        held.head_delay_ms = 300;
        return held;
    }());
    ws->edit(u8("a.js"), u8("first"));
    timers->advance(800);
    ASSERT_TRUE(ws->in_flight());
    EXPECT_EQ(ws->state(), SaveState::Saving);
    ws->edit(u8("a.js"), u8("second"));
    EXPECT_EQ(ws->state(), SaveState::Dirty);
    ASSERT_TRUE(wait_until([&] { return !ws->in_flight(); }));
    EXPECT_EQ(ws->state(), SaveState::Dirty);
    EXPECT_EQ(puts(), 1);
    settle(*ws);
    EXPECT_EQ(puts(), 2);
    EXPECT_EQ(server_text("a.js"), u8("second"));
    EXPECT_EQ(ws->state(), SaveState::Saved);
}

TEST_F(WorkspaceTest, FailuresAndRetries)
{
    FakeResponse cut;
    cut.cut = FakeResponse::Cut::BeforeHead;
    struct Case {
        const char* name;
        FakeResponse answer;
        bool retried;
    } cases[] = {
        { "no answer", cut, true },
        { "HTTP 500", FakeResponse::json({ { "error", "坏了" } }, 500), false },
    };
    for (auto& c : cases) {
        auto ws = make();
        fail_puts(c.answer);
        ws->edit(u8("a.js"), u8(c.name));
        settle(*ws);
        EXPECT_EQ(ws->state(), SaveState::Failed) << c.name;
        EXPECT_TRUE(ws->save_error().has_value()) << c.name;
        EXPECT_TRUE(ws->is_dirty(u8("a.js"))) << c.name;
        // Five seconds later only the request without an answer goes again, and again.
        const int before = puts();
        settle(*ws, 5000);
        EXPECT_EQ(puts() > before, c.retried) << c.name;
        fail_puts(std::nullopt);
        settle(*ws, 5000);
        EXPECT_EQ(ws->state(), c.retried ? SaveState::Saved : SaveState::Failed) << c.name;
        if (!c.retried) {
            // A manual retry is a flush.
            EXPECT_TRUE(flush(*ws));
        }
        EXPECT_EQ(server_text("a.js"), u8(c.name));
    }

    // Flush: at once with nothing pending; one failed pass against a failing service.
    fake.clear_requests();
    auto ws = make();
    EXPECT_TRUE(flush(*ws));
    EXPECT_EQ(puts(), 0);
    fail_puts(FakeResponse::json({ { "error", "坏了" } }, 500));
    ws->edit(u8("a.js"), u8("z"));
    EXPECT_FALSE(flush(*ws));
    EXPECT_EQ(puts(), 1);
    EXPECT_EQ(timers->armed(), 1u) << "only the journal timer";
}

TEST_F(WorkspaceTest, FirstFile)
{
    struct Case {
        FileMap files;
        std::optional<QString> first;
    };
    FileMap only_keep = texts({ { "img/.gitkeep", "" } });
    only_keep[u8("logo.png")] = FileData::of_bytes("\x89PNG");
    FileMap only_bin;
    only_bin[u8("z.png")] = FileData::of_bytes("\x89PNG");
    const Case cases[] = {
        { texts({ { "app.json", R"({"pages":["/pages/index/index"]})" },
              { "pages/index/index.js", "" } }),
            u8("pages/index/index.js") },
        { texts({ { "app.json", R"({"entryPagePath":"p/e","pages":["p/q"]})" }, { "p/e.wxml", "" },
              { "p/q.wxml", "" } }),
            u8("p/e.wxml") },
        { texts({ { "app.json", "not json" }, { "game.js", "" } }), u8("app.json") },
        { texts({ { "game.js", "" }, { "README.md", "" } }), u8("game.js") },
        { texts({ { "README.md", "" }, { "a.js", "" } }), u8("README.md") },
        { texts({ { "a.js", "" }, { "docs/ReadMe.txt", "" } }), u8("docs/ReadMe.txt") },
        { only_keep, u8("img/.gitkeep") },
        { only_bin, u8("z.png") },
        { {}, std::nullopt },
    };
    for (const auto& c : cases) {
        auto ws = make(c.files);
        EXPECT_EQ(ws->first_file(), c.first) << (c.first ? c.first->toStdString() : "none");
    }
}

TEST_F(WorkspaceTest, ContextForAiCutsOnCodePoints)
{
    FileMap files;
    for (int i = 0; i < 300; ++i)
        files[QStringLiteral("pages/p%1/index.wxml").arg(i, 3, 10, QChar(u'0'))]
            = FileData::of_text({});
    // 3999 units, then an emoji that the 4000-unit cut would split.
    files[u8("cur.js")] = FileData::of_text(QString(3999, u'x') + u8("😀tail"));
    auto ws = make(files);
    ws->open(u8("cur.js"));
    const QString context = ws->context_for_ai(u8("TypeError: x"));
    const QString marker = u8("\n当前打开 cur.js：\n");
    const qsizetype opened = context.indexOf(marker);
    EXPECT_EQ(opened, 2000);
    const QString body = context.mid(opened + marker.size());
    EXPECT_TRUE(body.startsWith(QString(3999, u'x') + u8("\n预览最近一次报错：TypeError: x")));
    EXPECT_FALSE(ws->context_for_ai(std::nullopt).contains(u8("报错")));
}

TEST_F(WorkspaceTest, WriteToDir)
{
    FileMap files = texts({ { "a.js", "a" }, { "../x", "escape" }, { "d/b.js", "b" } });
    auto ws = make(files);
    QTemporaryDir out;
    auto write = [&](const QString& folder) {
        std::optional<Result<int>> got;
        ws->write_to_dir(folder, [&](Result<int> r) { got.emplace(std::move(r)); });
        EXPECT_TRUE(wait_until([&] { return got.has_value(); }));
        return got && got->is_ok() ? got->value() : -1;
    };
    const QString one = out.path() + u8("/one");
    EXPECT_EQ(write(one), 2);
    EXPECT_EQ(write(one), 0);
    EXPECT_FALSE(QFileInfo::exists(out.path() + u8("/x")));
    ws->edit(u8("a.js"), u8("a2"));
    ws->remove(u8("d"));
    EXPECT_EQ(write(one), 1);
    EXPECT_FALSE(QFileInfo::exists(one + u8("/d/b.js")));
    // Another folder takes every present file.
    EXPECT_EQ(write(out.path() + u8("/two")), 1);
}

// The conflict rule: what an outside change does to a path with and without local edits.
TEST_F(WorkspaceTest, OutsideChanges)
{
    enum class Local { Clean, EditedSame, EditedOther };
    enum class Op { RemoteText, RemoteDelete, ServerText, ServerBinary, ServerRemove };
    struct Case {
        const char* name;
        Local local;
        Op op;
        const char* text_after; // nullptr: the file is gone
        bool still_edited;
        bool conflict;
        bool external;
    } cases[] = {
        { "remote text, clean", Local::Clean, Op::RemoteText, "R", false, false, true },
        { "remote text, same edit", Local::EditedSame, Op::RemoteText, "R", false, false, true },
        { "remote text, other edit", Local::EditedOther, Op::RemoteText, "L", true, true, false },
        { "remote delete, clean", Local::Clean, Op::RemoteDelete, nullptr, false, false, true },
        { "remote delete keeps an edit", Local::EditedOther, Op::RemoteDelete, "L", true, false,
            false },
        { "server text, clean", Local::Clean, Op::ServerText, "R", false, false, true },
        { "server text, same edit", Local::EditedSame, Op::ServerText, "R", true, true, false },
        { "server text, other edit", Local::EditedOther, Op::ServerText, "L", true, true, false },
        { "server binary, edit", Local::EditedOther, Op::ServerBinary, "L", true, false, false },
        { "server removal, clean", Local::Clean, Op::ServerRemove, nullptr, false, false, true },
        { "server removal, edit", Local::EditedOther, Op::ServerRemove, "L", true, false, false },
    };
    for (const auto& c : cases) {
        auto ws = make(texts({ { "a.js", "a" }, { "b.js", "b" } }));
        ws->open(u8("b.js"));
        ws->open(u8("a.js"));
        if (c.local == Local::EditedSame) ws->edit(u8("a.js"), u8("R"));
        if (c.local == Local::EditedOther) ws->edit(u8("a.js"), u8("L"));
        QSignalSpy external(ws.get(), &ProjectWorkspace::external);
        QSignalSpy saved(ws.get(), &ProjectWorkspace::saved);
        FileMap changed;
        switch (c.op) {
        case Op::RemoteText: ws->apply_remote(u8("a.js"), false, u8("R")); break;
        case Op::RemoteDelete: ws->apply_remote(u8("a.js"), true, std::nullopt); break;
        case Op::ServerText:
            ws->apply_server(ws->project(), texts({ { "a.js", "R" } }), {});
            break;
        case Op::ServerBinary:
            changed[u8("a.js")] = FileData::of_bytes("bin");
            ws->apply_server(ws->project(), changed, {});
            break;
        case Op::ServerRemove: ws->apply_server(ws->project(), {}, { u8("a.js") }); break;
        }
        // External paths arrive after the call, never during it.
        EXPECT_EQ(external.count(), 0) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(external.count(), c.external ? 1 : 0) << c.name;
        // Only a deletion that left everything as it was raises nothing.
        const bool untouched = c.op == Op::RemoteDelete && c.still_edited;
        EXPECT_EQ(saved.count() >= 1, !untouched) << c.name;
        const std::optional<QString> after
            = c.text_after ? std::optional<QString>(u8(c.text_after)) : std::nullopt;
        EXPECT_EQ(ws->text(u8("a.js")), after) << c.name;
        EXPECT_EQ(ws->is_dirty(u8("a.js")), c.still_edited) << c.name;
        EXPECT_EQ(ws->conflicts().count(u8("a.js")) == 1, c.conflict) << c.name;
        if (!c.text_after) {
            EXPECT_EQ(ws->current(), u8("b.js")) << c.name;
        }
        if (c.local != Local::Clean && !c.still_edited) {
            EXPECT_EQ(ws->state(), SaveState::Saved) << c.name;
        }
    }

    // An empty batch raises nothing; a conflict never blocks the save of the local text.
    auto ws = make();
    QSignalSpy saved(ws.get(), &ProjectWorkspace::saved);
    ws->apply_server(ws->project(), {}, {});
    EXPECT_EQ(saved.count(), 0);
    ws->edit(u8("a.js"), u8("mine"));
    ws->apply_remote(u8("a.js"), false, u8("ai"));
    settle(*ws);
    EXPECT_EQ(server_text("a.js"), u8("mine"));
    EXPECT_EQ(ws->conflicts().at(u8("a.js")), u8("ai"));
}

TEST_F(WorkspaceTest, ResolvingConflicts)
{
    auto ws = make();
    QSignalSpy changed(ws.get(), &ProjectWorkspace::changed);
    ws->keep_mine(u8("a.js"));
    EXPECT_EQ(changed.count(), 0);

    ws->edit(u8("a.js"), u8("mine"));
    ws->edit(u8("b.js"), u8("other"));
    ws->apply_remote(u8("a.js"), false, u8("ai"));
    ws->take_remote(u8("a.js"));
    EXPECT_EQ(ws->text(u8("a.js")), u8("ai"));
    EXPECT_FALSE(ws->is_dirty(u8("a.js")));
    EXPECT_EQ(ws->state(), SaveState::Dirty) << "b.js is still pending";

    ws->apply_remote(u8("b.js"), false, u8("ai-b"));
    ws->keep_mine(u8("b.js"));
    EXPECT_TRUE(ws->conflicts().empty());
    EXPECT_EQ(ws->text(u8("b.js")), u8("other"));
    ws->apply_remote(u8("b.js"), false, u8("ai-b"));
    ws->take_remote(u8("b.js"));
    EXPECT_EQ(ws->state(), SaveState::Saved);
    EXPECT_EQ(puts(), 0) << "taking the remote text sends nothing";

    ws->renamed(QString());
    ws->renamed(u8("demo"));
    const int before = changed.count();
    EXPECT_EQ(ws->project().name(), u8("demo"));
    ws->renamed(u8("新名字"));
    EXPECT_EQ(ws->project().name(), u8("新名字"));
    EXPECT_EQ(changed.count(), before + 1);
}

TEST_F(WorkspaceTest, ReloadFromServerTakesTheServiceVersion)
{
    auto ws = make();
    ws->edit(u8("a.js"), u8("local"));
    ws->create(u8("local-only.js"), false, u8("l"));
    auto* project = fake.projects().find(uid, id);
    project->files.erase(u8("b.js"));
    project->files[u8("a.js")] = { false, "server" };
    project->files[u8("img.png")] = { true, QByteArray("\x89PNG", 4) };
    QSignalSpy external(ws.get(), &ProjectWorkspace::external);
    QSignalSpy saved(ws.get(), &ProjectWorkspace::saved);

    std::optional<bool> ok;
    ws->reload_from_server({ u8("b.js"), u8("img.png") }, [&](auto r) { ok = r.is_ok(); });
    ASSERT_TRUE(wait_until([&] { return ok.has_value(); }));
    EXPECT_FALSE(ws->has_file(u8("b.js")));
    EXPECT_EQ(ws->files().at(u8("img.png")).bytes, QByteArray("\x89PNG", 4));
    EXPECT_EQ(ws->text(u8("a.js")), u8("local")) << "not among the given paths";
    QCoreApplication::processEvents();
    // The binary file tells its views too.
    EXPECT_EQ(external.count(), 2);
    EXPECT_EQ(saved.count(), 2);

    ok.reset();
    ws->reload_from_server({}, [&](auto r) { ok = r.is_ok(); });
    ASSERT_TRUE(wait_until([&] { return ok.has_value(); }));
    EXPECT_EQ(ws->text(u8("a.js")), u8("server"));
    EXPECT_FALSE(ws->has_file(u8("local-only.js")));
    EXPECT_TRUE(ws->conflicts().empty());
    EXPECT_FALSE(ws->has_pending());
    EXPECT_EQ(ws->state(), SaveState::Saved);

    fake.queue("GET", path_of(""), FakeResponse::json({ { "error", "坏了" } }, 500));
    ws->edit(u8("a.js"), u8("kept"));
    ok.reset();
    ws->reload_from_server({}, [&](auto r) { ok = r.is_ok(); });
    ASSERT_TRUE(wait_until([&] { return ok.has_value(); }));
    EXPECT_FALSE(*ok);
    EXPECT_EQ(ws->text(u8("a.js")), u8("kept"));
}

TEST_F(WorkspaceTest, DisposedWorkspaceIsSilent)
{
    auto ws = make();
    QSignalSpy changed(ws.get(), &ProjectWorkspace::changed);
    QSignalSpy external(ws.get(), &ProjectWorkspace::external);
    ws->edit(u8("a.js"), u8("x"));
    ws->dispose();
    const int before = changed.count();
    ws->set_text(u8("b.js"), u8("y"));
    ws->apply_remote(u8("a.js"), false, u8("z"));
    timers->advance(10'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), before);
    EXPECT_EQ(external.count(), 0);
    EXPECT_EQ(puts(), 0);
}

TEST_F(WorkspaceTest, JournalFollowsUnsavedEdits)
{
    auto ws = make();
    auto journal = PendingJournal::create(journal_dir, id);
    ws->edit(u8("a.js"), u8("typed"));
    ws->remove(u8("b.js"));
    EXPECT_FALSE(journal->read()) << "written within 250 ms, not at once";
    timers->advance(250);
    auto contents = journal->read();
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->edited.size(), 1u);
    EXPECT_EQ(contents->edited[0].file.text, u8("typed"));
    EXPECT_EQ(contents->deleted, QStringList { u8("b.js") });
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(journal->path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The snapshot stays in the journal while the request is under way.
    fake.queue("PUT", path_of(), [] {
        FakeResponse held = FakeResponse::json(Json::object());
        held.head_delay_ms = 200;
        return held;
    }());
    timers->advance(800);
    ASSERT_TRUE(ws->in_flight());
    EXPECT_EQ(journal->read()->edited.size(), 1u);
    ASSERT_TRUE(wait_until([&] { return !ws->in_flight(); }));
    EXPECT_FALSE(QFileInfo::exists(journal->path())) << "dropped once the service has it";

    EXPECT_FALSE(PendingJournal::create(journal_dir, u8("../x")));
    EXPECT_FALSE(PendingJournal::create(journal_dir, u8("a/b")));
    EXPECT_FALSE(PendingJournal::create(journal_dir, u8("")));
}

TEST_F(WorkspaceTest, JournalComesBackAsEdits)
{
    auto journal = PendingJournal::create(journal_dir, id);
    const QString base_a = content_hash("a");
    const QString base_b = content_hash("old b");
    PendingJournal::Contents left;
    left.edited = { { u8("a.js"), FileData::of_text(u8("unsaved a")), base_a },
        { u8("b.js"), FileData::of_text(u8("unsaved b")), base_b },
        { u8("app.json"), FileData::of_text(u8(R"({"pages":["pages/index/index"]})")), {} },
        { u8("new.js"), FileData::of_text(u8("n")), {} } };
    left.deleted = { u8("src/x.js") };
    ASSERT_TRUE(journal->write(left).is_ok());

    auto ws = make();
    ws->restore_pending();
    EXPECT_EQ(ws->text(u8("a.js")), u8("unsaved a"));
    EXPECT_TRUE(ws->conflicts().count(u8("a.js")) == 0) << "the service still has its base";
    // b.js changed on the service since the edit began ("b", not "old b").
    EXPECT_EQ(ws->text(u8("b.js")), u8("unsaved b"));
    EXPECT_EQ(ws->conflicts().at(u8("b.js")), u8("b"));
    // app.json already reached the service before the answer was lost.
    EXPECT_FALSE(ws->is_dirty(u8("app.json")));
    EXPECT_TRUE(ws->is_dirty(u8("new.js")));
    EXPECT_FALSE(ws->has_file(u8("src/x.js")));
    EXPECT_TRUE(flush(*ws));
    EXPECT_EQ(server_text("a.js"), u8("unsaved a"));
    EXPECT_EQ(server_text("new.js"), u8("n"));
    EXPECT_FALSE(fake.projects().find(uid, id)->files.count(u8("src/x.js")));
    EXPECT_FALSE(QFileInfo::exists(journal->path()));

    // Journals from damaged or hostile files give what is usable.
    const auto decoded = PendingJournal::decode(
        R"({"edited":[{"path":"../etc/passwd","text":"x"},{"path":"ok.js","text":"y"}],"deleted":["/abs","d.js"]})");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->edited.size(), 1u);
    EXPECT_EQ(decoded->edited[0].path, u8("ok.js"));
    EXPECT_EQ(decoded->deleted, QStringList { u8("d.js") });
    EXPECT_FALSE(PendingJournal::decode("not json"));
}

} // namespace
} // namespace zrv::project::test
