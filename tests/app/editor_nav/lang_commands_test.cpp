/*
 * Tests the commands that languages bring along for formatting and running a file, with real shell
 * processes. A plugin manifest assigns commands to file endings; a command runs on a copy of the
 * project on disk, and its result is read back from the editor controllers, the workspace and the
 * toasts. Preferences, languages, command dependencies and HOME are shared by the whole process,
 * so SetUp points them at test data before any command runs. A command needs the user's consent
 * once and is remembered after that, so the order of calls within a test matters.
 */
#include "app/core/agent/local_mirror.h"
#include "app/core/agent/run_shell.h"
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/ext/languages.h"
#include "app/core/terminal/term_hub.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/editor_commands.h"
#include "app/ui/workbench/lang_commands.h"
#include "app/ui/workbench/terminal/project_terminals.h"

#include "tests/app/editor_nav/nav_test_support.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace zrv::ui::workbench::test {
namespace {

ext::InstalledExtension plugin(const char* manifest)
{
    return ext::InstalledExtension { true, project::Json::parse(manifest) };
}

// A language per file ending, each with its own format command.
const char* const kManifest = R"({"kind":"plugin","name":"Tools","languages":[
    {"id":"up","name":"Upper","extensions":["up"],
     "format":"tr a-z A-Z < ${file} > ${file}.x && mv ${file}.x ${file}"},
    {"id":"bad","name":"Bad","extensions":["bad"],"format":"echo 'bad input' >&2; exit 2"},
    {"id":"slow","name":"Slow","extensions":["slow"],"format":"sleep 20"},
    {"id":"late","name":"Late","extensions":["late"],
     "format":"sleep 0.4; tr a-z A-Z < ${file} > ${file}.x && mv ${file}.x ${file}"},
    {"id":"run","name":"Run","extensions":["run"],"run":"node ${file}"},
    {"id":"cp","name":"Copy","extensions":["cp"],"run":"cp ${file} ${file}.ran"}]})";

// The controllers hold the text in the editors and the workspace holds the saved text, which is
// why tests check both.
class LangCommandsTest : public NavTest {
public:
    void SetUp() override
    {
        NavTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        old_home = qgetenv("HOME");
        // The project's copy on disk is created below HOME, so this keeps it inside the temporary
        // folder.
        qputenv("HOME", dir.path().toUtf8());
        // Has to precede init(), which reads the preferences from this path.
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        // Replaces the source of languages with kManifest. Its format commands rewrite the file
        // through a neighbour ending in .x, because redirecting onto the input would empty it
        // before tr could read it.
        ext::Languages::instance().set_source([] { return std::vector { plugin(kManifest) }; });
        LanguageCommandDeps deps;
        deps.shell = [](const QString& command, const QString& folder, int timeout_ms,
                         std::function<void(editor::ShellEnd)> done) {
            // The runner of the IDE, with a plain shell instead of the user's login shell.
            agent_shell(command, folder, timeout_ms, std::move(done));
        };
        // Long enough for the 0.4 seconds of "late", short enough to cut off the 20 seconds of
        // "slow", and well below the 8 seconds that format() waits.
        deps.format_timeout_ms = 2500;
        install_language_commands(std::move(deps));
        project::FileMap files = texts({});
        // One file per language, two for the built-in formatters, and "../f.up", whose path leads
        // out of the project.
        for (const char* path : { "a.up", "b.bad", "c.slow", "d.late", "e.run", "../f.up",
                 "pages/g.cp", "h.json", "i.wxss" })
            files[u8(path)] = project::FileData::of_text(u8("text here\n"));
        make(std::move(files));
        controllers = std::make_unique<EditorControllers>(*workspace);
    }
    void TearDown() override
    {
        // The controllers refer to the workspace, so they go before it.
        controllers.reset();
        ext::Languages::instance().set_source({});
        app::PrefStore::set_path({});
        qputenv("HOME", old_home);
    }

    // Static, so the installed callback holds no pointer to the fixture.
    static void agent_shell(const QString& command, const QString& folder, int timeout_ms,
        std::function<void(editor::ShellEnd)> done);

    EditorCtx ctx(const char* path) const
    {
        return EditorCtx { window.get(), u8(path), controllers.get() };
    }

    // Formats and answers the confirmation with `allow` when one is asked.
    std::optional<bool> format(const char* path, bool allow = true)
    {
        // Stays unset when no answer comes in time, which equals neither true nor false in the
        // tests' comparisons.
        std::optional<bool> out;
        format_by_command(ctx(path), false, [&](bool ok) { out = ok; });
        // The question is open by the time format_by_command() returns, or it isn't asked at all,
        // so there is no need to wait for it.
        if (auto* ask = open_dialog<ConfirmDialog>()) ask->answer(allow);
        zrv::testing::spin_until([&] { return out.has_value(); }, 8000);
        return out;
    }
    QString toast() const { return toasts->showing() ? toasts->message() : QString(); }

    QTemporaryDir dir;
    // The HOME of the test process, put back in TearDown.
    QByteArray old_home;
    std::unique_ptr<EditorControllers> controllers;
};

void LangCommandsTest::agent_shell(const QString& command, const QString& folder, int timeout_ms,
    std::function<void(editor::ShellEnd)> done)
{
    agent::set_shell_for_tests(u8("/bin/sh"));
    // Passes on the error, exit code, error output and timeout flag. The formatted text is not
    // among them, as the commands change the file itself.
    agent::run_shell(command, folder, timeout_ms, [done = std::move(done)](agent::ShellResult r) {
        done(editor::ShellEnd { r.error, r.code, r.err, r.timeout });
    });
}

TEST_F(LangCommandsTest, AsksOnceThenFormatsTheEditorText)
{
    EXPECT_TRUE(has_format_command(u8("a.up")));
    // This language has a run command but no format command.
    EXPECT_FALSE(has_format_command(u8("e.run")));
    // Declined: nothing runs.
    EXPECT_EQ(format("a.up", false), false);
    EXPECT_EQ(controllers->of(u8("a.up")).text(), u8("text here\n"));

    // Succeeds although the user has just declined: a refusal is not remembered, so the question
    // comes again.
    EXPECT_EQ(format("a.up"), true);
    EXPECT_EQ(controllers->of(u8("a.up")).text(), u8("TEXT HERE\n"));
    // A successful format also reaches the workspace, not just the editor.
    EXPECT_EQ(workspace->text(u8("a.up")), u8("TEXT HERE\n"));
    // Allowed once, the same command runs without asking.
    controllers->of(u8("a.up")).set_text(u8("again\n"));
    std::optional<bool> quiet;
    format_by_command(ctx("a.up"), true, [&](bool ok) { quiet = ok; });
    EXPECT_FALSE(open_dialog<ConfirmDialog>());
    ASSERT_TRUE(zrv::testing::spin_until([&] { return quiet.has_value(); }, 8000));
    EXPECT_EQ(controllers->of(u8("a.up")).text(), u8("AGAIN\n"));
}

TEST_F(LangCommandsTest, FailuresAreShownWithTheirExitCode)
{
    EXPECT_EQ(format("b.bad"), false);
    // The toast carries the exit code and the error output without the line break that echo adds.
    EXPECT_EQ(toast(), u8("格式化命令失败（退出码 2）：bad input"));
    EXPECT_EQ(controllers->of(u8("b.bad")).text(), u8("text here\n"));

    EXPECT_EQ(format("c.slow"), false);
    // A run that is cut off reports -1. The 30 seconds are fixed wording; here the limit is the
    // fixture's 2.5 seconds.
    EXPECT_EQ(toast(), u8("格式化命令失败（退出码 -1）：（30 秒没跑完）"));
}

TEST_F(LangCommandsTest, TypingDuringTheRunKeepsTheTypedText)
{
    std::optional<bool> out;
    format_by_command(ctx("d.late"), false, [&](bool ok) { out = ok; });
    if (auto* ask = open_dialog<ConfirmDialog>()) ask->answer(true);
    // The command sleeps 0.4 seconds first, so this change falls between its start and its end.
    // The result belongs to the older text and must be dropped.
    controllers->of(u8("d.late")).set_text(u8("typed meanwhile\n"));
    ASSERT_TRUE(zrv::testing::spin_until([&] { return out.has_value(); }, 8000));
    EXPECT_FALSE(*out);
    EXPECT_EQ(controllers->of(u8("d.late")).text(), u8("typed meanwhile\n"));
    EXPECT_EQ(toast(), u8("格式化时内容又改了，没有套用"));
}

TEST_F(LangCommandsTest, SavingFormatsWithTheLanguageCommandWhenAsked)
{
    struct Case {
        const char* name;
        bool format_on_save;
        const char* path;
        const char* text;
        // The editor's text at each flush, in order.
        std::vector<const char*> flushed;
    };
    // A command runs in the background, so the text is flushed at once and a second time if it
    // changed: "text here" and then "TEXT HERE". "TIDY" is already upper case and gets one flush.
    // The built-in formatters finish before the flush, so their rows expect the formatted text as
    // the single entry.
    const Case cases[] = {
        { "Off", false, "a.up", "text here\n", { "text here\n" } },
        // Saved as the command starts, and again once it changed the text.
        { "Changed", true, "a.up", "text here\n", { "text here\n", "TEXT HERE\n" } },
        { "AlreadyTidy", true, "a.up", "TIDY\n", { "TIDY\n" } },
        { "CommandFails", true, "b.bad", "text here\n", { "text here\n" } },
        { "NoFormatter", true, "e.run", "text here\n", { "text here\n" } },
        // The built-in formatters, quietly: a broken JSON file is saved as typed.
        { "BuiltIn", true, "h.json", "{\"a\":1}", { "{\n  \"a\": 1\n}\n" } },
        { "BuiltInBroken", true, "h.json", "{\"a\":", { "{\"a\":" } },
        { "BuiltInStyle", true, "i.wxss", ".a{b:c}", { ".a {\n  b: c;\n}\n" } },
        { "BuiltInOff", false, "i.wxss", ".a{b:c}", { ".a{b:c}" } },
        { "NoFile", true, "", "", { "" } },
    };
    // The commands were allowed before, so saving does not ask.
    app::PrefStore::open()->setValue(
        u8("cmd:ok:format:up"), u8("tr a-z A-Z < ${file} > ${file}.x && mv ${file}.x ${file}"));
    // The key ends in the language id and the value repeats the command from kManifest, so the two
    // have to be changed together.
    app::PrefStore::open()->setValue(u8("cmd:ok:format:bad"), u8("echo 'bad input' >&2; exit 2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Prefs::instance().set_format_on_save(c.format_on_save);
        const QString path = u8(c.path);
        // An empty path stands for having no file open; saving still flushes once.
        if (!path.isEmpty()) controllers->of(path).set_text(u8(c.text));
        QStringList flushed;
        save_current(ctx(c.path),
            [&] { flushed.append(path.isEmpty() ? QString() : controllers->of(path).text()); });
        QStringList expected;
        for (const char* text : c.flushed)
            expected.append(u8(text));
        // The result is ignored because the comparison below reports missing flushes in more
        // detail.
        zrv::testing::spin_until([&] { return flushed.size() >= expected.size(); }, 8000);
        // A second save after an unchanged or failed run would come within this wait.
        zrv::testing::spin_until([] { return false; }, 1000);
        EXPECT_EQ(flushed, expected);
        EXPECT_FALSE(open_dialog<ConfirmDialog>());
        // Just one row may report a failed command; broken JSON in particular has to stay silent.
        EXPECT_EQ(
            toast().startsWith(u8("格式化命令失败")), std::string_view(c.name) == "CommandFails");
        // Otherwise this toast would still be showing when the next row is checked.
        toasts->dismiss();
    }
}

TEST_F(LangCommandsTest, RunsTheFileInATerminalOfTheProjectsCopy)
{
    // What the project window hands over once it has adopted the project.
    terminal::LocalTermOptions options;
    options.shell = u8("/bin/bash");
    options.support_dir = dir.filePath(u8("support"));
    auto terminals = std::make_unique<ProjectTerminals>(*workspace, nullptr, options);
    // Creating the object registers it under its workspace, which is how the callbacks below find
    // it.
    EXPECT_EQ(ProjectTerminals::of(workspace.get()), terminals.get());
    LanguageCommandDeps deps;
    // Looks the terminals up on each call instead of capturing them, so after they are destroyed
    // the answer is null and not a dangling pointer.
    deps.hub = [](project::ProjectWorkspace& ws) -> terminal::TermHub* {
        ProjectTerminals* found = ProjectTerminals::of(&ws);
        return found ? &found->hub() : nullptr;
    };
    deps.mirror = [](project::ProjectWorkspace& ws) -> agent::LocalMirror* {
        ProjectTerminals* found = ProjectTerminals::of(&ws);
        return found ? &found->mirror() : nullptr;
    };
    install_language_commands(std::move(deps));

    // The run command copies the file to g.cp.ran, which makes the run visible on disk.
    run_file(ctx("pages/g.cp"));
    auto* ask = open_dialog<ConfirmDialog>();
    ASSERT_TRUE(ask);
    ask->answer(true);
    // The shell runs in the copy's folder, which holds the project's files.
    const Result<QString> folder = terminals->mirror().dir();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder.value().startsWith(dir.path() + u8("/TobrinIDE/")));
    const QString ran = folder.value() + u8("/pages/g.cp.ran");
    // The shell works on its own time, so the file is polled for.
    ASSERT_TRUE(zrv::testing::spin_until([&] { return QFile::exists(ran); }, 10000));
    ASSERT_EQ(terminals->hub().sessions().size(), 1);
    EXPECT_FALSE(terminals->hub().sessions().first()->is_cloud());

    // Dropping the project's terminals closes them and unregisters them.
    QPointer<terminal::TermSession> session = terminals->hub().sessions().first();
    terminals.reset();
    EXPECT_EQ(ProjectTerminals::of(workspace.get()), nullptr);
    // Sessions are deleted through the event loop, so the guarded pointer may become null a little
    // later.
    EXPECT_TRUE(zrv::testing::spin_until([&] { return session.isNull(); }, 3000));
    run_file(ctx("pages/g.cp"));
    EXPECT_EQ(toast(), u8("这个项目还没有终端"));
}

TEST_F(LangCommandsTest, PathsOutsideTheCopyAndMissingTerminalsAreRefused)
{
    // The ending has a format command, so it is the path that gets this refused.
    EXPECT_EQ(format("../f.up"), false);
    EXPECT_EQ(toast(), u8("这个文件的路径放不进本机副本：../f.up"));
    EXPECT_FALSE(QFile::exists(dir.filePath(u8("TobrinIDE/f.up"))));

    // SetUp installs no terminal callbacks, so even a file with a run command has nowhere to run.
    run_file(ctx("e.run"));
    EXPECT_EQ(toast(), u8("这个项目还没有终端"));
    run_file(ctx("a.up"));
    // There is no terminal here either, yet the message is about the command: that check comes
    // first.
    EXPECT_TRUE(toast().startsWith(u8("这种文件没有运行命令")));
    EXPECT_TRUE(toast().endsWith(u8("/docs/languages）")));
}

} // namespace
} // namespace zrv::ui::workbench::test
