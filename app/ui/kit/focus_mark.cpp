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

// Controls with a ring of their own show that; text areas show their caret.
bool shows_own_focus(const QWidget& w)
{
    if (w.property(FocusMark::kOwnFocusRing).toBool()) return true;
    return w.inherits("QsciScintillaBase") || w.inherits("QPlainTextEdit")
        || w.inherits("QTextEdit");
}

} // namespace

bool FocusWatcher::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = widget->window();
    if (!window || widget == window) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    const bool by_keys = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    if (by_keys && !shows_own_focus(*widget)) {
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
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusMark::mark(QWidget* target)
{
    if (m_target) m_target->removeEventFilter(this);
    m_target = target;
    if (!m_target) {
        hide();
        return;
    }
    m_target->installEventFilter(this);
    place();
}

void FocusMark::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    const QPoint at = m_target->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(QRect(at, m_target->size()).adjusted(-kOutset, -kOutset, kOutset, kOutset));
    raise();
    show();
    update();
}

bool FocusMark::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_target) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        case QEvent::FocusOut:
            mark(nullptr);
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
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
}

} // namespace zrv::ui
