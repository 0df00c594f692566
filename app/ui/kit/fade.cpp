/*
 * Eases painted values between a stored start and a target, with one animation running from 0 to 1
 * for all slots. Asking for a value also sets its target: a changed one restarts the run, which
 * repaints the owner, whose paint code then asks again.
 */
#include "app/ui/kit/fade.h"

#include <QWidget>

namespace zrv::ui {

namespace {

QColor mix(const QColor& a, const QColor& b, double t)
{
    auto lerp = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    QColor out;
    out.setRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
        lerp(a.alphaF(), b.alphaF()));
    return out;
}

} // namespace

Fade::Fade(QWidget& owner, int duration_ms)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(duration_ms);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(
        &m_animation, &QVariantAnimation::valueChanged, &owner, [&owner] { owner.update(); });
}

double Fade::progress() const
{
    // A stopped animation counts as finished, so slots then show their targets exactly.
    return m_animation.state() == QAbstractAnimation::Running
        ? m_animation.currentValue().toDouble()
        : 1.0;
}

void Fade::restart()
{
    // Every slot continues from what it shows now.
    const double t = progress();
    // The shared run starts over for every slot, so even one with an unchanged target needs a new
    // start: halfway from 0 to 100 it continues from 50 instead of jumping back to 0.
    for (Slot& s : m_slots) {
        if (!s.set) continue;
        s.from = mix(s.from, s.to, t);
        s.from_n = s.from_n + (s.to_n - s.from_n) * t;
    }
    m_animation.stop();
    m_animation.start();
}

QColor Fade::color(int slot, const QColor& target)
{
    Slot& s = m_slots[slot];
    if (!s.set) {
        // The first value shows at once.
        s.set = true;
        s.from = s.to = target;
        return target;
    }
    if (target != s.to) {
        // Must come before the new target is stored, since restart() still mixes towards the old
        // one.
        restart();
        s.to = target;
    }
    return mix(s.from, s.to, progress());
}

double Fade::number(int slot, double target)
{
    Slot& s = m_slots[slot];
    if (!s.set) {
        s.set = true;
        s.from_n = s.to_n = target;
        return target;
    }
    if (target != s.to_n) {
        restart();
        s.to_n = target;
    }
    return s.from_n + (s.to_n - s.from_n) * progress();
}

} // namespace zrv::ui
