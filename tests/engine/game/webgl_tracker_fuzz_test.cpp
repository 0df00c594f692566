/*
 * Runs the tracker's fuzz check as an ordinary test, first on each entry of the corpus folder and
 * then on 20000 random byte programs of 1 to 400 bytes.
 */
#include "fuzz/webgl_tracker/webgl_tracker_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace zrv::game {
namespace {

// The draw tracker agrees with the brute-force model over the committed corpus and over
// random programs of every op.
TEST(WebGlTrackerFuzzReplay, AgreesWithTheModel)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/webgl_tracker/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::webgl_tracker_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // Without a lower bound, an empty corpus folder would pass with nothing checked.
    EXPECT_GE(checked, 4);
    // The fixed seed repeats the same programs on every run with the same standard library, so the
    // index in a failure message is enough to find the program again.
    std::mt19937 rng(68);
    std::uniform_int_distribution<int> byte(0, 255), length(1, 400);
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::uint8_t> input(size_t(length(rng)));
        for (auto& b : input)
            b = std::uint8_t(byte(rng));
        if (!fuzz::webgl_tracker_input_holds(input.data(), input.size())) {
            ADD_FAILURE() << "program " << i << " of " << input.size() << " bytes";
            break;
        }
    }
}

} // namespace
} // namespace zrv::game
