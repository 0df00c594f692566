/*
 * Implements two controls that show a value but do not change it themselves. A click or key works
 * out the new value and passes it to the change handler; the display moves only once the owner
 * calls set_value. In the segmented control, measuring, painting and hit testing share the same
 * width and rectangle helpers, so what is drawn is what can be clicked. Mouse and keyboard also
 * share one test of whether a segment may be chosen.
 */
#include "app/ui/kit/seg.h"

#include "app/ui/kit/focus_mark.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zrv::ui {

namespace {

constexpr int kPad = 2;

// Used for both measuring and painting; the selected label is heavier and so usually wider.
QFont seg_font(bool small, bool selected)
{
    return ui_font(small ? 12 : 13, selected ? 600 : 500);
}

} // namespace

Seg::Seg(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a button is held, and hovering would not be
    // noticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void Seg::set_segments(QList<Segment> segments)
{
    m_segments = std::move(segments);
    updateGeometry();
    update();
}

void Seg::set_value(const QVariant& value)
{
    m_value = value;
    update();
}

void Seg::set_on_changed(std::function<void(const QVariant&)> f)
{
    m_on_changed = std::move(f);
    setFocusPolicy(m_on_changed ? Qt::TabFocus : Qt::NoFocus);
    setProperty(FocusMark::kOwnFocusRing, true);
    update();
}

void Seg::set_small(bool small)
{
    m_small = small;
    updateGeometry();
    update();
}

void Seg::set_expand(bool expand)
{
    m_expand = expand;
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

// Natural width of one segment. At regular size, an icon with a label 40 wide takes 24 padding +
// 14 icon + 6 gap + 41 text = 85. The result depends on the selection, through the font.
int Seg::segment_width(int index) const
{
    const Segment& s = m_segments[index];
    const bool selected = s.value == m_value;
    int w = 2 * (m_small ? 9 : 12);
    if (s.icon) w += m_small ? 12 : 14;
    if (s.icon && !s.label.isEmpty()) w += 6;
    if (!s.label.isEmpty())
        w += QFontMetrics(seg_font(m_small, selected)).horizontalAdvance(s.label) + 1;
    return w;
}

QSize Seg::sizeHint() const
{
    int w = 2 * kPad;
    for (int i = 0; i < m_segments.size(); ++i)
        w += segment_width(i);
    return { w, m_small ? 24 : 30 };
}

QRect Seg::segment_rect(int index) const
{
    const int h = (m_small ? 24 : 30) - 2 * kPad;
    if (m_expand && !m_segments.isEmpty()) {
        // Both edges are cut to whole pixels from the same share, so each segment starts where the
        // one before ends, with no gap or overlap. For width 200 and three segments the share is
        // 65.33, the edges are 2, 67, 132 and 198, and the widths 65, 65 and 66.
        const double share = double(width() - 2 * kPad) / m_segments.size();
        const int x0 = kPad + static_cast<int>(share * index);
        const int x1 = kPad + static_cast<int>(share * (index + 1));
        return { x0, kPad, x1 - x0, h };
    }
    int x = kPad;
    for (int i = 0; i < index; ++i)
        x += segment_width(i);
    return { x, kPad, segment_width(index), h };
}

int Seg::segment_at(QPoint pos) const
{
    for (int i = 0; i < m_segments.size(); ++i) {
        if (segment_rect(i).contains(pos)) return i;
    }
    return -1;
}

bool Seg::reacts(int index) const
{
    // The index test comes first because segment_at returns -1 between segments, and the list must
    // not be read with that. Choosing the current value again is not a change.
    return index >= 0 && m_on_changed && m_segments[index].value != m_value;
}

void Seg::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int track_h = m_small ? 24 : 30;
    // Unless expanded, the track covers just the segments, even if the widget is given more room.
    const QRectF track(0, 0, m_expand ? width() : sizeHint().width(), track_h);
    p.setPen(hasFocus() ? QPen(c.accent, 1.5) : Qt::NoPen);
    p.setBrush(QColor(c.is_dark ? "#2B2B2B" : "#EBEBEB"));
    p.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);

    for (int i = 0; i < m_segments.size(); ++i) {
        const Segment& s = m_segments[i];
        const bool selected = s.value == m_value;
        const QRect r = segment_rect(i);
        p.setPen(Qt::NoPen);
        if (selected) {
            // A faint shadow one pixel lower lifts the selected segment; only the light theme has
            // it.
            if (!c.is_dark) {
                p.setBrush(QColor(0, 0, 0, 20));
                p.drawRoundedRect(QRectF(r).translated(0, 1), 5, 5);
            }
            p.setBrush(QColor(c.is_dark ? "#3F3F46" : "#FFFFFF"));
            p.drawRoundedRect(QRectF(r), 5, 5);
        } else if (i == m_hover && reacts(i)) {
            p.setBrush(with_alpha(c.text, 0.04));
            p.drawRoundedRect(QRectF(r), 5, 5);
        }
        const QColor fg = selected ? c.text : c.text_muted;
        const int icon_size = s.icon ? (m_small ? 12 : 14) : 0;
        const int gap = s.icon && !s.label.isEmpty() ? 6 : 0;
        const QFont font = seg_font(m_small, selected);
        const int text_w = s.label.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(s.label);
        // Centres icon, gap and label as one group. In the 85 wide segment above, (85 - 60) / 2
        // puts the icon 12 from the left and the label at 32.
        int x = r.x() + (r.width() - icon_size - gap - text_w) / 2;
        p.setPen(fg);
        if (s.icon) {
            p.setFont(icon_font(icon_size));
            p.drawText(QRect(x, r.y(), icon_size, r.height()), Qt::AlignCenter, icon_text(*s.icon));
        }
        x += icon_size + gap;
        if (!s.label.isEmpty()) {
            p.setFont(font);
            p.drawText(
                QRect(x, r.y(), text_w + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, s.label);
        }
    }
}

void Seg::mouseMoveEvent(QMouseEvent* e)
{
    const int hover = segment_at(e->position().toPoint());
    if (hover != m_hover) {
        m_hover = hover;
        setCursor(reacts(hover) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void Seg::leaveEvent(QEvent*)
{
    m_hover = -1;
    update();
}

void Seg::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // The segment under the release counts, whichever one the press began on.
    const int index = segment_at(e->position().toPoint());
    if (!reacts(index)) return;
    auto f = m_on_changed;
    f(m_segments[index].value);
}

void Seg::keyPressEvent(QKeyEvent* e)
{
    // Stays -1 when no segment holds the value; Right or Space then picks the first segment, and
    // Left picks nothing.
    int current = -1;
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].value == m_value) current = i;
    }
    const int count = static_cast<int>(m_segments.size());
    int next = -1;
    switch (e->key()) {
    case Qt::Key_Left:
        next = current - 1;
        break;
    case Qt::Key_Right:
        next = current + 1;
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Space and Enter wrap around, while the arrows stop at the ends. With three segments and
        // the last selected, (2 + 1) % 3 gives 0. The count check avoids a division by zero on an
        // empty list.
        next = count > 0 ? (current + 1) % count : -1;
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    // Accepted before the range check, so an arrow at the end of the row does not travel on to the
    // parent.
    e->accept();
    if (next < 0 || next >= count || !reacts(next)) return;
    auto f = m_on_changed;
    f(m_segments[next].value);
}

void Seg::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    update();
}

void Seg::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
}

Toggle::Toggle(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(36, 21);
    setAttribute(Qt::WA_TranslucentBackground);
}

void Toggle::set_value(bool value)
{
    m_value = value;
    update();
}

void Toggle::set_on_changed(std::function<void(bool)> f)
{
    m_on_changed = std::move(f);
    setFocusPolicy(m_on_changed ? Qt::TabFocus : Qt::NoFocus);
    setProperty(FocusMark::kOwnFocusRing, true);
    setCursor(m_on_changed ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void Toggle::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fade.color(0, m_value ? c.accent : QColor(c.is_dark ? "#3F3F46" : "#D4D4D8")));
    p.drawRoundedRect(QRectF(0, 0, 36, 21), 11, 11);
    if (hasFocus()) {
        // The ring is lighter than the accent so that it shows on an accent track. Its inset of
        // 0.75 is half the pen, which keeps the stroke within 36 by 21.
        p.setPen(QPen(c.accent.lighter(130), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.75, 0.75, 34.5, 19.5), 10, 10);
        p.setPen(Qt::NoPen);
    }
    // The thumb is 17 wide with a margin of 2, so its left edge moves between 2 when off and 36 -
    // 2 - 17 = 17 when on; the fade supplies the positions in between.
    const double x = m_fade.number(1, m_value ? 36 - 2 - 17 : 2);
    // The shadow, one pixel lower, is drawn first so that the thumb covers most of it.
    p.setBrush(QColor(0, 0, 0, 46));
    p.drawEllipse(QRectF(x, 3, 17, 17));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, 2, 17, 17));
}

void Toggle::mouseReleaseEvent(QMouseEvent* e)
{
    // Releasing outside the switch cancels the click.
    if (e->button() != Qt::LeftButton || !m_on_changed || !rect().contains(e->position().toPoint()))
        return;
    // The copy keeps the callable alive if the handler replaces it or deletes this switch.
    auto f = m_on_changed;
    f(!m_value);
}

void Toggle::keyPressEvent(QKeyEvent* e)
{
    const bool press_key
        = e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (!press_key || !m_on_changed) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    // Without this, holding the key down would flip the switch back and forth.
    if (e->isAutoRepeat()) return;
    auto f = m_on_changed;
    f(!m_value);
}

void Toggle::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    update();
}

void Toggle::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
}

} // namespace zrv::ui
