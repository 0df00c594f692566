/*
 * Runs the template fuzz check on each entry of the corpus directory as part of the ordinary
 * tests. Files are read as raw bytes and passed on unchanged, with the path in the trace of a
 * failure. Standard error is captured for the whole loop and then dropped.
 */
#include "fuzz/template/template_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "engine/parser/template/scope.h"

namespace zrv::tmpl {
namespace {

namespace fs = std::filesystem;

TEST(TemplateFuzzReplay, CorpusHolds)
{
    int checked = 0;
    ::testing::internal::CaptureStderr(); // duplicate keys and bad bindings warn on purpose
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/template/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::template_render_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    (void)::testing::internal::GetCapturedStderr();
    // Without this an empty corpus directory would pass with nothing checked; at least 11 entries
    // are required.
    EXPECT_GT(checked, 10);
}

} // namespace
} // namespace zrv::tmpl
