/*
 * Keeps the stack of pages, draws the bar at the top of a page and renders the window to PNG.
 * install() stores the navigator and the screenshot widget; page headers reach the navigator there
 * to pop a page and to decide whether a back button is shown. The plain bar filters its child's
 * mouse events to move or maximise the window, and the page header adds a title shortened to the
 * room it has. A header checks the stack again when it is shown.
 */
#include "app/ui/chrome/chrome.h"

#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/l10n/l10n.h"

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>

namespace zrv::ui {

using app::t;

Navigator::Navigator(QWidget* parent)
    : QStackedWidget(parent)
{
}

void Navigator::push(QWidget* page)
{
    addWidget(page);
    setCurrentWidget(page);
    emit stack_changed();
}

bool Navigator::pop()
{
    if (!can_pop()) return false;
    QWidget* top = widget(count() - 1);
    // removeWidget only takes the page out of the stack, it does not delete it. Deletion waits for
    // the event loop because the pop may come from the page's own back button, whose handler is
    // still running.
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
    emit stack_changed();
    return true;
}

void Navigator::reset(QWidget* first)
{
    // Empties the stack before adding, so the new page must not be one already in it: those are
    // all scheduled for deletion.
    while (count() > 0) {
        QWidget* w = widget(0);
        removeWidget(w);
        w->deleteLater();
    }
    addWidget(first);
    setCurrentWidget(first);
    emit stack_changed();
}

namespace {
// Guarded pointers: they turn null when the widget is destroyed, so nav() and shot() do not return
// a dangling pointer.
QPointer<Navigator> s_nav;
QPointer<QWidget> s_shot;
}

Navigator* ProbeHooks::nav()
{
    return s_nav;
}
QWidget* ProbeHooks::shot()
{
    return s_shot;
}

void ProbeHooks::install(Navigator* nav, QWidget* shot)
{
    s_nav = nav;
    s_shot = shot;
}

QByteArray ProbeHooks::shot_png(double pixel_ratio)
{
    if (!s_shot) return {};
    // The image is sized in physical pixels, and its ratio makes render() draw in the widget's
    // logical units: 800x600 at 1.5 gives a 1200x900 image filled to the edges.
    const QSize size = s_shot->size() * pixel_ratio;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixel_ratio);
    image.fill(Qt::transparent);
    s_shot->render(&image);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

ChromeBar::ChromeBar(QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kWindowButtonsGap, 0, 0, 0);
    row->setSpacing(0);
    set_child(child);
}

void ChromeBar::set_child(QWidget* child)
{
    if (m_child) {
        m_child->removeEventFilter(this);
        m_child->deleteLater();
    }
    m_child = child;
    if (child) {
        layout()->addWidget(child);
        child->installEventFilter(this);
    }
}

void ChromeBar::set_bottom_border(bool on)
{
    m_bottom_border = on;
    update();
}

void ChromeBar::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.fillRect(rect(), c.bar);
    if (m_bottom_border) p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
}

bool ChromeBar::eventFilter(QObject* watched, QEvent* e)
{
    // Drags on the child's empty area (not on its buttons) move the window; a double click
    // maximises or restores it. The move starts only past the drag distance, so a plain
    // click or a double click still reaches us.
    if (watched != m_child) return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            m_press = me->globalPosition().toPoint();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        QWindow* handle = window()->windowHandle();
        if (m_press && (me->buttons() & Qt::LeftButton) && handle
            && (me->globalPosition().toPoint() - *m_press).manhattanLength()
                >= QApplication::startDragDistance()) {
            // Cleared before the window manager takes the pointer over, since the release may then
            // not arrive here and a later move would measure from an old point.
            m_press.reset();
            handle->startSystemMove();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_press.reset();
        break;
    case QEvent::MouseButtonDblClick: {
        QWidget* w = window();
        if (w->isMaximized())
            w->showNormal();
        else
            w->showMaximized();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

IdeAppBar::IdeAppBar(const QString& title, QList<QWidget*> actions, bool close, QWidget* parent)
    : ChromeBar(nullptr, parent)
    , m_full_title(title)
    , m_title(new QLabel(title))
    , m_back(new IconBtn(close ? Icon::Close : Icon::Back, close ? t("关闭") : t("返回")))
    , m_close(close)
{
    set_bottom_border(true);
    auto* row_widget = new QWidget;
    auto* row = new QHBoxLayout(row_widget);
    // The bottom margin of 1 keeps the row off the border line that paintEvent draws there.
    row->setContentsMargins(6, 0, 8, 1);
    row->setSpacing(0);
    m_back->setObjectName(QStringLiteral("page-back"));
    m_back->set_size(close ? 18 : 16);
    m_back->set_tap([this] {
        if (Navigator* nav = ProbeHooks::nav()) nav->pop();
    });
    row->addWidget(m_back);
    row->addSpacing(8);
    m_title->setTextFormat(Qt::PlainText);
    // Ignored lets the title shrink below its text width; otherwise a long title would set the
    // bar's minimum width and not be elided.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A title wider than the bar ends with an ellipsis instead of being cut off.
    m_title->installEventFilter(this);
    row->addWidget(m_title, 1);
    for (QWidget* action : actions)
        row->addWidget(action);
    set_child(row_widget);
    refresh();
}

void IdeAppBar::set_title(const QString& title)
{
    m_full_title = title;
    elide_title();
}

QString IdeAppBar::shown_title() const
{
    return m_title->text();
}

void IdeAppBar::elide_title()
{
    const QString shown = m_title->fontMetrics().elidedText(
        m_full_title, Qt::ElideRight, std::max(0, m_title->contentsRect().width()));
    // The label holds the shortened text and m_full_title the whole one, so widening the bar can
    // bring it back. The tooltip is set only while the title is elided; changeEvent relies on that
    // to tell the two cases apart.
    if (shown != m_title->text()) m_title->setText(shown);
    m_title->setToolTip(shown == m_full_title ? QString() : m_full_title);
}

bool IdeAppBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_title
        && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        elide_title();
    return ChromeBar::eventFilter(watched, event);
}

bool IdeAppBar::shows_back_button() const
{
    return !m_back->isHidden();
}

void IdeAppBar::showEvent(QShowEvent* e)
{
    // The header may have been built before its page was pushed; by the time push() shows the
    // page, can_pop() counts it.
    refresh();
    ChromeBar::showEvent(e);
}

void IdeAppBar::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) {
        // A page kept across a change of language has had its texts put into the new one in
        // place: the label's text, or its tooltip while the title is elided. Take the title
        // from there, or the next elision would bring back the old language.
        const QString retranslated
            = m_title->toolTip().isEmpty() ? m_title->text() : m_title->toolTip();
        if (!retranslated.isEmpty()) m_full_title = retranslated;
    }
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange
        || e->type() == QEvent::LanguageChange)
        refresh();
    ChromeBar::changeEvent(e);
}

void IdeAppBar::refresh()
{
    const Navigator* nav = ProbeHooks::nav();
    m_back->setVisible(nav && nav->can_pop());
    m_back->setToolTip(m_close ? t("关闭") : t("返回"));
    const IdeColors& c = IdeTheme::ide(this);
    m_title->setFont(ui_font(15, 600));
    set_text_color(*m_title, c.text);
    // Called directly as well: a new title need not change the font or the label's size, and then
    // no event would reach the filter.
    elide_title();
}

} // namespace zrv::ui
