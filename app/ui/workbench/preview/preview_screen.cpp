/*
 * Shows the preview the hub asks for on a white widget and lets several holders take turns with
 * that widget. PreviewScreen builds a new child whenever the key made of kind and generation
 * changes, and folds panel visibility and agent driving into one live flag that it passes on to
 * the program, the game view and the hub. ScreenShare reparents the one screen to whoever claims
 * it, without asking the previous holder.
 */
#include "app/ui/workbench/preview/preview_screen.h"

#include "app/ui/workbench/preview/game_view.h"
#include "app/ui/workbench/preview/phone_status_bar.h"
#include "app/ui/workbench/preview/web_preview.h"

#include "app/core/preview/preview_hub.h"

#include "app/engine_client/mini_program_view.h"

namespace zrv::ui::preview {

namespace core = zrv::preview;

PreviewScreen::PreviewScreen(core::PreviewHub& hub, EngineViewDeps deps, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
    , m_deps(std::move(deps))
{
    // Surfaces read the scale when they measure, so a refit reaches the running engine.
    QPointer<PreviewScreen> self(this);
    // Guarded, because a copy of the dependencies may outlast the screen; the scale then reads
    // 1.0.
    m_deps.scale = [self] { return self ? self->m_scale : 1.0; };
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    connect(&hub, &core::PreviewHub::changed, this, &PreviewScreen::rebuild);
    connect(&hub, &core::PreviewHub::driven_changed, this, &PreviewScreen::update_live);
    // The hub learns its visibility before the first preview is built. m_panel_shown starts true,
    // so a new screen starts live.
    m_live = m_panel_shown || hub.driven();
    hub.set_visible(m_live);
    rebuild();
}

void PreviewScreen::rebuild()
{
    if (!m_hub) return;
    QString key;
    if (!m_hub->released()) {
        const QString generation = QString::number(m_hub->generation());
        switch (m_hub->kind()) {
        case core::PreviewKind::Native:
            key = QStringLiteral("engine:") + generation;
            break;
        case core::PreviewKind::Web:
            key = QStringLiteral("web:") + generation;
            break;
        case core::PreviewKind::Game:
            key = QStringLiteral("game:") + generation;
            break;
        }
    }
    // A change signal with the same key, say "engine:3" again, keeps the running preview. The
    // m_current check covers a preview deleted from outside, which is rebuilt under its old key.
    if (key == m_key && (m_current || key.isEmpty())) return;
    m_key = key;
    // Deleting the old preview disposes it; an engine view chains its teardown so the new
    // engine is created only once the old one is gone.
    delete m_current.data();
    m_current = nullptr;
    if (key.isEmpty()) return;
    if (m_hub->kind() == core::PreviewKind::Native) {
        m_current = new EngineView(*m_hub, m_hub->start_route(), m_deps, this);
    } else if (m_hub->kind() == core::PreviewKind::Game) {
        // The game view registers itself as the hub's game view once it starts.
        m_current = new GameView(*m_hub, m_deps, this);
    } else {
        m_current = new WebPreview(*m_hub, this);
    }
    m_current->setGeometry(rect());
    // A child added to a parent already on screen stays hidden until it is shown explicitly.
    m_current->show();
}

void PreviewScreen::resizeEvent(QResizeEvent*)
{
    if (m_current) m_current->setGeometry(rect());
}

void PreviewScreen::set_fit(QSizeF phone, double scale, std::optional<double> density)
{
    // Set before resize(), so a surface that measures itself during the resize reads the new
    // scale.
    m_scale = scale;
    resize(QSizeF(phone.width() * scale, phone.height() * scale).toSize());
    for (auto* view : findChildren<client::MiniProgramView*>())
        view->set_phone(phone, scale, density);
    for (auto* bar : findChildren<PhoneStatusBar*>())
        bar->set_scale(scale);
}

void PreviewScreen::set_panel_shown(bool shown)
{
    m_panel_shown = shown;
    update_live();
}

void PreviewScreen::update_live()
{
    if (!m_hub) return;
    // Either reason is enough: hiding the panel while the agent drives changes nothing, and the
    // preview goes to the background only when the driving ends too.
    const bool live = m_panel_shown || m_hub->driven();
    if (live == m_live) return;
    m_live = live;
    if (auto* program = m_hub->controller()) program->lifecycle(live ? 0 : 1);
    if (auto* game = dynamic_cast<GameView*>(m_hub->game_view())) game->set_background(!live);
    m_hub->set_visible(live);
}

ScreenShare::ScreenShare(core::PreviewHub& hub, EngineViewDeps deps)
    : QObject(&hub)
    , m_hub(&hub)
    , m_deps(std::move(deps))
{
}

// The hub's child list serves as the registry. `deps` count only for the call that creates the
// share; later callers get the existing one with its first dependencies.
ScreenShare& ScreenShare::of(core::PreviewHub& hub, const EngineViewDeps& deps)
{
    if (auto* share = hub.findChild<ScreenShare*>(QString(), Qt::FindDirectChildrenOnly))
        return *share;
    return *new ScreenShare(hub, deps);
}

PreviewScreen& ScreenShare::claim(QWidget* holder)
{
    // Worked out before setParent(), which would make the two parents equal. It is false on the
    // first claim, so creating the screen emits no moved().
    const bool moving = m_screen && m_screen->parentWidget() != holder;
    if (!m_screen) {
        m_screen = new PreviewScreen(*m_hub, m_deps, holder);
    } else if (moving) {
        // Reparenting hides the widget; the engine view and its surface go along untouched.
        m_screen->setParent(holder);
    }
    m_screen->show();
    m_screen->set_panel_shown(true);
    // Comes last, so a receiver calling held_by() already sees the new holder.
    if (moving) Q_EMIT moved();
    return *m_screen;
}

void ScreenShare::left(QWidget* holder)
{
    // A late hide from a former holder must not stop a screen that has since been claimed
    // elsewhere.
    if (held_by(holder)) m_screen->set_panel_shown(false);
}

QWidget* ScreenShare::holder() const
{
    return m_screen ? m_screen->parentWidget() : nullptr;
}

bool ScreenShare::held_by(const QWidget* holder) const
{
    // The check for null keeps a screen without a parent from counting as held by nobody.
    return m_screen && holder && m_screen->parentWidget() == holder;
}

} // namespace zrv::ui::preview
