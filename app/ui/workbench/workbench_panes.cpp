/*
 * Builds the widget for each slot of the workbench: default_pane switches on the slot and returns
 * either a working pane wired to the context's workspace, editors, preview hub and terminals, or a
 * plain placeholder. The status bar's error count, the console and both previews go through
 * preview_hub, so one project's panes read one hub. User actions run the other way, as callbacks
 * into the WorkbenchPage, and those that may fire late hold the page by QPointer and do nothing
 * once it is gone. A null result means the slot has no pane in this context.
 */
#include "app/core/agent/agent.h"
#include "app/core/agent/local_mirror.h"
#include "app/core/app/prefs.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/agent/agent_panes.h"
#include "app/ui/workbench/agent/outputs_pane.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/editor_area.h"
#include "app/ui/workbench/file_tree.h"
#include "app/ui/workbench/lang_commands.h"
#include "app/ui/workbench/preview/console_panel.h"
#include "app/ui/workbench/preview/floating_preview.h"
#include "app/ui/workbench/preview/hub_debug_link.h"
#include "app/ui/workbench/preview/preview_host.h"
#include "app/ui/workbench/preview/preview_pane.h"
#include "app/ui/workbench/search_panel.h"
#include "app/ui/workbench/status_bar.h"
#include "app/ui/workbench/terminal/project_terminals.h"
#include "app/ui/workbench/versions_panel.h"
#include "app/ui/workbench/workbench_agent.h"
#include "app/ui/workbench/workbench_page.h"
#include "app/ui/workbench/workspace_picker.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zrv::ui::workbench {

using app::t;

namespace {

// The status bar's error count over the preview hub.
class HubErrors final : public PreviewErrors {
public:
    explicit HubErrors(zrv::preview::PreviewHub& hub)
        : PreviewErrors(&hub)
        , m_hub(&hub)
    {
        // The hub's console change is passed on through PreviewErrors, so the status bar can
        // follow the count without knowing the hub.
        connect(&hub, &zrv::preview::PreviewHub::console_changed, this,
            &PreviewErrors::console_changed);
    }
    // The QPointer turns null when the hub is destroyed, so a late query reads 0 instead of
    // touching a dead object.
    int errors() const override { return m_hub ? m_hub->error_count() : 0; }

private:
    QPointer<zrv::preview::PreviewHub> m_hub;
};

// The project's preview hub, in a process that runs the engine; none elsewhere (tests and
// tools keep the plain preview slot).
zrv::preview::PreviewHub* preview_hub(const PaneContext& context)
{
    // Null is an ordinary result here: the console, floating and docked panes then fall back to
    // placeholders, and the status bar gets no error source.
    if (!context.workspace || !preview::engine_host_deps().messenger) return nullptr;
    return &preview::hub_for(*context.workspace);
}

// The terminal hub of the workspace's project, when a window has adopted it.
terminal::TermHub* term_hub(const PaneContext& context)
{
    // Looked up at the moment a pane is built; the pointer is passed on as it is, null included.
    ProjectTerminals* terminals = ProjectTerminals::of(context.workspace);
    return terminals ? &terminals->hub() : nullptr;
}

// The editor layout's debug panel: the console panel over the project's preview hub, with
// the project's terminals on its terminal tab. The panel goes before the link it reads.
class ConsoleDock final : public QWidget {
public:
    ConsoleDock(zrv::preview::PreviewHub& hub, terminal::TermHub* terminals, WorkbenchPage* page)
        : m_link(std::make_unique<preview::HubDebugLink>(hub))
    {
        setObjectName(QStringLiteral("consoleDock"));
        // The callbacks below are kept by the panel and may run after the page has gone, so they
        // hold it weakly.
        QPointer<WorkbenchPage> owner(page);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Stays an empty function when the page has no assistant, and the panel receives it that
        // way.
        preview::ConsolePanel::FixAction fix;
        if (page && page->assistant_available())
            fix = [owner](const preview::ConsoleLine& line) {
                // A line without a stack is still handed over, with an empty string in the stack's
                // place.
                if (owner) owner->fix(line.text, line.stack.value_or(QString()));
            };
        m_panel = new preview::ConsolePanel(
            *m_link, terminals, std::move(fix),
            [owner] {
                if (owner) owner->set_console_open(false);
            },
            this);
        layout->addWidget(m_panel);
    }
    // As a child widget the panel would be deleted by ~QWidget, which runs after m_link is
    // destroyed. Deleting it here, while m_link is still alive, keeps the panel's reference to the
    // link valid to the end; the panel also leaves the child list, so it is not deleted twice.
    ~ConsoleDock() override { delete m_panel; }

private:
    std::unique_ptr<preview::HubDebugLink> m_link;
    preview::ConsolePanel* m_panel;
};

// A pane's own background under its content.
class Surface : public QWidget {
public:
    explicit Surface(bool panel)
        : m_panel(panel)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colours are read at each paint rather than stored, so a changed theme shows with the
        // next repaint.
        QPainter p(this);
        const IdeColors& c = IdeTheme::ide(this);
        p.fillRect(rect(), m_panel ? c.panel : c.bg);
    }

private:
    bool m_panel;
};

// What the docked and the floating preview hand to the window. Handing an error or a test
// to the assistant is left out while this build has no assistant.
struct PreviewActions {
    // An unset function means the action does not apply. preview_actions fills collapse on each
    // call and the other three only under their conditions.
    std::function<void()> collapse;
    std::function<void(const QString&, const QString&)> fix;
    std::function<void()> ai_test;
    std::function<void()> device;
};

// Whether an action exists is decided once, when the pane is built; whether the page still lives
// is checked again at each call.
PreviewActions preview_actions(zrv::preview::PreviewHub& hub, const PaneContext& context)
{
    QPointer<WorkbenchPage> page(context.page);
    PreviewActions actions;
    actions.collapse = [page] {
        if (page) page->set_preview_open(false);
    };
    if (page && page->assistant_available()) {
        actions.fix = [page](const QString& text, const QString& stack) {
            if (page) page->fix(text, stack);
        };
        // The route is read from the hub when the action runs, not when the pane is built, so the
        // test gets the latest one. That is why the hub needs a weak pointer of its own.
        actions.ai_test = [page, shown = QPointer<zrv::preview::PreviewHub>(&hub)] {
            if (page && shown) page->ai_test(shown->last_route());
        };
    }
    // This depends on the page's targets and not on the assistant, so a build without an assistant
    // can still offer it.
    if (page && page->options().targets.device)
        actions.device = [page] {
            if (page) page->device();
        };
    return actions;
}

// With panel set the surface takes the panel colour, otherwise the plain background. The
// placeholder is laid out inside the surface, so deleting the returned widget frees both.
QWidget* empty_slot(Icon icon, const QString& title, const QString& hint = {}, bool panel = false)
{
    auto* surface = new Surface(panel);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new EmptyState(icon, title, hint));
    return surface;
}

// The agent's sidebar wins when there is one; the fallback is a back button over the project's
// name. The workspace is used without a test because default_pane has already returned for a null
// one.
QWidget* sidebar_slot(const PaneContext& context)
{
    if (QWidget* sidebar = agent_sidebar_pane(context)) return sidebar;
    WorkbenchPage* page = context.page;
    auto* surface = new Surface(true);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(8, 12, 8, 12);
    auto* all = new Btn(t("全部项目"));
    all->set_kind(BtnKind::Ghost);
    all->set_icon(Icon::Back);
    all->set_tap([page] {
        if (page->options().on_back) page->options().on_back();
    });
    column->addWidget(all, 0, Qt::AlignLeft);
    auto* name = new QLabel(context.workspace->project().name());
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    column->addWidget(name);
    // The stretch takes the remaining height and keeps the button and the name at the top.
    column->addStretch(1);
    return surface;
}

} // namespace

// The panes made here have no parent, so the caller has to place or delete the widget it gets.
// Null comes back without a workspace, for the editor and status slots without editors, and for a
// slot the switch does not list.
QWidget* default_pane(Pane pane, const PaneContext& context)
{
    if (!context.workspace) return nullptr;
    switch (pane) {
    case Pane::Editor: {
        if (!context.editors) return nullptr;
        // Files run in, and are formatted in, the local copy of the project's terminals.
        static const bool language_commands = [] {
            // The static initialiser runs once per process, with the first editor pane. The
            // lookups therefore take the workspace as an argument and capture nothing from this
            // context, so the same pair serves projects opened later.
            LanguageCommandDeps deps;
            deps.hub = [](project::ProjectWorkspace& workspace) -> terminal::TermHub* {
                // Resolved when a command asks, so terminals adopted after the installation are
                // still found.
                ProjectTerminals* terminals = ProjectTerminals::of(&workspace);
                return terminals ? &terminals->hub() : nullptr;
            };
            deps.mirror = [](project::ProjectWorkspace& workspace) -> agent::LocalMirror* {
                ProjectTerminals* terminals = ProjectTerminals::of(&workspace);
                return terminals ? &terminals->mirror() : nullptr;
            };
            install_language_commands(std::move(deps));
            return true;
        }();
        // The flag exists only to run the initialiser once; nothing reads its value.
        Q_UNUSED(language_commands);
        auto* area = new EditorArea(*context.workspace, *context.editors,
            [page = QPointer<WorkbenchPage>(context.page)](const QString& path) {
                if (page) page->reveal(path);
            });
        area->setObjectName(QStringLiteral("editor-area"));
        return area;
    }
    case Pane::Side: {
        // The order of adding fixes the indexes: files 0, search 1, versions 2. Code that picks a
        // page by index depends on it.
        auto* stack = new QStackedWidget;
        WorkbenchPage* page = context.page;
        FileTree::Deps tree;
        tree.on_opened = [page] {
            if (page && page->state().drawer) page->close_drawer();
        };
        auto* files = new FileTree(*context.workspace, std::move(tree));
        files->setObjectName(QStringLiteral("fileTree"));
        stack->addWidget(files);
        auto* search = new SearchPanel(
            *context.workspace, [page](const QString& path, int line, int col, int length) {
                if (page) page->jump(path, line, col, length);
            });
        search->setObjectName(QStringLiteral("searchPanel"));
        stack->addWidget(search);
        stack->addWidget(new VersionsPanel(*context.workspace));
        return stack;
    }
    case Pane::Ai:
        if (QWidget* panel = ai_panel_pane(context)) return panel;
        return empty_slot(Icon::Extension, t("AI 助手"), {}, true);
    case Pane::Status: {
        if (!context.editors) return nullptr;
        WorkbenchPage* page = context.page;
        zrv::preview::PreviewHub* hub = preview_hub(context);
        // With a null error source the bar is built without a preview to count errors from.
        auto* bar = new StatusBar(*context.workspace, *context.editors,
            hub ? new HubErrors(*hub) : nullptr, [page] { page->show_errors(); });
        return bar;
    }
    case Pane::Console: {
        zrv::preview::PreviewHub* hub = preview_hub(context);
        if (!hub) return empty_slot(Icon::Terminal, t("控制台"));
        return new ConsoleDock(*hub, term_hub(context), context.page);
    }
    case Pane::Floating: {
        zrv::preview::PreviewHub* hub = preview_hub(context);
        if (!hub) {
            // Without the engine nothing floats over the editor.
            auto* none = new QWidget;
            // The slot still gets a widget, and letting mouse events through keeps the editor
            // beneath it clickable.
            none->setAttribute(Qt::WA_TransparentForMouseEvents);
            return none;
        }
        // The four functions are copied into the pane's own Actions type; one left unset stays
        // unset.
        const PreviewActions shared = preview_actions(*hub, context);
        preview::FloatingPreview::Actions actions;
        actions.collapse = shared.collapse;
        actions.fix = shared.fix;
        actions.ai_test = shared.ai_test;
        actions.device = shared.device;
        return new preview::FloatingPreview(
            *hub, std::move(actions), preview::engine_host_deps(), app::Prefs::instance());
    }
    case Pane::Preview: {
        zrv::preview::PreviewHub* hub = preview_hub(context);
        if (!hub) return empty_slot(Icon::Smartphone, t("预览"));
        const PreviewActions shared = preview_actions(*hub, context);
        // The same four actions as for the floating preview, so both act on the page alike. Only
        // the docked pane also receives the terminal hub.
        preview::PreviewPane::Actions actions;
        actions.collapse = shared.collapse;
        actions.fix = shared.fix;
        actions.ai_test = shared.ai_test;
        actions.device = shared.device;
        return new preview::PreviewPane(
            *hub, std::move(actions), term_hub(context), preview::engine_host_deps());
    }
    case Pane::AgentView:
        return agent_view_pane(context);
    case Pane::Sidebar:
        return sidebar_slot(context);
    case Pane::Outputs: {
        QPointer<WorkbenchPage> page(context.page);
        OutputsPane::Deps deps;
        deps.open_in_ide = [page](const QString& path) {
            if (page) page->open_in_ide(path);
        };
        // Outputs closes through the same switch as a collapsed preview, set_preview_open(false).
        deps.close = [page] {
            if (page) page->set_preview_open(false);
        };
        // The cast yields null when the session's agent is another implementation, so the pane
        // gets a null agent in that case just as it does without a session.
        agent::Agent* agent = context.session && context.session->agent
            ? dynamic_cast<agent::Agent*>(context.session->agent.get())
            : nullptr;
        return new OutputsPane(*context.workspace, agent, std::move(deps));
    }
    default:
        return nullptr;
    }
}

} // namespace zrv::ui::workbench
