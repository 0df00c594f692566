#pragma once

#include "app/ui/workbench/preview/engine_view.h"

#include <QPointer>
#include <QWidget>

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
};

} // namespace zrv::ui::preview
