/*
 * Hover timeouts and mouse presses both end in warm(), whose m_warmed flag lets the callback run
 * at most once.
 */
#include "app/ui/kit/warm_on_hover.h"

#include <QEvent>
#include <QWidget>

namespace zrv::ui {

WarmOnHover::WarmOnHover(QWidget& target, std::function<void()> warm)
    : QObject(&target)
    , m_warm(std::move(warm))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &WarmOnHover::warm);
    target.installEventFilter(this);
}

bool WarmOnHover::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        if (!m_warmed) m_timer.start();
        break;
    case QEvent::Leave:
        m_timer.stop();
        break;
    case QEvent::MouseButtonPress:
        warm();
        break;
    default:
        break;
    }
    // The base returns false, so the target still handles its own events, the press included.
    return QObject::eventFilter(watched, event);
}

void WarmOnHover::warm()
{
    m_timer.stop();
    if (m_warmed) return;
    // Set before the call, so a warm() re-entered from the callback returns early.
    m_warmed = true;
    if (m_warm) m_warm();
}

} // namespace zrv::ui
