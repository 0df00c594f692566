/*
 * Checks how env() and constant() insets are read, how the theme sets the default context, and
 * that the current context belongs to one thread. Context and environment variable outlive a test,
 * so each test that changes one restores the default at its end.
 */
#include "engine/parser/wxss/calc_env.h"

#include "engine/base/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace zrv::wxss {
namespace {

EnvContext with_insets()
{
    // Four different values, so that a mix-up of sides shows.
    EnvContext context;
    context.safe_top = 44;
    context.safe_right = 1;
    context.safe_bottom = 34;
    context.safe_left = 2;
    return context;
}

TEST(CalcEnv, ResolvesInsets)
{
    calc_env::set_env_context(with_insets());
    // No value means the text is not a complete call; 0 means a call whose name is unknown. The
    // fallback is not used: "env(unknown-name, 12px)" gives 0, not 12.
    struct Case {
        const char* text;
        std::optional<float> expected;
    } cases[] = {
        { " env( safe-area-inset-left ) ", 2 },
        { "constant(safe-area-inset-bottom)", 34 },
        { "env(safe-area-inset-top, 12px)", 44 },
        { "env(safe-area-inset-right)", 1 },
        { "ENV(safe-area-inset-top)", std::nullopt },
        { "env(safe-area-inset-top", std::nullopt },
        { "env", std::nullopt },
        { "env()", 0 },
        { "env(unknown-name, 12px)", 0 },
        { "env(SAFE-AREA-INSET-TOP)", 0 },
        { "constant(", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(calc_env::env_inset_px(c.text), c.expected);
    }
    calc_env::set_env_context(EnvContext {});
}

TEST(CalcEnv, DefaultFollowsTheme)
{
    // The theme is trimmed and compared without case, but as a whole word, so "darker" is not
    // dark.
    struct Case {
        const char* value; // nullptr: unset
        bool dark;
    } cases[] = { { " Dark ", true }, { "DARK", true }, { "darker", false }, { "light", false }, { nullptr, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        env::reset_for_testing();
        if (c.value)
            setenv("ZORV_THEME", c.value, 1);
        else
            unsetenv("ZORV_THEME");
        EXPECT_EQ(EnvContext::make_default().dark, c.dark);
    }
    unsetenv("ZORV_THEME");
    env::reset_for_testing();
}

TEST(CalcEnv, ContextIsPerThread)
{
    EnvContext stored = with_insets();
    stored.viewport_width = 1024;
    calc_env::set_env_context(stored);
    EnvContext seen;
    // The new thread has set no context and must see the defaults. Joining first makes it valid to
    // read seen afterwards.
    std::thread([&] { seen = calc_env::env_context(); }).join();
    EXPECT_EQ(seen.viewport_width, 375);
    EXPECT_EQ(seen.viewport_height, 667);
    EXPECT_EQ(seen.safe_top, 0);
    EXPECT_EQ(calc_env::env_context(), stored);
    calc_env::set_env_context(EnvContext {});
}

} // namespace
} // namespace zrv::wxss
