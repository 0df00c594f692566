#include "engine/renderer/components/image/load.h"
#include "fuzz/data_uri/data_uri_fuzz.h"
#include "fuzz/image_decode/image_decode_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::components {
namespace {

namespace fs = std::filesystem;

template <typename Holds> int replay(const char* folder, Holds holds)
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

TEST(ImageFuzzReplay, DecodeCorpusHolds)
{
    EXPECT_GT(replay("fuzz/image_decode/corpus", fuzz::image_decode_input_holds), 30);
    image::reset_image_state();
}

TEST(ImageFuzzReplay, DataUriCorpusHolds)
{
    EXPECT_GT(replay("fuzz/data_uri/corpus", fuzz::data_uri_input_holds), 10);
}

} // namespace
} // namespace zrv::components
