/*
 * Checks where a setting comes from: the process environment, a default given in code, or the
 * fallback passed with an integer read. A value stays fixed after its first read, so each test
 * calls reset_for_testing before it sets variables, or an earlier read would answer instead. The
 * tests remove the variables they set, since the environment is shared by the whole process.
 */
#include "engine/base/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zrv {
namespace {

TEST(Env, ReadsOncePerProcess)
{
    env::reset_for_testing();
    setenv("ZORV_TEST_ONCE", "first", 1);
    EXPECT_EQ(env::get("ZORV_TEST_ONCE"), "first");
    setenv("ZORV_TEST_ONCE", "second", 1);
    EXPECT_EQ(env::get("ZORV_TEST_ONCE"), "first");
    unsetenv("ZORV_TEST_ONCE");
    EXPECT_EQ(env::get("ZORV_TEST_ONCE"), "first");
    EXPECT_FALSE(env::get("ZORV_TEST_NEVER_SET").has_value());
}

TEST(Env, DefaultsHoldWhereTheEnvironmentIsSilent)
{
    env::reset_for_testing();
    setenv("ZORV_TEST_SET", "outside", 1);
    // True means the default was accepted, not that it takes effect: the get below still gives the
    // outside value.
    EXPECT_TRUE(env::set_default("ZORV_TEST_SET", "default"));
    EXPECT_TRUE(env::set_default("ZORV_TEST_UNSET", "default"));
    EXPECT_EQ(env::get("ZORV_TEST_SET"), "outside") << "the environment wins";
    EXPECT_EQ(env::get("ZORV_TEST_UNSET"), "default");
    // Once read, a value is fixed: a later default is refused.
    EXPECT_FALSE(env::set_default("ZORV_TEST_UNSET", "later"));
    EXPECT_EQ(env::get("ZORV_TEST_UNSET"), "default");
    unsetenv("ZORV_TEST_SET");
    env::reset_for_testing();
    EXPECT_FALSE(env::get("ZORV_TEST_UNSET").has_value()) << "reset forgets the defaults too";
}

TEST(Env, FlagsAndIntegers)
{
    env::reset_for_testing();
    struct Case {
        const char* value;
        bool flag;
    } flags[] = { { "1", true }, { "yes", true }, { "0", false }, { "off", false }, { "", false },
        { "false", false } };
    for (const auto& c : flags) {
        SCOPED_TRACE(c.value);
        // The cases share one variable, so without this reset the first value, "1", would be held
        // and "0" would read as true.
        env::reset_for_testing();
        setenv("ZORV_TEST_FLAG", c.value, 1);
        EXPECT_EQ(env::flag("ZORV_TEST_FLAG"), c.flag);
    }
    env::reset_for_testing();
    setenv("ZORV_TEST_INT", "12", 1);
    setenv("ZORV_TEST_BIG", "999", 1);
    setenv("ZORV_TEST_BAD", "12abc", 1);
    EXPECT_EQ(env::integer("ZORV_TEST_INT", 4, 1, 64), 12);
    // 999 is cut to the upper bound 64, while 12abc is not read as 12 but gives the fallback 4, as
    // an unset variable does.
    EXPECT_EQ(env::integer("ZORV_TEST_BIG", 4, 1, 64), 64);
    EXPECT_EQ(env::integer("ZORV_TEST_BAD", 4, 1, 64), 4);
    EXPECT_EQ(env::integer("ZORV_TEST_UNSET", 4, 1, 64), 4);
    unsetenv("ZORV_TEST_FLAG");
    unsetenv("ZORV_TEST_INT");
    unsetenv("ZORV_TEST_BIG");
    unsetenv("ZORV_TEST_BAD");
    env::reset_for_testing();
}

} // namespace
} // namespace zrv
