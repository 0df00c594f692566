/*
 * Shows how a Result carries either a value or an error through calls that use ZRV_TRY, and what
 * happens when the value of an error is read.
 */
#include "engine/base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace zrv {
namespace {

Result<int> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return Error::make(ErrorKind::Parse, "not a digit");
    return c - '0';
}

Result<int> sum_digits(char a, char b)
{
    // On an error ZRV_TRY returns it from this function at once; otherwise it yields the digit, so
    // '3' and '4' give 3 + 4 = 7.
    int x = ZRV_TRY(parse_digit(a));
    int y = ZRV_TRY(parse_digit(b));
    return x + y;
}

Result<void> check_digit(char c)
{
    ZRV_TRY(parse_digit(c));
    return {};
}

TEST(Result, TryPropagatesTheFirstError)
{
    EXPECT_EQ(sum_digits('3', '4').value(), 7);
    auto failed = sum_digits('3', 'x');
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().kind, ErrorKind::Parse);
    EXPECT_EQ(failed.error().message, "not a digit");
    EXPECT_TRUE(check_digit('1').is_ok());
    EXPECT_TRUE(check_digit('a').is_error());
}

TEST(Result, HoldsMoveOnlyValues)
{
    Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
    ASSERT_TRUE(r.is_ok());
    // Moves the pointer out, as a unique_ptr cannot be copied.
    auto owned = r.release_value();
    EXPECT_EQ(*owned, 5);
}

TEST(ResultDeathTest, ReadingTheValueOfAnErrorAborts)
{
    Result<int> r = Error::make(ErrorKind::Io, "gone");
    EXPECT_DEATH((void)r.value(), "断言失败");
}

} // namespace
} // namespace zrv
