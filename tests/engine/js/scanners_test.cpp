#include <gtest/gtest.h>
#include <random>

#include "engine/js/api_alias.h"
#include "engine/js/esm.h"
#include "engine/js/platform.h"

namespace zrv::js {
namespace {

// The three hand-written scanners read program files from packages; any text must leave them
// in bounds. Deterministic pseudo-random texts built from the pieces they react to.
TEST(Scanners, SurviveArbitraryText)
{
    const char* pieces[] = { "import", "export", "default", "from", "as", "*", "{", "}", "(", ")", "[", "]", ",",
        ";", "'", "\"", "`", "${", "/", "/*", "*/", "//", "\n", "\r", " ", ".", "...", "?.", "=", "wx", "x",
        "const", "let", "var", "function", "class", "async", "with", "#!", "\\", "0x1e+", "1e-", "\xC2\xA0",
        "\xE2\x80\xA8", "\xEF\xBB\xBF", "\xF0", "return", "typeof" };
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = length(rng); n > 0; --n)
            text += pieces[pick(rng)];
        auto converted = esm::to_cjs(text);
        if (converted) {
            // A converted module keeps every line of the source.
            EXPECT_EQ(std::count(converted->begin(), converted->end(), '\n'), std::count(text.begin(), text.end(), '\n'))
                << text;
        }
        auto renamed = platform::rename_global(text, "wx", "__mpApi");
        EXPECT_GE(renamed.text.size(), text.size());
        (void)api_alias::candidates(text);
        std::set<std::string> names;
        api_alias::collect_assigned(text, names);
    }
}

} // namespace
} // namespace zrv::js
