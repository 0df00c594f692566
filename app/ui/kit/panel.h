#pragma once

#include "app/ui/kit/fade.h"
#include "app/ui/kit/hover.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QLabel>
#include <QMargins>

namespace zrv::ui {

struct PanelLook {
    QColor background;
    QColor outline;
    double outline_width = 1;
};

// The look of a Panel: selected, hovered (only when interactive) or plain.
[[nodiscard]] PanelLook panel_look(const IdeColors&, QColor base, bool selected, bool hovered);

// A card surface around one child, with padding and corner radius; reacts to hover when
// it has a tap or menu handler. UI thread only.
class Panel : public Hover {
    Q_OBJECT
public:
    explicit Panel(QWidget* child = nullptr, QWidget* parent = nullptr);

    void set_child(QWidget*);
    void set_padding(QMargins);
    void set_selected(bool);
    void set_color(QColor); // invalid = raised
    void set_radius(double);
    [[nodiscard]] PanelLook current_look() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* m_child = nullptr;
    bool m_selected = false;
    QColor m_color;
    double m_radius = 8;
    Fade m_fade { *this, 110 };
};

// A label (12, weight 600) with an optional muted hint, above a child. UI thread only.
class Labeled : public QWidget {
    Q_OBJECT
public:
    Labeled(
        const QString& label, QWidget* child, const QString& hint = {}, QWidget* parent = nullptr);
    void set_label(const QString&);
    void set_hint(const QString&);

protected:
    void changeEvent(QEvent*) override;

private:
    void restyle();
    QLabel* m_label;
    QLabel* m_hint;
};

// Small painted badges: Tag (tinted, with an optional icon), Pill (tinted or solid), Kbd
// (a shortcut text) and the drop-down face Chip.
class Badge : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Tag, Pill, Kbd, Chip };
    Badge(Kind, const QString& label, QWidget* parent = nullptr);

    void set_label(const QString&);
    void set_color(QColor); // Tag and Pill; Pill defaults to accent
    void set_icon(std::optional<Icon>);
    void set_solid(bool); // Pill

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    [[nodiscard]] QFont font() const;
    [[nodiscard]] QMargins padding() const;

    Kind m_kind;
    QString m_label;
    QColor m_color;
    std::optional<Icon> m_icon;
    bool m_solid = false;
};

// An icon centred in a rounded square of `size`: a gradient with a white icon when solid,
// otherwise a tint with the icon in the colour. UI thread only.
// Draws what an IconTile of `size` draws, with its top left at the painter's origin.
void paint_icon_tile(
    QPainter&, Icon, const QColor& color, double size, bool solid, const IdeColors&);

class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(Icon, QColor color, double size, bool solid = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Icon m_icon;
    QColor m_color;
    double m_size;
    bool m_solid;
};

// Dashes 5 long every 9 along a rounded outline inset by 0.5, stroke 1.2.
void paint_dashed(QPainter&, const QRectF& area, const QColor&, double radius);

// A widget that draws only paint_dashed over its area (the new-project tile's outline).
class DashedOutline : public QWidget {
    Q_OBJECT
public:
    DashedOutline(QColor color, double radius, QWidget* parent = nullptr);
    void set_color(QColor);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
    double m_radius;
};

} // namespace zrv::ui
