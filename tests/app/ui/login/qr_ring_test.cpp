#include "app/ui/login/qr_ring.h"

#include <gtest/gtest.h>

namespace zrv::ui {
namespace {

TEST(QrRing, FractionTable)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'000'000);
    struct Case {
        const char* name;
        qint64 rotate_in;
        qint64 period;
        double value;
    } cases[] = {
        { "FullAfterNewCode", 10'000, 10'000, 1.0 },
        { "Half", 5'000, 10'000, 0.5 },
        { "Due", 0, 10'000, 0.0 },
        { "Overdue", -300, 10'000, 0.0 },
        { "LongerThanPeriod", 20'000, 10'000, 1.0 },
        { "ZeroPeriodUsesDefault", 5'000, 0, 0.5 },
        { "NegativePeriodUsesDefault", 2'500, -4, 0.25 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(qr_ring_value(now.addMSecs(c.rotate_in), c.period, now), c.value);
    }
}

} // namespace
} // namespace zrv::ui
