#include "fuzz/emjc/emjc_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::text::emoji {
namespace {

namespace fs = std::filesystem;

TEST(EmjcFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/emjc/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::emjc_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

} // namespace
} // namespace zrv::text::emoji
