/*
 * Runs the fuzz target's check as ordinary tests, over the files of the stored corpus and over
 * seeded random inputs.
 */
#include "fuzz/web_game/web_game_fuzz.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace {

TEST(WebGameFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/web_game/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(zrv::fuzz::web_game_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // An empty folder would leave the loop without a single check and the test green, so a floor
    // is set.
    EXPECT_GE(checked, 7);
}

// Short random inputs made of the bytes that matter to the three readers.
TEST(WebGameFuzzReplay, RandomInputsHold)
{
    const std::string alphabet = "%./\\:{}[]\",nat0129+eE \t\r\n\xff\xc3";
    // The seed is fixed, so the same inputs come back on each run.
    std::mt19937 rng(70);
    for (int i = 0; i < 20000; ++i) {
        // The leading byte cycles through 0, 1 and 2; up to 23 alphabet bytes follow it.
        std::string input(1, char(i % 3));
        const size_t n = rng() % 24;
        for (size_t k = 0; k < n; ++k)
            input += alphabet[rng() % alphabet.size()];
        ASSERT_TRUE(zrv::fuzz::web_game_input_holds(
            reinterpret_cast<const std::uint8_t*>(input.data()), input.size()))
            << input;
    }
}

} // namespace
