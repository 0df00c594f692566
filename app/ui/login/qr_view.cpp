/*
 * Renders the code into a pixmap once per matrix, so that fades and repaints only blend a ready
 * image. Changes of matrix, cover and visibility all go through update_spinner(), which decides
 * whether the timer runs. The fade writes m_opacity, which paintEvent() applies to the pixmap
 * while an opacity effect applies it to the mark, a child widget.
 */
#include "app/ui/login/qr_view.h"

#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QtMath>

namespace zrv::ui {

namespace {
const QColor kInk(0x11, 0x18, 0x27);
// Padding and mark box are shares of the widget's side: at size 200 the code gets 14 px of padding
// on each side and the white box is 40 px wide.
constexpr double kPadding = 0.07;
constexpr double kMarkBox = 0.20;
constexpr int kFadeMs = 160;
constexpr double kSpinRadius = 9;
constexpr double kSpinPen = 2;
} // namespace

QrView::QrView(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_fade(new QVariantAnimation(this))
    , m_spin(new QTimer(this))
{
    setFixedSize(size, size);
    m_fade->setDuration(kFadeMs);
    // The mark paints itself as a child widget, so the painter's opacity in paintEvent() does not
    // reach it and its effect has to be set as well.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        if (m_mark_opacity) m_mark_opacity->setOpacity(m_opacity);
        update();
    });
    m_spin->setInterval(16);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // 12 degrees every 16 ms is a full turn in 30 steps, about half a second.
        m_spin_angle = (m_spin_angle + 12) % 360;
        // Only the arc moves: the card around it stays as painted.
        update(spinner_area());
    });
}

bool QrView::spinner_turning() const
{
    return m_spin->isActive();
}

QRectF QrView::spinner_circle() const
{
    return { m_size / 2.0 - kSpinRadius, m_size / 2.0 - kSpinRadius, 2 * kSpinRadius,
        2 * kSpinRadius };
}

QRect QrView::spinner_area() const
{
    // The pen's half width outside the circle, and a pixel more for the antialiased edge.
    const double out = kSpinPen / 2 + 1;
    // Rounded outwards to whole pixels: at size 200 the circle spans 91 to 109 and the area 89 to
    // 111.
    return spinner_circle().adjusted(-out, -out, out, out).toAlignedRect();
}

void QrView::update_spinner()
{
    // Reads m_modules, m_dim and the visibility, so callers change those first and call this
    // afterwards.
    const bool turn = m_modules.isEmpty() && !m_dim && isVisible();
    if (turn == m_spin->isActive()) return;
    if (turn)
        m_spin->start();
    else
        m_spin->stop();
    update();
}

void QrView::showEvent(QShowEvent*)
{
    // Qt changes the visible flag before it sends this event, so isVisible() already gives the new
    // state.
    update_spinner();
}

void QrView::hideEvent(QHideEvent*)
{
    update_spinner();
}

void QrView::set_modules(const QStringList& modules)
{
    // Compares buffers, not contents. m_modules holds a reference to its buffer, so the same
    // address cannot meanwhile belong to another list.
    if (modules.constData() == m_modules.constData() && modules.size() == m_modules.size()) return;
    m_modules = modules;
    if (m_modules.isEmpty())
        m_code = QPixmap();
    else
        render_code();
    update_spinner();
    if (m_mark) m_mark->setVisible(!m_modules.isEmpty());
    update();
}

void QrView::set_dim(bool dim)
{
    if (dim == m_dim) return;
    m_dim = dim;
    update_spinner();
    m_fade->stop();
    // Starts from the opacity reached so far, so a change of mind halfway through a fade does not
    // jump.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(dim ? 0.12 : 1.0);
    m_fade->start();
}

void QrView::set_center_mark(QWidget* mark)
{
    delete m_mark;
    m_mark = mark;
    if (!m_mark) return;
    // Reparenting hides a widget, hence the explicit setVisible() below.
    m_mark->setParent(this);
    m_mark_opacity = new QGraphicsOpacityEffect(m_mark);
    // A mark set while the code is dimmed or fading takes on the current opacity at once.
    m_mark_opacity->setOpacity(m_opacity);
    m_mark->setGraphicsEffect(m_mark_opacity);
    m_mark->setVisible(!m_modules.isEmpty());
    place_mark();
}

void QrView::resizeEvent(QResizeEvent*)
{
    render_code();
    place_mark();
}

void QrView::place_mark()
{
    if (!m_mark) return;
    const double box = m_size * kMarkBox;
    // Leaves a 2.5 px white rim inside the box: at size 200 the mark is 35 px in a 40 px box.
    const double inner = box - 5.0;
    m_mark->setGeometry(
        qRound((m_size - inner) / 2), qRound((m_size - inner) / 2), qRound(inner), qRound(inner));
}

void QrView::render_code()
{
    if (m_modules.isEmpty()) return;
    const double dpr = devicePixelRatioF();
    const double area = m_size * (1.0 - 2 * kPadding);
    // Sized in device pixels for a sharp image; with the ratio set before painting, paint_code()
    // still works in logical units.
    m_code = QPixmap(QSize(qCeil(area * dpr), qCeil(area * dpr)));
    m_code.setDevicePixelRatio(dpr);
    m_code.fill(Qt::transparent);
    QPainter p(&m_code);
    paint_code(p, m_modules, area);
    ++m_renders;
}

void QrView::paint_code(QPainter& p, const QStringList& modules, double side)
{
    const int n = static_cast<int>(modules.size());
    if (n == 0) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    const double cell = side / n;
    // The three 7×7 corners are skipped here and drawn as whole shapes below. With 21 modules they
    // cover indexes 0 to 6 and 14 to 20; the bottom right corner holds ordinary modules.
    auto in_finder = [n](int i, int j) {
        return (i < 7 && j < 7) || (i < 7 && j >= n - 7) || (i >= n - 7 && j < 7);
    };
    QPainterPath dots;
    for (int i = 0; i < n; ++i) {
        const QString& row = modules[i];
        // A row shorter than the matrix is drawn as far as it goes.
        const int columns = std::min(n, static_cast<int>(row.size()));
        for (int j = 0; j < columns; ++j) {
            if (row[j] != u'1' || in_finder(i, j)) continue;
            dots.addRoundedRect(
                QRectF(j * cell + 0.08 * cell, i * cell + 0.08 * cell, 0.84 * cell, 0.84 * cell),
                0.3 * cell, 0.3 * cell);
        }
    }
    p.drawPath(dots);
    for (const QPoint origin : { QPoint(0, 0), QPoint(n - 7, 0), QPoint(0, n - 7) }) {
        const double x = origin.x() * cell;
        const double y = origin.y() * cell;
        QPainterPath ring;
        // The odd-even rule leaves the inner 5×5 square unfilled, which makes a ring one module
        // thick.
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(QRectF(x, y, 7 * cell, 7 * cell), 1.8 * cell, 1.8 * cell);
        ring.addRoundedRect(QRectF(x + cell, y + cell, 5 * cell, 5 * cell), 1.2 * cell, 1.2 * cell);
        p.drawPath(ring);
        p.drawRoundedRect(
            QRectF(x + 2 * cell, y + 2 * cell, 3 * cell, 3 * cell), 0.9 * cell, 0.9 * cell);
    }
}

void QrView::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A turn of the spinner repaints only its area, well inside the card, where the card is
    // plain white: filled as such instead of the whole card drawn again under the clip.
    const bool spinner_only
        = m_modules.isEmpty() && spinning() && spinner_area().contains(e->region().boundingRect());
    if (spinner_only) {
        p.fillRect(spinner_area(), Qt::white);
    } else {
        // The half pixel offset puts the 1 px border exactly on whole pixels.
        const QRectF card(0.5, 0.5, m_size - 1.0, m_size - 1.0);
        p.setPen(QPen(QColor(0, 0, 0, qRound(255 * 0.08)), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(card, 12, 12);
    }

    if (m_modules.isEmpty()) {
        if (!spinning()) return;
        QPen pen(kInk, kSpinPen);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise; the minus sign makes
        // the spinner turn clockwise.
        p.drawArc(spinner_circle(), -m_spin_angle * 16, 270 * 16);
        return;
    }
    const double pad = m_size * kPadding;
    p.setOpacity(m_opacity);
    p.drawPixmap(QPointF(pad, pad), m_code);
    const double box = m_size * kMarkBox;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Covers the modules behind the mark, about 5 % of the code's area, which the symbol's error
    // correction has to make up for.
    p.drawRoundedRect(
        QRectF((m_size - box) / 2, (m_size - box) / 2, box, box), m_size * 0.05, m_size * 0.05);
}

} // namespace zrv::ui
