#include "fuzz/anim_steps/anim_steps_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zrv {
namespace {

namespace fs = std::filesystem;

// The fuzz corpus of animation step lists, replayed on every test run.
TEST(AnimStepsFuzzCorpus, EveryInputHolds)
{
    size_t count = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/anim_steps/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(fuzz::anim_steps_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << entry.path();
        ++count;
    }
    EXPECT_GE(count, 10u);
}

} // namespace
} // namespace zrv
