#include "fuzz/engine_config/engine_config_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::host {
namespace {

namespace fs = std::filesystem;

TEST(EngineFuzzReplay, ConfigCorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/engine_config/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::engine_config_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    EXPECT_GE(checked, 9);
}

} // namespace
} // namespace zrv::host
