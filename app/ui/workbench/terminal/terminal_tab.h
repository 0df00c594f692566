#pragma once

#include "app/ui/workbench/terminal/terminal_view.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QStackedLayout;

namespace zrv::ui {
class Btn;
class IconBtn;
class Seg;
}

namespace zrv::terminal {

class TermHub;
class TermSession;

// The terminal panel of the project window: the mode switch, one tab per shown terminal,
// the sync status and button, and below either the current terminal or a short message.
// Holds no state of its own beyond one view per session; rebuilt whenever the hub changes.
// UI thread only.
class TerminalTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 28;

    explicit TerminalTab(TermHub& hub, QWidget* parent = nullptr);

    // What the body shows when there is no current terminal ("" while a terminal shows).
    [[nodiscard]] QString message() const;
    [[nodiscard]] bool new_button_shown() const;
    [[nodiscard]] QString status() const;
    [[nodiscard]] TerminalView* current_view() const;
    [[nodiscard]] int tab_count() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void rebuild();
    void label_modes();
    [[nodiscard]] TerminalView* view_for(TermSession& session);

    TermHub& m_hub;
    QWidget* m_header { nullptr };
    QHBoxLayout* m_tabs { nullptr };
    ui::Seg* m_mode { nullptr };
    ui::IconBtn* m_add { nullptr };
    QLabel* m_status { nullptr };
    ui::IconBtn* m_sync { nullptr };
    QStackedLayout* m_body { nullptr };
    QWidget* m_empty { nullptr };
    QLabel* m_message { nullptr };
    ui::Btn* m_new { nullptr };
    QHash<TermSession*, QPointer<TerminalView>> m_views;
};

} // namespace zrv::terminal
