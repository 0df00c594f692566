#include "fuzz/game_readers/game_readers_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace zrv::game {
namespace {

TEST(GameReadersFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/game_readers/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::game_readers_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// The remembering matcher agrees with the plain recursive one over short random inputs made of
// the bytes that matter.
TEST(GameReadersFuzzReplay, GlobAgreesWithThePlainMatcher)
{
    std::mt19937 rng(103);
    const char alphabet[] = { 'a', 'b', '/', '*', '?' };
    std::uniform_int_distribution<int> pick(0, 4);
    std::uniform_int_distribution<int> length(0, 7);
    for (int i = 0; i < 20000; ++i) {
        std::string pattern;
        std::string text;
        for (int n = length(rng); n > 0; --n)
            pattern += alphabet[pick(rng)];
        for (int n = length(rng); n > 0; --n)
            text += alphabet[pick(rng) % 3];
        ASSERT_EQ(pack_ignore::glob::m(pattern, text), fuzz::naive_glob(pattern, text))
            << pattern << " ~ " << text;
    }
}

} // namespace
} // namespace zrv::game
