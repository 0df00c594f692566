/*
 * Paints the kit's text and icon buttons and works out their colours from the theme, the kind and
 * the hover, press and enabled states. Btn's setters store a value and then either repaint or go
 * through refresh(), which also renews the tap handler, the accessible name and the size the
 * layout sees. Painting asks current_colors() for the target colours; Btn eases towards them
 * through its fade, IconBtn uses them at once.
 */
#include "app/ui/kit/buttons.h"

#include "app/ui/kit/focus_mark.h"
#include "app/ui/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace zrv::ui {

ControlColors btn_colors(const IdeColors& c, BtnKind kind, bool enabled, bool hovered, bool pressed)
{
    ControlColors out;
    const QColor none(0, 0, 0, 0);
    switch (kind) {
    case BtnKind::Primary:
        out = { c.accent, Qt::white, none };
        break;
    case BtnKind::Secondary:
        out = { c.raised, c.text, c.control_border };
        break;
    case BtnKind::Ghost:
        out = { none, c.text, none };
        break;
    case BtnKind::Danger:
        out = { c.danger, Qt::white, none };
        break;
    }
    const bool solid = kind == BtnKind::Primary || kind == BtnKind::Danger;
    if (enabled && (hovered || pressed)) {
        // Solid fills darken with black at alpha 41 of 255 (about 16 %) when pressed and 20 (about
        // 8 %) when hovered; the other kinds are tinted with the theme's text colour. Pressed wins
        // when both are set.
        const QColor overlay = solid ? QColor(0, 0, 0, pressed ? 41 : 20)
                                     : with_alpha(c.text, pressed ? 0.10 : 0.06);
        // A ghost button has no fill to blend into, so the overlay itself becomes its background.
        out.background = kind == BtnKind::Ghost ? overlay : blend(out.background, overlay);
    }
    // A solid button fades its fill too and so keeps a stronger label, 0.75 against 0.45. A
    // secondary one keeps its fill and outline and fades only the label.
    if (!enabled) {
        out.foreground = with_alpha(out.foreground, solid ? 0.75 : 0.45);
        if (solid) out.background = with_alpha(out.background, 0.45);
    }
    return out;
}

void draw_focus_ring(
    QPainter& p, const QWidget& control, double radius, std::optional<QColor> on_fill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (on_fill) {
        // On an accent fill an accent ring would not show: a ring of the label's colour, a
        // little inside the edge.
        p.setPen(QPen(*on_fill, 1.5));
        p.setBrush(Qt::NoBrush);
        // This ring lies 2 px further in than the accent ring (2.75 against 0.75), so its radius
        // shrinks by the same 2 to keep the corners parallel: 6 becomes 4. The lower bound of 0
        // covers a radius under 2.
        p.drawRoundedRect(QRectF(control.rect()).adjusted(2.75, 2.75, -2.75, -2.75),
            std::max(0.0, radius - 2), std::max(0.0, radius - 2));
    } else {
        p.setPen(QPen(IdeTheme::ide(&control).accent, 1.5));
        p.setBrush(Qt::NoBrush);
        // 0.75 is half the pen's width, so the stroke's outer edge meets the control's edge and is
        // not clipped.
        p.drawRoundedRect(
            QRectF(control.rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
    p.restore();
}

Btn::Btn(const QString& label, QWidget* parent)
    : Hover(parent)
    , m_label(label)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // FocusMark reads this property and then puts no second ring around the button.
    setProperty(FocusMark::kOwnFocusRing, true);
    // 12 degrees every 16 ms makes a full turn in 30 steps, about half a second. The timer runs
    // only while the button is busy.
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spin_angle = (m_spin_angle + 12) % 360;
        update();
    });
    refresh();
}

void Btn::set_label(const QString& label)
{
    m_label = label;
    refresh();
}

void Btn::set_icon(std::optional<Icon> icon)
{
    m_icon = icon;
    refresh();
}

void Btn::set_kind(BtnKind kind)
{
    m_kind = kind;
    update();
}

void Btn::set_small(bool small)
{
    m_small = small;
    refresh();
}

void Btn::set_busy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_spin.start();
    else
        m_spin.stop();
    refresh();
}

void Btn::set_expand(bool expand)
{
    m_expand = expand;
    refresh();
}

void Btn::set_tap(std::function<void()> tap)
{
    m_tap = std::move(tap);
    refresh();
}

// Brings the hover base, the accessible name and the layout in line with the fields. The handler
// stays in m_tap while the button is busy, so set_busy(false) can hand it back to the base without
// the caller setting it again.
void Btn::refresh()
{
    // Only an enabled button takes taps; the hover base then shows no hover or press.
    if (m_tap && !m_busy)
        set_on_tap(m_tap);
    else
        set_on_tap({});
    setAccessibleName(m_label);
    setSizePolicy(m_expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

ControlColors Btn::current_colors() const
{
    return btn_colors(IdeTheme::ide(this), m_kind, enabled_for_taps(), hovered(), pressed());
}

// Adds up the same mark, gap and text widths that paintEvent lays out, so the two must change
// together. For a normal-sized button with an icon and a label 40 px wide: 24 padding + 14 icon +
// 6 gap + 41 text = 85 px. The spinner is 13 px in both sizes, so going busy can change the width.
QSize Btn::sizeHint() const
{
    const int height = m_small ? 26 : 30;
    const int pad = m_small ? 9 : 12;
    int width = 2 * pad;
    const bool has_mark = m_busy || m_icon.has_value();
    if (has_mark) width += m_busy ? 13 : (m_small ? 13 : 14);
    if (has_mark && !m_label.isEmpty()) width += m_small ? 5 : 6;
    if (!m_label.isEmpty()) {
        const bool solid = m_kind == BtnKind::Primary || m_kind == BtnKind::Danger;
        width += QFontMetrics(ui_font(m_small ? 12.5 : 13, solid ? 600 : 500))
                     .horizontalAdvance(m_label)
            + 1;
    }
    return { width, height };
}

void Btn::paintEvent(QPaintEvent*)
{
    const ControlColors target = current_colors();
    // Each slot remembers its own colours between paints, so a slot number must keep its meaning:
    // 0 background, 1 foreground, 2 outline.
    const ControlColors colors { m_fade.color(0, target.background),
        m_fade.color(1, target.foreground), m_fade.color(2, target.outline) };
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px outline on a row of pixels; on the bare rectangle it
    // would straddle the edge and blur.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(colors.outline.alpha() ? QPen(colors.outline, 1) : Qt::NoPen);
    p.setBrush(colors.background);
    p.drawRoundedRect(box, 6, 6);
    const bool solid = m_kind == BtnKind::Primary || m_kind == BtnKind::Danger;
    if (focus_ring())
        draw_focus_ring(
            p, *this, 6, solid ? std::optional<QColor>(colors.foreground) : std::nullopt);

    const QFont font = ui_font(m_small ? 12.5 : 13, solid ? 600 : 500);
    const int mark = m_busy ? 13 : (m_icon ? (m_small ? 13 : 14) : 0);
    const int gap = mark && !m_label.isEmpty() ? (m_small ? 5 : 6) : 0;
    const int text_width = m_label.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(m_label);
    const int content = mark + gap + text_width;
    // Mark, gap and text are centred as one block, so a button stretched by its layout keeps them
    // together in the middle.
    int x = (width() - content) / 2;
    const int mid = height() / 2;

    if (m_busy) {
        p.setPen(QPen(colors.foreground, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated angle
        // turns the spinner clockwise. The 11.4 px box plus the 1.6 px pen fills the 13 px
        // reserved for the mark.
        p.drawArc(QRectF(x + 0.8, mid - 6.5 + 0.8, 11.4, 11.4), -m_spin_angle * 16, 270 * 16);
    } else if (m_icon) {
        p.setFont(icon_font(mark));
        p.setPen(colors.foreground);
        p.drawText(
            QRect(x, mid - mark / 2 - 1, mark + 2, mark + 2), Qt::AlignCenter, icon_text(*m_icon));
    }
    x += mark + gap;
    if (!m_label.isEmpty()) {
        p.setFont(font);
        p.setPen(colors.foreground);
        p.drawText(
            QRect(x, 0, text_width + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }
}

ControlColors icon_btn_colors(
    const IdeColors& c, bool has_tap, QColor color, bool active, bool hovered, bool pressed)
{
    ControlColors out;
    out.outline = QColor(0, 0, 0, 0);
    if (active || pressed)
        out.background = with_alpha(c.text, 0.09);
    else if (hovered)
        out.background = with_alpha(c.text, 0.06);
    else
        out.background = QColor(0, 0, 0, 0);
    // A missing handler comes before the caller's colour, so an inert button looks faded whatever
    // set_color() was given. An invalid colour, which is the default, means the theme's own.
    if (!has_tap)
        out.foreground = with_alpha(c.text_muted, 0.4);
    else if (color.isValid())
        out.foreground = color;
    else
        out.foreground = active || hovered ? c.text : c.text_muted;
    return out;
}

IconBtn::IconBtn(Icon icon, const QString& tooltip, QWidget* parent)
    : Hover(parent)
    , m_icon(icon)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setProperty(FocusMark::kOwnFocusRing, true);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(28, 28);
}

void IconBtn::set_icon(Icon icon)
{
    m_icon = icon;
    update();
}

void IconBtn::set_tap(std::function<void()> tap)
{
    set_on_tap(std::move(tap));
}

void IconBtn::set_color(QColor color)
{
    m_color = color;
    update();
}

void IconBtn::set_size(double size)
{
    m_size = size;
    update();
}

void IconBtn::set_active(bool active)
{
    m_active = active;
    update();
}

ControlColors IconBtn::current_colors() const
{
    return icon_btn_colors(IdeTheme::ide(this), has_tap(), m_color, m_active, hovered(), pressed());
}

void IconBtn::paintEvent(QPaintEvent*)
{
    const ControlColors colors = current_colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (colors.background.alpha()) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.background);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    if (focus_ring()) draw_focus_ring(p, *this, 6);
    p.setFont(icon_font(m_size - 2));
    p.setPen(colors.foreground);
    p.drawText(rect(), Qt::AlignCenter, icon_text(m_icon));
}

} // namespace zrv::ui
