#include "engine/base/curl_library.h"
#include "engine/base/lazy_library.h"
#include "engine/canvas/codec/svg.h"
#include "engine/renderer/components/image_net.h"
#include "engine/text/faces.h"
#include "tests/support/net_peers/http_peer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace zrv {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// A feature whose library is opened on first use fails through its usual error path, naming
// the library, while that library cannot be loaded; and works once it can.
TEST(MissingLibrary, FeaturesFailWithAReadableErrorAndWorkOnceTheLibraryLoads)
{
    const fs::path root
        = fs::temp_directory_path() / ("zrv-missing-lib-" + std::to_string(::getpid()));
    fs::create_directories(root);
    components::image_net::set_cache_folder_for_testing(root / "cache");

    test::HttpPeer server;
    server.route("/p.bmp", { 200, "picture bytes" });
    server.route("/f.ttf",
        { 200, read_text(fs::path(ZRV_FIXTURES_DIR) / "text" / "dejavu-latin-subset.ttf") });
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"/>)";

    struct Case {
        const char* name;
        const char* soname;
        std::function<Result<void>()> run;
    };
    const Case cases[] = {
        { "svg decode", codec::svg::kRsvgSoname,
            [&]() -> Result<void> {
                ZRV_TRY(codec::svg::rasterize(
                    { reinterpret_cast<const uint8_t*>(svg.data()), svg.size() }));
                return {};
            } },
        { "network image fetch", kCurlSoname,
            [&]() -> Result<void> {
                ZRV_TRY(components::image_net::fetch_bytes(server.url("/p.bmp")));
                return {};
            } },
        { "font fetch", kCurlSoname,
            [&]() -> Result<void> {
                const std::string path
                    = ZRV_TRY(text::faces::download(server.url("/f.ttf"), root / "fonts"));
                fs::remove(path);
                return {};
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ScopedLibraryFailureForTesting failure(c.soname);
            const Result<void> failed = c.run();
            ASSERT_TRUE(failed.is_error());
            EXPECT_NE(failed.error().message.find(c.soname), std::string::npos)
                << failed.error().message;
        }
        const Result<void> loaded = c.run();
        EXPECT_TRUE(loaded.is_ok()) << loaded.error().message;
    }

    components::image_net::set_cache_folder_for_testing(std::nullopt);
    fs::remove_all(root);
}

} // namespace
} // namespace zrv
