/*
 * Gives painted controls keyboard access through an event filter, and draws the thin separator
 * line. Focus events on the control show and hide a ring laid over it, resizing keeps the ring
 * fitted, and an unmodified Space or Enter runs the callback.
 */
#include "app/ui/settings/keyboard.h"

#include "app/ui/theme/ide_colors.h"

#include <QKeyEvent>
#include <QPainter>

namespace zrv::settings {

namespace {

// The focus ring: drawn over the control, letting the pointer through.
class Ring final : public QWidget {
public:
    explicit Ring(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::IdeTheme::ide(this).accent, 2));
        p.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to either side of its path, so the inset of 1 keeps the whole
        // stroke inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
};

} // namespace

Divider::Divider()
{
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ui::IdeTheme::ide(this).border);
}

// Both the helper and the ring are children of `control`, so neither needs deleting by hand.
KeyboardOperable::KeyboardOperable(QWidget* control, std::function<void()> activate)
    : QObject(control)
    , m_control(control)
    , m_ring(new Ring(control))
    , m_activate(std::move(activate))
{
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(this);
}

bool KeyboardOperable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_control) return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        m_ring->setGeometry(m_control->rect());
        m_ring->raise();
        m_ring->show();
        break;
    case QEvent::FocusOut:
        m_ring->hide();
        break;
    case QEvent::Resize:
        m_ring->setGeometry(m_control->rect());
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad arrives with KeypadModifier and has to count as plain;
        // combinations such as Ctrl+Enter pass through to the control.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return
                || key->key() == Qt::Key_Enter) {
                if (m_activate) m_activate();
                // Consumes the key, so a control with its own handling of Space does not act a
                // second time.
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace zrv::settings
