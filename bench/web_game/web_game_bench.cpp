// The web game mode, side by side with its peers; run by hand:
//   build/bench/web_game/bench_web_game [calls]
// 1. The page's synchronous call through the local server against a minimal Python
//    http.server answering the same POST: one connection per call on both sides, as the page
//    makes them; p50 and p99 of each and their ratio.
// 2. The WebGL fixture in the normal mode (the browser's WebGL) against the plus mode (the
//    replay on the software GL): frame intervals from the page's "⏱" lines, and the
//    synchronous round trips the steady plus frames made.
// 3. Replay decoding: a recorded stream of 2D calls carried out by a replay-only engine, MB/s.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/game/web/dev_server.h"
#include "tests/support/web_game/web_game_driver.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Makes one exchange on a connection of its own and reports whether at least one byte came back;
// the status and body are not looked at. A refused connection returns false at once, which the
// start-up wait in main relies on.
bool call(uint16_t port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    size_t total = 0;
    ssize_t n;
    // The loop ends only when the peer closes or the read fails, so a reply counts as finished
    // once the server hangs up. A server that kept the connection open would hold the call here,
    // and the time taken includes the close.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        total += size_t(n);
    ::close(fd);
    return total > 0;
}

// Failed calls leave no sample, so the result can be shorter than `calls` or even empty. It comes
// back in ascending order, which q() needs.
std::vector<double> measure(uint16_t port, const std::string& request, int calls)
{
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        if (!call(port, request)) continue;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

double q(const std::vector<double>& v, double p)
{
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size() - 1) * p))];
}

// The median frame interval of the last "⏱" line of a run (ms), and the line itself.
std::pair<double, std::string> frame_line(bool plus)
{
    const fs::path fixture = fs::path(ZRV_SOURCE_DIR) / "tests/fixtures/games/web_plus_webgl";
    const fs::path data
        = fs::temp_directory_path() / ("zrv-bench-wgf-" + std::to_string(::getpid()));
    zrv::test_support::WebGameDriver::Options o;
    o.package = fixture;
    o.data = data;
    o.options_json = plus ? R"({"remote":true})" : "{}";
    o.width = 360;
    o.height = 640;
    auto d = zrv::test_support::WebGameDriver::start(o);
    // The error text takes the place of the frame line, so frames() prints it beside an interval
    // of 0.
    if (d.is_error()) return { 0, d.error().message };
    (void)d.value()->eval("__wgStats = true, 1");
    std::string line;
    // Polls for nine seconds and keeps only the latest matching line, so figures from start-up
    // give way to those of the steady state.
    const auto end = Clock::now() + std::chrono::seconds(9);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const std::string& e : d.value()->events())
            if (e.find("\u23f1") != std::string::npos || e.find("⏱") != std::string::npos) line = e;
    }
    // The counters live in the running page, so they are read before the driver is reset. They go
    // at the end of the line, which leaves the interval label ahead of them for the search below.
    if (plus)
        line += "  sync calls "
            + d.value()->eval("JSON.stringify(__wgrStats().calls)").value().dump();
    d.value().reset();
    fs::remove_all(data);
    // The number is read from just past the label, whose length is counted in bytes, as find()
    // counts. A line holding "间隔中位 16.7" gives 16.7; without the label the interval is 0.
    const size_t at = line.find("间隔中位 ");
    return { at == std::string::npos
            ? 0
            : std::atof(line.c_str() + at + std::string("间隔中位 ").size()),
        line };
}

void frames()
{
    // Without a browser this part is skipped and prints nothing, and the run goes on to decode().
    if (!zrv::game::web::HeadlessBrowser::browser_path()) return;
    // The two modes run one after the other, so neither takes processor time from the other.
    auto [normal, normal_line] = frame_line(false);
    auto [plus, plus_line] = frame_line(true);
    std::printf("WebGL fixture, 360 x 640, frame interval median\n  normal %.1f ms  %s\n  plus   "
                "%.1f ms  %s\n",
        normal, normal_line.c_str(), plus, plus_line.c_str());
    if (normal > 0) std::printf("  plus / normal: %.2fx\n", plus / normal);
}

void decode()
{
    const fs::path dir
        = fs::temp_directory_path() / ("zrv-bench-wgd-" + std::to_string(::getpid()));
    fs::create_directories(dir / "pkg");
    std::ofstream(dir / "pkg/game.json") << "{}";
    std::ofstream(dir / "pkg/game.js") << "";
    auto engine = zrv::game::GameEngine::create(dir / "pkg", dir / "data", 360, 640,
        zrv::game::GameOptions::from_json(R"({"remote":true})").value(), 1.0f);
    if (engine.is_error()) return;
    // The record of one fillRect: __game_2d(0, 40, x, y, w, h), with a no-op native so that
    // only the decoding and the dispatch are measured.
    (void)engine.value()->eval("globalThis.__game_2d = function () {}; 1");
    // Each record is 4 head bytes and then six values of 5 bytes, 34 in all, so the 20000 records
    // make 680000 bytes. The batch is built before the clock starts.
    std::vector<uint8_t> batch;
    for (int i = 0; i < 20000; ++i) {
        const uint8_t head[] = { 1, 0, 6, 0 };
        batch.insert(batch.end(), head, head + 4);
        for (int32_t v : { 0, 40, i % 300, i % 500, 20, 20 }) {
            batch.push_back(5);
            // The value goes out low byte first: 499 is written as F3 01 00 00.
            for (int b = 0; b < 4; ++b)
                batch.push_back(uint8_t(uint32_t(v) >> (8 * b)));
        }
    }
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = Clock::now();
        (void)engine.value()->replay(batch);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    // `best` is in seconds, and MB here means 10^6 bytes: 680000 bytes in 2 ms would print as 340
    // MB/s.
    std::printf("replay decoding: %zu bytes, 20000 records, best %.2f ms, %.1f MB/s\n",
        batch.size(), best * 1000, double(batch.size()) / best / 1e6);
    engine.value().reset();
    fs::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    // At least 10 calls are made; text that is not a number reads as 0 and so also gives 10.
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const fs::path dir = fs::temp_directory_path() / ("zrv-bench-wg-" + std::to_string(::getpid()));
    fs::create_directories(dir / "pkg");
    std::ofstream(dir / "pkg/game.json") << "{}";
    std::ofstream(dir / "pkg/game.js") << "";
    auto game = zrv::game::web::WebGame::create(dir / "pkg", (dir / "data").string(), 360, 640,
        zrv::game::GameOptions::from_json("{}").value(), 1.0f);
    if (game.is_error()) return 1;
    auto server = zrv::game::web::DevServer::start(game.release_value(), nullptr);
    if (server.is_error()) return 1;
    const std::string body = R"({"n":"file_exists","a":["wxfile://usr/none"]})";
    const std::string ours_request = "POST /__wg/sync?after=0 HTTP/1.1\r\nHost: 127.0.0.1:"
        + std::to_string(server.value()->port()) + "\r\nCookie: wg=" + server.value()->token()
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;

    // The peer: Python's http.server answering the same POST with the same text.
    const uint16_t py_port = uint16_t(20000 + ::getpid() % 20000);
    // The child becomes the Python server. If exec fails it leaves through _exit, so it never runs
    // the parent's measurements or clean-up.
    const pid_t py = ::fork();
    if (py == 0) {
        // The handler reads the whole body before it answers, and the length 5 is that of "false".
        // Request logging is silenced so that its output does not add to the time.
        const std::string script = "import http.server as h\n"
                                   "class H(h.BaseHTTPRequestHandler):\n"
                                   "  def do_POST(s):\n"
                                   "    s.rfile.read(int(s.headers['Content-Length']))\n"
                                   "    s.send_response(200); s.send_header('Content-Length','5');"
                                   " s.send_header('Connection','close'); s.end_headers();"
                                   " s.wfile.write(b'false')\n"
                                   "  def log_message(s,*a): pass\n"
                                   "h.HTTPServer(('127.0.0.1',"
            + std::to_string(py_port) + "),H).serve_forever()\n";
        ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), nullptr);
        ::_exit(127);
    }
    const std::string py_request = "POST /__wg/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Python needs a moment to start listening, so this tries up to 200 times, 20 ms apart, about
    // 4 s of waiting. The first answered call ends the wait.
    for (int i = 0; i < 200 && !call(py_port, py_request); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    (void)measure(server.value()->port(), ours_request, 50);
    (void)measure(py_port, py_request, 50);
    const auto ours = measure(server.value()->port(), ours_request, calls);
    const auto python = measure(py_port, py_request, calls);
    ::kill(py, SIGTERM);
    ::waitpid(py, nullptr, 0);
    // The server goes before the directory that its game was created on.
    server.value().reset();
    fs::remove_all(dir);

    std::printf("sync call, %d calls, one connection each (nproc %u)\n", calls,
        std::thread::hardware_concurrency());
    std::printf("  DevServer        p50 %.3f ms  p99 %.3f ms\n", q(ours, 0.5), q(ours, 0.99));
    std::printf("  python http.server p50 %.3f ms  p99 %.3f ms\n", q(python, 0.5), q(python, 0.99));
    // The samples are sorted, so p99 is never below p50 and this one check guards both divisions.
    if (q(ours, 0.5) > 0)
        std::printf("  python / ours: p50 %.2fx  p99 %.2fx\n", q(python, 0.5) / q(ours, 0.5),
            q(python, 0.99) / q(ours, 0.99));
    // These run after both servers have stopped, so neither adds load to the figures.
    frames();
    decode();
    return 0;
}
