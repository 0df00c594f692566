/*
 * Replays the stored fuzz seeds of the game readers and the shader check as ordinary tests, then
 * compares two glob matchers on random strings. Each corpus file is read whole in binary mode and
 * handed to the fuzz target's own predicate, with its path traced so that a failure names the
 * seed. The corpora are opened under ZRV_SOURCE_DIR, so the source tree must be present when the
 * tests run.
 */
#include "fuzz/game_readers/game_readers_fuzz.h"
#include "fuzz/shader_check/shader_check_fuzz.h"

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
    // An empty directory would pass the loop without checking anything, so at least 11 seeds are
    // required.
    EXPECT_GT(checked, 10);
}

// The shader check's corpus, macro chains among it: each seed within the check's bounds, and
// the ones whose macros expand past them refused.
TEST(ShaderCheckFuzzReplay, CorpusHolds)
{
    const std::filesystem::path corpus
        = std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/shader_check/corpus";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        EXPECT_TRUE(fuzz::shader_check_input_holds(data, bytes.size()));
        ++checked;
    }
    EXPECT_GT(checked, 5);
    struct Case {
        const char* seed;
        bool ok;
        const char* log;
    };
    const Case cases[] = {
        { "macro_doubling", false, "ERROR: 0:42: '' : macro expansion too large" },
        { "macro_nesting", false, "ERROR: 0:302: '' : macros nested too deep" },
        { "macro_function_args", false, "ERROR: 0:2: '' : macro expansion too large" },
        { "macro_self", false, "ERROR: 0:3: " },
        { "macro_paste", false, "ERROR: 0:3: 'webgl_p' : reserved name" },
        { "macro_ok", true, "" },
    };
    for (const Case& c : cases) {
        std::ifstream in(corpus / c.seed, std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        ASSERT_FALSE(bytes.empty()) << c.seed;
        // The first byte of a seed holds flags and the rest is the shader text: bit 0 becomes the
        // second argument and bit 1 picks 2 or 1 for the third, so a first byte of 2 gives false
        // and 2. The emptiness check has to come first, since substr(1) throws on an empty view.
        const auto verdict = webgl::check_shader(std::string_view(bytes).substr(1),
            (bytes[0] & 1) != 0, (bytes[0] & 2) != 0 ? 2 : 1, {});
        EXPECT_EQ(verdict.ok, c.ok) << c.seed << ": " << verdict.log;
        EXPECT_TRUE(verdict.log.starts_with(c.log)) << c.seed << ": " << verdict.log;
    }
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
        // The modulo folds '*' onto 'a' and '?' onto 'b' (3 % 3 = 0, 4 % 3 = 1), so wildcards
        // occur in patterns only.
        for (int n = length(rng); n > 0; --n)
            text += alphabet[pick(rng) % 3];
        ASSERT_EQ(pack_ignore::glob::m(pattern, text), fuzz::naive_glob(pattern, text))
            << pattern << " ~ " << text;
    }
}

} // namespace
} // namespace zrv::game
