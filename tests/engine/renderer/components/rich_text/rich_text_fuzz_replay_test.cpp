#include "fuzz/rich_text/rich_text_fuzz.h"
#include "fuzz/split_wrappable/split_wrappable_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::components {
namespace {

namespace fs = std::filesystem;

template <typename Holds> int replay_rich(const char* folder, Holds holds)
{
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    return checked;
}

TEST(RichTextFuzzReplay, CorpusHolds)
{
    EXPECT_GT(replay_rich("fuzz/rich_text/corpus", fuzz::rich_text_input_holds), 10);
}

TEST(SplitWrappableFuzzReplay, CorpusHolds)
{
    EXPECT_GT(replay_rich("fuzz/split_wrappable/corpus", fuzz::split_wrappable_input_holds), 10);
}

} // namespace
} // namespace zrv::components
