// Runs a web game package in the headless browser for a person to look at: prints the host
// events and writes screenshots of the start, of a tap and of the debug panel, and in plus mode
// the replay side's picture. Options JSON (optional) goes to the game as its creation options.
//   web_game_driver <package> <output folder> [options JSON]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <thread>

#include "tests/support/net_peers/http_peer.h"
#include "tests/support/net_peers/ws_peer.h"
#include "tests/support/web_game/web_game_driver.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("wrote %s\n", path.c_str());
}

// The replay side's picture (plus mode) as a PNG.
void write_frame(const fs::path& path, const zrv::game::web::Renderer::Picture& p)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = PNG_FORMAT_RGBA;
    if (p.rgba.empty()
        || !png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr))
        return;
    std::printf("wrote %s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: web_game_driver <package> <output folder>\n");
        return 2;
    }
    const fs::path out = argv[2];
    fs::create_directories(out / "data");
    zrv::test::HttpPeer http;
    zrv::test::WsPeer ws;
    zrv::test_support::WebGameDriver::Options o;
    o.package = fs::absolute(argv[1]);
    o.data = fs::absolute(out / "data");
    o.options_json = argc > 3 ? std::string(argv[3])
                              : "{\"appId\":\"web-demo\",\"launchOptions\":{\"query\":{\"http\":\""
            + http.base() + "\",\"ws\":\"" + ws.base() + "\"}}}";
    auto driver = zrv::test_support::WebGameDriver::start(o);
    if (driver.is_error()) {
        std::fprintf(stderr, "%s\n", driver.error().message.c_str());
        return 1;
    }
    auto& d = *driver.value();
    d.wait_for("window.__demo ? __demo.frames >= 3 : document.readyState === 'complete'");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a few frames for a person to see
    if (auto s = d.screenshot(); s.is_ok()) write(out / "start.png", s.value());
    (void)d.tap(180, 400);
    d.wait_for("!window.__demo || __demo.touches.length > 0");
    if (auto s = d.screenshot(); s.is_ok()) write(out / "tap.png", s.value());
    if (auto* renderer = d.server().renderer()) write_frame(out / "replay.png", renderer->frame());
    (void)d.eval("__wgDebug(true, true); document.querySelector('.__wg_dbtn').click(); 1");
    if (auto s = d.screenshot(); s.is_ok()) write(out / "debug.png", s.value());
    for (const std::string& e : d.events())
        std::printf("%s\n", e.c_str());
    return 0;
}
