/*
 * Paints the kit's static surfaces: cards, labelled fields, badges, icon tiles and dashed
 * outlines. The painted widgets store only their settings and look up theme colours on each paint,
 * so a setter just asks for a repaint, plus a new layout where the size depends on the value. The
 * labelled field is different: it holds real QLabel children and has to push fonts and colours
 * into them again when the style or palette changes. The card also fades between looks and shares
 * finished drawings through the pixmap cache.
 */
#include "app/ui/kit/panel.h"

#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QVBoxLayout>

namespace zrv::ui {

// Picks the look in order of priority: selected beats hovered, and hovered beats plain. A selected
// panel takes its background from the accent and ignores the base colour, so a custom colour shows
// only while the panel is not selected.
PanelLook panel_look(const IdeColors& c, QColor base, bool selected, bool hovered)
{
    const QColor b = base.isValid() ? base : c.raised;
    if (selected) return { with_alpha(c.accent, c.is_dark ? 0.16 : 0.07), c.accent, 1.2 };
    if (hovered) return { blend(b, with_alpha(c.text, 0.025)), c.control_border, 1 };
    return { b, c.border, 1 };
}

Panel::Panel(QWidget* child, QWidget* parent)
    : Hover(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The layout has to exist before set_child, set_padding or the call below, since they use
    // layout() without a check.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    set_child(child);
}

void Panel::set_child(QWidget* child)
{
    // The old child is deleted later from the event loop, so a swap started by one of its own
    // signals does not destroy it in mid-call. Null leaves the panel empty.
    if (m_child) m_child->deleteLater();
    m_child = child;
    if (child) layout()->addWidget(child);
}

void Panel::set_padding(QMargins padding)
{
    layout()->setContentsMargins(padding);
}

void Panel::set_selected(bool selected)
{
    m_selected = selected;
    update();
}

void Panel::set_color(QColor color)
{
    m_color = color;
    update();
}

void Panel::set_radius(double radius)
{
    m_radius = radius;
    update();
}

PanelLook Panel::current_look() const
{
    return panel_look(IdeTheme::ide(this), m_color, m_selected, hovered());
}

void Panel::paintEvent(QPaintEvent*)
{
    // The target is where the look should end up; look is what the fade gives for this frame.
    // Slots 0, 1 and 2 keep background, outline and width apart.
    const PanelLook target = current_look();
    const PanelLook look { m_fade.color(0, target.background), m_fade.color(1, target.outline),
        m_fade.number(2, target.outline_width) };
    const auto draw = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half its width would fall outside the widget. A 1.2
        // outline is inset by 0.6 and stays whole.
        const double inset = look.outline_width / 2;
        p.setPen(QPen(look.outline, look.outline_width));
        p.setBrush(look.background);
        p.drawRoundedRect(
            QRectF(QPointF(), size()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    };
    QPainter p(this);
    // Mid-fade every frame has colours of its own: drawn directly. At rest, panels of one size
    // and look (a page of cards) share one drawing; the antialiased outline is the costly part.
    const bool at_rest = look.background == target.background && look.outline == target.outline
        && look.outline_width == target.outline_width;
    if (!at_rest) {
        draw(p);
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // The key has to name everything draw depends on: size, pixel ratio, radius, both colours with
    // alpha, and outline width. An input added to draw but not here would make panels show each
    // other's drawings.
    const QString key = QStringLiteral("tobrin-panel:%1x%2@%3:%4:%5:%6:%7")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(m_radius)
                            .arg(look.background.rgba(), 0, 16)
                            .arg(look.outline.rgba(), 0, 16)
                            .arg(look.outline_width);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        // The pixmap is sized in device pixels but drawn in logical ones. A 200 by 100 panel at
        // ratio 1.5 gets 300 by 150 pixels, and the ratio set below scales draw to fit.
        drawn = QPixmap(size() * dpr);
        drawn.setDevicePixelRatio(dpr);
        drawn.fill(Qt::transparent);
        QPainter into(&drawn);
        draw(into);
        // Painting ends before the pixmap is handed to the cache, which shares its data.
        into.end();
        QPixmapCache::insert(key, drawn);
    }
    p.drawPixmap(0, 0, drawn);
}

Labeled::Labeled(const QString& label, QWidget* child, const QString& hint, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label))
    , m_hint(new QLabel(hint))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_label);
    // The stretch gives the hint the room left beside the label. With the Ignored policy set in
    // restyle, a long hint is cut off rather than widening the whole field.
    row->addWidget(m_hint, 1);
    m_hint->setVisible(!hint.isEmpty());
    // Plain text shows any markup in a hint literally.
    m_hint->setTextFormat(Qt::PlainText);
    column->addLayout(row);
    if (child) column->addWidget(child);
    restyle();
}

void Labeled::set_label(const QString& label)
{
    m_label->setText(label);
}

void Labeled::set_hint(const QString& hint)
{
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
}

void Labeled::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(e);
}

// Only the two child labels are changed, not this widget, so calling it from changeEvent does not
// trigger changeEvent here again.
void Labeled::restyle()
{
    const IdeColors& c = IdeTheme::ide(this);
    m_label->setFont(ui_font(12, 600));
    m_hint->setFont(ui_font(12));
    QPalette lp = m_label->palette();
    lp.setColor(QPalette::WindowText, c.text);
    m_label->setPalette(lp);
    QPalette hp = m_hint->palette();
    hp.setColor(QPalette::WindowText, c.text_muted);
    m_hint->setPalette(hp);
    m_hint->setMinimumWidth(0);
    m_hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

Badge::Badge(Kind kind, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_label(label)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // With a fixed policy, layouts give the badge exactly its sizeHint, so sizeHint and paintEvent
    // have to agree on every width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge::set_label(const QString& label)
{
    m_label = label;
    updateGeometry();
    update();
}

void Badge::set_color(QColor color)
{
    m_color = color;
    update();
}

void Badge::set_icon(std::optional<Icon> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void Badge::set_solid(bool solid)
{
    m_solid = solid;
    update();
}

// Hides QWidget::font(), which is not virtual: inside Badge this one is used for both measuring
// and painting, while a call through a QWidget pointer gets the widget's own font.
QFont Badge::font() const
{
    switch (m_kind) {
    case Kind::Tag:
        return ui_font(10.5, 600);
    case Kind::Pill:
        return ui_font(11.5, 600);
    case Kind::Kbd:
        // FIXME: tabular figures ("tnum") need QFont::setFeature, which arrives in Qt 6.7.
        return ui_font(11.5);
    case Kind::Chip:
        return ui_font(12);
    }
    return ui_font(12);
}

QMargins Badge::padding() const
{
    switch (m_kind) {
    case Kind::Tag:
        return { 6, 2, 6, 2 };
    case Kind::Pill:
        return { 7, 2, 7, 2 };
    case Kind::Kbd:
        return { 0, 0, 0, 0 };
    case Kind::Chip:
        return { 9, 0, 9, 0 };
    }
    return {};
}

QSize Badge::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins pad = padding();
    // The extra pixel is slack for the label, so rounding does not clip its last glyph.
    int w = pad.left() + pad.right() + fm.horizontalAdvance(m_label) + 1;
    if (m_kind == Kind::Tag && m_icon) w += 11 + 3;
    // Icon 13, gap 6, gap 3 and chevron 12 are reserved even without an icon. A label 40 wide
    // gives 9 + 9 + 40 + 1 + 34 = 93; paintEvent then takes off 18, 19 and 15, leaving 41 for the
    // text.
    if (m_kind == Kind::Chip) w += 13 + 6 + 3 + 12;
    const int h = m_kind == Kind::Chip ? 26 : pad.top() + pad.bottom() + fm.height();
    return { w, h };
}

void Badge::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QMargins pad = padding();
    QRect content = rect().marginsRemoved(pad);
    QColor fg = c.text;
    switch (m_kind) {
    case Kind::Tag: {
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(m_color, c.is_dark ? 0.2 : 0.1));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        fg = m_color;
        if (m_icon) {
            p.setPen(fg);
            p.setFont(icon_font(11));
            p.drawText(QRect(content.x(), content.y(), 11, content.height()), Qt::AlignCenter,
                icon_text(*m_icon));
            // The icon's 11 plus a gap of 3, as counted in sizeHint.
            content.setLeft(content.left() + 14);
        }
        break;
    }
    case Kind::Pill: {
        // An unset colour falls back to the accent at paint time, so it follows the theme.
        const QColor color = m_color.isValid() ? m_color : c.accent;
        p.setPen(Qt::NoPen);
        p.setBrush(m_solid ? color : with_alpha(color, 0.12));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        fg = m_solid ? QColor(Qt::white) : color;
        break;
    }
    case Kind::Kbd:
        fg = c.text_muted;
        break;
    case Kind::Chip: {
        p.setPen(QPen(c.control_border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        if (m_icon) {
            p.setPen(c.text_muted);
            p.setFont(icon_font(13));
            p.drawText(QRect(content.x(), 0, 13, height()), Qt::AlignCenter, icon_text(*m_icon));
        }
        // The icon's place is skipped even when it is empty, so chip labels line up with or
        // without an icon.
        content.setLeft(content.left() + 13 + 6);
        p.setPen(c.text_muted);
        p.setFont(icon_font(12));
        p.drawText(QRect(content.right() - 12, 0, 12, height()), Qt::AlignCenter,
            icon_text(Icon::ChevronDown));
        content.setRight(content.right() - 12 - 3);
        break;
    }
    }
    p.setPen(fg);
    p.setFont(font());
    p.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

IconTile::IconTile(Icon icon, QColor color, double size, bool solid, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
    , m_size(size)
    , m_solid(solid)
{
    // Rounds to the nearest whole pixel for the widget, 27.6 to 28, while painting keeps the exact
    // size.
    const int s = static_cast<int>(size + 0.5);
    setFixedSize(s, s);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint_icon_tile(p, m_icon, m_color, m_size, m_solid, IdeTheme::ide(this));
}

void paint_icon_tile(
    QPainter& p, Icon icon, const QColor& color, double size, bool solid, const IdeColors& c)
{
    // Save and restore leave the caller's pen, brush, font and hints as they were, so this can be
    // called in the middle of other painting.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size, size);
    // Corner radius and icon scale with the tile: a size of 40 gives a radius of 10.4 and an icon
    // of 20.
    const double radius = size * 0.26;
    if (solid) {
        QLinearGradient g(box.topLeft(), box.bottomLeft());
        g.setColorAt(0, blend(color, QColor(255, 255, 255, 41)));
        g.setColorAt(1, blend(color, QColor(0, 0, 0, 31)));
        p.setBrush(g);
        p.setPen(QPen(QColor(255, 255, 255, 36), 1));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.setPen(Qt::white);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(color, c.is_dark ? 0.2 : 0.1));
        p.drawRoundedRect(box, radius, radius);
        p.setPen(color);
    }
    p.setFont(icon_font(size * 0.5));
    p.drawText(box, Qt::AlignCenter, icon_text(icon));
    p.restore();
}

void paint_dashed(QPainter& p, const QRectF& area, const QColor& color, double radius)
{
    QPainterPath outline;
    outline.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QPen pen(color, 1.2);
    // Dash pattern lengths are in units of the pen width.
    pen.setDashPattern({ 5 / 1.2, 4 / 1.2 });
    // The default square cap would lengthen each dash by half the pen width at both ends, turning
    // 5 on and 4 off into 6.2 and 2.8.
    pen.setCapStyle(Qt::FlatCap);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.restore();
}

DashedOutline::DashedOutline(QColor color, double radius, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_radius(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks and hover pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DashedOutline::set_color(QColor color)
{
    if (color == m_color) return;
    m_color = color;
    update();
}

void DashedOutline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint_dashed(p, QRectF(rect()), m_color, m_radius);
}

} // namespace zrv::ui
