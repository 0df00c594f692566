/*
 * Pins down conversions that would otherwise wrap or be undefined: out-of-range numbers stop at
 * the target type's nearest end. NaN has no nearest end and becomes 0. The first test covers
 * floating-point input, the second conversions between integer types.
 */
#include "engine/base/numeric.h"

#include <gtest/gtest.h>

#include <limits>

namespace zrv {
namespace {

TEST(SaturateCast, ClampsAndSendsNanToZero)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double in;
        int32_t out;
    } cases[] = {
        { "nan", nan, 0 },
        { "plus infinity", inf, INT32_MAX },
        { "minus infinity", -inf, INT32_MIN },
        { "just over max", 2147483648.0, INT32_MAX },
        { "just under min", -2147483649.0, INT32_MIN },
        { "truncates toward zero", -2.9, -2 },
        { "positive fraction", 2.9, 2 },
        { "max exact", 2147483647.0, INT32_MAX },
        { "huge", 1e300, INT32_MAX },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(saturate_cast<int32_t>(c.in), c.out);
    }
    EXPECT_EQ(saturate_cast<uint8_t>(-3.0f), 0);
    EXPECT_EQ(saturate_cast<uint8_t>(300.0f), 255);
    // 1e19 lies above INT64_MAX, about 9.22e18, though it would fit in a uint64_t.
    EXPECT_EQ(saturate_cast<int64_t>(1e19), INT64_MAX);
    EXPECT_EQ(saturate_cast<int64_t>(-1e19), INT64_MIN);
    EXPECT_EQ(saturate_cast<uint64_t>(1e20f), UINT64_MAX);
    // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3, not the even 2 and -2.
    EXPECT_EQ(saturate_round<int>(2.5), 3);
    EXPECT_EQ(saturate_round<int>(-2.5), -3);
    EXPECT_EQ(saturate_floor<int>(-0.5), -1);
    EXPECT_EQ(saturate_ceil<int>(nan), 0);
}

TEST(ClampInt, ClampsBetweenIntegerTypes)
{
    EXPECT_EQ(clamp_int<uint8_t>(-5), 0);
    EXPECT_EQ(clamp_int<uint8_t>(1000), 255);
    EXPECT_EQ(clamp_int<int8_t>(-1000), -128);
    EXPECT_EQ(clamp_int<int32_t>(UINT64_MAX), INT32_MAX);
    // The comparison has to be by value: a plain conversion would turn -1 into UINT64_MAX.
    EXPECT_EQ(clamp_int<uint64_t>(int64_t { -1 }), 0u);
    EXPECT_EQ(clamp_int<int64_t>(42u), 42);
}

} // namespace
} // namespace zrv
