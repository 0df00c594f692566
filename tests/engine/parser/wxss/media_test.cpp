/*
 * Drives media::media_matches with a table of query strings, each paired with an environment and
 * the expected verdict. The environment is not an argument of the matcher: each case installs it
 * through calc_env::set_env_context, runs its query, then puts a default EnvContext back. A query
 * the matcher cannot read is expected to give a verdict like any other, so the table mixes
 * malformed text with valid queries.
 */
#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/media.h"

#include <gtest/gtest.h>

namespace zrv::wxss {
namespace {

struct Environment {
    const char* name;
    float width;
    float height;
    bool dark;
};

constexpr Environment kPhone { "phone", 375, 667, false };
// Differs from kPhone in the dark flag alone, so a changed verdict between the two can come from
// nothing but the colour scheme.
constexpr Environment kDarkPhone { "dark-phone", 375, 667, true };
constexpr Environment kLandscape { "landscape", 800, 400, false };
// Equal sides are the tie of the orientation test, and the table expects the tie to count as
// portrait.
constexpr Environment kSquare { "square", 500, 500, false };
// With the height raised to 1 the ratio is 300/1, which passes a minimum of 299/1 and involves no
// division by zero.
constexpr Environment kZeroHeight { "zero-height", 300, 0, false };

struct Case {
    const char* query;
    Environment env;
    bool expected;
};

// Widths match within a tolerance: at 375 wide, 375.4px still equals the viewport and 375.5px does
// not. A width of 750rpx spans the viewport, here 375px, so min-width holds by equality.
const Case kCases[] = {
    { "", kPhone, true },
    { "print, ", kPhone, true },
    { "print", kPhone, false },
    { "tv", kPhone, false },
    { "not screen", kPhone, false },
    { "not print", kPhone, true },
    { "only screen", kPhone, true },
    { "NOT PRINT", kPhone, true },
    { "screen and (max-width: 400px)", kPhone, true },
    { "screen and (min-width: 400px)", kPhone, false },
    { "screen and(min-width:1px)", kPhone, false },
    { "SCREEN AND (MAX-WIDTH: 400PX)", kPhone, true },
    { "(width: 375)", kPhone, true },
    { "(width: 375.4px)", kPhone, true },
    { "(width: 375.5px)", kPhone, false },
    { "(min-width: 750rpx)", kPhone, true },
    { "(max-width: 10em)", kPhone, false },
    { "(max-width: )", kPhone, false },
    { "(orientation: portrait)", kPhone, true },
    { "(orientation: portrait)", kSquare, true },
    { "(orientation: landscape)", kLandscape, true },
    { "(orientation: sideways)", kPhone, false },
    { "(aspect-ratio: 375/667)", kPhone, true },
    { "(min-aspect-ratio: 1/0)", kPhone, false },
    { "(min-aspect-ratio: 1/2)", kPhone, true },
    { "(max-aspect-ratio: 1)", kPhone, false },
    { "(min-aspect-ratio: 299/1)", kZeroHeight, true }, // height taken as at least 1
    { "(color)", kPhone, true },
    { "(min-width)", kPhone, false },
    { "(hover: hover)", kPhone, false },
    { "print, (max-width: 500px)", kPhone, true },
    { "(prefers-color-scheme: dark)", kPhone, false },
    { "(prefers-color-scheme: dark)", kDarkPhone, true },
    { "(prefers-color-scheme: light)", kDarkPhone, false },
    { "(min-height: 600px) and (max-height: 700px)", kPhone, true },
    { "(min-height: 600px) and (max-height: 700px)", kLandscape, false },
    { "(height: 400px)", kLandscape, true },
    { "screen and (min-width: 500px) and (orientation: landscape)", kLandscape, true },
    { "(min-width: 400px", kLandscape, false },
    { "(width: nan)", kPhone, false },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << '"' << c.query << "\" in " << c.env.name;
}

class MediaQuery : public testing::TestWithParam<Case> { };

TEST_P(MediaQuery, MatchesEnvironment)
{
    const Case& c = GetParam();
    EnvContext context;
    context.viewport_width = c.env.width;
    context.viewport_height = c.env.height;
    context.dark = c.env.dark;
    calc_env::set_env_context(context);
    // A non-fatal check, so control reaches the reset below even when the verdict is wrong.
    EXPECT_EQ(media::media_matches(c.query), c.expected) << c.query << " in " << c.env.name;
    calc_env::set_env_context(EnvContext {});
}

// Test names may not hold the punctuation of a query, so the row index serves instead. A row
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, MediaQuery, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

} // namespace
} // namespace zrv::wxss
