/*
 * Measures how much of the rotation period is left.
 */
#include "app/ui/login/qr_ring.h"

#include <algorithm>

namespace zrv::ui {

double qr_ring_value(const QDateTime& rotate_at, qint64 period_ms, const QDateTime& now)
{
    const qint64 period = period_ms < 1 ? 10'000 : period_ms;
    // With a 10,000 ms period, 2,500 ms left gives 0.25; a passed deadline gives 0.
    const qint64 remaining = std::clamp<qint64>(now.msecsTo(rotate_at), 0, period);
    return static_cast<double>(remaining) / static_cast<double>(period);
}

} // namespace zrv::ui
