#include "app/ui/workbench/splitter.h"

#include "app/ui/theme/ide_colors.h"

#include "engine/base/numeric.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace zrv::ui::workbench {

Sash::Sash(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(m_options.vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    if (m_options.vertical)
        setFixedHeight(kThickness);
    else
        setFixedWidth(kThickness);
}

void Sash::move_by(double d)
{
    if (!m_options.size) return;
    if (m_options.reverse) d = -d;
    const double max = m_options.max ? m_options.max() : m_options.min;
    // A largest size below the smallest never makes an empty range.
    const double upper = std::max(m_options.min, max);
    m_options.size->set_value(std::clamp(m_options.size->value() + d, m_options.min, upper));
}

void Sash::end_drag()
{
    m_dragging = false;
    update();
    if (m_options.on_done) m_options.on_done();
}

void Sash::reset_size()
{
    if (m_options.size) m_options.size->set_value(m_options.reset);
    if (m_options.on_done) m_options.on_done();
}

double Sash::along(const QPointF& global) const
{
    return m_options.vertical ? global.y() : global.x();
}

void Sash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const IdeColors& colors = IdeTheme::ide(this);
    const int line = active() ? 2 : 1;
    const QColor color = active() ? colors.accent : colors.border;
    if (m_options.vertical)
        p.fillRect(QRect(0, (height() - line) / 2, width(), line), color);
    else
        p.fillRect(QRect((width() - line) / 2, 0, line, height()), color);
}

void Sash::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void Sash::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

void Sash::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_last = along(event->globalPosition());
    event->accept();
}

void Sash::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) return;
    const double now = along(event->globalPosition());
    if (!m_dragging) {
        if (now == m_last) return;
        m_dragging = true;
        update();
    }
    move_by(now - m_last);
    m_last = now;
}

void Sash::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = false;
    if (m_dragging) end_drag();
}

void Sash::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = false;
    reset_size();
}

SizedBy::SizedBy(SizeValue& size, QWidget* child, bool vertical, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_child(child)
    , m_vertical(vertical)
{
    if (m_child) m_child->setParent(this);
    // The owner's layout places the box from the same value; the pane inside only follows.
    connect(&m_size, &SizeValue::changed, this, [this] { updateGeometry(); });
}

int SizedBy::extent() const
{
    return saturate_round<int>(m_size.value());
}

void SizedBy::resizeEvent(QResizeEvent*)
{
    if (m_child) m_child->setGeometry(rect());
}

} // namespace zrv::ui::workbench
