/*
 * Feeds the files of two fuzzing corpora to their check functions as ordinary tests, so the stored
 * inputs are checked without a fuzzer.
 */
#include "fuzz/asset_paths/asset_paths_fuzz.h"
#include "fuzz/package_json/package_json_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::package {
namespace {

namespace fs = std::filesystem;

using Check = bool (*)(const std::uint8_t*, std::size_t);

// Returns the number of files checked so that callers can demand more than 10; an empty folder
// would otherwise pass without testing anything.
int replay(const char* folder, Check check)
{
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    return checked;
}

TEST(AppFuzzReplay, PackageJsonCorpusHolds)
{
    EXPECT_GT(replay("fuzz/package_json/corpus", fuzz::package_json_holds), 10);
}

TEST(AppFuzzReplay, AssetPathCorpusHolds)
{
    EXPECT_GT(replay("fuzz/asset_paths/corpus", fuzz::asset_path_holds), 10);
    // The app root is shared by the whole process, so it is emptied for later tests.
    assets::set_app_root({});
}

} // namespace
} // namespace zrv::package
