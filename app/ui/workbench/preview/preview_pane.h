#pragma once

#include "app/ui/workbench/preview/engine_view.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace zrv::terminal {
class TermHub;
}

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui {
class IconBtn;
}

namespace zrv::ui::preview {

class ConsolePanel;
class HubDebugLink;
class PreviewErrorBar;
class PreviewScreen;
class ScreenShare;

// The docked preview in the project window: a toolbar, the phone frame scaled to fit with
// the preview screen inside, the error bar and, when open, the console panel. The hub must
// outlive it. UI thread only.
class PreviewPane final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> collapse;
        // Hands a preview error line (text, stack) to the agent.
        std::function<void(const QString& text, const QString& stack)> fix;
        // Absent actions hide their buttons.
        std::function<void()> ai_test;
        std::function<void()> device;
    };

    PreviewPane(zrv::preview::PreviewHub& hub, Actions actions, terminal::TermHub* term_hub,
        EngineViewDeps deps, QWidget* parent = nullptr);
    ~PreviewPane() override;

    // The hub's screen while this pane holds it (it moves to the floating window and back).
    [[nodiscard]] PreviewScreen* screen() const;
    [[nodiscard]] double scale() const { return m_scale; }
    [[nodiscard]] bool console_open() const { return m_console != nullptr; }
    void set_console_open(bool open);
    // The frame around the screen, in pane coordinates.
    [[nodiscard]] QRect phone_rect() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh_toolbar();
    void place_phone();

    QPointer<zrv::preview::PreviewHub> m_hub;
    Actions m_actions;
    terminal::TermHub* m_term_hub;
    QWidget* m_phone_area { nullptr };
    QWidget* m_bezel { nullptr };
    QPointer<ScreenShare> m_share;
    QLabel* m_route { nullptr };
    IconBtn* m_rotate { nullptr };
    IconBtn* m_console_btn { nullptr };
    IconBtn* m_collapse { nullptr };
    PreviewErrorBar* m_error_bar { nullptr };
    HubDebugLink* m_link { nullptr };
    ConsolePanel* m_console { nullptr };
    double m_scale { 1.0 };
    bool m_console_decided { false };
};

} // namespace zrv::ui::preview
