#include "app/ui/workbench/workbench_page.h"

#include "app/core/agent/agent.h"
#include "app/core/app/prefs.h"
#include "app/core/app/quit_hooks.h"
#include "app/core/ext/extensions.h"
#include "app/core/metrics/metrics.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/project_lists.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/term_hub.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/agent/agent_install.h"
#include "app/ui/workbench/agent/ai_attachments.h"
#include "app/ui/workbench/bench_dialogs.h"
#include "app/ui/workbench/channel_recorder.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/editor_area.h"
#include "app/ui/workbench/editor_commands.h"
#include "app/ui/workbench/file_tree.h"
#include "app/ui/workbench/lang_commands.h"
#include "app/ui/workbench/opening_skeleton.h"
#include "app/ui/workbench/preview/console_panel.h"
#include "app/ui/workbench/preview/device_debug_dialog.h"
#include "app/ui/workbench/preview/preview_controls.h"
#include "app/ui/workbench/preview/preview_host.h"
#include "app/ui/workbench/project_switcher.h"
#include "app/ui/workbench/quick_open.h"
#include "app/ui/workbench/search_panel.h"
#include "app/ui/workbench/splitter.h"
#include "app/ui/workbench/status_bar.h"
#include "app/ui/workbench/terminal/project_terminals.h"
#include "app/ui/workbench/workbench_actions.h"
#include "app/ui/workbench/workbench_agent.h"
#include "app/ui/workbench/workbench_bars.h"
#include "app/ui/workbench/workbench_hooks.h"

#include "engine/base/log.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zrv::ui::workbench {

using app::t;

namespace {

// The content panes built per adopted project, in building order: those the others need
// first, built with the project, then the rest, built as they are first needed.
constexpr Pane kFirstPanes[] = { Pane::Editor, Pane::Status };
constexpr Pane kLaterPanes[] = { Pane::Ai, Pane::Side, Pane::Console, Pane::Floating, Pane::Preview,
    Pane::AgentView, Pane::Sidebar, Pane::Outputs };

QString cut_error(const QString& text)
{
    return text.size() > 200 ? text.left(200) : text;
}

double stored_size(const char* name, double fallback)
{
    const double stored = app::Prefs::instance().layout(QString::fromLatin1(name));
    return stored > 0 ? stored : fallback;
}

// A plain painted strip: dividers and the drawer's scrim.
class Fill final : public QWidget {
public:
    Fill(std::function<QColor(const IdeColors&)> color, QWidget* parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {
    }
    std::function<void()> on_click;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_color(IdeTheme::ide(this)));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && on_click) on_click();
    }

private:
    std::function<QColor(const IdeColors&)> m_color;
};

} // namespace

WorkbenchPage::WorkbenchPage(const project::Project& project, Options options, QWidget* parent)
    : QWidget(parent)
    , m_project(project)
    , m_options(std::move(options))
{
    install_workbench_hooks();
    m_attachments = new AiAttachments(this);
    m_draft = new AiDraft(this);
    app::Prefs& prefs = app::Prefs::instance();
    if (!m_options.dialogs) {
        m_own_dialogs = std::make_unique<NoDialogs>();
        m_options.dialogs = m_own_dialogs.get();
    }
    if (!m_options.recorder) {
        // The runner's recorder when this process has the engine's window channels.
        if (auto* messenger = preview::engine_host_deps().messenger) {
            m_own_recorder = std::make_unique<ChannelRecorder>(
                *messenger, QString(), [](const QString& name, const cloud::Json& params) {
                    if (auto* metrics = metrics::Metrics::instance()) metrics->track(name, params);
                });
        } else {
            m_own_recorder = std::make_unique<UnavailableRecorder>();
        }
        m_options.recorder = m_own_recorder.get();
    }
    if (!m_options.panes) m_options.panes = default_pane;
    m_state.agent = m_options.mode.value_or(prefs.bench_mode()) != u"ide";
    m_state.preview_open = prefs.preview_open();
    m_state.console_open = prefs.console_open();
    m_state.agent_side = prefs.agent_side();
    m_state.side_w = stored_size("side", 260);
    m_state.ai_w = stored_size("ai", 400);
    m_state.console_h = stored_size("console", 220);
    m_state.dock_w = stored_size("dock", 380);
    m_opened_at.start();

    m_skeleton = new OpeningSkeleton(this);
    m_body = new QWidget(this);
    m_body->hide();

    // The window's own chrome: built once and kept across projects.
    m_top = new QWidget(m_body);
    auto* top_column = new QVBoxLayout(m_top);
    top_column->setContentsMargins(0, 0, 0, 0);
    top_column->setSpacing(0);
    QPointer<WorkbenchPage> self(this);
    TitleBar::Actions title;
    title.back = [self] {
        if (self && self->m_options.on_back) self->m_options.on_back();
    };
    title.run = [self] {
        if (self) self->run();
    };
    title.ai = [self] {
        if (self) self->toggle_ai();
    };
    // A button whose dialog this build lacks is left out of the title bar.
    if (m_options.targets.share)
        title.share = [self] {
            if (self) self->share();
        };
    if (m_options.targets.publish)
        title.publish = [self] {
            if (self) self->publish();
        };
    title.record = [self] {
        if (self) self->record();
    };
    title.mode = [self](bool agent) {
        if (self) self->set_mode(agent);
    };
    title.pane = [self](int pane) {
        if (self) self->set_pane(pane);
    };
    title.preview = [self](bool open) {
        if (self) self->set_preview_open(open);
    };
    title.compile_mode = [self](bool compact) -> QWidget* {
        if (!self || !self->m_workspace || !preview::engine_host_deps().messenger) return nullptr;
        return new preview::CompileModeButton(preview::hub_for(*self->m_workspace), compact);
    };
    m_title = new TitleBar(*m_options.recorder, title);
    m_title->setFixedHeight(kTopBarHeight - 2);
    m_switch_line = new ProgressLine;
    m_switch_line->set_running(false);
    top_column->addWidget(m_title);
    top_column->addWidget(m_switch_line);

    ActivityBar::Actions activity;
    activity.side = [self](SideView view) {
        if (self) self->on_side(view);
    };
    activity.settings = [self] {
        if (self) self->m_options.dialogs->open_settings();
    };
    activity.extensions = [self] {
        if (self) self->m_options.dialogs->open_extensions(std::nullopt);
    };
    activity.feedback = [self] {
        if (self) self->m_options.dialogs->open_feedback(QStringLiteral("工作台 · IDE"));
    };
    m_activity = new ActivityBar(activity, m_body);
    m_divider = new Fill([](const IdeColors& c) { return c.border; }, m_body);
    m_sidebar_divider = new Fill([](const IdeColors& c) { return c.border; }, m_body);
    auto* scrim = new Fill([](const IdeColors&) { return QColor(0, 0, 0, 0x66); }, m_body);
    scrim->on_click = [self] {
        if (!self) return;
        if (self->m_state.agent)
            self->set_agent_drawer(false);
        else
            self->close_drawer();
    };
    m_scrim = scrim;

    auto make_size = [this](Pane which, double value, double LayoutState::*field) {
        auto* size = new SizeValue(value, this);
        m_sizes[which] = size;
        connect(size, &SizeValue::changed, this, [this, field](double v) {
            m_state.*field = v;
            relayout();
        });
    };
    make_size(Pane::SideSash, m_state.side_w, &LayoutState::side_w);
    make_size(Pane::AiSash, m_state.ai_w, &LayoutState::ai_w);
    make_size(Pane::ConsoleSash, m_state.console_h, &LayoutState::console_h);
    make_size(Pane::DockSash, m_state.dock_w, &LayoutState::dock_w);
    auto make_sash = [this, self](Pane which, SashLimits (*limits)(const LayoutState&),
                         bool vertical, bool reverse, std::function<void()> done) {
        Sash::Options o;
        o.size = m_sizes[which];
        o.min = limits(m_state).min;
        o.reset = limits(m_state).reset;
        o.max = [self, limits] { return self ? limits(self->m_state).max : 0.0; };
        o.on_done = std::move(done);
        o.vertical = vertical;
        o.reverse = reverse;
        m_sashes[which] = new Sash(o, m_body);
    };
    auto save = [self] {
        if (self) self->save_layout();
    };
    make_sash(Pane::SideSash, side_limits, false, false, save);
    make_sash(Pane::AiSash, ai_limits, false, true, save);
    make_sash(Pane::ConsoleSash, console_limits, true, true, save);
    make_sash(Pane::DockSash, dock_limits, false, true, [self] {
        if (self) app::Prefs::instance().set_layout(QStringLiteral("dock"), self->m_state.dock_w);
    });

    bind_keys();
    // Going to the background saves what is pending.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (m_workspace
            && (s == Qt::ApplicationInactive || s == Qt::ApplicationHidden
                || s == Qt::ApplicationSuspended))
            m_workspace->flush({});
    });
    m_quit_hook = app::QuitHooks::instance().add([self](std::function<void()> done) {
        if (!self) return done();
        self->flush_for_quit(std::move(done));
    });
    if (m_options.recent) {
        m_options.recent->resort();
        m_options.recent->touch(m_project);
    }
    load();
}

WorkbenchPage::~WorkbenchPage()
{
    app::QuitHooks::instance().remove(m_quit_hook);
    m_later.clear();
    m_later_context.reset();
    if (m_session) {
        drop_parts(m_parts);
        drop_session(m_session);
    }
}

QWidget* WorkbenchPage::pane(Pane which) const
{
    switch (which) {
    case Pane::TopBar:
        return m_top;
    case Pane::Divider:
        return m_divider;
    case Pane::ActivityBar:
        return m_activity;
    case Pane::Scrim:
        return m_scrim;
    case Pane::SidebarDivider:
        return m_sidebar_divider;
    case Pane::Drawer:
        return pane(Pane::Side);
    case Pane::SideSash:
    case Pane::AiSash:
    case Pane::ConsoleSash:
    case Pane::DockSash:
        return m_sashes.at(which);
    default:
        break;
    }
    auto it = m_parts.find(which);
    if (it != m_parts.end()) return it->second.data();
    // Asking for a pane is what builds one left for later.
    return const_cast<WorkbenchPage*>(this)->build_later(which);
}

Sash* WorkbenchPage::sash(Pane which) const
{
    auto it = m_sashes.find(which);
    return it == m_sashes.end() ? nullptr : it->second;
}

SizeValue& WorkbenchPage::size_of(Pane which) const
{
    return *m_sizes.at(which);
}

void WorkbenchPage::track(const QString& name, const cloud::Json& params)
{
    if (m_options.track) return m_options.track(name, params);
    if (auto* metrics = metrics::Metrics::instance()) metrics->track(name, params);
}

void WorkbenchPage::load()
{
    m_error.reset();
    m_skeleton->set_state(m_project.name(), m_state.agent, std::nullopt, [this] { load(); });
    m_skeleton->show();
    m_opened_at.restart();
    if (!m_options.pool) return fail_load(t("没有连上服务"));
    // The editor's languages and snippets come from the installed plugins: bring them up to
    // date while the project opens.
    if (ext::Extensions* extensions = ext::Extensions::instance()) extensions->load();
    QPointer<WorkbenchPage> self(this);
    project::ProjectPool* pool = m_options.pool;
    ensure_agents(*pool);
    pool->acquire(m_project, [self, pool](project::ServiceResult<project::SessionPtr> result) {
        if (!self) {
            // The page went away while loading: the session goes straight back.
            if (result.is_ok()) pool->release(result.value());
            return;
        }
        if (result.is_error()) return self->fail_load(result.error().message);
        const project::SessionPtr session = result.value();
        auto* workspace = dynamic_cast<project::ProjectWorkspace*>(session->workspace.get());
        std::optional<Parts> parts;
        if (workspace) parts = self->build_parts(session, *workspace);
        if (!parts) {
            // Nothing half-made stays, and the pool gets its session back.
            pool->release(session);
            return self->fail_load(t("项目没打开"));
        }
        self->track(QStringLiteral("project_open"),
            cloud::Json { { "ms", session->load_ms },
                { "files", static_cast<qint64>(workspace->files().size()) },
                { "cache", session->from_cache }, { "game", workspace->is_game() } });
        self->take_parts(std::move(*parts));
        self->adopt(session);
        // A new project's idea goes out as the first prompt; without an assistant it waits in
        // the composer.
        if (self->m_options.idea
            && !send_idea(
                *self, *self->m_options.idea, self->m_options.idea_mode.value_or(QString())))
            self->set_composer(*self->m_options.idea);
    });
}

void WorkbenchPage::fail_load(const QString& text)
{
    ZRV_LOG("工作台", "{}", (t("工作台打不开：") + text).toStdString());
    track(QStringLiteral("project_open_fail"),
        cloud::Json { { "error", project::to_std(cut_error(text)) } });
    m_error = text;
    m_skeleton->set_state(m_project.name(), m_state.agent, m_error, [this] { load(); });
    Q_EMIT load_failed();
}

std::optional<WorkbenchPage::Parts> WorkbenchPage::build_parts(
    const project::SessionPtr& session, project::ProjectWorkspace& workspace)
{
    std::map<Pane, QPointer<QWidget>> parts;
    // The editor controllers live as long as the project's panes: they go with the editor.
    auto* editors = new EditorControllers(workspace);
    // Without an assistant the editor offers no ask-AI commands.
    if (m_options.assistant) install_editor_actions(*editors);
    // The project's terminals go with the editor too.
    auto* terminals = new ProjectTerminals(workspace, workspace.api(), {}, editors);
    terminals->hub().on_reveal = [page = QPointer<WorkbenchPage>(this)] {
        if (page) page->reveal_terminal();
    };
    const PaneContext context { &workspace, session, this, editors };
    for (Pane which : kFirstPanes) {
        QWidget* widget = m_options.panes(which, context);
        if (!widget) {
            drop_parts(parts);
            delete editors;
            return std::nullopt;
        }
        widget->setParent(m_body);
        widget->hide();
        parts[which] = widget;
    }
    editors->setParent(parts[Pane::Editor]);
    return Parts { std::move(parts),
        std::vector<Pane>(std::begin(kLaterPanes), std::end(kLaterPanes)), context };
}

void WorkbenchPage::take_parts(Parts parts)
{
    m_parts = std::move(parts.built);
    m_later = std::move(parts.later);
    m_later_context = std::move(parts.context);
    // Whatever the first frame does not place is built once it is up, a pane at a time.
    after_next_frame([this] { build_all_later(); });
}

QWidget* WorkbenchPage::build_later(Pane which)
{
    const auto at = std::find(m_later.begin(), m_later.end(), which);
    if (at == m_later.end() || !m_later_context) return nullptr;
    m_later.erase(at);
    const PaneContext context = *m_later_context;
    if (m_later.empty()) m_later_context.reset();
    // The panes lean on the editor's controllers, which go with the editor pane.
    const auto editor = m_parts.find(Pane::Editor);
    if (editor == m_parts.end() || !editor->second) return nullptr;
    QWidget* widget = m_options.panes(which, context);
    if (!widget) {
        ZRV_LOG("工作台", "{} 建不起来", pane_name(which));
        return nullptr;
    }
    widget->setParent(m_body);
    widget->hide();
    m_parts[which] = widget;
    return widget;
}

void WorkbenchPage::build_all_later()
{
    if (m_later.empty()) return;
    build_later(m_later.front());
    // One pane per turn of the event loop, so that input waits for one pane at most.
    if (m_later.empty()) return;
    QMetaObject::invokeMethod(
        this, [this] { build_all_later(); }, Qt::QueuedConnection);
}

void WorkbenchPage::drop_parts(std::map<Pane, QPointer<QWidget>>& parts)
{
    for (auto& entry : parts)
        if (entry.second) {
            entry.second->hide();
            entry.second->deleteLater();
        }
    parts.clear();
}

void WorkbenchPage::drop_session(const project::SessionPtr& session)
{
    show_preview_to_agent(session, nullptr);
    if (session && session->workspace)
        preview::drop_device_debug(
            *static_cast<project::ProjectWorkspace*>(session->workspace.get()));
    if (m_options.pool && session) m_options.pool->release(session);
}

void WorkbenchPage::adopt(const project::SessionPtr& session)
{
    m_session = session;
    m_workspace = static_cast<project::ProjectWorkspace*>(session->workspace.get());
    m_project = m_workspace->project();
    m_state.general = project_kind(*m_workspace) == ProjectKind::General;
    app::Prefs::instance().set_last_project(m_project.id());
    auto* switcher = new ProjectSwitcher(ProjectSwitcher::Deps { m_workspace, m_options.recent,
        m_options.dialogs, [this](const project::Project& p) { switch_to(p); },
        [this] {
            if (m_options.on_back) m_options.on_back();
        } });
    m_title->set_switcher(switcher);
    // The preview times its first ready frame from when this load or switch began.
    if (preview::engine_host_deps().messenger) {
        preview::note_opened(*m_workspace,
            QDateTime::currentDateTime().addMSecs(-m_opened_at.elapsed()), !session->was_open);
        show_preview_to_agent(session, &preview::hub_for(*m_workspace));
    }
    auto* badge = new SaveBadge(*m_workspace);
    m_title->set_save_badge(badge);
    // The compile-mode chip belongs to this project's preview.
    m_title->invalidate();
    // The badge goes with the project's panes (the controllers go with them).
    if (EditorControllers* editors = this->editors())
        connect(editors, &QObject::destroyed, badge, &QObject::deleteLater);
    connect(m_workspace, &project::ProjectWorkspace::changed, switcher, [switcher] {
        switcher->updateGeometry();
        switcher->update();
    });
    m_skeleton->hide();
    m_body->show();
    relayout();
    Q_EMIT adopted();
}

void WorkbenchPage::resizeEvent(QResizeEvent*)
{
    relayout();
}

bool WorkbenchPage::event(QEvent* event)
{
    return QWidget::event(event);
}

void WorkbenchPage::relayout()
{
    m_skeleton->setGeometry(rect());
    if (!m_workspace) return;
    m_body->setGeometry(rect());
    m_state.width = width();
    m_state.height = height();
    const std::vector<Placed> plan = plan_layout(m_state);
    std::vector<QWidget*> placed;
    for (const Placed& item : plan) {
        QWidget* widget = pane(item.pane);
        if (!widget) continue;
        widget->setGeometry(item.rect);
        widget->show();
        widget->raise();
        placed.push_back(widget);
    }
    auto hide_unplaced = [&](QWidget* widget) {
        if (widget && std::find(placed.begin(), placed.end(), widget) == placed.end())
            widget->hide();
    };
    for (auto& entry : m_parts)
        hide_unplaced(entry.second);
    for (auto& entry : m_sashes)
        hide_unplaced(entry.second);
    for (QWidget* widget : std::initializer_list<QWidget*> {
             m_scrim, m_sidebar_divider, m_activity, m_top, m_divider })
        hide_unplaced(widget);
    if (auto* stack = qobject_cast<QStackedWidget*>(pane(Pane::Side)))
        stack->setCurrentIndex(static_cast<int>(m_state.side));
    refresh_bars();
    sync_shown();
}

void WorkbenchPage::refresh_bars()
{
    if (!m_workspace) return;
    TitleSpec spec;
    spec.kind = project_kind(*m_workspace);
    spec.agent = m_state.agent;
    spec.compact = is_narrow(m_state);
    spec.native_preview = preview::engine_host_deps().messenger != nullptr;
    spec.assistant = m_options.assistant;
    m_title->set_state(spec, m_state.pane, m_state.ai_open, m_state.preview_open);
    m_activity->set_state(m_state.side, m_state.side_open && (is_wide(m_state) || m_state.drawer));
}

void WorkbenchPage::after_next_frame(std::function<void()> fn)
{
    // The update request is posted first, so the queued call runs after that paint.
    update();
    QPointer<WorkbenchPage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, fn = std::move(fn)] {
            if (self) fn();
        },
        Qt::QueuedConnection);
}

void WorkbenchPage::sync_shown()
{
    if (preview_shown(m_state) == m_shown) return;
    after_next_frame([this] { m_shown = preview_shown(m_state); });
}

void WorkbenchPage::save_layout()
{
    app::Prefs& prefs = app::Prefs::instance();
    prefs.set_layout(QStringLiteral("side"), m_state.side_w);
    prefs.set_layout(QStringLiteral("ai"), m_state.ai_w);
    prefs.set_layout(QStringLiteral("console"), m_state.console_h);
}

void WorkbenchPage::bind_keys()
{
    auto bind = [this](const char* keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        // Whenever the window is active, wherever the focus is (or when nothing has it).
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    bind("Ctrl+S", [this] { save(); });
    bind("Ctrl+B", [this] { toggle_side(); });
    bind("Ctrl+J", [this] { set_console_open(!m_state.console_open); });
    bind("Ctrl+P", [this] { quick_open(); });
    bind("Ctrl+Shift+P", [this] { palette(); });
    bind("F1", [this] { palette(); });
}

void WorkbenchPage::palette()
{
    EditorControllers* editors = this->editors();
    if (!m_workspace || !m_workspace->current() || !editors || m_state.agent) {
        quick_open();
        return;
    }
    track(QStringLiteral("ide_action"), cloud::Json { { "what", "palette" } });
    QWidget* context = pane(Pane::Editor);
    if (auto* area = qobject_cast<EditorArea*>(context); area && area->current_view())
        context = area->current_view();
    show_palette(EditorCtx { context, *m_workspace->current(), editors });
}

void WorkbenchPage::on_side(SideView view)
{
    workbench::on_side(m_state, view);
    relayout();
    // Opening the search panel is asking to type a search.
    const bool shown = is_wide(m_state) ? m_state.side_open : m_state.drawer;
    if (view == SideView::Search && m_state.side == SideView::Search && shown) {
        if (QWidget* side = pane(Pane::Side)) {
            if (auto* search = side->findChild<SearchPanel*>())
                search->field()->setFocus(Qt::ShortcutFocusReason);
        }
    }
}

void WorkbenchPage::toggle_side()
{
    m_state.side_open = !m_state.side_open;
    relayout();
}

void WorkbenchPage::close_drawer()
{
    m_state.drawer = false;
    relayout();
}

void WorkbenchPage::toggle_ai()
{
    workbench::toggle_ai(m_state);
    relayout();
}

void WorkbenchPage::close_ai()
{
    workbench::close_ai(m_state);
    relayout();
}

void WorkbenchPage::set_pane(int pane)
{
    m_state.pane = std::clamp(pane, 0, 2);
    relayout();
}

void WorkbenchPage::set_mode(bool agent)
{
    if (!workbench::set_mode(m_state, agent)) return;
    app::Prefs::instance().set_bench_mode(agent ? QStringLiteral("agent") : QStringLiteral("ide"));
    relayout();
}

void WorkbenchPage::set_preview_open(bool open)
{
    if (m_state.preview_open == open) return;
    m_state.preview_open = open;
    app::Prefs::instance().set_preview_open(open);
    relayout();
}

void WorkbenchPage::set_console_open(bool open)
{
    if (m_state.console_open == open) return;
    m_state.console_open = open;
    app::Prefs::instance().set_console_open(open);
    relayout();
}

void WorkbenchPage::reveal_terminal()
{
    if (m_state.agent || width() < 720) return;
    set_console_open(true);
    // The panel switches once it has been laid out and shown.
    QTimer::singleShot(0, this, [page = QPointer<WorkbenchPage>(this)] {
        if (!page) return;
        QWidget* dock = page->pane(Pane::Console);
        auto* panel = dock ? dock->findChild<preview::ConsolePanel*>() : nullptr;
        if (panel) panel->set_tab(QStringLiteral("terminal"));
    });
}

void WorkbenchPage::toggle_agent_side()
{
    const bool before = m_state.agent_side;
    workbench::toggle_agent_side(m_state);
    if (m_state.agent_side != before) app::Prefs::instance().set_agent_side(m_state.agent_side);
    relayout();
}

void WorkbenchPage::set_agent_drawer(bool open)
{
    m_state.agent_drawer = open;
    relayout();
}

void WorkbenchPage::save()
{
    if (!m_workspace) return;
    EditorControllers* editors = this->editors();
    auto* area = qobject_cast<EditorArea*>(pane(Pane::Editor));
    QWidget* shown
        = area && area->current_view() ? static_cast<QWidget*>(area->current_view()) : this;
    QPointer<project::ProjectWorkspace> workspace(m_workspace);
    save_current(
        EditorCtx { shown, m_workspace->current().value_or(QString()), editors }, [workspace] {
            if (workspace) workspace->flush({});
        });
}

void WorkbenchPage::run()
{
    if (!m_workspace) return;
    EditorControllers* editors = this->editors();
    auto* area = qobject_cast<EditorArea*>(pane(Pane::Editor));
    QWidget* shown
        = area && area->current_view() ? static_cast<QWidget*>(area->current_view()) : this;
    QPointer<WorkbenchPage> self(this);
    QPointer<project::ProjectWorkspace> workspace(m_workspace);
    // What the editors hold is saved and written first, so the reload compiles it; then the
    // preview shows, with nothing unsaved as well.
    save_current(EditorCtx { shown, m_workspace->current().value_or(QString()), editors },
        [self, workspace] {
            if (!workspace) return;
            workspace->flush([self, workspace](bool) {
                if (!self || !workspace || self->m_workspace != workspace) return;
                if (preview::engine_host_deps().messenger) preview::hub_for(*workspace).reload();
                if (self->width() < 720) {
                    self->set_pane(1);
                } else {
                    self->set_preview_open(true);
                }
            });
        });
}

void WorkbenchPage::show_errors()
{
    if (width() < 720) return set_pane(1);
    set_console_open(!m_state.console_open);
}

void WorkbenchPage::open_in_ide(const QString& path)
{
    set_mode(false);
    if (!m_workspace) return;
    m_workspace->open(path);
    if (is_narrow(m_state)) set_pane(0);
    if (m_state.drawer) close_drawer();
}

void WorkbenchPage::jump(const QString& path, int line, int column, int len)
{
    open_in_ide(path);
    QPointer<WorkbenchPage> self(this);
    after_next_frame([self, path, line, column, len] {
        if (!self) return;
        if (EditorControllers* editors = self->editors()) editors->jump(path, line, column, len);
    });
}

EditorControllers* WorkbenchPage::editors() const
{
    QWidget* editor = pane(Pane::Editor);
    return editor ? editor->findChild<EditorControllers*>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void WorkbenchPage::install_editor_actions(EditorControllers& editors)
{
    QPointer<WorkbenchPage> self(this);
    editors.set_actions(EditorActions { [self](const QString& prompt, const AiCodeRef& ref,
                                            const QString& mode) {
        if (!self) return;
        // The code goes beside the prompt as a reference; the prompt into the composer.
        self->m_draft->add(AiRef { ref.label, ref.language, ref.code });
        if (auto* agent
            = self->m_session ? dynamic_cast<agent::Agent*>(self->m_session->agent.get()) : nullptr)
            agent->set_mode(mode);
        if (!prompt.isEmpty()) self->set_composer(draft_text(self->m_composer, prompt));
        self->show_ai();
        self->m_draft->raise_focus();
    } });
}

void WorkbenchPage::reveal(const QString& path)
{
    const bool shown = m_state.side == SideView::Files && (m_state.side_open || m_state.drawer);
    if (!shown) on_side(SideView::Files);
    if (m_workspace) m_workspace->open(path);
    if (auto* tree = findChild<FileTree*>()) tree->reveal(path);
}

void WorkbenchPage::quick_open()
{
    if (!m_workspace) return;
    track(QStringLiteral("ide_action"), cloud::Json { { "what", "quick_open" } });
    QPointer<WorkbenchPage> self(this);
    show_quick_open(this, *m_workspace, [self](std::optional<QString> path) {
        if (self && path) self->jump(*path, 0, 0, 0);
    });
}

void WorkbenchPage::record()
{
    Recorder& recorder = *m_options.recorder;
    QPointer<WorkbenchPage> self(this);
    if (recorder.recording()) {
        recorder.stop([self](std::optional<QString> path, std::optional<QString> error) {
            if (!self) return;
            if (error)
                return toast(self, t("录屏没存下来：{e}", { { "e", *error } }), std::nullopt, true);
            if (!path || path->isEmpty()) return;
            const QString file = *path;
            BenchDialogs* dialogs = self->m_options.dialogs;
            toast(self, t("录好了：{p}", { { "p", file.mid(file.lastIndexOf(u'/') + 1) } }),
                ToastAction {
                    t("在文件管理器中显示"), [dialogs, file] { dialogs->reveal_file(file); } });
        });
        return;
    }
    recorder.start([self](std::optional<QString> error) {
        if (error && self) toast(self, t("没开始录：{e}", { { "e", *error } }), std::nullopt, true);
    });
}

void WorkbenchPage::set_composer(const QString& text)
{
    if (m_composer == text) return;
    m_composer = text;
    Q_EMIT composer_changed(text);
}

void WorkbenchPage::show_ai()
{
    if (!m_state.agent) {
        m_state.ai_open = true;
        if (is_narrow(m_state)) m_state.pane = 2;
    } else if (is_narrow(m_state)) {
        m_state.pane = 0;
    }
    relayout();
}

void WorkbenchPage::fix(const QString& text, const QString& stack)
{
    std::optional<QString> current;
    if (m_workspace) current = m_workspace->current();
    set_composer(fix_prompt(text, stack, current));
    show_ai();
    m_draft->raise_focus();
}

void WorkbenchPage::draft(const QString& prompt)
{
    set_composer(draft_text(m_composer, prompt));
    show_ai();
    m_draft->raise_focus();
}

void WorkbenchPage::ai_test(const std::optional<QString>& route)
{
    if (!m_workspace) return;
    draft(ai_test_prompt(route, m_workspace->is_game()));
}

void WorkbenchPage::publish()
{
    if (m_workspace && m_options.targets.publish) m_options.targets.publish(*this, *m_workspace);
}

void WorkbenchPage::share()
{
    if (m_workspace && m_options.targets.share) m_options.targets.share(*this, *m_workspace);
}

void WorkbenchPage::device()
{
    if (m_workspace && m_options.targets.device) m_options.targets.device(*this, *m_workspace);
}

void WorkbenchPage::flush_for_quit(std::function<void()> done)
{
    QPointer<WorkbenchPage> self(this);
    auto all = [self, done] {
        if (!self || !self->m_options.pool) return done();
        self->m_options.pool->flush_all(done);
    };
    if (!m_workspace) return all();
    m_workspace->flush([all](bool) { all(); });
}

} // namespace zrv::ui::workbench
