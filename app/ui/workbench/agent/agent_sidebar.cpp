/*
 * Draws the column of projects and chats and carries out what is tapped in it. Signals from the
 * agent, workspace, recent list, folders and pool end in schedule(), whose zero-delay timer folds
 * a burst into one rebuild_now(), and that makes the whole list of rows anew. Unfolded ids, the
 * query and fetched chats live in the sidebar, so they survive a rebuild. Chats of the open
 * project come from its agent; those of another come from its pooled session or from the service.
 * Delayed callbacks hold the sidebar weakly.
 */
#include "app/ui/workbench/agent/agent_sidebar.h"

#include "app/core/agent/agent.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/project/project_lists.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/projects.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dates.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/kit/warm_on_hover.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace zrv::ui::workbench {

namespace {

using agent::Json;
using agent::ThreadMeta;
using app::t;
using project::Project;

// A rebuild makes new widgets for what it shows, so these caps bound its cost. The project cap
// covers the ungrouped list, not pinned or grouped projects; the chat cap counts per project.
constexpr int kMaxProjects = 30;
constexpr int kMaxChats = 30;
constexpr int kMaxOpenSaved = 60;
const QColor kSidebarAmber(0xD08A0E);

// Encodes an id as one part of a path or query: "a/b" becomes "a%2Fb" and cannot add a path level.
// The encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing.
QString segment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The colour goes into the label's own palette and stays as it was at creation. A theme change
// therefore reaches the rows through the rebuild that apply_colors schedules.
QLabel* label(const QString& text, double size, QColor color, int weight = 400)
{
    auto* l = new QLabel(text);
    l->setFont(ui_font(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

struct Kind {
    Icon icon;
    QColor tint;
};

// Picks by the start of the template id, so "game-2d" counts as a game. Whatever matches neither
// prefix, an empty id included, gets the phone icon.
Kind kind_of(const Project& project)
{
    const QString tpl = project.template_id();
    if (tpl.startsWith(QLatin1String("general"))) return { Icon::Folder, QColor(0x0E8F8F) };
    if (tpl.startsWith(QLatin1String("game"))) return { Icon::Play, QColor(0x1F9D55) };
    return { Icon::Smartphone, QColor(0x2F7DEB) };
}

// One row of the sidebar: a lead slot, an icon, a title with an optional second line, and
// controls at the end that may differ while the pointer is over the row.
class Row final : public Hover {
public:
    struct Spec {
        Icon icon { Icon::Info };
        QString text;
        int indent { 0 };
        std::optional<QColor> tint;
        bool bold { false };
        QString sub;
        bool selected { false };
        // Used only when lead_open has a value, since without one no chevron is made.
        std::function<void()> lead_tap;
        // Three states: no value means no chevron, false a folded row, true an unfolded one.
        std::optional<bool> lead_open;
        // Controls at the end, by hover state.
        std::function<QWidget*(bool hovered)> trailing;
    };

    // The colours come from the sidebar: the row is made before it joins the window.
    Row(Spec spec, const IdeColors& c)
        : m_spec(std::move(spec))
    {
        setObjectName(QStringLiteral("sidebar-row"));
        auto* row = new QHBoxLayout(this);
        // The left margin carries the depth of the row. A chat under a grouped project has 12 for
        // the group and 18 for the chat, so its margin is 12 + 18 + 4 = 34 pixels.
        row->setContentsMargins(m_spec.indent + 4, 3, 4, 3);
        row->setSpacing(0);
        // The lead slot is added even without a chevron, so icons at the same depth line up.
        auto* lead = new QWidget;
        lead->setFixedWidth(16);
        if (m_spec.lead_open) {
            auto* chevron = new IconBtn(
                *m_spec.lead_open ? Icon::ChevronDown : Icon::ChevronRight, QString(), lead);
            chevron->setObjectName(QStringLiteral("sidebar-fold"));
            chevron->set_size(12);
            chevron->setFixedSize(16, 16);
            chevron->set_color(c.text_muted);
            chevron->set_tap(m_spec.lead_tap);
        }
        row->addWidget(lead);
        // An explicit tint wins; without one the icon takes the text colour when selected and the
        // muted colour otherwise.
        auto* icon = label(icon_text(m_spec.icon), 14,
            m_spec.tint.value_or(m_spec.selected ? c.text : c.text_muted));
        // The icon is a glyph of the icon font, so the text font that label() has set must be
        // replaced.
        icon->setFont(icon_font(14));
        row->addWidget(icon);
        row->addSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = label(QString(), 13, c.text, m_spec.bold ? 600 : 400);
        title->setObjectName(QStringLiteral("sidebar-row-title"));
        title->setText(m_spec.text);
        title->setMinimumWidth(20);
        // Ignored takes the text's width out of the size hint. A long title then cannot make the
        // row wider than the column, which shows no horizontal scroll bar.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(title);
        if (!m_spec.sub.isEmpty()) {
            auto* sub = label(m_spec.sub, 11, c.text_muted);
            sub->setObjectName(QStringLiteral("sidebar-row-sub"));
            sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        m_trailing = new QHBoxLayout;
        m_trailing->setSpacing(2);
        row->addLayout(m_trailing);
        row->addSpacing(4);
        // Comes last because it fills m_trailing, which must already be in the layout.
        place_trailing();
    }

protected:
    void hover_state_changed() override
    {
        // The controls are replaced only when the hover state differs from the one they were built
        // for. A repeated notice would otherwise swap a button while the pointer is on it.
        if (m_shown_hover != hovered()) place_trailing();
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QColor fill = Qt::transparent;
        // Selection is tested before hover, so a selected row keeps its fill under the pointer.
        // The fill is the text colour at 10 percent in the dark theme and 7 percent in the light
        // one.
        if (m_spec.selected) {
            fill = c.text;
            fill.setAlphaF(c.is_dark ? 0.10 : 0.07);
        } else if (hovered()) {
            fill = c.hover;
        }
        if (fill.alpha() == 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 0, -2, 0), 6, 6);
    }

private:
    // Empties the trailing slot and asks the spec for the controls of the current hover state. The
    // state is stored first, as hover_state_changed compares against it.
    void place_trailing()
    {
        m_shown_hover = hovered();
        while (QLayoutItem* item = m_trailing->takeAt(0)) {
            // Deleted later, because the change may come from within an event of the very control
            // that is being replaced. The layout item handles no events and can go at once.
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        if (!m_spec.trailing) return;
        // The spec may answer null, which leaves the slot empty.
        if (QWidget* w = m_spec.trailing(m_shown_hover)) m_trailing->addWidget(w);
    }

    Spec m_spec;
    QHBoxLayout* m_trailing { nullptr };
    bool m_shown_hover { false };
};

// The activity mark: amber while an approval waits, a busy mark while a reply runs.
QWidget* state_dot(bool busy, bool waiting, const IdeColors& c)
{
    // Waiting is tested first: a chat that is busy and waits for approval shows the amber dot, not
    // the busy mark.
    if (waiting) {
        auto* dot = new QLabel;
        dot->setObjectName(QStringLiteral("sidebar-waiting"));
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(
            QStringLiteral("background:%1;border-radius:4px;").arg(kSidebarAmber.name()));
        dot->setToolTip(t("AI 在等你允许"));
        return dot;
    }
    if (busy) {
        auto* mark = label(icon_text(Icon::Refresh), 12, c.accent);
        mark->setFont(icon_font(12));
        mark->setObjectName(QStringLiteral("sidebar-busy"));
        mark->setToolTip(t("AI 正在做"));
        return mark;
    }
    // Null tells the caller, often through pair(), that there is nothing to show.
    return nullptr;
}

// Puts two optional marks side by side. With one of them null the other comes back without a box,
// and with both null the result is null, so callers need no checks of their own.
QWidget* pair(QWidget* a, QWidget* b)
{
    if (!a) return b;
    if (!b) return a;
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(a);
    row->addWidget(b);
    return box;
}

QWidget* pin_mark(const IdeColors& c)
{
    auto* pin = label(icon_text(Icon::Record), 9, c.text_muted);
    pin->setFont(icon_font(9));
    pin->setObjectName(QStringLiteral("sidebar-pin"));
    return pin;
}

} // namespace

AgentSidebar::AgentSidebar(
    agent::Agent& agent, project::ProjectWorkspace& workspace, Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_agent(&agent)
    , m_workspace(&workspace)
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("agent-sidebar"));
    setAutoFillBackground(true);

    // Which projects were unfolded, as the last sidebar left them.
    const Json stored
        = Json::parse(app::Prefs::instance()
                          .get_str(QString(app::pref_keys::kAgentOpen), QStringLiteral("[]"))
                          .toStdString(),
            nullptr, false);
    // Parsing runs with exceptions off, so a damaged preference gives a discarded value. That is
    // no array, and the set of unfolded projects simply starts empty.
    if (stored.is_array())
        for (const Json& item : stored) {
            // An item that is not a string is taken by its JSON text, so a stored number 12
            // becomes the id "12".
            const QString id = item.is_string() ? QString::fromStdString(item.get<std::string>())
                                                : QString::fromStdString(item.dump());
            if (!m_open.contains(id)) m_open << id;
        }
    // The project in view starts unfolded whatever was stored, and the check keeps its id from
    // being listed twice.
    if (!m_open.contains(here())) m_open << here();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 10, 8, 6);
    column->setSpacing(8);
    auto* fresh = new Btn(t("新对话"));
    fresh->setObjectName(QStringLiteral("sidebar-new-chat"));
    fresh->set_icon(Icon::Add);
    fresh->set_expand(true);
    m_new_chat = fresh;
    column->addWidget(fresh);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("sidebar-search"));
    m_search->setPlaceholderText(t("搜索项目与对话"));
    m_search->setMinimumHeight(30);
    m_search->setClearButtonEnabled(true);
    // The search glyph in front of the text; drawn in apply_colors.
    m_search_glyph = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &AgentSidebar::set_query);
    column->addWidget(m_search);

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list lies on the column's own background.
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    m_divider = divider;
    column->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    // Each tap keeps its own copy of the callback and tests it, so a button without a callback is
    // still shown and does nothing.
    auto add_button
        = [&](Icon icon, const QString& tip, const char* name, const std::function<void()>& run) {
              auto* b = new IconBtn(icon, tip);
              b->setObjectName(QString::fromLatin1(name));
              b->set_tap([run] {
                  if (run) run();
              });
              bar->addWidget(b);
          };
    add_button(Icon::Settings, t("设置"), "sidebar-settings", m_deps.on_settings);
    add_button(
        Icon::Extension, t("扩展：插件、MCP、技能"), "sidebar-extensions", m_deps.on_extensions);
    add_button(Icon::Info, t("意见反馈"), "sidebar-feedback", m_deps.on_feedback);
    bar->addStretch(1);
    // The colour is left unset here; apply_colors gives the label its muted colour at the end of
    // the constructor.
    m_mode_label = label(t("Agent 模式"), 11, QColor());
    bar->addWidget(m_mode_label);
    column->addLayout(bar);

    QPointer<AgentSidebar> self(this);
    fresh->set_tap([self] {
        if (!self || !self->m_agent) return;
        self->m_agent->new_thread();
        if (self->m_deps.on_picked) self->m_deps.on_picked();
    });

    // Starting a single-shot timer that is already pending just restarts it. Five signals handled
    // in one pass of the event loop therefore cause one rebuild.
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &AgentSidebar::rebuild_now);
    connect(&agent, &agent::Agent::changed, this, &AgentSidebar::schedule);
    connect(&workspace, &project::ProjectWorkspace::changed, this, &AgentSidebar::schedule);
    if (m_deps.recent) {
        connect(m_deps.recent, &project::RecentProjects::changed, this, &AgentSidebar::schedule);
        // The answer may come after the sidebar is gone, hence the weak pointer. Warming is tried
        // here because the list may only now be loaded.
        m_deps.recent->refresh([self] {
            if (self) self->warm_top();
        });
    }
    if (m_deps.folders) {
        connect(m_deps.folders, &project::ProjectFolders::changed, this, &AgentSidebar::schedule);
        m_deps.folders->load();
    }
    if (m_deps.pool)
        connect(m_deps.pool, &project::ProjectPool::changed, this, &AgentSidebar::schedule);
    m_warm_timer.setSingleShot(true);
    connect(&m_warm_timer, &QTimer::timeout, this, &AgentSidebar::warm_top);
    // A second chance for warm_top two seconds on. If the recent list is still not loaded then,
    // warm_top leaves its flag unset, and the refresh callback can still do the work.
    m_warm_timer.start(2000);
    // Colours first: this may start the rebuild timer, and the direct rebuild below stops it
    // again, so the first list is built once.
    apply_colors();
    rebuild_now();
}

AgentSidebar::~AgentSidebar() = default;

void AgentSidebar::apply_colors()
{
    // Change events can arrive while the constructor is still at work, before the glyph exists;
    // they are ignored.
    if (!m_search_glyph) return;
    const IdeColors& c = IdeTheme::ide(this);
    // The remembered mode makes repeated calls cheap. Only a move between light and dark repaints
    // the glyph and rebuilds the rows.
    if (m_colors_dark == c.is_dark) return;
    // Set first: the palette change below comes back here.
    m_colors_dark = c.is_dark;
    QPalette bg = palette();
    bg.setColor(QPalette::Window, c.panel);
    setPalette(bg);
    // The glyph is painted in the muted colour into a transparent pixmap, since a QAction takes an
    // icon and not a font character.
    QPixmap glyph(32, 32);
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    p.setPen(c.text_muted);
    p.setFont(icon_font(26));
    p.drawText(glyph.rect(), Qt::AlignCenter, icon_text(Icon::Search));
    // The painter has to finish before the pixmap is handed to the icon.
    p.end();
    m_search_glyph->setIcon(QIcon(glyph));
    m_divider->setStyleSheet(QStringLiteral("background:%1;").arg(c.border.name()));
    QPalette muted = m_mode_label->palette();
    muted.setColor(QPalette::WindowText, c.text_muted);
    m_mode_label->setPalette(muted);
    // The rows are made again in the new colours.
    schedule();
}

void AgentSidebar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new parent counts too, because the theme is looked up through this widget and may differ
    // once it has joined a window.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ParentChange)
        apply_colors();
}

void AgentSidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches a theme that changed without a change event reaching this widget; with the same mode
    // the call returns early.
    apply_colors();
}

// Gives an empty id when there is no workspace, so callers can compare ids without a check of
// their own.
QString AgentSidebar::here() const
{
    return m_workspace ? m_workspace->project().id() : QString();
}

// Points the same sidebar at another project. Only the agent and workspace connections are
// renewed; the recent list, folders and pool are shared by the projects and stay connected.
void AgentSidebar::follow(agent::Agent& agent, project::ProjectWorkspace& workspace)
{
    // With null for signal and slot this cuts each connection from the old agent to the sidebar.
    // Following the same agent again then does not connect it twice.
    if (m_agent) disconnect(m_agent, nullptr, this, nullptr);
    if (m_workspace) disconnect(m_workspace, nullptr, this, nullptr);
    m_agent = &agent;
    m_workspace = &workspace;
    connect(&agent, &agent::Agent::changed, this, &AgentSidebar::schedule);
    connect(&workspace, &project::ProjectWorkspace::changed, this, &AgentSidebar::schedule);
    // Unfolds the new project in memory; the preference is written at the next toggle_open.
    if (!m_open.contains(here())) m_open << here();
    schedule();
}

void AgentSidebar::schedule()
{
    m_soon.start();
}

// Prefers the target of a running switch to the project in view, so the highlight moves at the tap
// and not when the switch is done.
QString AgentSidebar::selected_id() const
{
    if (m_deps.switching)
        if (const std::optional<Project> target = m_deps.switching()) return target->id();
    return here();
}

// Tells whether the thread in view is among the agent's listed threads. When it is not,
// add_project_tree draws a row of its own for it.
bool AgentSidebar::listed() const
{
    if (!m_agent) return false;
    const QString current = m_agent->thread_id();
    return std::any_of(m_agent->threads().begin(), m_agent->threads().end(),
        [&](const ThreadMeta& m) { return m.id == current; });
}

// Finds the live agent of a project: the sidebar's own for the project in view, otherwise that of
// a pooled session. Null means that no session is open for the project or that its agent is of
// another type.
agent::Agent* AgentSidebar::agent_of(const QString& project_id) const
{
    if (project_id == here()) return m_agent;
    if (!m_deps.pool) return nullptr;
    for (const project::SessionPtr& session : m_deps.pool->sessions())
        if (session && session->workspace && session->workspace->project().id() == project_id)
            return dynamic_cast<agent::Agent*>(session->agent.get());
    return nullptr;
}

// Null means the chats are not known yet, while an empty list means there are none;
// add_project_tree shows a loading line for the first and a new-chat row for the second. The
// pointer leads into live data, so use it at once and do not keep it.
const std::vector<ThreadMeta>* AgentSidebar::chats_of(const QString& project_id) const
{
    if (project_id == here() && m_agent) return &m_agent->threads();
    // An empty list from another session does not count as an answer: the search goes on to the
    // list fetched from the service.
    if (agent::Agent* other = agent_of(project_id); other && !other->threads().empty())
        return &other->threads();
    const auto it = m_chats.find(project_id);
    return it == m_chats.end() ? nullptr : &it->second;
}

void AgentSidebar::ensure_chats(const QString& project_id)
{
    // A project has at most one request under way, and an entry in m_chats, even an empty one,
    // prevents another. The project in view is left out because its agent supplies the threads.
    if (project_id == here() || m_loading.contains(project_id) || m_chats.count(project_id)
        || !m_deps.api)
        return;
    // Marked before the request goes out, so rebuilds during the wait do not send it again.
    m_loading.insert(project_id);
    QPointer<AgentSidebar> self(this);
    // For the id "p1" the path is /api/projects/p1/chats.
    m_deps.api->get(
        QStringLiteral("/api/projects/") + segment(project_id) + QStringLiteral("/chats"), this,
        [self, project_id](cloud::ApiResult<Json> answer) {
            if (!self) return;
            std::vector<ThreadMeta> list;
            if (answer.is_ok() && answer.value().contains("threads")
                && answer.value()["threads"].is_array()) {
                for (const Json& item : answer.value()["threads"])
                    if (item.is_object()) list.push_back(ThreadMeta::of(item));
                self->m_chats[project_id] = std::move(list);
            } else if (!self->m_chats.count(project_id)) {
                // A failed or malformed answer stores an empty list. Without the entry the next
                // rebuild would find no chats and ask again, over and over while the service
                // fails.
                self->m_chats[project_id] = {};
            }
            self->m_loading.remove(project_id);
            self->schedule();
        });
}

// Fetches chats across projects for the search, once per sidebar: the state goes from No to
// Fetching to Done and never back. A failure ends in Done too, and the search then works with
// project names and the open agent's threads.
void AgentSidebar::search_all()
{
    if (m_all_state != Fetch::No || !m_deps.api) return;
    m_all_state = Fetch::Fetching;
    QPointer<AgentSidebar> self(this);
    m_deps.api->get(
        QStringLiteral("/api/chats?limit=100"), this, [self](cloud::ApiResult<Json> answer) {
            if (!self) return;
            if (answer.is_ok() && answer.value().contains("threads")
                && answer.value()["threads"].is_array()) {
                for (const Json& item : answer.value()["threads"]) {
                    if (!item.is_object()) continue;
                    // The project id is accepted as a string or as another JSON value by its text,
                    // so 7 becomes "7". A missing or null id leaves the string empty.
                    const auto pid = item.find("projectId");
                    const QString project = pid != item.end() && pid->is_string()
                        ? QString::fromStdString(pid->get<std::string>())
                        : (pid != item.end() && !pid->is_null()
                                ? QString::fromStdString(pid->dump())
                                : QString());
                    self->m_all_chats.emplace_back(project, ThreadMeta::of(item));
                }
            }
            self->m_all_state = Fetch::Done;
            self->schedule();
        });
}

void AgentSidebar::set_query(const QString& text)
{
    // Trimmed and lowered once here, and compared with lowered titles later. Text of blanks alone
    // becomes empty and brings the normal tree back.
    m_query = text.trimmed().toLower();
    if (!m_query.isEmpty()) search_all();
    schedule();
}

// Preloads up to three recent projects besides the one in view, once per sidebar. With the open
// project first and then A, B, C and D, it warms A, B and C.
void AgentSidebar::warm_top()
{
    // Leaving here does not set the flag, so a call that comes before the list is loaded does not
    // use up the one run.
    if (m_warmed || !m_deps.recent || !m_deps.recent->loaded() || !m_deps.pool) return;
    m_warmed = true;
    m_warm_timer.stop();
    int warmed = 0;
    for (const Project& project : m_deps.recent->list()) {
        if (warmed >= 3) break;
        // Skipped without counting, so the open project takes none of the three places.
        if (project.id() == here()) continue;
        m_deps.pool->preload(project);
        ++warmed;
    }
}

// Stores the unfolded ids as a JSON array, at most the first 60 in the order they were added.
void AgentSidebar::save_open()
{
    Json list = Json::array();
    for (const QString& id : m_open.mid(0, kMaxOpenSaved))
        list.push_back(id.toStdString());
    app::Prefs::instance().put(
        QString(app::pref_keys::kAgentOpen), QString::fromStdString(list.dump()));
}

void AgentSidebar::toggle_open(const Project& project)
{
    const QString id = project.id();
    const bool now_open = !m_open.contains(id);
    if (now_open)
        m_open << id;
    else
        m_open.removeAll(id);
    // The rebuild runs inside a tap on one of the rows it replaces; that works because the old
    // list is deleted later.
    rebuild_now();
    save_open();
    // If the rebuild has already asked for these chats, m_loading holds the id and this call sends
    // nothing.
    if (now_open) ensure_chats(id);
}

// Opens or starts a chat. In the project in view the agent does it directly. For another project
// the choice of thread is put in place first and the switch comes last, so that the project can
// come up on the chosen chat.
void AgentSidebar::open_chat(
    const Project& project, const std::optional<QString>& thread_id, bool fresh)
{
    if (project.id() == here()) {
        if (m_agent) {
            if (fresh)
                m_agent->new_thread();
            else
                m_agent->open_thread(thread_id.value_or(QString()));
        }
    } else {
        agent::Agent* other = agent_of(project.id());
        if (!fresh) {
            // The preference carries the choice to a project without a live agent; when there is
            // one, it is told directly as well.
            app::Prefs::instance().set_thread(project.id(), thread_id.value_or(QString()));
            if (other) other->open_thread(thread_id.value_or(QString()));
        } else if (!other) {
            // Makes an id for a new thread from the time in base 36, behind the letter c. A value
            // of 1.7e15 has 10 digits (36^9 is about 1.0e14, 36^10 about 3.7e15), so the cut
            // leaves it whole. A longer one keeps its last 11, the digits that change fastest.
            const QString digits = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000, 36);
            app::Prefs::instance().set_thread(
                project.id(), u'c' + (digits.size() > 11 ? digits.right(11) : digits));
        } else {
            other->new_thread();
        }
        if (!m_open.contains(project.id())) m_open << project.id();
        if (m_deps.on_switch) m_deps.on_switch(project);
    }
    if (m_deps.on_picked) m_deps.on_picked();
}

// Building.

void AgentSidebar::rebuild_now()
{
    // This build covers whatever was scheduled, so a pending timer would only repeat it.
    m_soon.stop();
    // The button is off only when the thread in view is empty, unlisted and idle, since a new chat
    // would then look just the same.
    if (m_agent) m_new_chat->setEnabled(!m_agent->history().empty() || listed() || m_agent->busy());
    // The new list is built apart from the scroll area and swapped in at the end.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("sidebar-list"));
    list->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    if (!m_query.isEmpty()) {
        add_results(*column);
    } else {
        // Stands in when there is no recent list; it must live as long as the reference below.
        const std::vector<Project> none;
        const std::vector<Project>& recent = m_deps.recent ? m_deps.recent->list() : none;
        // Pointers into the recent list, good for this build alone because the list can change
        // afterwards.
        std::map<QString, const Project*> by_id;
        for (const Project& p : recent)
            by_id[p.id()] = &p;
        QSet<QString> pinned_shown;
        // Pinned.
        if (m_deps.folders) {
            std::vector<const Project*> pinned;
            // Pinned projects follow the order of the folders, not of the recent list. An id that
            // is not in the recent list has no project data to draw and is skipped.
            for (const QString& id : m_deps.folders->pinned())
                if (auto it = by_id.find(id); it != by_id.end()) {
                    pinned.push_back(it->second);
                    pinned_shown.insert(id);
                }
            if (!pinned.empty()) {
                add_title(*column, t("置顶"));
                for (const Project* p : pinned)
                    add_project_tree(*column, *p, 0);
            }
        }
        // Groups.
        QSet<QString> grouped;
        if (m_deps.folders) {
            for (const project::ProjectGroup& group : m_deps.folders->groups()) {
                std::vector<const Project*> kept;
                for (const QString& id : group.projects) {
                    // Recorded before the checks below, so each id of a group stays out of the
                    // ungrouped list, even when the group is closed or the project is shown as
                    // pinned.
                    grouped.insert(id);
                    if (pinned_shown.contains(id)) continue;
                    if (auto it = by_id.find(id); it != by_id.end()) kept.push_back(it->second);
                }
                // The count covers what the group itself shows: with three projects, one of them
                // pinned above, it reads 2. A group with none left still gets its row.
                add_group_row(*column, group, static_cast<int>(kept.size()));
                if (!group.closed)
                    for (const Project* p : kept)
                        add_project_tree(*column, *p, 12);
            }
        }
        // The rest.
        auto* add_group = new IconBtn(Icon::FolderOpen, t("新建分组"));
        add_group->setObjectName(QStringLiteral("sidebar-new-group"));
        add_group->set_size(12);
        QPointer<AgentSidebar> self(this);
        add_group->set_tap([self] {
            if (self) self->new_group(std::nullopt);
        });
        add_title(*column, t("项目"), add_group);
        int shown = 0;
        for (const Project& p : recent) {
            if (pinned_shown.contains(p.id()) || grouped.contains(p.id())) continue;
            // Counts only rows that are drawn, as pinned and grouped projects were skipped above.
            // The 30th is drawn and the next one ends the loop.
            if (shown++ >= kMaxProjects) break;
            add_project_tree(*column, p, 0);
        }
        // An empty list gets this row only once it has loaded, so it does not appear during the
        // first fetch.
        if (!recent.empty() || (m_deps.recent && m_deps.recent->loaded())) {
            Row::Spec spec;
            spec.icon = Icon::Menu;
            // The number appears from 31 projects on and counts the whole recent list, pinned and
            // grouped ones included.
            spec.text = recent.size() <= kMaxProjects
                ? t("全部项目")
                : t("全部项目（{n}）", { { "n", QString::number(recent.size()) } });
            auto* row = new Row(std::move(spec), IdeTheme::ide(this));
            row->set_on_tap([self] {
                if (self && self->m_deps.on_all_projects) self->m_deps.on_all_projects();
            });
            column->addWidget(row);
        }
    }
    column->addStretch(1);
    // Taken out first because setWidget deletes the widget it replaces at once. The rebuild can
    // start from a tap on a row of the old list, and that row must outlive its own handler.
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(list);
    m_list = list;
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

// Adds a section heading with an optional control at its end, which the heading's box takes over.
// The label's object name is what row_titles looks for.
void AgentSidebar::add_title(QVBoxLayout& list, const QString& text, QWidget* trailing)
{
    const IdeColors& c = IdeTheme::ide(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("sidebar-title"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 10, 4, 4);
    auto* title = label(text, 11, c.text_muted, 600);
    QFont font = title->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    title->setFont(font);
    title->setObjectName(QStringLiteral("sidebar-title-text"));
    row->addWidget(title, 1);
    if (trailing) row->addWidget(trailing);
    list.addWidget(box);
}

// Adds the project's row and, when it is unfolded, the chats below it. The lambdas copy the
// project, since the row outlives this call and the recent list may have changed by the time of a
// tap.
void AgentSidebar::add_project_tree(QVBoxLayout& list, const Project& project, int indent)
{
    const IdeColors& c = IdeTheme::ide(this);
    const QString id = project.id();
    const bool open = m_open.contains(id);
    const bool is_here = id == here();
    const bool selected = id == selected_id();
    const Kind kind = kind_of(project);
    QPointer<AgentSidebar> self(this);

    Row::Spec spec;
    spec.icon = kind.icon;
    spec.tint = kind.tint;
    // For the project in view the name and time come from the workspace, which project_menu
    // updates on a rename; the entry in the recent list is a separate copy.
    spec.text = is_here && m_workspace ? m_workspace->project().name() : project.name();
    spec.indent = indent;
    spec.bold = selected;
    spec.selected = selected;
    spec.lead_open = open;
    spec.lead_tap = [self, project] {
        if (self) self->toggle_open(project);
    };
    // The second line reports background work only for other projects; in the open one the chat
    // rows show it.
    if (!is_here && m_deps.pool && m_deps.pool->is_busy(id))
        spec.sub = t("AI 在后台做…");
    else
        spec.sub
            = ago(is_here && m_workspace ? m_workspace->project().updated() : project.updated());
    const bool pinned = m_deps.folders && m_deps.folders->is_pinned(id);
    const bool switching_here
        = m_deps.switching && m_deps.switching() && m_deps.switching()->id() == id;
    project::ProjectPool* pool = m_deps.pool;
    // One control is chosen in this order: a spinner while switching here, the new-chat button
    // under the pointer, then the activity mark of a background project. The pin gives way while
    // the pointer is on the row.
    spec.trailing
        = [self, project, is_here, pinned, switching_here, pool, &c](bool hovered) -> QWidget* {
        QWidget* first = nullptr;
        if (switching_here) {
            auto* spin = label(icon_text(Icon::Refresh), 12, c.accent);
            spin->setFont(icon_font(12));
            first = spin;
        } else if (hovered) {
            auto* add = new IconBtn(Icon::Add, t("在这个项目里开新对话"));
            add->setObjectName(QStringLiteral("sidebar-project-new-chat"));
            add->set_size(12);
            add->set_tap([self, project] {
                if (self) self->open_chat(project, std::nullopt, true);
            });
            first = add;
        } else if (!is_here && pool) {
            // Asked each time the controls are placed, so leaving the row with the pointer shows
            // the state of that moment.
            first = state_dot(pool->is_busy(project.id()), pool->is_waiting(project.id()), c);
        }
        return pair(first, pinned && !hovered ? pin_mark(c) : nullptr);
    };
    auto* row = new Row(std::move(spec), IdeTheme::ide(this));
    row->setObjectName(QStringLiteral("sidebar-project"));
    row->setProperty("projectId", id);
    row->set_on_tap([self, project] {
        if (!self) return;
        // A tap on the selected row folds or unfolds it. During a switch the target is the
        // selected one, so a second tap on it toggles the tree and does not start the switch
        // again.
        if (project.id() == self->selected_id()) return self->toggle_open(project);
        if (!self->m_open.contains(project.id())) self->m_open << project.id();
        if (self->m_deps.on_switch) self->m_deps.on_switch(project);
    });
    row->set_on_menu([self, project](QPoint at) {
        if (self) self->project_menu(project, at);
    });
    // The open project is already loaded, so only the rows of others preload.
    if (!is_here && pool) new WarmOnHover(*row, [pool, project] { pool->preload(project); });
    list.addWidget(row);
    if (!open) return;

    bool current_shown = false;
    // A chat that is not in the agent's list yet would be invisible, so it gets a selected row.
    // The row has no tap because this chat is already in view.
    if (is_here && m_agent && !listed()) {
        current_shown = true;
        Row::Spec current;
        current.icon = Icon::Edit;
        current.text = m_agent->history().empty() ? t("新对话") : t("对话");
        current.indent = indent + 18;
        current.selected = true;
        QPointer<agent::Agent> agent = m_agent;
        current.trailing = [agent, &c](bool) -> QWidget* {
            return agent ? state_dot(agent->busy(), agent->pending() != nullptr, c) : nullptr;
        };
        auto* r = new Row(std::move(current), IdeTheme::ide(this));
        r->setObjectName(QStringLiteral("sidebar-chat"));
        list.addWidget(r);
    }
    const std::vector<ThreadMeta>* chats = chats_of(id);
    if (!chats) {
        // The answer schedules a rebuild, which replaces the loading line with the chats.
        if (!m_loading.contains(id)) ensure_chats(id);
        auto* loading = label(t("正在取对话…"), 11.5, c.text_muted);
        loading->setObjectName(QStringLiteral("sidebar-loading"));
        loading->setContentsMargins(indent + 46, 2, 0, 2);
        list.addWidget(loading);
        return;
    }
    int shown = 0;
    for (const ThreadMeta& meta : *chats) {
        if (shown++ >= kMaxChats) break;
        add_chat_row(list, project, meta, indent + 18);
    }
    // Offers a first chat when the project has none, unless the row of the unlisted current chat
    // already stands there.
    if (chats->empty() && !current_shown) {
        Row::Spec spec_new;
        spec_new.icon = Icon::Add;
        spec_new.text = t("新对话");
        spec_new.indent = indent + 18;
        spec_new.tint = c.text_muted;
        auto* r = new Row(std::move(spec_new), IdeTheme::ide(this));
        r->setObjectName(QStringLiteral("sidebar-chat"));
        r->set_on_tap([self, project] {
            if (self) self->open_chat(project, std::nullopt, true);
        });
        list.addWidget(r);
    }
}

void AgentSidebar::add_chat_row(
    QVBoxLayout& list, const Project& project, const ThreadMeta& meta, int indent)
{
    const IdeColors& c = IdeTheme::ide(this);
    const bool is_here = project.id() == here();
    // Busy and waiting drive the marks and are read only for the project in view. The replying
    // flag below also covers another project's live agent and decides whether the delete button
    // may appear.
    const bool busy = is_here && m_agent && m_agent->is_busy(meta.id);
    const bool waiting = is_here && m_agent && m_agent->is_waiting_in(meta.id);
    const agent::Agent* owner = agent_of(project.id());
    const bool replying = owner && owner->is_busy(meta.id);
    QPointer<AgentSidebar> self(this);
    Row::Spec spec;
    spec.icon = Icon::Edit;
    spec.text = meta.title.isEmpty() ? t("（没有标题）") : meta.title;
    spec.sub = busy ? t("AI 正在做…") : ago(meta.updated);
    spec.indent = indent;
    spec.selected = is_here && m_agent && m_agent->thread_id() == meta.id;
    // The flags are those of the time the row was built; a later change reaches the row through a
    // rebuild.
    spec.trailing
        = [self, project, meta, busy, waiting, is_here, replying, &c](bool hovered) -> QWidget* {
        // While a reply runs in this chat, hovering offers no delete button and the usual marks
        // stay.
        if (hovered && !replying) {
            auto* trash = new IconBtn(Icon::Delete, t("删除这条对话"));
            trash->setObjectName(QStringLiteral("sidebar-chat-delete"));
            trash->set_size(12);
            trash->set_tap([self, project, meta] {
                if (self) self->delete_chat(project, meta);
            });
            return trash;
        }
        return pair(
            meta.pinned ? pin_mark(c) : nullptr, is_here ? state_dot(busy, waiting, c) : nullptr);
    };
    auto* row = new Row(std::move(spec), IdeTheme::ide(this));
    row->setObjectName(QStringLiteral("sidebar-chat"));
    row->set_on_tap([self, project, id = meta.id] {
        if (self) self->open_chat(project, id);
    });
    row->set_on_menu([self, project, meta](QPoint at) {
        if (self) self->chat_menu(project, meta, at);
    });
    list.addWidget(row);
}

// Groups keep their fold state in the folders, not in m_open: the chevron and the row both call
// toggle there, and group.closed decides what is drawn.
void AgentSidebar::add_group_row(QVBoxLayout& list, const project::ProjectGroup& group, int count)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPointer<AgentSidebar> self(this);
    project::ProjectFolders* folders = m_deps.folders;
    Row::Spec spec;
    spec.icon = group.closed ? Icon::Folder : Icon::FolderOpen;
    spec.tint = kSidebarAmber;
    spec.text = group.name;
    spec.bold = true;
    spec.lead_open = !group.closed;
    spec.lead_tap = [folders, id = group.id] {
        if (folders) folders->toggle(id);
    };
    spec.trailing = [self, group, count, &c](bool hovered) -> QWidget* {
        if (hovered) {
            auto* more = new IconBtn(Icon::More, t("更多"));
            more->set_size(12);
            // Held weakly because the button is replaced when the hover state changes. It is
            // needed to place the menu at its lower left corner.
            QPointer<IconBtn> anchor(more);
            more->set_tap([self, group, anchor] {
                if (self && anchor)
                    self->group_menu(group, anchor->mapToGlobal(QPoint(0, anchor->height())));
            });
            return more;
        }
        auto* n = label(QString::number(count), 11, c.text_muted);
        n->setObjectName(QStringLiteral("sidebar-group-count"));
        return n;
    };
    auto* row = new Row(std::move(spec), IdeTheme::ide(this));
    row->setObjectName(QStringLiteral("sidebar-group"));
    row->set_on_tap([folders, id = group.id] {
        if (folders) folders->toggle(id);
    });
    row->set_on_menu([self, group](QPoint at) {
        if (self) self->group_menu(group, at);
    });
    list.addWidget(row);
}

// Collects matching chats by project id and then walks the recent list, which sets the order. A
// project is shown when its name or one of its chats matches; hits in a project outside the recent
// list are not shown.
void AgentSidebar::add_results(QVBoxLayout& list)
{
    const IdeColors& c = IdeTheme::ide(this);
    std::map<QString, std::vector<ThreadMeta>> hits;
    for (const auto& [project_id, meta] : m_all_chats)
        if (meta.title.toLower().contains(m_query)) hits[project_id].push_back(meta);
    if (m_agent) {
        // Creates an entry for the open project even without hits, which is why the loop below
        // also tests whether the list is empty.
        auto& mine = hits[here()];
        for (const ThreadMeta& meta : m_agent->threads()) {
            if (!meta.title.toLower().contains(m_query)) continue;
            // A chat can come from both the service's list and the agent. It is matched by id and
            // kept once, and chats made since the fetch are still found.
            if (std::none_of(
                    mine.begin(), mine.end(), [&](const ThreadMeta& m) { return m.id == meta.id; }))
                mine.push_back(meta);
        }
    }
    bool any = false;
    if (m_deps.recent) {
        for (const Project& project : m_deps.recent->list()) {
            const auto found = hits.find(project.id());
            const bool chat_hits = found != hits.end() && !found->second.empty();
            if (!project.name().toLower().contains(m_query) && !chat_hits) continue;
            any = true;
            // The project row unfolded over its hits, not over all its chats.
            Row::Spec spec;
            const Kind kind = kind_of(project);
            spec.icon = kind.icon;
            spec.tint = kind.tint;
            spec.text = project.name();
            spec.selected = project.id() == selected_id();
            spec.bold = spec.selected;
            spec.lead_open = chat_hits;
            spec.sub = ago(project.updated());
            auto* row = new Row(std::move(spec), IdeTheme::ide(this));
            row->setObjectName(QStringLiteral("sidebar-project"));
            QPointer<AgentSidebar> self(this);
            row->set_on_tap([self, project] {
                // In the results a tap switches projects and folds nothing; on the project already
                // in view it does nothing.
                if (self && self->m_deps.on_switch && project.id() != self->here())
                    self->m_deps.on_switch(project);
            });
            list.addWidget(row);
            if (chat_hits)
                for (const ThreadMeta& meta : found->second)
                    add_chat_row(list, project, meta, 18);
        }
    }
    if (!any) {
        // Until the service's list has arrived, finding nothing is not final, so the text says
        // that the search is still running.
        auto* none
            = label(m_all_state == Fetch::Done ? t("没有对得上的项目或对话") : t("正在搜索…"), 12,
                c.text_muted);
        none->setObjectName(QStringLiteral("sidebar-no-results"));
        none->setContentsMargins(8, 8, 8, 8);
        list.addWidget(none);
    }
}

// Menus.

void AgentSidebar::project_menu(const Project& project, QPoint at)
{
    const bool is_here = project.id() == here();
    project::ProjectFolders* folders = m_deps.folders;
    const bool pinned = folders && folders->is_pinned(project.id());
    // Points into the folders and is used only while the entries are made; the callback below does
    // not capture it.
    const project::ProjectGroup* holder = folders ? folders->group_of(project.id()) : nullptr;
    QList<std::optional<MenuEntry>> entries;
    if (!is_here) entries << MenuEntry { QStringLiteral("open"), Icon::FolderOpen, t("打开") };
    entries << MenuEntry { QStringLiteral("chat"), Icon::Add, t("新对话") };
    if (folders) {
        entries << MenuEntry { QStringLiteral("pin"), Icon::Record,
            pinned ? t("取消置顶") : t("置顶") };
        entries << std::nullopt;
        // Each group except the present one becomes a target. The key carries the id, so "to:g7"
        // means a move to the group g7.
        for (const project::ProjectGroup& group : folders->groups())
            if (!holder || holder->id != group.id)
                entries << MenuEntry { QStringLiteral("to:") + group.id, Icon::Folder,
                    t("移到「{name}」", { { "name", group.name } }) };
        entries << MenuEntry { QStringLiteral("newgroup"), Icon::FolderOpen, t("移到新分组…") };
        if (holder)
            entries << MenuEntry { QStringLiteral("out"), Icon::Back,
                t("移出「{name}」", { { "name", holder->name } }) };
    }
    entries << std::nullopt;
    entries << MenuEntry { QStringLiteral("rename"), Icon::Edit, t("重命名") };
    entries << MenuEntry { QStringLiteral("del"), Icon::Delete, t("删除"), true };
    QPointer<AgentSidebar> self(this);
    // No key means that the menu was closed without a choice. The folders are read again from the
    // sidebar, while pinned keeps its earlier value so that the action matches the label that was
    // shown.
    pop_menu(this, at, entries, [self, project, pinned, is_here](std::optional<QString> key) {
        if (!self || !key) return;
        project::ProjectFolders* folders = self->m_deps.folders;
        if (*key == QLatin1String("open")) {
            if (self->m_deps.on_switch) self->m_deps.on_switch(project);
        } else if (*key == QLatin1String("chat")) {
            self->open_chat(project, std::nullopt, true);
        } else if (*key == QLatin1String("pin") && folders) {
            folders->pin(project.id(), !pinned);
        } else if (key->startsWith(QLatin1String("to:")) && folders) {
            // Drops the three characters of "to:" and leaves the group's id.
            folders->move(project.id(), key->mid(3));
        } else if (*key == QLatin1String("newgroup")) {
            self->new_group(project.id());
        } else if (*key == QLatin1String("out") && folders) {
            folders->move(project.id(), std::nullopt);
        } else if (*key == QLatin1String("rename") && self->m_deps.api) {
            PromptOptions options;
            options.initial = project.name();
            options.check = [](const QString& text) -> std::optional<QString> {
                // The size counts UTF-16 units, so an emoji outside the basic plane takes two of
                // the 40.
                if (text.isEmpty() || text.size() > 40) return t("项目名 1 到 40 个字");
                return std::nullopt;
            };
            prompt(self, t("重命名项目"), options, [self, project](std::optional<QString> name) {
                // An unchanged name sends no request.
                if (!self || !name || *name == project.name() || !self->m_deps.api) return;
                project::Projects(*self->m_deps.api)
                    .rename(
                        project.id(), *name, self, [self](project::ServiceResult<Project> renamed) {
                            if (!self) return;
                            if (renamed.is_error())
                                return toast(self, renamed.error().message, std::nullopt, true);
                            // Compared with the project in view at the time of the answer, as the
                            // user may have switched while the request ran.
                            if (self->m_workspace && renamed.value().id() == self->here())
                                self->m_workspace->renamed(renamed.value().name());
                            if (self->m_deps.recent) self->m_deps.recent->renamed(renamed.value());
                        });
            });
        } else if (*key == QLatin1String("del")) {
            // The entry is offered for the open project too, but ends in a message before anything
            // is asked or sent.
            if (is_here) return toast(self, t("正开着的项目要回首页删除"));
            confirm(self, t("删除「{name}」", { { "name", project.name() } }),
                // clang-format off
                t("项目的全部文件、AI 对话与版本记录都会删掉，网页 IDE 里也看不到了。删了不能恢复。"),
                // clang-format on
                t("删除"), true, [self, project](bool yes) {
                    if (!self || !yes || !self->m_deps.api) return;
                    project::Projects(*self->m_deps.api)
                        .remove(project.id(), self,
                            [self, id = project.id()](project::ServiceResult<void> removed) {
                                if (!self) return;
                                if (removed.is_error())
                                    return toast(self, removed.error().message, std::nullopt, true);
                                // Local traces go only after the service has confirmed, so a
                                // failed removal leaves the project in place. Pool, recent list
                                // and folders each keep their own record of the id and are told
                                // one by one.
                                if (self->m_deps.pool) self->m_deps.pool->forget(id);
                                if (self->m_deps.recent) self->m_deps.recent->removed(id);
                                if (self->m_deps.folders) {
                                    self->m_deps.folders->pin(id, false);
                                    self->m_deps.folders->move(id, std::nullopt);
                                }
                            });
                });
        }
    });
}

void AgentSidebar::chat_menu(const Project& project, const ThreadMeta& meta, QPoint at)
{
    // Another open project's chat may be replying in the background too: deleting it then
    // would be undone by the turn's own save when it ends.
    const agent::Agent* owner = agent_of(project.id());
    // Taken when the menu opens; it sets both the label of the delete entry and whether choosing
    // it has an effect.
    const bool busy = owner && owner->is_busy(meta.id);
    QList<std::optional<MenuEntry>> entries {
        MenuEntry { QStringLiteral("open"), Icon::Edit, t("打开") },
        MenuEntry { QStringLiteral("rename"), Icon::Edit, t("重命名") },
        MenuEntry { QStringLiteral("pin"), Icon::Record, meta.pinned ? t("取消置顶") : t("置顶") },
        std::nullopt,
        MenuEntry { QStringLiteral("del"), Icon::Delete,
            busy ? t("删除（先等 AI 做完）") : t("删除"), true },
    };
    QPointer<AgentSidebar> self(this);
    pop_menu(this, at, entries, [self, project, meta, busy](std::optional<QString> key) {
        if (!self || !key) return;
        if (*key == QLatin1String("open")) {
            self->open_chat(project, meta.id);
        } else if (*key == QLatin1String("pin")) {
            // Passes the new pin state and no title, as a field without a value is one not being
            // changed; the rename below does the reverse.
            self->patch_chat(project, meta, !meta.pinned, std::nullopt);
        } else if (*key == QLatin1String("rename")) {
            PromptOptions options;
            options.initial = meta.title;
            options.check = [](const QString& text) -> std::optional<QString> {
                if (text.isEmpty() || text.size() > 40) return t("标题 1 到 40 个字");
                return std::nullopt;
            };
            prompt(self, t("重命名对话"), options,
                [self, project, meta](std::optional<QString> title) {
                    if (self && title && *title != meta.title)
                        self->patch_chat(project, meta, std::nullopt, *title);
                });
        } else if (*key == QLatin1String("del") && !busy) {
            self->delete_chat(project, meta);
        }
    });
}

void AgentSidebar::group_menu(const project::ProjectGroup& group, QPoint at)
{
    QList<std::optional<MenuEntry>> entries {
        MenuEntry { QStringLiteral("rename"), Icon::Edit, t("重命名分组") },
        std::nullopt,
        MenuEntry { QStringLiteral("del"), Icon::Delete, t("删除分组（项目不删）"), true },
    };
    QPointer<AgentSidebar> self(this);
    pop_menu(this, at, entries, [self, group](std::optional<QString> key) {
        if (!self || !key || !self->m_deps.folders) return;
        // Removes the group without asking, while project and chat deletion go through confirm.
        // The other key, rename, continues below.
        if (*key == QLatin1String("del")) return self->m_deps.folders->remove(group.id);
        PromptOptions options;
        options.initial = group.name;
        options.check = [](const QString& text) -> std::optional<QString> {
            if (text.isEmpty() || text.size() > 30) return t("分组名 1 到 30 个字");
            return std::nullopt;
        };
        prompt(self, t("重命名分组"), options, [self, id = group.id](std::optional<QString> name) {
            if (self && name && self->m_deps.folders) self->m_deps.folders->rename(id, *name);
        });
    });
}

// Creates a group after asking for its name. From the project menu it receives that project; from
// the button in the heading it starts without one.
void AgentSidebar::new_group(const std::optional<QString>& with_project)
{
    PromptOptions options;
    options.hint = t("例：客户项目、练手、工作");
    options.check = [](const QString& text) -> std::optional<QString> {
        if (text.isEmpty() || text.size() > 30) return t("分组名 1 到 30 个字");
        return std::nullopt;
    };
    QPointer<AgentSidebar> self(this);
    prompt(this, t("新建分组"), options, [self, with_project](std::optional<QString> name) {
        if (self && name && self->m_deps.folders) self->m_deps.folders->create(*name, with_project);
    });
}

// Asks first, then deletes on one of three ways: through the agent in view, through another
// project's live agent, or by a request to the service. The way is chosen after the answer, since
// the project in view may have changed while the question was open.
void AgentSidebar::delete_chat(const Project& project, const ThreadMeta& meta)
{
    QPointer<AgentSidebar> self(this);
    confirm(this, t("删除对话"), t("只删对话记录，项目文件与版本不受影响。"), t("删除"), true,
        [self, project, meta](bool yes) {
            if (!self || !yes) return;
            if (project.id() == self->here()) {
                if (self->m_agent) self->m_agent->delete_thread(meta.id);
                return;
            }
            // A project with a session of its own lists that session's threads: the chat goes
            // through it, or the list would keep showing it.
            if (agent::Agent* other = self->agent_of(project.id())) {
                other->delete_thread(meta.id);
                // The fetched copy must lose the chat as well: chats_of falls back to it when the
                // agent's list is empty, so the last deleted chat would show up again.
                if (auto it = self->m_chats.find(project.id()); it != self->m_chats.end())
                    std::erase_if(it->second, [&](const ThreadMeta& m) { return m.id == meta.id; });
                self->schedule();
                return;
            }
            if (!self->m_deps.api) return;
            // For the project "p1" and the chat "c42" this is /api/projects/p1/chat?t=c42.
            self->m_deps.api->del(QStringLiteral("/api/projects/") + segment(project.id())
                    + QStringLiteral("/chat?t=") + segment(meta.id),
                self, [self, project_id = project.id(), id = meta.id](cloud::ApiResult<Json> done) {
                    if (!self) return;
                    if (done.is_error())
                        return toast(self, done.error().message, std::nullopt, true);
                    // Removed from the cached list only after success; on failure the row stays
                    // and a message gives the reason.
                    if (auto it = self->m_chats.find(project_id); it != self->m_chats.end())
                        std::erase_if(it->second, [&](const ThreadMeta& m) { return m.id == id; });
                    self->schedule();
                });
        });
}

// Changes the pin or the title of a chat through whoever holds its list: the agent in view,
// another live agent, or the service with the cached list.
void AgentSidebar::patch_chat(const Project& project, const ThreadMeta& meta,
    std::optional<bool> pinned, std::optional<QString> title)
{
    if (!m_deps.api) return;
    std::vector<ThreadMeta>* list = nullptr;
    if (project.id() == here() && m_agent) {
        // The patch takes the title first and the pin second, the reverse of this method's
        // parameters.
        m_agent->patch_thread(meta.id, { title, pinned },
            [self = QPointer<AgentSidebar>(this)](std::optional<QString> failure) {
                if (self && failure) toast(self, *failure, std::nullopt, true);
            });
        return;
    }
    if (agent::Agent* other = agent_of(project.id())) {
        other->patch_thread(meta.id, { title, pinned },
            [self = QPointer<AgentSidebar>(this)](std::optional<QString> failure) {
                if (self && failure) toast(self, *failure, std::nullopt, true);
            });
        return;
    }
    // Stays null when this project's chats were never fetched; the call below is then made without
    // a list.
    if (auto it = m_chats.find(project.id()); it != m_chats.end()) list = &it->second;
    QPointer<AgentSidebar> self(this);
    agent::Agent::patch_thread_of(
        *m_deps.api, project.id(), meta.id, list,
        [self] {
            if (self) self->schedule();
        },
        { title, pinned },
        [self](std::optional<QString> failure) {
            if (self && failure) toast(self, *failure, std::nullopt, true);
        });
}

// Reads the texts of the shown rows from top to bottom. Headings get a '#' in front, and plain
// labels such as the loading line give their own text, so a list may read "#项目", "App", "全部项目".
QStringList AgentSidebar::row_titles() const
{
    QStringList out;
    if (!m_list) return out;
    for (QObject* child : m_list->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // The list's children include its layout, which is no widget and is skipped.
        if (!w) continue;
        if (auto* title = w->findChild<QLabel*>(QStringLiteral("sidebar-row-title")))
            out << title->text();
        else if (auto* text = w->findChild<QLabel*>(QStringLiteral("sidebar-title-text")))
            out << u'#' + text->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
    }
    return out;
}

} // namespace zrv::ui::workbench
