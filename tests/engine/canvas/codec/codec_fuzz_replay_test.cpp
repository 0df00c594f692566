/*
 * Replays the image-header fuzz corpus through the fuzz check as an ordinary test.
 */
#include "fuzz/image_headers/image_headers_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::codec {
namespace {

namespace fs = std::filesystem;

TEST(CodecFuzzReplay, HeaderSizesCorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/image_headers/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses keep this from parsing as a function declaration.
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::image_headers_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // Without this, an almost empty corpus would pass unnoticed; at least 41 entries must be read.
    EXPECT_GT(checked, 40);
}

} // namespace
} // namespace zrv::codec
