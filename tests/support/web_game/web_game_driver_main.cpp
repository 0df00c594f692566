// Runs a web game package in the headless browser for a person to look at: prints the host
// events and writes screenshots of the start, of a tap at the middle and of the debug panel.
//   web_game_driver <package> <output folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    o.options_json = "{\"appId\":\"web-demo\",\"launchOptions\":{\"query\":{\"http\":\""
        + http.base() + "\",\"ws\":\"" + ws.base() + "\"}}}";
    auto driver = zrv::test_support::WebGameDriver::start(o);
    if (driver.is_error()) {
        std::fprintf(stderr, "%s\n", driver.error().message.c_str());
        return 1;
    }
    auto& d = *driver.value();
    d.wait_for("window.__demo && __demo.frames >= 3");
    if (auto s = d.screenshot(); s.is_ok()) write(out / "start.png", s.value());
    (void)d.tap(180, 400);
    d.wait_for("__demo.touches.length > 0");
    if (auto s = d.screenshot(); s.is_ok()) write(out / "tap.png", s.value());
    (void)d.eval("__wgDebug(true, true); document.querySelector('.__wg_dbtn').click(); 1");
    if (auto s = d.screenshot(); s.is_ok()) write(out / "debug.png", s.value());
    for (const std::string& e : d.events())
        std::printf("%s\n", e.c_str());
    return 0;
}
