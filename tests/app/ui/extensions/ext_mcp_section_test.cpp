/*
 * Checks what the section for an MCP extension says about its command, its runtime and its server,
 * mostly with real child processes. Rows are made from JSON and given to the process-wide McpHost,
 * which starts the local servers; a section built for the same row then reports on the server the
 * host holds under that id. Starting a server and looking up a command both finish later, so the
 * tests spin the event loop before they compare. Labels are found by object name and compared in
 * Chinese, the language the fixture chooses.
 */
#include "app/ui/extensions/ext_mcp_section.h"
#include "app/ui/extensions/extensions_page.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/app/u8.h"
#include "app/core/ext/mcp_host.h"
#include "app/core/ext/mcp_runtimes.h"
#include "app/core/ext/stdio_mcp.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/app_theme.h"
#include "tests/app/ui/golden_shot.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace zrv::ui::extensions {
namespace {

using ext::McpJson;
using zrv::testing::spin_until;

const QString kServer = QStringLiteral(ZRV_SOURCE_DIR "/tests/support/mcp_fake/mcp_fake.py");

// Leaves out labels that were hidden on purpose. isVisible() would not do here, as it is false for
// each child of a section that is not on screen.
QStringList texts(QWidget* root, const char* name)
{
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>(u8(name)))
        if (!label->isHidden()) out << label->text();
    return out;
}

// One flag sets both installed and enabled. The result is dereferenced at once, so the item must
// be one that ExtRow::of accepts.
ext::ExtRow mcp_row(const char* id, McpJson item, bool installed = true)
{
    item["id"] = id;
    item["name"] = id;
    item["kind"] = "mcp";
    // Filled in only when absent, so a row that asks for http keeps it.
    if (!item.contains("transport")) item["transport"] = "stdio";
    return *ext::ExtRow::of(
        McpJson { { "item", item }, { "installed", installed }, { "enabled", installed } });
}

// Local servers started through a quiet login shell in a home of the test's own.
class ExtMcpSectionTest : public ::testing::Test {
public:
    void SetUp() override
    {
        zrv::testing::qt_app();
        app::PrefStore::set_path(home.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        app::L10n::instance().choose(QStringLiteral("zh"));
        // The old values must be read before the lines below replace them, as TearDown puts them
        // back.
        saved_home = qgetenv("HOME");
        saved_shell = qgetenv("SHELL");
        qputenv("HOME", home.path().toUtf8());
        qputenv("SHELL", "/bin/bash");
        // The scale holds for the whole process, so TearDown sets it to 1 again.
        ext::StdioMcp::set_time_scale_for_tests(0.01);
        // Comes after HOME and SHELL are set, so later lookups run in the test's own environment.
        ext::forget_commands();
    }
    // The servers stop first, while their home directory and environment are still in place. The
    // host outlives the test, so its row source is emptied too.
    void TearDown() override
    {
        ext::McpHost::instance().stop_all();
        ext::McpHost::instance().set_rows({});
        ext::StdioMcp::set_time_scale_for_tests(1);
        qputenv("HOME", saved_home);
        qputenv("SHELL", saved_shell);
        app::PrefStore::set_path({});
    }
    // Gives the host its rows and returns when ensure() reports that it is done. That says nothing
    // about success: a server that failed to start counts as done as well.
    void serve(std::vector<ext::ExtRow> rows)
    {
        // The rows are captured by value, because the host keeps this function and may call it
        // after serve() has returned.
        ext::McpHost::instance().set_rows(
            [rows](std::function<void(std::vector<ext::ExtRow>)> done) { done(rows); });
        bool done = false;
        ext::McpHost::instance().ensure(
            home.path(), [&] { done = true; }, 20'000);
        // The spin may last longer than the 20'000 given to ensure(), so ensure() can use up its
        // own limit first.
        ASSERT_TRUE(spin_until([&] { return done; }, 25'000));
    }

    QTemporaryDir home;
    QByteArray saved_home;
    QByteArray saved_shell;
};

TEST(McpRuntimes, CommandsMapToTheirRuntime)
{
    struct Case {
        const char* command;
        const char* runtime;
    };
    for (const Case& c : { Case { "/usr/local/bin/npx", "node" }, Case { "NPX.CMD", "node" },
             Case { "C:\\tools\\uvx.exe", "uv" }, Case { "uv", "uv" }, Case { "npm", "node" },
             Case { "python", "" }, Case { "npx-ish", "" } }) {
        SCOPED_TRACE(c.command);
        const auto rt = ext::runtime_for(u8(c.command));
        // A command without a runtime becomes an empty string, so one comparison serves both
        // outcomes.
        EXPECT_EQ(rt ? rt->id : QString(), u8(c.runtime));
    }
}

TEST_F(ExtMcpSectionTest, AFailedServerGivesItsLastErrorLineAsTheReason)
{
    struct Case {
        const char* name;
        const char* script;
        QString reason;
    };
    // In the first script the last line is blank, so the reason is the line before it without its
    // outer spaces. The second prints 300 zeros, of which 240 stay, followed by the ellipsis.
    const Case cases[] = {
        { "the last non-blank line, trimmed",
            "echo first >&2; echo '  the reason  ' >&2; echo '   ' >&2; exit 3", u8("the reason") },
        { "cut to 240 code units", "printf '%0300d\\n' 0 >&2; exit 3",
            QString(240, u'0') + u8("…") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is made here and not by the host, so neither a row nor serve() is needed.
        ext::StdioMcp server(u8("mcp-x"), u8("X"), u8("bash"), { u8("-c"), u8(c.script) },
            QProcessEnvironment::systemEnvironment(), home.path());
        bool started = false;
        // The callback says that the attempt has ended, not that it worked; the state tells which.
        server.start([&] { started = true; });
        ASSERT_TRUE(spin_until([&] { return started; }, 20'000));
        ASSERT_EQ(server.state(), ext::StdioMcp::State::Error);
        EXPECT_EQ(ExtMcpSection::reason(server), c.reason);
    }
}

TEST_F(ExtMcpSectionTest, SectionsFollowTheTransportTheRuntimeAndTheServer)
{
    const ext::ExtRow ready = mcp_row("mcp-ready",
        { { "command", "python3" }, { "args", { kServer.toStdString(), "--tools", "75" } } });
    // The path does not exist, but its last part is still npx, and that is enough to tie it to
    // Node.js.
    const ext::ExtRow gone = mcp_row(
        "mcp-gone", { { "command", "/nonexistent/bin/npx" }, { "args", { "-y", "pkg" } } });
    const ext::ExtRow web
        = mcp_row("mcp-web", { { "transport", "http" }, { "url", "https://mcp.example.com/sse" } });
    serve({ ready, gone, web });
    // Waits for the failure itself. The lookup is repeated on each pass and guards against null,
    // as the host may not have the server yet.
    ASSERT_TRUE(spin_until(
        [] {
            const ext::StdioMcp* s = ext::McpHost::instance().server_of(u8("mcp-gone"));
            return s && s->state() == ext::StdioMcp::State::Error;
        },
        20'000));

    {
        SCOPED_TRACE("a ready server: its tools, 60 chips at most, no runtime section");
        ExtMcpSection section(ready, home.path());
        section.resize(600, 800);
        const ext::StdioMcp* server = ext::McpHost::instance().server_of(u8("mcp-ready"));
        ASSERT_TRUE(server && server->state() == ext::StdioMcp::State::Ready);
        // More tools than the 60 chips allowed, so the count below proves the cut while the status
        // line still gives the full number.
        ASSERT_GT(server->tools().size(), 75u);
        EXPECT_EQ(
            texts(&section, "ext-section-title"), (QStringList { u8("启动命令"), u8("运行状态") }));
        EXPECT_EQ(texts(&section, "ext-mcp-status"),
            QStringList { u8("在跑：%1 个工具，AI 已经能用").arg(server->tools().size()) });
        EXPECT_EQ(section.findChildren<QLabel*>(u8("ext-mcp-tool")).size(), 60);
        ASSERT_TRUE(section.findChild<CodeBox*>());
        // The command is shown as one line, its arguments joined by spaces.
        EXPECT_EQ(
            section.findChild<CodeBox*>()->code(), u8("python3 ") + kServer + u8(" --tools 75"));
    }
    {
        SCOPED_TRACE("a launcher that is not there: the runtime callout and the waiting note");
        ExtMcpSection section(gone, home.path());
        // command_found() stays empty until the lookup has ended and then holds true or false. The
        // runtime callout depends on it.
        ASSERT_TRUE(spin_until([&] { return section.command_found().has_value(); }, 20'000));
        EXPECT_EQ(section.command_found(), std::optional(false));
        EXPECT_TRUE(section.runtime_missing());
        EXPECT_EQ(texts(&section, "ext-section-title"),
            (QStringList { u8("启动命令"), u8("运行环境"), u8("运行状态") }));
        EXPECT_EQ(texts(&section, "ext-callout-title"),
            (QStringList { u8("这台电脑上还没有 Node.js"), u8("等运行环境装好再启动") }));
        EXPECT_TRUE(section.findChild<Btn*>(u8("ext-mcp-install")));
    }
    {
        SCOPED_TRACE("http: only where it is reached");
        ExtMcpSection section(web, home.path());
        EXPECT_EQ(texts(&section, "ext-section-title"), QStringList { u8("连接地址") });
        EXPECT_EQ(section.findChild<CodeBox*>()->code(), u8("https://mcp.example.com/sse"));
    }
    {
        SCOPED_TRACE("not installed, no server: no status section");
        // The false makes the row neither installed nor enabled, and it was not given to the host,
        // so there is no server to report on.
        ExtMcpSection section(mcp_row("mcp-new", { { "command", "python3" } }, false), home.path());
        EXPECT_EQ(texts(&section, "ext-section-title"), QStringList { u8("启动命令") });
    }
}

TEST_F(ExtMcpSectionTest, AFailedServerOffersItsOutputAndRetry)
{
    // The script writes one line to its error output and exits with 3, so it fails the same way on
    // each start and that line becomes the reason.
    const ext::ExtRow crashing = mcp_row("mcp-crash",
        { { "command", "bash" },
            { "args", { "-c", "echo 'no such module: left-pad' >&2; exit 3" } } });
    serve({ crashing });
    ExtMcpSection section(crashing, home.path());
    ASSERT_TRUE(
        spin_until([&] { return !texts(&section, "ext-callout-title").isEmpty(); }, 20'000));
    EXPECT_EQ(texts(&section, "ext-callout-title"), QStringList { u8("没起来") });
    EXPECT_EQ(texts(&section, "ext-callout-body"), QStringList { u8("no such module: left-pad") });
    auto* output = section.findChild<Btn*>(u8("ext-callout-output"));
    ASSERT_TRUE(output);
    auto* callout = section.findChild<ExtCallout*>();
    callout->set_expanded(true);
    // Once the callout is open, its button offers to close it again.
    EXPECT_EQ(output->label(), u8("收起输出"));
    EXPECT_TRUE(
        section.findChild<CodeBox*>(u8("ext-callout-code"))->code().contains(u8("left-pad")));
    // Retry restarts the server through the host; it fails the same way again.
    auto* retry = section.findChild<Btn*>(u8("ext-mcp-retry"));
    ASSERT_TRUE(retry);
    // Called directly; the button is only checked for being there. restarting() is true as soon as
    // this returns and goes back to false when the new attempt ends, even though that one fails
    // too.
    section.restart();
    EXPECT_TRUE(section.restarting());
    ASSERT_TRUE(spin_until([&] { return !section.restarting(); }));
}

// A local server whose launcher is missing: its command, the runtime callout with the install
// button and the waiting note, in both themes.
TEST_F(ExtMcpSectionTest, TheSectionMatchesItsGoldens)
{
    const ext::ExtRow gone = mcp_row(
        "mcp-gone", { { "command", "/nonexistent/bin/npx" }, { "args", { "-y", "pkg" } } });
    serve({ gone });
    // The waiting note belongs in the picture, so the server must have failed before the first
    // shot.
    ASSERT_TRUE(spin_until(
        [] {
            const ext::StdioMcp* s = ext::McpHost::instance().server_of(u8("mcp-gone"));
            return s && s->state() == ext::StdioMcp::State::Error;
        },
        20'000));
    for (const auto& theme : zrv::testing::kShotThemes) {
        SCOPED_TRACE(theme.name);
        QWidget window;
        apply_theme(window, theme.colors);
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        auto* section = new ExtMcpSection(gone, home.path(), &window);
        column->addWidget(section);
        // The stretch takes the spare height, which keeps the section at the top.
        column->addStretch(1);
        window.resize(560, 420);
        window.show();
        // A new section is built for each theme and starts with no lookup result, so the wait is
        // needed in each round.
        ASSERT_TRUE(spin_until([&] { return section->command_found().has_value(); }, 20'000));
        zrv::testing::settle();
        zrv::testing::expect_golden(zrv::testing::shot_of(window),
            u8("extensions/mcp_section_") + u8(theme.name) + u8(".png"));
    }
}

TEST_F(ExtMcpSectionTest, TheInstallerRunsOnlyAfterItsCommandIsConfirmed)
{
    QWidget window;
    window.resize(700, 700);
    // The test needs a machine without uvx, since it is the missing runtime that gives the section
    // something to install.
    auto* section = new ExtMcpSection(
        mcp_row("mcp-uv", { { "command", "uvx" }, { "args", { "mcp-server-time" } } }), home.path(),
        &window);
    window.show();
    ASSERT_TRUE(spin_until([&] { return section->command_found().has_value(); }, 20'000));
    ASSERT_TRUE(section->runtime_missing()) << "uvx is not on this machine's PATH";
    section->install();
    ConfirmDialog* ask = nullptr;
    // The assignment inside the condition keeps the dialog for the lines below once it has
    // appeared.
    ASSERT_TRUE(spin_until([&] { return (ask = window.findChild<ConfirmDialog*>()) != nullptr; }));
    QStringList shown;
    // The label texts are joined, so the check does not depend on which label holds the command.
    for (QLabel* label : ask->findChildren<QLabel*>())
        shown << label->text();
    EXPECT_TRUE(shown.join(u'\n').contains(QString::fromLatin1(ext::kUvInstall)))
        << shown.join(u'\n').toStdString();
    // After a refusal the events are processed once, so an install wrongly set off by the answer
    // would have a chance to show.
    ask->answer(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(section->installing());
}

} // namespace
} // namespace zrv::ui::extensions
