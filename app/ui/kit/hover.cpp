/*
 * Turns raw mouse, key and timer events into handler calls, keeping two flags for the state in
 * between. A left press sets both flags and may start the long-press timer. The release taps only
 * if the press flag is still set, so a long press, a drag out or a leave cancels the tap by
 * clearing it. Flag changes go through set_flags, which tells the subclass only when something
 * differs.
 */
#include "app/ui/kit/hover.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace zrv::ui {

namespace {
constexpr int kLongPressMs = 500;
}

Hover::Hover(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    m_long_press.setSingleShot(true);
    m_long_press.setInterval(kLongPressMs);
    // The press is cleared before the menu handler runs, so the release that follows finds
    // m_pressed false and does not tap as well.
    connect(&m_long_press, &QTimer::timeout, this, [this] {
        if (!m_on_menu || !m_pressed) return;
        // Desktop pointers have no haptics; the long press only clears the press.
        set_flags(m_hovered, false);
        m_on_menu(m_press_global);
    });
}

void Hover::set_on_tap(std::function<void()> f)
{
    m_on_tap = std::move(f);
    setFocusPolicy(m_on_tap ? Qt::TabFocus : Qt::NoFocus);
    refresh_cursor();
    update();
}

void Hover::keyPressEvent(QKeyEvent* e)
{
    const bool press_key
        = e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, hence the mask. With Ctrl or Shift held, the key goes
    // to the base class, which leaves it to the parent.
    if (!press_key || !m_on_tap || e->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    // A held key taps once; its repeats are consumed without effect.
    if (e->isAutoRepeat()) return;
    // The handler may delete this control: copy it first.
    auto tap = m_on_tap;
    tap();
}

void Hover::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    update();
}

void Hover::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
}

void Hover::set_on_double_tap(std::function<void()> f)
{
    m_on_double_tap = std::move(f);
}

void Hover::set_on_secondary_tap_down(std::function<void(QPoint)> f)
{
    m_on_secondary_tap_down = std::move(f);
    update();
}

void Hover::set_on_menu(std::function<void(QPoint)> f)
{
    m_on_menu = std::move(f);
    update();
}

bool Hover::interactive() const
{
    // A double-tap handler alone does not count, so such a control still ignores left presses.
    return m_on_tap || m_on_secondary_tap_down || m_on_menu;
}

void Hover::refresh_cursor()
{
    if (m_on_tap)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void Hover::set_flags(bool hovered, bool pressed)
{
    if (hovered == m_hovered && pressed == m_pressed) return;
    m_hovered = hovered;
    m_pressed = pressed;
    hover_state_changed();
}

void Hover::enterEvent(QEnterEvent*)
{
    set_flags(true, m_pressed);
}

void Hover::leaveEvent(QEvent*)
{
    m_long_press.stop();
    set_flags(false, false);
}

void Hover::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // The secondary handler wins over the menu. The right press is consumed even when neither
        // is set.
        if (m_on_secondary_tap_down)
            m_on_secondary_tap_down(e->globalPosition().toPoint());
        else if (m_on_menu)
            m_on_menu(e->globalPosition().toPoint());
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton || !interactive()) {
        e->ignore();
        return;
    }
    m_press_global = e->globalPosition().toPoint();
    set_flags(true, true);
    if (m_on_menu) m_long_press.start();
    e->accept();
}

void Hover::mouseMoveEvent(QMouseEvent* e)
{
    // Moving back inside does not restore the press.
    if (m_pressed && !rect().contains(e->position().toPoint())) {
        m_long_press.stop();
        set_flags(false, false); // a drag out of the control cancels the tap
    }
}

void Hover::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    m_long_press.stop();
    // Read before set_flags clears it.
    const bool was_pressed = m_pressed;
    set_flags(rect().contains(e->position().toPoint()), false);
    if (was_pressed && rect().contains(e->position().toPoint()) && m_on_tap) {
        // The handler may delete this control (a dialog closing): copy it first.
        auto tap = m_on_tap;
        tap();
    }
}

void Hover::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends press, release, double click, release. With a handler, the first release has
    // already tapped and the last one finds no press; without one, the second click counts as a
    // new press and taps again.
    if (e->button() == Qt::LeftButton && m_on_double_tap) {
        auto f = m_on_double_tap;
        f();
        return;
    }
    mousePressEvent(e);
}

} // namespace zrv::ui
