#pragma once

#include <QDateTime>

namespace zrv::ui {

// The countdown ring's fill: the time left until the code rotates over the period, 1 right
// after a new code and 0 when it is due. A period below 1 ms (a broken answer) counts as the
// default 10 s rather than dividing by zero.
[[nodiscard]] double qr_ring_value(
    const QDateTime& rotate_at, qint64 period_ms, const QDateTime& now);

} // namespace zrv::ui
