#pragma once

#include <QColor>
#include <QVariantAnimation>

class QWidget;

namespace zrv::ui {

// Eases a painted value towards its target over a fixed time: paint code asks for the
// value with the current target, and a new target starts a transition from what is shown
// now. Repaints its owner while it runs. Owned by the widget; UI thread only.
class Fade {
public:
    Fade(QWidget& owner, int duration_ms);

    [[nodiscard]] QColor color(int slot, const QColor& target);
    [[nodiscard]] double number(int slot, double target);

private:
    static constexpr int kSlots = 3;
    struct Slot {
        bool set = false;
        QColor from, to;
        double from_n = 0, to_n = 0;
    };
    [[nodiscard]] double progress() const;
    void restart();

    QVariantAnimation m_animation;
    Slot m_slots[kSlots];
};

} // namespace zrv::ui
