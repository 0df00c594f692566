/*
 * Paints a phone's status bar in logical pixels and lets the painter's scale fit it to the widget.
 * The logical height and the scale together fix the widget's real height. A page change requests a
 * repaint, and the ink colour is read from the controller at that moment rather than stored.
 */
#include "app/ui/workbench/preview/phone_status_bar.h"

#include "app/ui/workbench/preview/preview_controls.h"

#include "app/engine_client/mini_program_controller.h"
#include "engine/base/numeric.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zrv::ui::preview {

PhoneStatusBar::PhoneStatusBar(
    client::MiniProgramController& controller, int height, double scale, QWidget* parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_height(height)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    set_scale(scale);
    connect(&controller, &client::MiniProgramController::page_changed, this,
        qOverload<>(&QWidget::update));
}

void PhoneStatusBar::set_scale(double scale)
{
    // A zoomed-out screen shows the page smaller; a bar kept at full size would cover the
    // page's navigation bar and its capsule.
    m_scale = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    // A logical height of 44 at scale 0.5 gives 22 px; a tiny scale still leaves 1 px.
    setFixedHeight(std::max(1, saturate_round<int>(m_height * m_scale)));
    update();
}

bool PhoneStatusBar::white() const
{
    // The guarded pointer is null once the controller is gone; the bar is then drawn in black, as
    // it is with no page.
    if (!m_controller || !m_controller->page()) return false;
    const QVariant style
        = m_controller->page()->window.value(QStringLiteral("navigationBarTextStyle"));
    return status_bar_white(
        true, style.isValid() ? std::optional<QString>(style.toString()) : std::nullopt);
}

void PhoneStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(m_scale, m_scale);
    // Undoes the painter's scale: 195 px at 0.5 is 390 logical pixels, so the right-hand marks
    // stay at the right edge. set_scale() keeps the divisor above zero.
    const double logical_width = width() / m_scale;
    const QColor ink = white() ? Qt::white : Qt::black;
    const bool large = m_height >= 30;
    QFont font = p.font();
    font.setPixelSize(large ? 15 : 12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    // Centre line for the time and the marks, 4 px lower on tall bars: 26 for a height of 44, 10
    // for a height of 20.
    const int mid = m_height / 2 + (large ? 4 : 0);
    p.drawText(QRect(large ? 28 : 12, mid - 10, 60, 20), Qt::AlignVCenter | Qt::AlignLeft,
        QStringLiteral("9:41"));

    // Marks from the right: battery, Wi-Fi, signal bars.
    int x = saturate_round<int>(logical_width) - (large ? 24 : 10);
    const QRectF battery(x - 24, mid - 5.5, 22, 11);
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(battery, 3, 3);
    p.setBrush(ink);
    p.drawRoundedRect(battery.adjusted(2, 2, -2, -2), 1.5, 1.5);
    p.drawRect(QRectF(battery.right() + 1, mid - 2, 1.5, 4));
    x = int(battery.left()) - 6;
    QPainterPath wifi;
    wifi.moveTo(x - 7.5, mid + 4);
    wifi.arcTo(QRectF(x - 15, mid - 6, 15, 15), 45, 90);
    wifi.closeSubpath();
    p.drawPath(wifi);
    x -= 21;
    for (int i = 0; i < 4; ++i) {
        // Heights run 3, 5.2, 7.4 and 9.6, with a common bottom edge at mid + 5.
        const double h = 3 + i * 2.2;
        p.drawRoundedRect(QRectF(x + i * 4.2, mid + 5 - h, 3, h), 0.8, 0.8);
    }
}

} // namespace zrv::ui::preview
