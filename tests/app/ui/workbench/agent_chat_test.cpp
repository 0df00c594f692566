/*
 * Drives the agent chat of the project window, with its sidebar, attachments, approval cards and
 * outputs pane, against a fake cloud service in the same process. The fixture signs a user in,
 * stores a small project and builds a project pool; a fixture test then opens a WorkbenchPage over
 * that pool. Where a test needs a certain reply, it queues an AiScript before the message is sent,
 * because the service plays the script back when the chat request arrives. Results come through
 * the event loop, so tests wait with spin_until and then compare the widgets, the agent's history
 * and what the service recorded. The plain TEST cases need no service and check durations, table
 * parsing, size texts and the Markdown view.
 */
#include "app/core/agent/agent.h"
#include "app/core/agent/table_text.h"
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/ext/extensions.h"
#include "app/core/ext/mcp_host.h"
#include "app/core/net/api.h"
#include "app/core/preview/preview_ctl.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/project_lists.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/term_hub.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/kit/wrap_row.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/workbench/agent/agent_chat.h"
#include "app/ui/workbench/agent/agent_install.h"
#include "app/ui/workbench/agent/agent_sidebar.h"
#include "app/ui/workbench/agent/ai_attachments.h"
#include "app/ui/workbench/agent/attach_controls.h"
#include "app/ui/workbench/agent/markdown_view.h"
#include "app/ui/workbench/agent/outputs_pane.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/preview/preview_host.h"
#include "app/ui/workbench/terminal/project_terminals.h"
#include "app/ui/workbench/workbench_page.h"

#include "app/core/app/u8.h"
#include "tests/support/cloud_fake/ai_service.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"
#include "tests/support/qt_app.h"
#include "toolkit/messenger.h"
#include "toolkit/texture_registry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QUrl>
#include <QWheelEvent>
#include <QWidgetAction>

#include <memory>

namespace zrv::ui::workbench {
namespace {

using cloud_test::AiScript;
using cloud_test::AiStep;
using cloud_test::CloudFake;
using zrv::testing::spin_until;

// The texts shown under a widget that hold a character no installed font has a glyph for (a
// box on screen), each with the name of the widget that shows it.
QStringList boxed_texts(QWidget* root)
{
    QStringList out;
    // Lays the text out in the given font and scans the glyph indexes. Index 0 is a font's
    // missing-glyph entry. The first hit records the whole text and returns, so a text is listed
    // once, however many glyphs it lacks.
    auto check = [&](const QWidget* w, const QString& text, const QFont& font) {
        if (text.isEmpty()) return;
        QTextLayout layout(text, font);
        // Glyph runs come from laid-out lines, so createLine() is called until it returns an
        // invalid line; stopping earlier would leave the rest of the text unchecked.
        layout.beginLayout();
        while (layout.createLine().isValid()) { }
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                if (glyph == 0) return void(out << w->objectName() + u8(": ") + text);
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // isVisible() is also false while a parent is hidden. The window must therefore be shown
        // before the call, or the empty result proves nothing.
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Markup is reduced to its plain text first, so tags are not checked as if they were
            // on screen. For AutoText the decision is left to Qt::mightBeRichText, the test QLabel
            // itself applies.
            const bool rich = label->textFormat() == Qt::RichText
                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            check(w,
                rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text(),
                label->font());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            check(w, button->text(), button->font());
        } else if (auto* btn = qobject_cast<Btn*>(w)) {
            check(w, btn->label(), ui_font(13));
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
            // The placeholder is checked together with the text, so the hint of an empty editor is
            // covered too. When both exist they are reported joined.
            check(w, edit->placeholderText() + edit->toPlainText(), edit->font());
        } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
            check(w, line->placeholderText() + line->text(), line->font());
        }
    }
    return out;
}

// The project window over the fake service with the agents the running IDE gives its
// projects, and the preview over an engine channel nobody answers.
class AgentChatTest : public ::testing::Test {
public:
    // HOME and the preference path point into the temporary directory before Prefs is initialised;
    // in another order a test could read or change the settings of the person running it. A failed
    // ASSERT here makes gtest skip the test body but still call TearDown, which copes because
    // resetting an empty page or pool does nothing.
    void SetUp() override
    {
        zrv::testing::qt_app();
        saved_home = qgetenv("HOME");
        qputenv("HOME", dir.path().toUtf8());
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        app::Prefs::instance().init();
        // The locale is fixed because the tests compare literal Chinese interface texts; with the
        // machine's own locale they would depend on where they run.
        app::L10n::instance().init(QLocale(u8("zh_CN")));
        agent::Agent::reset_shared_for_tests();
        ASSERT_TRUE(fake.start());
        fake.add_user(u8("ann@example.com"), u8("password1"), u8("Ann"));
        uid = fake.user_id(u8("ann@example.com"));
        api = cloud_test::signed_in_api(fake, u8("ann@example.com"));
        ASSERT_TRUE(api);
        project::ProjectPool::Deps deps;
        deps.api = api.get();
        // Reads uid at the time of the call and captures the fixture, so the pool must be gone
        // before the fixture is.
        deps.user = [this] { return std::optional<QString>(uid); };
        pool = std::make_unique<project::ProjectPool>(deps);
        // The project open() shows by default. A test that wants another one stores it and
        // overwrites id before it calls open().
        id = fake.projects().add(uid, u8("Shop"), u8("blank"),
            { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
                { u8("pages/index/index.wxml"), { false, "<view/>" } } });
        preview::set_engine_host(&messenger, &textures);
    }
    // The page goes first, since it was built on a raw pointer to the pool. The condition of the
    // spin is never true, so events run for the full 20 ms and queued work can finish while the
    // pool and the engine host still exist. The engine host is cleared before the messenger and
    // textures it points to are destroyed with the fixture.
    void TearDown() override
    {
        page.reset();
        spin_until([] { return false; }, 20);
        preview::set_engine_host(nullptr, nullptr);
        pool.reset();
        app::PrefStore::set_path({});
        qputenv("HOME", saved_home);
    }

    // Builds the window in the given layout, "agent" or "ide", and shows it. The fixture keeps
    // ownership, so the returned pointer is valid until TearDown or a second open(), which
    // replaces the page. id must name a stored project of uid. The page is usually not ready on
    // return: callers wait for ready() before they touch its session or workspace.
    WorkbenchPage* open(const QString& mode)
    {
        WorkbenchPage::Options options;
        options.pool = pool.get();
        options.mode = mode;
        options.panes
            = [](Pane pane, const PaneContext& context) { return default_pane(pane, context); };
        // What the running IDE's project window does before it opens.
        prepare_agents(options);
        page = std::make_unique<WorkbenchPage>(
            project::Project(fake.projects().find(uid, id)->record), options);
        page->resize(1280, 820);
        page->show();
        return page.get();
    }
    // Gives null while the window has no session, or when the session's agent is of another class.
    // The pointer is borrowed from the current session, so it has to be asked for again after the
    // window switches to another project.
    agent::Agent* agent_of(WorkbenchPage& p)
    {
        return p.session() ? dynamic_cast<agent::Agent*>(p.session()->agent.get()) : nullptr;
    }
    // Collects labels first and Btn widgets after them, so a mix of both is not in screen order.
    // Hidden widgets count as well, unlike in boxed_texts; a test that cares about visibility
    // checks isVisible() itself.
    QStringList texts_of(QWidget* root, const char* name)
    {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>(u8(name)))
            out << label->text();
        for (Btn* btn : root->findChildren<Btn*>(u8(name)))
            out << btn->label();
        return out;
    }

    // Members are destroyed in reverse order: api goes before the fake service it talks to, and
    // the temporary directory goes last, when nothing writes into it any more.
    QTemporaryDir dir;
    QByteArray saved_home;
    CloudFake fake;
    QString uid;
    QString id;
    std::unique_ptr<cloud::Api> api;
    std::unique_ptr<project::ProjectPool> pool;
    std::unique_ptr<WorkbenchPage> page;
    toolkit::Messenger messenger;
    toolkit::TextureRegistry textures;
};

// Follows one message through the whole chain: keys to composer, composer to agent, agent to
// service, and the streamed reply back into bubbles, the project's files, the preview folder and
// the stored thread.
TEST_F(AgentChatTest, ATypedMessageStreamsItsReplyWithChipsAndTheEditLandsInTheProject)
{
    const QString markdown = u8("## 好了\n\n- 标题加上了\n- **加粗**\n\n`code`");
    // The gate stops the reply after its thinking and tool events. That gives a stable moment to
    // look at the busy state; without it the script could run to its end before the first check.
    fake.ai().queue(AiScript { 200, {},
        { AiStep::event(u8("think"), { { "text", "看看首页" } }),
            AiStep::event(
                u8("tool"), { { "name", "read_file" }, { "paths", { "pages/index/index.wxml" } } }),
            AiStep::gate(), AiStep::file(u8("pages/index/index.wxml"), u8("<view>标题</view>")),
            AiStep::text(markdown), AiStep::version() } });
    WorkbenchPage* p = open(u8("agent"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(agent) << "the window's project has the running IDE's agent";
    EXPECT_TRUE(p->assistant_available());
    auto* view = p->findChild<AgentChat*>(u8("agent-view"));
    ASSERT_TRUE(view);
    // A message needs a loaded thread and a chosen model, so both are waited for before anything
    // is typed.
    ASSERT_TRUE(spin_until([&] { return agent->loaded() && !agent->model().isEmpty(); }));
    ASSERT_TRUE(spin_until([&] {
        return texts_of(view, "agent-welcome-title").contains(u8("要在「Shop」里做什么？"));
    }));

    auto* composer = view->findChild<QPlainTextEdit*>(u8("ai-composer"));
    ASSERT_TRUE(composer);
    composer->setFocus();
    // Typed key by key, as the keyboard gives Chinese text.
    for (const QChar c : u8("首页加个标题")) {
        // The key code is 0 and the character travels in the event's text alone, so this passes if
        // the composer inserts text() and does not depend on known keys. sendEvent() does not take
        // ownership, which is why the event can live on the stack.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(composer, &press);
    }
    // The text is the window's, shared with the editor layout's panel.
    EXPECT_EQ(p->composer(), u8("首页加个标题"));
    // Return sends instead of adding a line. The composer is checked without a wait, so it must be
    // cleared while the key press is handled and not when the service answers.
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_TRUE(composer->toPlainText().isEmpty());
    ASSERT_TRUE(spin_until([&] { return agent->busy(); }));
    // While it streams: the busy line and the live bubble with its chip.
    ASSERT_TRUE(spin_until(
        [&] { return texts_of(view, "tool-chip").contains(u8("读 pages/index/index.wxml")); }));
    EXPECT_FALSE(view->findChildren<QWidget*>(u8("bubble-live")).isEmpty());
    EXPECT_TRUE(view->findChild<QLabel*>(u8("agent-busy"))->isVisible());
    // One request waiting at the gate shows that the checks above saw an unfinished reply. Opening
    // it releases the file edit, the text and the version step.
    ASSERT_EQ(fake.ai().at_gate(), 1);
    fake.ai().open_gate();
    ASSERT_TRUE(spin_until([&] { return !agent->busy(); }, 15'000));

    // The count is asserted before the first body is indexed; it also shows that one typed message
    // made one request.
    ASSERT_EQ(fake.ai().chat_bodies().size(), 1u);
    EXPECT_EQ(fake.ai().chat_bodies()[0]["messages"].back()["content"], "首页加个标题");
    // The reply's chips, its changed file and its Markdown text.
    ASSERT_TRUE(spin_until([&] { return !texts_of(view, "file-chip").isEmpty(); }));
    // The complete lists are compared, so a chip left over from the live bubble, or one drawn
    // twice, fails here.
    EXPECT_EQ(texts_of(view, "tool-chip"), QStringList { u8("读 pages/index/index.wxml") });
    EXPECT_EQ(texts_of(view, "file-chip"), QStringList { u8("改 pages/index/index.wxml") });
    // The reply is drawn by the IDE's own Markdown view: a heading, two bullets (one bold) and
    // inline code, the marks themselves not shown.
    auto* content = view->findChildren<MarkdownView*>(u8("bubble-content")).back();
    EXPECT_EQ(content->source(), markdown);
    EXPECT_EQ(content->findChildren<QLabel*>(u8("md-heading")).size(), 1);
    ASSERT_EQ(content->findChildren<QLabel*>(u8("md-marker")).size(), 2);
    EXPECT_EQ(content->findChildren<QLabel*>(u8("md-marker"))[0]->text(), u8("•"));
    // The texts of the labels are joined so that one search covers the whole reply, whichever
    // label a piece landed in. They hold rich text, hence the check for a bold tag around the
    // word.
    QStringList shown;
    for (QLabel* label : content->findChildren<QLabel*>())
        shown << label->text();
    EXPECT_FALSE(shown.join(u8("\n")).contains(u8("**"))) << shown.join(u8(" | ")).toStdString();
    EXPECT_TRUE(shown.join(u8("\n")).contains(u8("<b>加粗</b>")));
    EXPECT_FALSE(view->findChildren<Btn*>(u8("bubble-revert")).isEmpty());
    EXPECT_FALSE(view->findChild<QLabel*>(u8("agent-busy"))->isVisible());
    // Every glyph of the view has a font: no boxes for icons, marks or Chinese.
    EXPECT_EQ(boxed_texts(p), QStringList());

    // The edit is in the project, unsaved nowhere, and in the folder the preview runs.
    project::ProjectWorkspace* workspace = p->workspace();
    EXPECT_EQ(workspace->text(u8("pages/index/index.wxml")), u8("<view>标题</view>"));
    EXPECT_TRUE(workspace->edited().isEmpty());
    // The hub is looked up from the workspace, so this is the hub the window's own preview uses
    // and not a second one.
    zrv::preview::PreviewHub& hub = preview::hub_for(*workspace);
    const QString written = hub.preview_dir() + u8("/pages/index/index.wxml");
    // The preview folder is written asynchronously. The file is opened anew on each try, so a
    // missing or half-written file only means another try.
    ASSERT_TRUE(spin_until([&] {
        QFile file(written);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "<view>标题</view>";
    }));
    // The thread was stored on the service.
    ASSERT_TRUE(spin_until([&] { return !fake.ai().saved_threads().empty(); }));
}

TEST_F(AgentChatTest, TheApprovalCardsAllowRunsTheCommandInTheProjectsTerminal)
{
    // The command contains agent-$((40+2)), so agent-42 can appear in the report only if a shell
    // really evaluated it. An echo of the command line itself would not match.
    fake.ai().queue(AiScript { 200, {},
        { AiStep::ui(u8("u1"), u8("local_run_command"), { { "command", "echo agent-$((40+2))" } }),
            AiStep::text(u8("跑好了")) } });
    WorkbenchPage* p = open(u8("ide"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(agent);
    // In the editor layout the chat lives in a panel that has to be opened first; it is the same
    // AgentChat class under the name ai-panel.
    p->toggle_ai();
    auto* panel = p->findChild<AgentChat*>(u8("ai-panel"));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(spin_until([&] { return agent->loaded() && !agent->model().isEmpty(); }));
    auto* composer = panel->findChild<QPlainTextEdit*>(u8("ai-composer"));
    // Text and send are called directly here, since the way through the keyboard is covered by the
    // first test.
    composer->setPlainText(u8("跑一下"));
    panel->send_composer();
    ASSERT_TRUE(
        spin_until([&] { return panel->findChild<QWidget*>(u8("approval-card"))->isVisible(); }));
    EXPECT_EQ(texts_of(panel, "approval-title"), QStringList { u8("AI 想在这台电脑上运行命令") });
    EXPECT_EQ(texts_of(panel, "approval-target"), QStringList { u8("$ echo agent-$((40+2))") });
    // No result has gone back to the service yet: the command waits for the answer on the card.
    EXPECT_TRUE(fake.ai().ui_posts().empty());
    auto* allow = panel->findChild<Btn*>(u8("approve-once"));
    ASSERT_TRUE(allow);
    QTest::mouseClick(allow, Qt::LeftButton);
    // This wait covers starting a shell, running the command and posting its output, hence the
    // longer limit.
    ASSERT_TRUE(spin_until([&] { return !fake.ai().ui_posts().empty(); }, 30'000));
    const QString report = QString::fromStdString(fake.ai().ui_posts()[0].value("text", ""));
    EXPECT_NE(report.indexOf(u8("agent-42")), -1) << report.toStdString();
    // It ran in a terminal of the project's hub, where the user sees it.
    terminal::TermHub& hub = ProjectTerminals::of(p->workspace())->hub();
    EXPECT_FALSE(hub.sessions().isEmpty());
    ASSERT_TRUE(spin_until([&] { return !agent->busy(); }, 15'000));
    EXPECT_FALSE(panel->findChild<QWidget*>(u8("approval-card"))->isVisible());
    // Disposed while the page still holds the workspace, so the reference to the hub is valid and
    // its terminals do not live on into TearDown.
    hub.dispose();
}

TEST_F(AgentChatTest, TheThreadSwitcherOpensAnotherThreadWithItsHistory)
{
    // The empty thread id is the chat the window opens on. Its title is empty, which the header
    // and the menu show in two ways: 「对话」 above the chat and 「（没有标题）」 in the list.
    fake.ai().set_thread(id, QString(),
        { { "title", "" },
            { "messages",
                cloud::Json::array({ { { "role", "user" }, { "content", "默认" } } }) } });
    fake.ai().set_thread(id, u8("c1"),
        { { "title", "登录页" },
            { "messages",
                cloud::Json::array({ { { "role", "user" }, { "content", "做登录" } },
                    { { "role", "assistant" }, { "content", "**好了**" } } }) } });
    WorkbenchPage* p = open(u8("agent"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    agent::Agent* agent = agent_of(*p);
    auto* view = p->findChild<AgentChat*>(u8("agent-view"));
    ASSERT_TRUE(spin_until([&] { return agent->loaded() && agent->threads().size() == 2; }));
    // One message in the history tells that the untitled chat is loaded and not c1, which has two.
    EXPECT_EQ(agent->history().size(), 1u);
    // A thread without a title reads as a chat with messages.
    EXPECT_EQ(texts_of(view, "agent-title"), QStringList { u8("对话") });
    auto* button = view->findChild<IconBtn*>(u8("agent-threads"));
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu* menu = nullptr;
    // The condition stores the menu and tests it in one step; findChild gives null until the click
    // has built it.
    ASSERT_TRUE(spin_until(
        [&] { return (menu = view->findChild<QMenu*>(u8("agent-thread-menu"))) != nullptr; }));
    QStringList entries;
    QAction* login = nullptr;
    for (QAction* action : menu->actions()) {
        // Keeps what stands before the first separator, so the comparison rests on the titles and
        // not on the details an entry may add behind them.
        entries << action->text().section(u8("  ·  "), 0, 0);
        if (action->text().startsWith(u8("登录页"))) login = action;
    }
    EXPECT_EQ(entries, (QStringList { u8("（没有标题）"), u8("登录页") }));
    ASSERT_TRUE(login);
    // trigger() runs the action without closing the popup, as a click would, so the menu is closed
    // by hand.
    login->trigger();
    menu->close();
    // The id and loaded() are waited for together because the history is read right after: the new
    // id alone does not say that its messages have arrived.
    ASSERT_TRUE(spin_until([&] { return agent->thread_id() == u8("c1") && agent->loaded(); }));
    ASSERT_EQ(agent->history().size(), 2u);
    ASSERT_TRUE(
        spin_until([&] { return texts_of(view, "agent-title") == QStringList { u8("登录页") }; }));
    // source() is the Markdown before rendering, so the emphasis marks are expected here, while
    // the labels in the bubble show none.
    QStringList sources;
    for (MarkdownView* v : view->findChildren<MarkdownView*>(u8("bubble-content")))
        sources << v->source();
    EXPECT_TRUE(sources.contains(u8("**好了**")));
    // The choice is remembered for the project.
    EXPECT_EQ(app::Prefs::instance().thread(id), u8("c1"));
}

TEST_F(AgentChatTest, CodeTheServiceRunsInTheCloudTurnsTheTerminalsToTheCloud)
{
    // The script has only a tool event that names cloud_run and no request to this computer, so
    // the switch of the terminals must come from watching the stream.
    fake.ai().queue(AiScript { 200, {},
        { AiStep::event(u8("tool"), { { "name", "cloud_run" }, { "query", "python main.py" } }),
            AiStep::text(u8("云端跑完了")) } });
    WorkbenchPage* p = open(u8("agent"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(spin_until([&] { return agent->loaded() && !agent->model().isEmpty(); }));
    terminal::TermHub& hub = ProjectTerminals::of(p->workspace())->hub();
    // Starting from false makes the later true meaningful: it can then come only from this turn.
    hub.set_cloud(false);
    ASSERT_FALSE(hub.cloud());
    auto* view = p->findChild<AgentChat*>(u8("agent-view"));
    view->findChild<QPlainTextEdit*>(u8("ai-composer"))->setPlainText(u8("在云端跑"));
    view->send_composer();
    // Not being busy is also true before a turn starts, so an entry in the history is required as
    // well.
    ASSERT_TRUE(spin_until([&] { return !agent->history().empty() && !agent->busy(); }, 15'000));
    EXPECT_TRUE(hub.cloud());
    // The event's query becomes the text of the chip, and the chip is the first row of the reply's
    // process list.
    EXPECT_EQ(agent->history().back()->proc.front(),
        (agent::Row { u8("chip"), u8("t"), u8("搜索 python main.py") }));
    hub.dispose();
}

TEST_F(AgentChatTest, LocalMcpToolsGoWithTheTurnAndOnlyReadingOnesRunWithoutAsking)
{
    // SHELL is fixed for this test and put back at its end, so the result does not hang on the
    // login shell of the machine.
    const QByteArray saved_shell = qgetenv("SHELL");
    qputenv("SHELL", "/bin/bash");
    const std::string server = ZRV_SOURCE_DIR "/tests/support/mcp_fake/mcp_fake.py";
    // Describes a server that talks over standard input and output and is started as python3 with
    // the script's path. ZRV_SOURCE_DIR is a string literal joined to the rest at compile time, so
    // the path does not depend on the working directory.
    const ext::McpJson item = { { "id", "mcp-fake" }, { "name", "Fake" }, { "kind", "mcp" },
        { "transport", "stdio" }, { "command", "python3" }, { "args", { server } } };
    const std::vector<ext::ExtRow> rows { *ext::ExtRow::of(
        { { "item", item }, { "enabled", true } }) };
    ext::McpHost& host = ext::McpHost::instance();
    // The host gets a provider that hands over the rows through a callback, not the rows
    // themselves. They are captured by value because the host is one instance for the process and
    // may call the provider after this function's locals are gone.
    host.set_rows([rows](std::function<void(std::vector<ext::ExtRow>)> done) { done(rows); });
    // The first tool only reads and the second does not, and the second step comes after the first
    // was answered. One script thus shows both ways a tool call can go.
    fake.ai().queue(AiScript { 200, {},
        { AiStep::ui(u8("m1"), u8("local_mcp_fake_echo"), { { "text", "从 MCP 回来" } }),
            AiStep::ui(u8("m2"), u8("local_mcp_fake_fail"), cloud::Json::object()),
            AiStep::text(u8("好")) } });
    WorkbenchPage* p = open(u8("agent"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(agent);
    auto* view = p->findChild<AgentChat*>(u8("agent-view"));
    ASSERT_TRUE(spin_until([&] { return agent->loaded() && !agent->model().isEmpty(); }));
    view->findChild<QPlainTextEdit*>(u8("ai-composer"))->setPlainText(u8("用一下外部工具"));
    view->send_composer();
    // The reading tool answers at once; the other one waits for the card.
    ASSERT_TRUE(spin_until([&] { return agent->pending() != nullptr; }, 30'000));
    // One post while something is pending is the whole point: two would mean the second tool ran
    // without asking. The target of the pending request is printed on failure to tell which tool
    // is waiting.
    ASSERT_EQ(fake.ai().ui_posts().size(), 1u) << agent->pending()->target.toStdString();
    EXPECT_EQ(fake.ai().ui_posts()[0]["text"], "从 MCP 回来");
    EXPECT_EQ(texts_of(view, "approval-title"), QStringList { u8("AI 想调用本机的外部工具") });
    QTest::mouseClick(view->findChild<Btn*>(u8("approve-once")), Qt::LeftButton);
    ASSERT_TRUE(spin_until([&] { return !agent->busy(); }, 30'000));
    ASSERT_EQ(fake.ai().ui_posts().size(), 2u);
    // A tool that fails is reported as text behind 「失败：」. The model gets an answer either way and
    // the turn can go on to its last step.
    EXPECT_EQ(fake.ai().ui_posts()[1]["text"], "失败：bad");
    // The turn offered the server's tools and told the model about it.
    const cloud::Json& body = fake.ai().chat_bodies()[0];
    // The names are collected into a list so that a failed check can print what was offered.
    QStringList names;
    for (const cloud::Json& spec : body["clientTools"])
        names << QString::fromStdString(spec["name"]);
    EXPECT_TRUE(names.contains(u8("local_mcp_fake_echo"))) << names.join(u' ').toStdString();
    EXPECT_NE(
        QString::fromStdString(body["clientRule"]).indexOf(u8("用户电脑上开着这些 MCP 服务：Fake")),
        -1);
    // The host outlives this test, so its servers are stopped and the provider is taken away;
    // otherwise a later test would find the fake server among its tools.
    host.stop_all();
    host.set_rows({});
    qputenv("SHELL", saved_shell);
}

// Files dropped and pasted beside the prompt, and a code reference from the editor, go with
// the next message: images as data URLs and, in agent mode with saving on, into the project;
// text files and the reference as fenced blocks behind the typed text, which alone is shown.
TEST_F(AgentChatTest, AttachmentsAndCodeReferencesGoWithTheMessage)
{
    WorkbenchPage* p = open(u8("agent"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    // Refusals are shown as toasts, and message() lets the test read the text the user would see.
    auto* toasts = new ToastHost(*p);
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(agent);
    ASSERT_TRUE(spin_until([&] { return agent->loaded() && !agent->model().isEmpty(); }));
    auto* view = p->findChild<AgentChat*>(u8("agent-view"));
    ASSERT_TRUE(view);
    // The chat sits inside the drop zone, so the drag events below go to its parent and not to the
    // chat.
    auto* zone = qobject_cast<AttachDropZone*>(view->parentWidget());
    ASSERT_TRUE(zone);
    auto* tray = view->findChild<AttachTray*>(u8("attach-tray"));
    ASSERT_TRUE(tray);
    EXPECT_FALSE(tray->isVisible()) << "an empty tray takes no room";

    // A folder and two images dropped at once: the folder is refused, both images attached.
    QDir files(dir.filePath(u8("files")));
    ASSERT_TRUE(files.mkpath(u8("folder")));
    // One of the two names is Chinese, so the path in the project, the chip and the text for the
    // model are checked with a name outside ASCII too.
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(files.filePath(u8("红.png"))));
    ASSERT_TRUE(red.save(files.filePath(u8("b.png"))));
    QFile notes(files.filePath(u8("notes.md")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("- buy milk\n");
    notes.close();
    // Drag events only borrow their data.
    auto owned = std::make_unique<QMimeData>();
    QMimeData* dropped = owned.get();
    dropped->setUrls({ QUrl::fromLocalFile(files.filePath(u8("folder"))),
        QUrl::fromLocalFile(files.filePath(u8("红.png"))),
        QUrl::fromLocalFile(files.filePath(u8("b.png"))) });
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, dropped, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so hovering() and the toast can be read on the next
    // line. The files themselves are taken in later, which is why the attachment count is waited
    // for.
    QApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(zone->hovering());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
    EXPECT_FALSE(zone->hovering());
    EXPECT_EQ(toasts->message(), u8("文件夹请在首页用「导入文件夹」导入成项目"));
    // Three addresses were dropped and two items arrive: the refused folder does not stop the
    // files dropped with it.
    ASSERT_TRUE(spin_until([&] { return p->attachments().items().size() == 2; }));
    ASSERT_TRUE(
        spin_until([&] { return view->findChildren<QWidget*>(u8("attach-thumb")).size() == 2; }));
    EXPECT_TRUE(tray->isVisible());
    // Images in agent mode offer to go into the project.
    auto* save = tray->findChild<QPushButton*>(u8("attach-save"));
    ASSERT_TRUE(save);
    // Its mark is the button's icon: an icon-font glyph in the text would show another
    // font's character.
    EXPECT_EQ(save->text(), u8("图片放进项目 images/"));
    EXPECT_FALSE(save->icon().isNull());
    // The click turns on the preference that decides at sending time whether the images also
    // become project files. Without it the message below would carry no note about images/.
    save->click();
    EXPECT_TRUE(app::Prefs::instance().att_save());

    // Ctrl+V with a copied file attaches it and types nothing; with text, types it.
    auto* composer = view->findChild<QPlainTextEdit*>(u8("ai-composer"));
    ASSERT_TRUE(composer);
    composer->setFocus();
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto* copied = new QMimeData;
    copied->setUrls({ QUrl::fromLocalFile(files.filePath(u8("notes.md"))) });
    QApplication::clipboard()->setMimeData(copied);
    QTest::keyClick(composer, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(spin_until([&] { return p->attachments().items().size() == 3; }));
    EXPECT_TRUE(composer->toPlainText().isEmpty());
    // The same keys with plain text on the clipboard must go the ordinary way into the composer
    // and leave the attachments alone.
    QApplication::clipboard()->setText(u8("把清单做成页面"));
    QTest::keyClick(composer, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(composer->toPlainText(), u8("把清单做成页面"));
    // The clipboard is shared by the whole process, so it is emptied and does not reach a later
    // test.
    QApplication::clipboard()->clear();

    // The editor's ask-AI action queues its code as a reference.
    EditorControllers* editors = p->editors();
    // Each link is checked before the next one is used, down to ask_ai itself, which is a callable
    // that may be unset.
    ASSERT_TRUE(editors && editors->actions() && editors->actions()->ask_ai);
    // The reference is a caption, a language and the code. In the sent message they become the
    // caption with a colon and a fence marked wxml around the code.
    editors->actions()->ask_ai(QString(),
        AiCodeRef { u8("pages/index/index.wxml 第 1–1 行"), u8("wxml"), u8("<view/>") },
        u8("agent"));
    ASSERT_EQ(p->ai_draft().refs().size(), 1u);
    EXPECT_GE(p->ai_draft().focus(), 1);
    // Two pictures, a file, the reference and the save toggle side by side, none over
    // another, each whole inside the tray.
    QTest::qWait(100); // the tray's earlier rows go and the layout settles
    const QList<WrapRow*> rows = tray->findChildren<WrapRow*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rows.size(), 1);
    WrapRow* row = rows.front();
    const QList<QWidget*> items = row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Two thumbnails, one file, one reference and one toggle make five direct children of the
    // single row.
    ASSERT_EQ(items.size(), 5);
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(row->rect().contains(items[i]->geometry())) << i;
        // j starts behind i, so each of the ten pairs is compared once and no item is compared
        // with itself.
        for (qsizetype j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(items[i]->geometry().intersects(items[j]->geometry())) << i << " " << j;
    }
    EXPECT_TRUE(tray->rect().contains(row->geometry()));

    composer->setFocus();
    composer->moveCursor(QTextCursor::End);
    QTest::keyClick(composer, Qt::Key_Return);
    ASSERT_TRUE(spin_until([&] { return fake.ai().chat_bodies().size() == 1; }, 10'000));
    const cloud_test::Json& sent = fake.ai().chat_bodies()[0]["messages"].back();
    // The parts have a fixed order: typed text, text files, the note about the stored images, then
    // references. The fence takes its language from the file's suffix, md. The content of notes.md
    // already ends in a line break and another is put before the closing fence, hence the empty
    // line inside the block.
    EXPECT_EQ(QString::fromStdString(sent["content"].get<std::string>()),
        u8("把清单做成页面\n\n附件 `notes.md`：\n```md\n- buy milk\n\n```\n\n"
           "（附的图片已放进项目：images/红.png、images/b.png；WXML 里用 /images/红.png "
           "这样的路径引用）\n\npages/index/index.wxml 第 1–1 行：\n```wxml\n<view/>\n```"));
    ASSERT_EQ(sent["images"].size(), 2u);
    // rfind() with position 0 can match only at the start, so this is a prefix test that does not
    // search the long data behind it.
    EXPECT_EQ(sent["images"][0].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
    // The images are project files now; the bubble shows the typed text and the chips.
    EXPECT_TRUE(p->workspace()->files().count(u8("images/红.png")));
    EXPECT_TRUE(p->workspace()->files().count(u8("images/b.png")));
    // Both the tray and the queued references are emptied by sending, so the next message would
    // not carry them again.
    EXPECT_TRUE(p->attachments().is_empty());
    EXPECT_TRUE(p->ai_draft().refs().empty());
    ASSERT_TRUE(spin_until([&] { return !agent->busy(); }, 15'000));
    // The last entry is the reply, so the user's message is the one before it. shown holds the
    // typed text alone, while the long form above went to the service.
    const agent::ChatMsgPtr user = agent->history().at(agent->history().size() - 2);
    EXPECT_EQ(user->shown, std::optional(u8("把清单做成页面")));
    QStringList chips;
    // Kind and name are joined to check order and content in one comparison. An image stored in
    // the project is named by its path there, the text file by its file name and the reference by
    // its caption.
    for (const agent::Attachment& att : user->atts)
        chips << att.value(u8("kind")) + u8(":") + att.value(u8("name"));
    EXPECT_EQ(chips,
        (QStringList { u8("image:images/红.png"), u8("image:images/b.png"), u8("text:notes.md"),
            u8("ref:pages/index/index.wxml 第 1–1 行") }));
}

// A picture for a model that cannot see is held back with a word on what to do: the typed
// text and the tray stay; with a seeing model chosen the same message goes, picture and all.
TEST_F(AgentChatTest, APictureForAModelThatCannotSeeWaitsInTheComposer)
{
    // models is the answer the service gives for the model list, and refusal the toast expected
    // when m2 is asked to send a picture.
    struct Case {
        const char* name;
        cloud_test::Json models;
        const char* refusal;
    };
    // m2 has no vision flag in either case. In the first, m1 has it, so the toast names Model One
    // as the way out; in the second there is nothing to switch to, and the advice is to remove the
    // picture.
    const Case cases[] = {
        { "another model sees",
            { { "models",
                { { { "id", "m1" }, { "name", "Model One" }, { "vision", true } },
                    { { "id", "m2" }, { "name", "Model Two" } } } } },
            "「Model Two」看不了图：换成「Model One」再发" },
        { "no model sees", { { "models", { { { "id", "m2" }, { "name", "Model Two" } } } } },
            "「Model Two」看不了图：去掉图片再发" },
    };
    QImage shot(64, 48, QImage::Format_RGB32);
    shot.fill(Qt::blue);
    // The picture is encoded in memory, since attachments take a name and bytes and need no file
    // on disk.
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && shot.save(&buffer, "PNG"));
    WorkbenchPage* p = open(u8("agent"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    auto* toasts = new ToastHost(*p);
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(agent);
    // Both cases run in the same window. The first ends with its message sent and its tray empty,
    // so the one picture counted in the second case is its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.ai().set_models(c.models);
        // Loading again fetches the model list that was just replaced. The wait tells the new list
        // from the old by its length, first two models and then one, so neighbouring cases need
        // lists of different length.
        agent->load(QString());
        ASSERT_TRUE(spin_until([&] {
            return agent->loaded() && agent->models().size() == c.models["models"].size();
        }));
        agent->set_model(u8("m2"));
        bool added = false;
        // The result comes through a callback, where an empty optional means the picture was
        // accepted. added is captured by reference, so the wait below must end before the loop
        // body does.
        p->attachments().add(u8("截图-101010.png"), png, [&](std::optional<QString> refusal) {
            EXPECT_FALSE(refusal) << refusal->toStdString();
            added = true;
        });
        ASSERT_TRUE(spin_until([&] { return added; }));
        auto* composer = p->findChild<QPlainTextEdit*>(u8("ai-composer"));
        ASSERT_TRUE(composer);
        composer->setPlainText(u8("按这张图改首页"));
        composer->setFocus();
        // Counted before the attempt, because the service keeps the requests of earlier cases.
        const size_t sent = fake.ai().chat_bodies().size();
        QTest::keyClick(composer, Qt::Key_Return);
        EXPECT_EQ(toasts->message(), u8(c.refusal));
        // That nothing is sent can only be seen after some time, so events run for 100 ms before
        // the count is compared.
        spin_until([] { return false; }, 100);
        EXPECT_EQ(fake.ai().chat_bodies().size(), sent);
        EXPECT_FALSE(agent->busy());
        EXPECT_EQ(composer->toPlainText(), u8("按这张图改首页"));
        EXPECT_EQ(p->attachments().items().size(), 1u);
        // With a single model there is nothing to switch to, so the case ends with the refusal.
        if (agent->models().size() < 2) continue;
        // Neither the text nor the picture is put in again: the second Return sends what the
        // refusal left in place.
        agent->set_model(u8("m1"));
        QTest::keyClick(composer, Qt::Key_Return);
        ASSERT_TRUE(spin_until([&] { return fake.ai().chat_bodies().size() == sent + 1; }));
        EXPECT_EQ(fake.ai().chat_bodies().back()["messages"].back()["images"].size(), 1u);
        ASSERT_TRUE(spin_until([&] { return !agent->busy(); }, 15'000));
    }
}

// Preview tools of a reply reach the window's preview of the project, and the turn's end
// hands the preview back.
TEST_F(AgentChatTest, PreviewToolsAskTheWindowsPreview)
{
    // The tool call carries coordinates, and the answer posted back repeats them, so the test can
    // tell that the arguments reached the preview.
    fake.ai().queue(AiScript { 200, {},
        { AiStep::ui(u8("p1"), u8("preview_tap"), { { "x", 10 }, { "y", 20 } }),
            AiStep::text(u8("好")) } });
    WorkbenchPage* p = open(u8("agent"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(agent && agent->preview());
    // The pointers are compared, not the contents: a second hub for the same project would leave
    // the window's preview untouched by the tools.
    EXPECT_EQ(agent->preview()->hub(), &preview::hub_for(*p->workspace()));
    ASSERT_TRUE(spin_until([&] { return agent->loaded() && !agent->model().isEmpty(); }));
    // The window's preview has its program (an engine that never draws) once its folder is
    // written.
    ASSERT_TRUE(spin_until(
        [&] { return preview::hub_for(*p->workspace()).controller() != nullptr; }, 10'000));
    // Sent through the agent without the composer; this test is about the way from the reply to
    // the preview.
    agent->send(u8("点一下"));
    ASSERT_TRUE(spin_until([&] { return fake.ai().ui_posts().size() == 1; }, 10'000));
    // A post without a text reads as an empty string here, so the comparison fails and the whole
    // post is printed.
    EXPECT_EQ(fake.ai().ui_posts()[0].value("text", std::string()), "点了 (10, 20)")
        << fake.ai().ui_posts()[0].dump();
    ASSERT_TRUE(spin_until([&] { return !agent->busy(); }, 10'000));
    EXPECT_FALSE(preview::hub_for(*p->workspace()).driven()) << "the turn hands the preview back";
}

// The agent layout's sidebar: the user's projects with the open one's current chat, another
// project unfolding into the chats the service keeps, a chat of it opened (switching the
// window there), and the search over projects and chats.
TEST_F(AgentChatTest, TheSidebarListsProjectsAndOpensAChatOfAnother)
{
    // Two more projects are stored before the window opens, so the list the sidebar fetches has
    // Blog, Cart and Shop in it. Only Cart gets a stored chat.
    const QString cart = fake.projects().add(uid, u8("Cart"), u8("blank"),
        { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } },
            { u8("pages/index/index.wxml"), { false, "<view/>" } } });
    fake.projects().add(uid, u8("Blog"), u8("game"), { { u8("game.js"), { false, "" } } });
    fake.ai().set_thread(cart, u8("t1"),
        { { "title", "结算页" },
            { "messages",
                cloud_test::Json::array({ { { "role", "user" }, { "content", "做结算页" } } }) } });
    project::RecentProjects recent(api.get(), [this] { return std::optional<QString>(uid); });
    // The page is built here and not by open(), which sets no recent projects; the sidebar lists
    // what recent gives it.
    WorkbenchPage::Options options;
    options.pool = pool.get();
    options.recent = &recent;
    options.mode = u8("agent");
    options.panes
        = [](Pane pane, const PaneContext& context) { return default_pane(pane, context); };
    prepare_agents(options);
    page = std::make_unique<WorkbenchPage>(
        project::Project(fake.projects().find(uid, id)->record), options);
    page->resize(1280, 820);
    page->show();
    WorkbenchPage* p = page.get();
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(agent);
    ASSERT_TRUE(spin_until([&] { return agent->loaded(); }));
    AgentSidebar* sidebar = nullptr;
    ASSERT_TRUE(spin_until(
        [&] {
            // The sidebar is looked up on each try, as it may not exist at first. A row for Blog
            // shows that the project list has arrived, since the open project alone would not
            // bring it.
            sidebar = p->findChild<AgentSidebar*>();
            return sidebar && recent.loaded() && sidebar->row_titles().contains(u8("Blog"));
        },
        10'000));
    // The open project unfolded over its fresh chat; the others folded; the list's end.
    EXPECT_EQ(sidebar->row_titles(),
        (QStringList {
            u8("#项目"), u8("Blog"), u8("Cart"), u8("Shop"), u8("新对话"), u8("全部项目") }))
        << sidebar->row_titles().join(u8(" | ")).toStdString();
    EXPECT_EQ(boxed_texts(sidebar), QStringList());

    // Unfolding Cart fetches its chats once.
    const QString chats = u8("/api/projects/") + cart + u8("/chats");
    const project::Project cart_record(fake.projects().find(uid, cart)->record);
    // The placeholder row is there as soon as the project unfolds, and the chat's title replaces
    // it when the request is done.
    sidebar->toggle_open(cart_record);
    EXPECT_TRUE(sidebar->row_titles().contains(u8("正在取对话…")));
    ASSERT_TRUE(spin_until([&] { return sidebar->row_titles().contains(u8("结算页")); }));
    // Folded and unfolded again, the list is not asked for again.
    const int asked = fake.count(chats);
    sidebar->toggle_open(cart_record);
    sidebar->toggle_open(cart_record);
    EXPECT_TRUE(sidebar->row_titles().contains(u8("结算页")));
    EXPECT_EQ(fake.count(chats), asked);
    // Which projects are unfolded is kept in the preferences, here under their ids.
    EXPECT_TRUE(app::Prefs::instance().get_str(u8("ag:open"), {}).contains(cart));

    // The search finds the chat by its title, under its project.
    sidebar->set_query(u8("  结算 "));
    ASSERT_TRUE(spin_until([&] {
        return sidebar->row_titles() == QStringList { u8("Cart"), u8("结算页") };
    })) << sidebar->row_titles().join(u8(" | ")).toStdString();
    sidebar->set_query(u8("nothing like it"));
    ASSERT_TRUE(spin_until(
        [&] { return sidebar->row_titles() == QStringList { u8("没有对得上的项目或对话") }; }));
    // An empty query ends the search and brings the normal list back before the chat is opened.
    sidebar->set_query(QString());

    // Opening that chat switches the window to Cart, on that thread.
    sidebar->open_chat(cart_record, u8("t1"));
    ASSERT_TRUE(spin_until(
        [&] { return p->workspace() && p->workspace()->project().id() == cart; }, 15'000));
    EXPECT_EQ(app::Prefs::instance().thread(cart), u8("t1"));
    // Asked for again because the window now has Cart's session; the earlier agent pointer belongs
    // to Shop's.
    agent::Agent* cart_agent = agent_of(*p);
    ASSERT_TRUE(cart_agent);
    EXPECT_EQ(cart_agent->thread_id(), u8("t1"));
    ASSERT_TRUE(
        spin_until([&] { return cart_agent->loaded() && cart_agent->history().size() == 1; }));
}

// The sidebar's menus, as a right click opens them: a project pinned, put into a new group
// that is renamed and deleted (the project stays), renamed and deleted on the service; a chat
// of another project pinned, renamed and deleted there.
TEST_F(AgentChatTest, TheSidebarMenusPinGroupRenameAndDelete)
{
    const QString cart = fake.projects().add(uid, u8("Cart"), u8("blank"),
        { { u8("app.json"), { false, R"({"pages":["pages/index/index"]})" } } });
    const QString blog
        = fake.projects().add(uid, u8("Blog"), u8("game"), { { u8("game.js"), { false, "" } } });
    fake.ai().set_thread(cart, u8("t1"),
        { { "title", "结算页" },
            { "messages",
                cloud_test::Json::array({ { { "role", "user" }, { "content", "做结算页" } } }) } });
    project::RecentProjects recent(api.get(), [this] { return std::optional<QString>(uid); });
    // Stands in for the user's settings: the two callbacks read and write this map, and a key not
    // yet written reads as an empty string. It is declared before folders and so outlives it.
    std::map<QString, QString> stored;
    project::ProjectFolders folders(api.get(),
        { [&](const QString& key) { return stored[key]; },
            [&](const QString& key, const QString& text) { stored[key] = text; } },
        [this] { return std::optional<QString>(uid); });
    WorkbenchPage* p = open(u8("agent"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(agent);
    ASSERT_TRUE(spin_until([&] { return agent->loaded(); }));
    // The groups are loaded before any menu is used, so that a late answer cannot replace the
    // changes made below.
    bool folders_loaded = false;
    folders.load([&] { folders_loaded = true; });
    ASSERT_TRUE(spin_until([&] { return folders_loaded; }));

    // The sidebar is built by hand so that it works on this test's recent and folders objects,
    // which open() does not pass on. The checks can then read folders directly.
    AgentSidebar::Deps deps;
    deps.pool = pool.get();
    deps.recent = &recent;
    deps.folders = &folders;
    deps.api = api.get();
    // Owns the sidebar as its parent. It is declared after recent and folders and is therefore
    // destroyed before them, which matters because the sidebar holds pointers to both.
    QWidget host;
    host.resize(300, 800);
    auto* sidebar = new AgentSidebar(*agent, *p->workspace(), std::move(deps), &host);
    sidebar->resize(300, 800);
    host.show();
    ASSERT_TRUE(spin_until(
        [&] { return recent.loaded() && sidebar->row_titles().contains(u8("Cart")); }, 10'000));
    auto titles = [&] { return sidebar->row_titles().join(u8(" | ")).toStdString(); };

    // A right click on the row with this title, then the entry with this label.
    auto pick = [&](const QString& row_title, const QString& entry) {
        // Brings the rows up to date first; otherwise the search below could click a row that
        // shows the state before the last change.
        sidebar->rebuild_now();
        Hover* row = nullptr;
        for (Hover* candidate : sidebar->findChildren<Hover*>()) {
            auto* title = candidate->findChild<QLabel*>(u8("sidebar-row-title"));
            if (title && title->text() == row_title && candidate->isVisible()) row = candidate;
        }
        if (!row) return ::testing::AssertionFailure() << "no row " << row_title.toStdString();
        QTest::mouseClick(row, Qt::RightButton);
        QMenu* menu = nullptr;
        // Menus used earlier may still be children of the sidebar, so the open one is told by its
        // visibility.
        for (QMenu* open_menu : sidebar->findChildren<QMenu*>())
            if (open_menu->isVisible()) menu = open_menu;
        if (!menu) return ::testing::AssertionFailure() << "no menu on " << row_title.toStdString();
        QStringList labels;
        for (QAction* action : menu->actions()) {
            // An entry is a widget action whose widget carries the label as its accessible name.
            // The cast relies on that holding for the actions of these menus up to the one looked
            // for.
            QWidget* item = static_cast<QWidgetAction*>(action)->defaultWidget();
            labels << item->accessibleName();
            if (item->accessibleName() != entry) continue;
            QTest::mouseClick(item, Qt::LeftButton);
            // Lets work queued by the click run before the caller looks at the result.
            QCoreApplication::processEvents();
            return ::testing::AssertionSuccess();
        }
        // Closed on failure too, because one step below expects a pick to fail; a menu left open
        // could be taken for the next row's menu.
        menu->close();
        return ::testing::AssertionFailure()
            << "no " << entry.toStdString() << " in " << labels.join(u8(", ")).toStdString();
    };
    // The dialog type cannot be deduced from an argument, hence the spelled-out operator() in the
    // calls. Null means that no such dialog is visible, which some steps below expect.
    auto shown = [&]<typename Dialog>() -> Dialog* {
        for (Dialog* dialog : host.findChildren<Dialog*>())
            if (dialog->isVisible()) return dialog;
        return nullptr;
    };
    // Waits for the dialog, fills it and submits. It returns false when none appears in time, so
    // the caller's ASSERT stops the test at that step.
    auto answer_prompt = [&](const QString& text) {
        PromptDialog* dialog = nullptr;
        // A dialog answered before is hidden until it is deleted.
        if (!spin_until([&] { return (dialog = shown.operator()<PromptDialog>()) != nullptr; }))
            return false;
        dialog->field()->setText(text);
        dialog->submit();
        return true;
    };
    auto answer_confirm = [&] {
        ConfirmDialog* dialog = nullptr;
        if (!spin_until([&] { return (dialog = shown.operator()<ConfirmDialog>()) != nullptr; }))
            return false;
        dialog->answer(true);
        return true;
    };

    {
        SCOPED_TRACE("pin");
        // folders is read straight after the click, while the rows are waited for, as the sidebar
        // rebuilds later. value(0) gives an empty string for an empty list, so the wait cannot run
        // out of range.
        ASSERT_TRUE(pick(u8("Cart"), u8("置顶")));
        EXPECT_TRUE(folders.is_pinned(cart));
        ASSERT_TRUE(spin_until([&] { return sidebar->row_titles().value(0) == u8("#置顶"); }))
            << titles();
        EXPECT_EQ(sidebar->row_titles().value(1), u8("Cart")) << titles();
        ASSERT_TRUE(pick(u8("Cart"), u8("取消置顶")));
        EXPECT_FALSE(folders.is_pinned(cart));
    }
    {
        SCOPED_TRACE("groups");
        ASSERT_TRUE(pick(u8("Blog"), u8("移到新分组…")));
        // The typed name has blanks on both sides and the group is named without them.
        ASSERT_TRUE(answer_prompt(u8(" 客户 ")));
        ASSERT_EQ(folders.groups().size(), 1u);
        EXPECT_EQ(folders.groups()[0].name, u8("客户"));
        // A group holds project ids, not names, so it stays right when a project is renamed.
        EXPECT_EQ(folders.groups()[0].projects, QStringList { blog });
        ASSERT_TRUE(spin_until([&] { return sidebar->row_titles().contains(u8("客户")); }))
            << titles();
        ASSERT_TRUE(pick(u8("客户"), u8("重命名分组")));
        ASSERT_TRUE(answer_prompt(u8("客户 A")));
        EXPECT_EQ(folders.groups()[0].name, u8("客户 A"));
        // The entry quotes the group's current name, so finding it also shows that the new name
        // has reached the project's menu.
        ASSERT_TRUE(pick(u8("Blog"), u8("移出「客户 A」")));
        EXPECT_TRUE(folders.groups()[0].projects.isEmpty());
        ASSERT_TRUE(pick(u8("客户 A"), u8("删除分组（项目不删）")));
        EXPECT_TRUE(folders.groups().empty());
        ASSERT_TRUE(spin_until([&] { return !sidebar->row_titles().contains(u8("客户 A")); }));
        EXPECT_TRUE(sidebar->row_titles().contains(u8("Blog"))) << titles();
    }
    {
        SCOPED_TRACE("a chat of another project");
        const project::Project cart_record(fake.projects().find(uid, cart)->record);
        sidebar->toggle_open(cart_record);
        ASSERT_TRUE(spin_until([&] { return sidebar->row_titles().contains(u8("结算页")); }));
        ASSERT_TRUE(pick(u8("结算页"), u8("置顶")));
        // The pin of a chat is kept in its record on the service, unlike that of a project, which
        // is read from folders above.
        ASSERT_TRUE(spin_until([&] {
            return fake.ai().thread(cart, u8("t1")).value("pinned", false);
        })) << fake.ai().thread(cart, u8("t1")).dump();
        ASSERT_TRUE(pick(u8("结算页"), u8("重命名")));
        ASSERT_TRUE(answer_prompt(u8("结算页 v2")));
        ASSERT_TRUE(spin_until([&] { return sidebar->row_titles().contains(u8("结算页 v2")); }))
            << titles();
        // Open in the pool and replying in the background, the chat waits for its turn to
        // end before it can be deleted.
        project::SessionPtr cart_session;
        // Cart is taken from the same pool the sidebar uses, so the sidebar can see that its agent
        // is at work. cart_agent below is a raw pointer into this session and is valid only while
        // the session is held.
        pool->acquire(cart_record, [&](project::ServiceResult<project::SessionPtr> got) {
            if (got.is_ok()) cart_session = got.value();
        });
        ASSERT_TRUE(spin_until([&] { return cart_session != nullptr; }, 10'000));
        auto* cart_agent = dynamic_cast<agent::Agent*>(cart_session->agent.get());
        ASSERT_TRUE(cart_agent);
        // The thread is chosen before loading, so that the message below goes to t1, the chat
        // whose menu is tested.
        cart_agent->open_thread(u8("t1"));
        cart_agent->ensure_loaded(QString());
        ASSERT_TRUE(
            spin_until([&] { return cart_agent->loaded() && !cart_agent->model().isEmpty(); }));
        // The gate keeps the turn running for as long as the menu is checked, without any timing.
        fake.ai().queue(AiScript { 200, {}, { AiStep::gate(), AiStep::text(u8("好了")) } });
        cart_agent->send(u8("结算页加个优惠券"));
        ASSERT_TRUE(spin_until([&] { return fake.ai().at_gate() == 1; }));
        // Labels are compared whole, so this fails while the entry reads 「删除（先等 AI 做完）」. Picking
        // that longer entry does something harmless: no question appears.
        EXPECT_FALSE(pick(u8("结算页 v2"), u8("删除")));
        ASSERT_TRUE(pick(u8("结算页 v2"), u8("删除（先等 AI 做完）")));
        EXPECT_FALSE(shown.operator()<ConfirmDialog>());
        fake.ai().open_gate();
        ASSERT_TRUE(spin_until([&] { return !cart_agent->busy(); }, 10'000));
        // The turn ends before its save reaches the service: a delete sent in between would
        // be undone by that save landing after it.
        ASSERT_TRUE(spin_until(
            [&] {
                return fake.ai().thread(cart, u8("t1")).dump().find("好了") != std::string::npos;
            },
            10'000))
            << fake.ai().thread(cart, u8("t1")).dump();
        // Gives the session back before the delete; cart_agent must not be used from here on.
        cart_session.reset();
        ASSERT_TRUE(pick(u8("结算页 v2"), u8("删除")));
        ASSERT_TRUE(answer_confirm());
        ASSERT_TRUE(spin_until([&] { return !sidebar->row_titles().contains(u8("结算页 v2")); }))
            << titles();
        // The service gives a null value for a chat it no longer has. The row goes from the list
        // and the record from the service at different times, so both are waited for.
        EXPECT_TRUE(spin_until([&] { return fake.ai().thread(cart, u8("t1")).is_null(); }));
    }
    {
        SCOPED_TRACE("a project renamed and deleted");
        ASSERT_TRUE(pick(u8("Blog"), u8("重命名")));
        ASSERT_TRUE(answer_prompt(u8("Journal")));
        ASSERT_TRUE(spin_until([&] { return sidebar->row_titles().contains(u8("Journal")); }))
            << titles();
        // The name is read from the service's own record, so the rename went further than the
        // sidebar's row.
        EXPECT_EQ(fake.projects().find(uid, blog)->record.value("name", ""), "Journal");
        // The open project is deleted from the home page only.
        ASSERT_TRUE(pick(u8("Shop"), u8("删除")));
        EXPECT_FALSE(shown.operator()<ConfirmDialog>());
        EXPECT_TRUE(fake.projects().find(uid, id));
        // The project is picked by its new name; the old one would find no row.
        ASSERT_TRUE(pick(u8("Journal"), u8("删除")));
        ASSERT_TRUE(answer_confirm());
        ASSERT_TRUE(spin_until([&] { return !sidebar->row_titles().contains(u8("Journal")); }))
            << titles();
        EXPECT_FALSE(fake.projects().find(uid, blog));
    }
}

TEST(AgentChatTexts, TurnDurations)
{
    zrv::testing::qt_app();
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    // Below 10 s there is one decimal and at least 0.1; from 10 s whole seconds, rounded; from 60
    // s minutes and whole seconds, cut. The form is chosen before rounding, so 9999 ms gives 10.0
    // 秒 and 59999 ms gives 60 秒. 125999 ms is 125 s and a rest that is dropped: 2 分 5 秒. There are
    // no hours: 3600000 ms is 60 分.
    const std::pair<qint64, const char*> cases[] = {
        { 0, "0.1 秒" },
        { 50, "0.1 秒" },
        { 1234, "1.2 秒" },
        { 9999, "10.0 秒" },
        { 10000, "10 秒" },
        { 10499, "10 秒" },
        { 10500, "11 秒" },
        { 59999, "60 秒" },
        { 60000, "1 分 0 秒" },
        { 125999, "2 分 5 秒" },
        { 3'600'000, "60 分 0 秒" },
    };
    for (const auto& [ms, text] : cases) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(secs_text(ms), u8(text));
    }
}

TEST(OutputsText, CellsRowsAndSizes)
{
    struct Cells {
        const char* line;
        QChar separator;
        QStringList cells;
    };
    // A separator inside quotes is text, and a doubled quote there is one quote. Quotes may also
    // open in the middle of a cell and are dropped, so mid"dle" gives middle. A trailing separator
    // adds an empty cell, and an empty line is one empty cell, not none. With a tab as separator a
    // comma is ordinary text.
    const Cells cells[] = {
        { "a,b,c", u',', { "a", "b", "c" } },
        { R"("x,y",z)", u',', { "x,y", "z" } },
        { R"("say ""hi""",2)", u',', { R"(say "hi")", "2" } },
        { "a,b,", u',', { "a", "b", "" } },
        { "", u',', { "" } },
        { "a\tb,c", u'\t', { "a", "b,c" } },
        { R"(mid"dle",x)", u',', { "middle", "x" } },
    };
    for (const Cells& c : cells) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(agent::split_cells(u8(c.line), c.separator), c.cells);
    }
    // CR LF, LF and a lone CR all end a line, and lines that are empty or blank are skipped, which
    // leaves three rows. Short rows are filled with empty cells to the width of three.
    const auto rows = agent::table_rows(u8("h1,h2,h3\r\n\n  \na\rb,c\n"), u',');
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (QStringList { "a", "", "" }));
    EXPECT_EQ(rows[2], (QStringList { "b", "c", "" }));
    // A thousand rows, each followed by an empty line, come back as 301. The empty lines do not
    // use up the limit, or fewer rows would be left.
    QString thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += QStringLiteral("%1,x\n\n").arg(i);
    EXPECT_EQ(agent::table_rows(thousand, u',').size(), 301u);
    // The unit changes at 1024 and not at 1000: 1023 stays in bytes, 1536 / 1024 is 1.5 KB and
    // 1048576 is 1024 times 1024.
    for (const auto& [bytes, text] : std::vector<std::pair<qint64, const char*>> {
             { 1023, "1023 B" }, { 1024, "1.0 KB" }, { 1'048'576, "1.0 MB" }, { 1536, "1.5 KB" } })
        EXPECT_EQ(OutputsPane::size_text(bytes), u8(text));
}

// A general project in the agent layout shows its outputs beside the chat: what the reply
// wrote first, output/ next, then the rest; hidden files never; the preview follows.
TEST_F(AgentChatTest, AGeneralProjectsOutputsListWhatTheAiWrote)
{
    // Three of these files have a name or folder that starts with a dot and must not be listed,
    // even the one inside output/.
    std::map<QString, cloud_test::FakeProjectStore::File> files {
        { u8("README.md"), { false, "# 说明" } }, { u8(".env"), { false, "SECRET=1" } },
        { u8(".git/config"), { false, "x" } }, { u8("output/.gitkeep"), { false, "" } },
        { u8("output/data.csv"), { false, "name,qty\n\"苹果, 红\",3\n" } }
    };
    {
        // Twice as wide as high; the ratio is checked again when the picture is shown.
        QImage chart(800, 400, QImage::Format_RGB32);
        chart.fill(Qt::darkCyan);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        chart.save(&png, "PNG");
        files[u8("pics/chart.png")] = { true, png.data() };
    }
    // The numbers are padded to three digits, n000 to n209. With 210 of them the list is longer
    // than the 200 rows the pane draws for the rest.
    for (int i = 0; i < 210; ++i)
        files[QStringLiteral("notes/n%1.txt").arg(i, 3, 10, QChar(u'0'))] = { false, "n" };
    // Replaces the fixture's project, so open() shows this one.
    id = fake.projects().add(uid, u8("Report"), u8("general"), files);
    fake.ai().queue(AiScript { 200, {},
        { AiStep::file(u8("output/report.md"), u8("# 报告\n\n- 一")),
            AiStep::text(u8("写好了")) } });
    WorkbenchPage* p = open(u8("agent"));
    ASSERT_TRUE(spin_until([&] { return p->ready(); }));
    agent::Agent* agent = agent_of(*p);
    ASSERT_TRUE(agent);
    ASSERT_TRUE(spin_until([&] { return agent->loaded() && !agent->model().isEmpty(); }));
    OutputsPane* pane = nullptr;
    ASSERT_TRUE(spin_until([&] { return (pane = p->findChild<OutputsPane*>()) != nullptr; }));
    {
        const OutputLists lists = pane->lists();
        // Nothing has been written by a reply yet, so the preview falls to the first file of
        // output/.
        EXPECT_TRUE(lists.mine.isEmpty());
        EXPECT_EQ(lists.output, QStringList { u8("output/data.csv") });
        // README.md, pics/chart.png and the 210 notes make 212.
        EXPECT_EQ(lists.others.size(), 212);
        EXPECT_EQ(pane->previewed(), std::optional(u8("output/data.csv")));
        // A rebuilt list goes once the events have run.
        spin_until([] { return false; }, 50);
        // One row for output/data.csv and 200 of the 212 others: the lists are complete, but the
        // drawn rows are limited.
        EXPECT_EQ(pane->findChildren<QWidget*>(u8("outputs-row")).size(), 1 + 200);
        ASSERT_TRUE(pane->findChild<QTableWidget*>(u8("outputs-table")));
        // The comma inside the quotes does not split the cell. Row 0 is the first line of data, as
        // name,qty has become the header.
        EXPECT_EQ(pane->findChild<QTableWidget*>(u8("outputs-table"))->item(0, 0)->text(),
            u8("苹果, 红"));
    }
    agent->send(u8("写个报告"));
    // Two entries are the message and its reply; together with not being busy this cannot hold
    // before the turn has run.
    ASSERT_TRUE(spin_until([&] { return !agent->busy() && agent->history().size() == 2; }, 15'000));
    ASSERT_TRUE(
        spin_until([&] { return pane->lists().mine == QStringList { u8("output/report.md") }; }));
    // The report also lies in output/, but it is listed once, under what the reply wrote.
    EXPECT_EQ(pane->lists().output, QStringList { u8("output/data.csv") });
    EXPECT_EQ(pane->previewed(), std::optional(u8("output/report.md")));
    ASSERT_TRUE(spin_until(
        [&] { return pane->findChild<MarkdownView*>(u8("outputs-markdown")) != nullptr; }));
    spin_until([] { return false; }, 50);
    // One file by the reply, one in output/ and 212 others make 214; the count covers the files
    // that are not drawn as rows.
    EXPECT_EQ(pane->findChild<QLabel*>(u8("outputs-count"))->text(), u8("214 个文件"));
    EXPECT_EQ(boxed_texts(pane), QStringList());
    pane->select(u8("README.md"));
    EXPECT_EQ(pane->previewed(), std::optional(u8("README.md")));

    // An image is fitted inside the area, zooms around the pointer up to six times, and a
    // double click fits it again.
    pane->select(u8("pics/chart.png"));
    ZoomImage* image = nullptr;
    ASSERT_TRUE(spin_until(
        [&] { return (image = pane->findChild<ZoomImage*>(u8("outputs-image"))) != nullptr; }));
    spin_until([] { return false; }, 50);
    // Makes sure the layout has given the picture its size; the geometry below would say nothing
    // about a widget still waiting for it.
    ASSERT_GT(image->width(), 80);
    const QRectF fitted = image->image_rect();
    // Half a pixel is allowed on each side, since the fitted rectangle has fractional edges.
    EXPECT_TRUE(QRectF(image->rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(fitted));
    EXPECT_NEAR(fitted.width() / fitted.height(), 2.0, 0.02);
    // A delta of 120 is one notch of a common wheel. The pixel delta is left empty, so the angle
    // alone decides.
    auto wheel = [&](QPointF at, int delta) {
        QWheelEvent event(at, image->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(image, &event);
    };
    // The image point under the pointer stays under it.
    const QPointF at = fitted.center() + QPointF(fitted.width() / 8, 0);
    const double u = (at.x() - fitted.left()) / fitted.width();
    wheel(at, 120);
    // One notch multiplies the zoom by 1.2.
    EXPECT_NEAR(image->zoom(), 1.2, 1e-9);
    EXPECT_NEAR((at.x() - image->image_rect().left()) / image->image_rect().width(), u, 1e-6);
    // Ten notches already reach the limit of six, as 1.2 to the tenth is about 6.19. The rest show
    // that the zoom stays there, and the 40 notches back show the same for the lower limit of 1.
    for (int i = 0; i < 20; ++i)
        wheel(at, 120);
    EXPECT_DOUBLE_EQ(image->zoom(), ZoomImage::kMaxZoom);
    EXPECT_NEAR(image->image_rect().width(), fitted.width() * ZoomImage::kMaxZoom, 0.5);
    for (int i = 0; i < 40; ++i)
        wheel(at, -120);
    EXPECT_DOUBLE_EQ(image->zoom(), 1.0);
    // Back at 1 the rectangle is the fitted one exactly, so zooming in and out around an
    // off-centre point leaves no shift behind.
    EXPECT_EQ(image->image_rect(), fitted);
    // Three notches at once, so that the double click has a zoom to undo.
    wheel(at, 360);
    QTest::mouseDClick(image, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    EXPECT_DOUBLE_EQ(image->zoom(), 1.0);
    EXPECT_EQ(image->image_rect(), fitted);
}

// Fenced code shows its language, or "代码" without one, and its copy button copies the code
// as written.
// A new text keeps the widgets of the blocks before the first that changed, as a streamed
// reply grows, and drops the blocks that are gone.
TEST(MarkdownViewTest, ANewSourceKeepsTheUnchangedBlocks)
{
    zrv::testing::qt_app();
    MarkdownView view(u8("# 标题\n\n- 一\n\n段落"));
    // The pointers are kept to compare identity later: equal text in a new widget would not do.
    const auto heading = view.findChild<QLabel*>(u8("md-heading"));
    const auto item = view.findChild<QWidget*>(u8("md-item"));
    ASSERT_TRUE(heading && item);
    // The heading and the list are the same as before and the paragraph is the first block that
    // differs, so the widgets from there on may be replaced. Exactly one paragraph must be left.
    view.set_source(u8("# 标题\n\n- 一\n\n段落接着写\n\n```js\nx\n```"));
    EXPECT_EQ(view.findChild<QLabel*>(u8("md-heading")), heading);
    EXPECT_EQ(view.findChild<QWidget*>(u8("md-item")), item);
    ASSERT_EQ(view.findChildren<QLabel*>(u8("md-paragraph")).size(), 1);
    EXPECT_TRUE(view.findChild<QLabel*>(u8("md-paragraph"))->text().contains(u8("段落接着写")));
    ASSERT_TRUE(view.findChild<MarkdownCodeBlock*>(u8("md-code")));
    // Here the first block itself changes, so nothing is kept. The counts are taken without
    // running events, so the old widgets must already be out of the tree when set_source()
    // returns.
    view.set_source(u8("# 改了"));
    EXPECT_EQ(view.findChildren<QLabel*>(u8("md-heading")).size(), 1);
    EXPECT_TRUE(view.findChildren<QWidget*>(u8("md-item")).isEmpty());
    EXPECT_FALSE(view.findChild<MarkdownCodeBlock*>(u8("md-code")));
}

// What a reply lines up with spaces outside a fence (an indented step, a table of aligned
// columns, an arrow diagram) keeps its spaces on screen, as an item's text does.
TEST(MarkdownViewTest, RunsOfSpacesInTextStay)
{
    zrv::testing::qt_app();
    MarkdownView view(u8("目录结构：\n  pages/\n    index/   首页\n\n- a  →  b"));
    // The label holds HTML, in which plain runs of spaces collapse, so the text is read back
    // through a document to compare what is displayed. toPlainText() gives non-breaking spaces as
    // ordinary ones, so the test does not care how the runs are kept. A missing label gives an
    // empty string and a failed comparison, not a crash.
    auto shown = [](QLabel* label) {
        if (!label) return QString();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    };
    EXPECT_EQ(shown(view.findChild<QLabel*>(u8("md-paragraph"))),
        u8("目录结构：\n  pages/\n    index/   首页"));
    auto* item = view.findChild<QWidget*>(u8("md-item"));
    ASSERT_TRUE(item);
    const QList<QLabel*> labels = item->findChildren<QLabel*>();
    // An item has two labels, the marker and then its text, so back() is the text.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(shown(labels.back()), u8("a  →  b"));
}

TEST(MarkdownViewTest, CodeBlocksShowTheirLanguageAndCopy)
{
    zrv::testing::qt_app();
    // The second fence has no language and is not closed, as in a reply that is still streaming;
    // it must count as a block all the same.
    MarkdownView view(u8("```js\nlet a = 1;\n  b();\n```\n```\nx\n"));
    QStringList languages;
    for (QLabel* label : view.findChildren<QLabel*>(u8("md-code-language")))
        languages << label->text();
    EXPECT_EQ(languages, (QStringList { u8("js"), u8("代码") }));
    const auto blocks = view.findChildren<MarkdownCodeBlock*>();
    ASSERT_EQ(blocks.size(), 2);
    auto* copy = blocks[0]->findChild<IconBtn*>(u8("md-code-copy"));
    ASSERT_TRUE(copy);
    // Shown before the click, so that the button is laid out and visible when the mouse event
    // reaches it.
    view.show();
    QTest::mouseClick(copy, Qt::LeftButton);
    // The indent of the second line stays, and the line break before the closing fence is not part
    // of the copied code.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u8("let a = 1;\n  b();"));
}

} // namespace
} // namespace zrv::ui::workbench
