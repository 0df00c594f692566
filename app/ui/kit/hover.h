#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

namespace zrv::ui {

// The hover-and-press base of the kit's controls and of clickable rows and cards: keeps the
// two flags and reports taps, double taps, right clicks and long presses. Subclasses paint
// from hovered() and pressed(). Owned by its parent widget; UI thread only.
class Hover : public QWidget {
    Q_OBJECT
public:
    explicit Hover(QWidget* parent = nullptr);

    void set_on_tap(std::function<void()>);
    void set_on_double_tap(std::function<void()>);
    void set_on_secondary_tap_down(std::function<void(QPoint global)>);
    void set_on_menu(std::function<void(QPoint global)>);

    // Taps, right clicks or a menu are handled.
    [[nodiscard]] bool interactive() const;
    // Hovered as reported to painting: never for a non-interactive control.
    [[nodiscard]] bool hovered() const { return interactive() && m_hovered; }
    [[nodiscard]] bool pressed() const { return m_pressed; }
    [[nodiscard]] bool has_tap() const { return static_cast<bool>(m_on_tap); }

    // The control has keyboard focus and should show its focus ring. Controls with a tap
    // handler take focus from Tab only, so a mouse click never moves the typing focus.
    [[nodiscard]] bool focus_ring() const { return hasFocus(); }

protected:
    // Space, Enter and Return press a focused control, as a tap does.
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

    // Called on every change of the flags; repaints by default.
    virtual void hover_state_changed() { update(); }

private:
    void set_flags(bool hovered, bool pressed);
    void refresh_cursor();

    std::function<void()> m_on_tap;
    std::function<void()> m_on_double_tap;
    std::function<void(QPoint)> m_on_secondary_tap_down;
    std::function<void(QPoint)> m_on_menu;
    bool m_hovered = false;
    bool m_pressed = false;
    QTimer m_long_press;
    QPoint m_press_global;
};

} // namespace zrv::ui
