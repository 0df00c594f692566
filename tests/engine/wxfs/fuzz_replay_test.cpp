/*
 * Feeds the stored corpus files of several fuzz targets to their checking functions as ordinary
 * tests, so an input kept there is checked again on normal runs.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

#include "fuzz/fs_ops/fs_ops_fuzz.h"
#include "fuzz/image_sniff/image_sniff_fuzz.h"
#include "fuzz/video_boxes/video_boxes_fuzz.h"
#include "fuzz/wxfs_resolve/wxfs_resolve_fuzz.h"
#include "fuzz/zip_entries/zip_entries_fuzz.h"

namespace zrv::wxfs {
namespace {

namespace fs = std::filesystem;

template <typename Holds> int replay(const char* folder, Holds holds)
{
    // The count is returned so that a folder that lost its files fails the minimum below instead
    // of passing with nothing checked.
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Names the corpus file in a failure, which otherwise would show only the false result.
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    return checked;
}

TEST(FileSystemFuzzReplay, CorporaHold)
{
    EXPECT_GE(replay("fuzz/zip_entries/corpus", fuzz::zip_entries_input_holds), 7);
    EXPECT_GE(replay("fuzz/video_boxes/corpus", fuzz::video_boxes_input_holds), 5);
    EXPECT_GE(replay("fuzz/wxfs_resolve/corpus", fuzz::wxfs_resolve_input_holds), 10);
    EXPECT_GE(replay("fuzz/fs_ops/corpus", fuzz::fs_ops_input_holds), 10);
    EXPECT_GE(replay("fuzz/image_sniff/corpus", fuzz::image_sniff_input_holds), 5);
    // The quota is set outside any sandbox, so an override left here would reach tests run later
    // in the process.
    extra::set_quota_for_testing(std::nullopt);
}

} // namespace
} // namespace zrv::wxfs
