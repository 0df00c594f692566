#pragma once

#include "app/ui/workbench/preview/engine_view.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui::preview {

// The phone's screen: the preview the hub's kind asks for, rebuilt for every reload
// generation (the old one is deleted, which tears its engine down). Turns the panel's
// visibility and the agent's driving into lifecycle calls. UI thread only.
class PreviewScreen final : public QWidget {
    Q_OBJECT
public:
    PreviewScreen(zrv::preview::PreviewHub& hub, EngineViewDeps deps, QWidget* parent = nullptr);

    // The panel showing the screen was shown or hidden.
    void set_panel_shown(bool shown);
    // The phone's logical size and the scale its frame shows it at: the running view is
    // resized and renders at the new density without restarting the engine. A density of
    // its own (a resize under way) keeps the engine's pictures at it, shown stretched.
    void set_fit(QSizeF phone, double scale, std::optional<double> density = std::nullopt);
    [[nodiscard]] double scale() const { return m_scale; }
    [[nodiscard]] bool live() const { return m_live; }
    // "engine:3", "web:3", "game:3"; empty for a released hub.
    [[nodiscard]] const QString& key() const { return m_key; }
    [[nodiscard]] QWidget* current() const { return m_current; }
    [[nodiscard]] EngineView* engine_view() const { return qobject_cast<EngineView*>(m_current); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    void update_live();

    QPointer<zrv::preview::PreviewHub> m_hub;
    EngineViewDeps m_deps;
    QPointer<QWidget> m_current;
    QString m_key;
    bool m_panel_shown { true };
    bool m_live { true };
    double m_scale { 1.0 };
};

// The one preview screen of a hub, shared by the docked pane and the floating window: it
// lives in whichever of them claimed it last, so moving between them keeps the running
// engine. A child of the hub; the screen itself is a child of its holder and goes with it.
// UI thread only.
class ScreenShare final : public QObject {
    Q_OBJECT
public:
    // The hub's share, made on first request with the engine view's dependencies.
    static ScreenShare& of(zrv::preview::PreviewHub& hub, const EngineViewDeps& deps);

    // Moves the screen into `holder` (making it on the first claim) and marks it shown.
    PreviewScreen& claim(QWidget* holder);
    // The holder was hidden: a screen it holds is no longer on screen.
    void left(QWidget* holder);
    [[nodiscard]] PreviewScreen* screen() const { return m_screen; }
    [[nodiscard]] QWidget* holder() const;
    [[nodiscard]] bool held_by(const QWidget* holder) const;

Q_SIGNALS:
    // The screen went to another holder; the previous one lays itself out without it.
    void moved();

private:
    ScreenShare(zrv::preview::PreviewHub& hub, EngineViewDeps deps);

    QPointer<zrv::preview::PreviewHub> m_hub;
    EngineViewDeps m_deps;
    QPointer<PreviewScreen> m_screen;
};

} // namespace zrv::ui::preview
