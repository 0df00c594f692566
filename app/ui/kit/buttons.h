#pragma once

#include "app/ui/kit/fade.h"
#include "app/ui/kit/hover.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QColor>
#include <QTimer>

#include <optional>

namespace zrv::ui {

enum class BtnKind { Primary, Secondary, Ghost, Danger };

struct ControlColors {
    QColor background; // transparent = none
    QColor foreground;
    QColor outline; // transparent = none
};

// The accent outline of a control that has the keyboard focus, inside its rectangle; on a
// solid accent fill, a ring of `on_fill` (the label's colour) a little further in.
void draw_focus_ring(
    QPainter&, const QWidget& control, double radius, std::optional<QColor> on_fill = std::nullopt);

// The colours of a Btn of `kind` in its state.
[[nodiscard]] ControlColors btn_colors(
    const IdeColors&, BtnKind, bool enabled, bool hovered, bool pressed);

// The kit's button: a label with an optional icon, or a spinner while busy. Height 30 (26
// when small). Disabled without a tap handler or while busy. UI thread only.
class Btn : public Hover {
    Q_OBJECT
public:
    explicit Btn(const QString& label = {}, QWidget* parent = nullptr);

    void set_label(const QString&);
    void set_icon(std::optional<Icon>);
    void set_kind(BtnKind);
    void set_small(bool);
    void set_busy(bool);
    void set_expand(bool);
    void set_tap(std::function<void()>);

    [[nodiscard]] const QString& label() const { return m_label; }
    [[nodiscard]] BtnKind kind() const { return m_kind; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool enabled_for_taps() const { return m_tap && !m_busy; }
    [[nodiscard]] ControlColors current_colors() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    QString m_label;
    std::optional<Icon> m_icon;
    BtnKind m_kind = BtnKind::Secondary;
    bool m_small = false;
    bool m_busy = false;
    bool m_expand = false;
    std::function<void()> m_tap;
    QTimer m_spin;
    int m_spin_angle = 0;
    Fade m_fade { *this, 90 };
};

// The colours of an IconBtn: the background (transparent = none) and the icon.
[[nodiscard]] ControlColors icon_btn_colors(
    const IdeColors&, bool has_tap, QColor color, bool active, bool hovered, bool pressed);

// A 28 × 28 icon button with a tooltip; inert (faded) without a tap handler but keeps its
// tooltip. UI thread only.
class IconBtn : public Hover {
    Q_OBJECT
public:
    IconBtn(Icon icon, const QString& tooltip, QWidget* parent = nullptr);

    void set_icon(Icon);
    void set_tap(std::function<void()>);
    void set_color(QColor);
    void set_size(double); // the icon is drawn at size − 2
    void set_active(bool);

    [[nodiscard]] ControlColors current_colors() const;
    QSize sizeHint() const override { return { 28, 28 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Icon m_icon;
    QColor m_color;
    double m_size = 16;
    bool m_active = false;
};

} // namespace zrv::ui
