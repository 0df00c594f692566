/*
 * Draws a ring around the widget that Tab or Shift+Tab moved the focus to. One event filter on the
 * application sees focus arrive and passes the widget to the mark of its window. The mark then
 * filters the events of that widget and its holders to follow their moves. Neither filter consumes
 * an event.
 */
#include "app/ui/kit/focus_mark.h"

#include "app/ui/theme/ide_colors.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>

namespace zrv::ui {

namespace {

constexpr int kOutset = 2;

// Routes focus changes to the mark of the window they happen in.
class FocusWatcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

FocusWatcher* s_watcher = nullptr;

// Controls with a ring of their own show that; text fields draw their focused outline and
// text areas show their caret.
bool shows_own_focus(const QWidget& w)
{
    if (w.property(FocusMark::kOwnFocusRing).toBool()) return true;
    return w.inherits("QsciScintillaBase") || w.inherits("QPlainTextEdit")
        || w.inherits("QTextEdit") || w.inherits("QLineEdit");
}

} // namespace

bool FocusWatcher::eventFilter(QObject* watched, QEvent* e)
{
    // An application filter sees the events of all objects, so everything but focus arriving at a
    // widget leaves here. The casts below rely on both checks.
    if (e->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = widget->window();
    if (!window || widget == window) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    const bool by_keys = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    if (by_keys && !shows_own_focus(*widget)) {
        // Only keyboard focus makes a mark. The other branch clears one that exists, so a window
        // used by mouse alone never gets one.
        if (FocusMark* mark = FocusMark::of(*window, true)) mark->mark(widget);
    } else if (FocusMark* mark = FocusMark::of(*window, false)) {
        mark->mark(nullptr);
    }
    return false;
}

void FocusMark::install()
{
    if (s_watcher || !qApp) return;
    s_watcher = new FocusWatcher(qApp);
    qApp->installEventFilter(s_watcher);
}

bool FocusMark::installed()
{
    return s_watcher != nullptr;
}

FocusMark* FocusMark::of(QWidget& window, bool make)
{
    for (QObject* child : window.children()) {
        if (auto* mark = qobject_cast<FocusMark*>(child)) return mark;
    }
    return make ? new FocusMark(window) : nullptr;
}

FocusMark::FocusMark(QWidget& window)
    : QWidget(&window)
{
    // The mark lies on top of its target, so clicks have to pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusMark::mark(QWidget* target)
{
    // Filters from the previous target go first, or its holders would keep triggering place().
    // Widgets destroyed meanwhile read as null and are skipped.
    for (const QPointer<QWidget>& watched : m_watched)
        if (watched) watched->removeEventFilter(this);
    m_watched.clear();
    m_target = target;
    if (!m_target) {
        hide();
        return;
    }
    // The target and the widgets that hold it below the window: a layout that moves a holder
    // (a row appearing above it) moves the target without a move event of its own.
    for (QWidget* w = m_target; w && w != parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.push_back(w);
    }
    place();
}

void FocusMark::place()
{
    // A hidden target is kept, not forgotten: its Show event runs place() again and the ring
    // returns.
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    const QPoint at = m_target->mapTo(parentWidget(), QPoint(0, 0));
    // A target of 100 × 30 gets a mark of 104 × 34, which leaves 2 px on each side for the ring.
    setGeometry(QRect(at, m_target->size()).adjusted(-kOutset, -kOutset, kOutset, kOutset));
    raise();
    show();
    update();
}

bool FocusMark::eventFilter(QObject* watched, QEvent* e)
{
    if (m_target && watched->isWidgetType()) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        case QEvent::FocusOut:
            // Holders are watched too, so only the target's own loss of focus clears the ring.
            if (watched == m_target) mark(nullptr);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void FocusMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(IdeTheme::ide(this).accent, 2));
    p.setBrush(Qt::NoBrush);
    // Inset by half the 2 px pen, the straight sides fill exactly the kOutset margin and do not
    // cover the target.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
}

} // namespace zrv::ui
