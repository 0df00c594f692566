/*
 * Replays the stored corpus files through the same check the fuzzer uses, so that inputs kept from
 * fuzzing are tested in an ordinary test run. One corpus file is also loaded as a face and
 * rasterised, to pin down the exact result for a glyph without width.
 */
#include "engine/text/face.h"
#include "engine/text/load.h"
#include "fuzz/font_files/font_files_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zrv::text {
namespace {

namespace fs = std::filesystem;

TEST(FontFilesFuzzReplay, CorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/font_files/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::font_file_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    // Guards against a corpus folder that is nearly empty, where the loop would pass having
    // checked next to nothing.
    EXPECT_GT(checked, 10);
}

// A glyph whose outline has height but no width renders to a bitmap without columns and
// without a buffer: it is an empty glyph that still advances.
TEST(FontFilesFuzzReplay, AnOutlineWithoutWidthIsAnEmptyGlyph)
{
    std::ifstream in(fs::path(ZRV_SOURCE_DIR) / "fuzz/font_files/corpus/regress_zero_width_glyph",
        std::ios::binary);
    std::vector<std::uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto face = Face::load(FontBytes::from_vector(std::move(bytes)), 0);
    ASSERT_TRUE(face.is_ok());
    const std::uint32_t glyph = face.value()->glyph_index(U'A');
    // Glyph 0 stands for a missing character, so the checks below would be looking at the wrong
    // outline.
    ASSERT_NE(glyph, 0u);
    for (const float px : { 9.5f, 40.0f }) {
        SCOPED_TRACE(px);
        const auto raster = face.value()->rasterise(glyph, px);
        EXPECT_EQ(raster.metrics.width, 0u);
        EXPECT_EQ(raster.metrics.height, 0u);
        // The coverage must be present yet hold no bytes; the assertion stops the test before the
        // next line dereferences it.
        ASSERT_TRUE(raster.coverage);
        EXPECT_TRUE(raster.coverage->empty());
        // The advance scales with the size although nothing is drawn: 24 at 40 px and 5.7 at 9.5
        // px.
        EXPECT_FLOAT_EQ(raster.metrics.advance, px * 0.6f);
    }
}

} // namespace
} // namespace zrv::text
