#include "fuzz/native_views/native_views_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zrv {
namespace {

namespace fs = std::filesystem;

// The fuzz corpus of web-view sources, native-view events and covers, replayed on every run.
TEST(NativeViewsFuzzCorpus, EveryInputHolds)
{
    size_t count = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz/native_views/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(fuzz::native_views_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << entry.path();
        ++count;
    }
    EXPECT_GE(count, 10u);
    // A page posting without end keeps its view's limit.
    std::string flood = std::string("\x01wv", 3) + '\0' + "message" + '\0' + R"({"data":1})";
    for (int i = 0; i < 1100; ++i)
        ASSERT_TRUE(fuzz::native_views_input_holds(
            reinterpret_cast<const std::uint8_t*>(flood.data()), flood.size()));
    ASSERT_TRUE(fuzz::views_engine().engine);
    ASSERT_FALSE(fuzz::views_engine().engine->webview_messages().items().empty());
    EXPECT_EQ(fuzz::views_engine().engine->webview_messages().items()[0].data.size(),
        host::engine_webview::kMaxMessages);
    // The engine goes before the process's JavaScript engine shuts down.
    fuzz::views_engine().engine.reset();
}

} // namespace
} // namespace zrv
