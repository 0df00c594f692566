// The mini program's network beside headless Chromium (fetch, WebSocket) and the curl command,
// in one run against the same loopback peers: 1,000 small requests at concurrency 10 (p50,
// p99), a 100 MB chunked stream, WebSocket echo round trips and messages per second, and the
// CPU the network threads use while 5 WebSockets and 5 TCP sockets stay open and quiet.
//   bench_net [--quick | --stream]   (--stream: only the stream, five rounds)
// Ours is the engine's network service driven the way the engine thread drives it, its
// results collected by a loop that looks every 20 µs (a frame-paced engine looks every 16 ms;
// that wait is the frame's, not the network's).
#include "bench/support/devtools_peer.h"
#include "engine/js/bridge_services.h"
#include "engine/net/http_service.h"
#include "engine/net/socket.h"
#include "engine/net/websocket.h"
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/net_peers/sock_peer.h"
#include "tests/support/net_peers/ws_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using zrv::bench::DevToolsPeer;
using zrv::bench::json;
namespace js = zrv::js;
namespace net = zrv::net;

// Milliseconds, fraction included, since `t`. Clock is steady_clock, so a change of the system
// time in mid-run can't bend a result.
double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The pause of the polling loops below. sleep_for may run longer than asked, so a time read after
// it can hold one pause plus the scheduler's delay on top of the network's own work.
void nap()
{
    std::this_thread::sleep_for(std::chrono::microseconds(20));
}

// Takes the samples by value, so the sort leaves the caller's vector in its own order. The index
// is size * p cut to a whole number: of 1,000 samples p = 0.5 reads index 500 and p = 0.99 index
// 990; of five, p = 0.5 reads index 2, the middle one. Nothing is interpolated between neighbours.
double percentile(std::vector<double> v, double p)
{
    // Has to come before the index below: size() - 1 of an empty vector wraps to the largest
    // size_t.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// The 1, 5 and 15 minute load averages, which are the first three fields of /proc/loadavg. They
// are printed with the results so that a reader can tell whether other work on the machine
// disturbed them. An unreadable file gives just the two spaces.
std::string load()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// One side's round of small requests, in ms: p50 and p99 per request, wall for the whole round.
// main fills it by position, so the order of the first three fields matters, and a `failed` left
// out stays 0.
struct Small {
    double p50 { 0 }, p99 { 0 }, wall { 0 };
    int failed { 0 };
};

// Keeps up to `concurrency` requests in flight by topping up before each look at the completions.
// The loop ends when successes and failures together reach `total`, so it relies on the service
// reporting one completion for each request, errors included.
Small ours_small(const std::string& url, int total, int concurrency)
{
    auto service = js::network_service();
    const uint64_t owner = service->new_owner();
    std::map<uint32_t, Clock::time_point> running;
    std::vector<double> times;
    Small out;
    uint32_t next = 1;
    const auto began = Clock::now();
    while (int(times.size()) + out.failed < total) {
        while (int(running.size()) < concurrency && int(next) <= total) {
            // Noted before submit, so the latency covers handing the job over, the transfer and
            // the wait until this loop next looks.
            running[next] = Clock::now();
            service->submit(owner,
                js::HttpJob {
                    .kind = js::HttpJob::Kind::Request, .id = next, .method = "GET", .url = url });
            ++next;
        }
        for (auto& c : service->take_completed(owner)) {
            if (c.error)
                ++out.failed;
            else
                times.push_back(ms_since(running[c.id]));
            // Frees the slot for the next submit, and must follow the ms_since above, which finds
            // the start time by this id. A failed request gives its slot back too but adds no
            // sample, so the percentiles describe successes alone.
            running.erase(c.id);
        }
        nap();
    }
    out.wall = ms_since(began);
    out.p50 = percentile(times, 0.5);
    out.p99 = percentile(times, 0.99);
    service->forget_owner(owner);
    return out;
}

// Runs a command and answers what it printed.
std::string run(const std::string& command)
{
    std::string out;
    // popen hands the string to a shell, so quotes and redirections in it work, and what comes
    // back is its standard output. A command that can't be started gives an empty string and the
    // exit status is dropped, so callers judge by the text alone.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Runs the round as one curl process fed by a config file and takes the latencies from curl's own
// clock. `wall` is measured from here, so it also covers starting the shell and curl and reading
// the config, which the percentiles leave out.
Small curl_small(const std::string& url, int total, int concurrency, const std::string& dir)
{
    const std::string config = dir + "/small.curl";
    {
        // The inner block closes the stream, and with that flushes the file, before curl reads it.
        // Each url gets an output of its own, since a body without one would go to standard
        // output, among the times that -w prints there.
        std::ofstream cfg(config);
        for (int i = 0; i < total; ++i)
            cfg << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    const auto began = Clock::now();
    const std::string text = run("curl -s --parallel --parallel-immediate --parallel-max "
        + std::to_string(concurrency) + " -K " + config + " -w '%{time_total}\\n' 2>/dev/null");
    Small out;
    out.wall = ms_since(began);
    std::vector<double> times;
    size_t at = 0;
    // Each line is a time in seconds, turned into ms: "0.002500" becomes 2.5. If the last line has
    // no newline, find gives npos, substr runs to the end of the text and the loop stops.
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        times.push_back(std::atof(text.substr(at, end - at).c_str()) * 1000.0);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    out.failed = total - int(times.size());
    out.p50 = percentile(times, 0.5);
    out.p99 = percentile(times, 0.99);
    return out;
}

// Runs an expression in the page and waits for its promise, so a whole measured round comes back
// as one JSON value. Gives nullopt when the call fails or the answer carries no value, as when the
// promise resolves to undefined; callers then skip Chromium's figures for that round.
std::optional<json> evaluate(DevToolsPeer& browser, const std::string& expression)
{
    auto answer = browser.call("Runtime.evaluate",
        { { "expression", expression }, { "awaitPromise", true }, { "returnByValue", true } });
    if (!answer || !(*answer).contains("result") || !(*answer)["result"].contains("value"))
        return std::nullopt;
    return (*answer)["result"]["value"];
}

// Seconds for the whole stream, and the bytes that came.
std::pair<double, uint64_t> ours_stream(const std::string& url)
{
    auto service = js::network_service();
    const uint64_t owner = service->new_owner();
    const auto began = Clock::now();
    service->submit(owner,
        js::HttpJob { .kind = js::HttpJob::Kind::Request,
            .id = 1,
            .method = "GET",
            .url = url,
            .chunked = true });
    uint64_t bytes = 0;
    // The success result, with the whole body: dropped after the clock stops, as the page's
    // stream leaves its chunks to the collector and the curl command's time ends at the last
    // byte, not when its memory is given back.
    std::vector<js::HttpCompletion> result;
    // Empties the block queue on each pass while the transfer runs and sleeps only when no
    // completion has come. The stream events are taken and dropped, as the byte count comes from
    // the blocks.
    while (result.empty()) {
        (void)service->take_stream_events(owner);
        while (auto block = net::take_stream_chunk(owner, 1))
            bytes += block->size();
        result = service->take_completed(owner);
        if (result.empty()) nap();
    }
    // Blocks can arrive between the inner loop's last look and the completion, so the queue is
    // emptied once more before the clock is read. Without this the byte count could fall short.
    while (auto block = net::take_stream_chunk(owner, 1))
        bytes += block->size();
    const double s = ms_since(began) / 1000.0;
    for (const auto& c : result)
        if (c.error) std::fprintf(stderr, "stream failed: %s\n", c.error->c_str());
    result.clear();
    service->forget_owner(owner);
    return { s, bytes };
}

// The curl command's stream by its own clock (time_total: from the start of the transfer to its
// last byte; starting the process, which ours never pays, costs tens of ms on a loaded machine),
// writing the body to `out`.
std::pair<double, uint64_t> curl_stream(const std::string& url, const std::string& out)
{
    // -w prints seconds and then bytes, such as "0.050000 100000000", which sscanf splits below.
    // Path and URL stand in single quotes for the shell, so neither may contain one.
    const std::string text
        = run("curl -s -o '" + out + "' -w '%{time_total} %{size_download}' '" + url + "'");
    double s = 0;
    unsigned long long bytes = 0;
    // Text that doesn't parse, or a time of zero, becomes 1e9 s and 0 bytes. That can't win a
    // best-of that itself starts at 1e9, and main's mbps turns it into 0 instead of dividing by
    // zero.
    if (std::sscanf(text.c_str(), "%lf %llu", &s, &bytes) != 2 || s <= 0) return { 1e9, 0 };
    return { s, uint64_t(bytes) };
}

// p50 and mean are round-trip times in ms, per_second is the echo rate of the burst. main copies
// the struct whole, so the rate it prints belongs to the round with the best p50, not to the
// fastest burst.
struct Echo {
    double p50 { 0 }, mean { 0 }, per_second { 0 };
};

// The owner's WebSocket events until one of `type` arrives; false after 10 s.
bool until_event(uint64_t owner, const std::string& type, size_t* count = nullptr, size_t want = 1)
{
    auto sockets = js::socket_service();
    size_t seen = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        // The count across passes relies on an event being handed out once. Events of other types
        // in the batch are dropped, so callers must wait for types in the order they arrive. The
        // batch is counted to its end before the test below, so `count` can come out above `want`.
        for (auto& e : sockets->take_websocket_events(owner))
            if (e.type == type) ++seen;
        if (seen >= want) {
            if (count) *count = seen;
            return true;
        }
        nap();
    }
    if (count) *count = seen;
    return false;
}

// Measures latency first, with one message in flight at a time, and then throughput on the same
// connection, with `burst` messages sent without waiting for their echoes.
Echo ours_echo(const std::string& url, int rounds, int burst)
{
    Echo out;
    const uint64_t owner = js::network_service()->new_owner();
    // A non-empty string from connect means it failed at once; the finished handshake shows later
    // as the "open" event. Both are checked before the first send.
    if (!net::websocket::connect(owner, 1, url, "{}", "[]", 5000).empty()
        || !until_event(owner, "open"))
        return out;
    const std::string text(32, 'x');
    std::vector<double> rtt;
    for (int i = 0; i < rounds; ++i) {
        const auto t = Clock::now();
        (void)net::websocket::send(owner, 1, text, false);
        // A missing echo ends the round trips once until_event gives up; p50 and mean then rest on
        // the samples gathered so far.
        if (!until_event(owner, "message")) break;
        rtt.push_back(ms_since(t));
    }
    out.p50 = percentile(rtt, 0.5);
    double sum = 0;
    for (double v : rtt)
        sum += v;
    out.mean = rtt.empty() ? 0 : sum / double(rtt.size());
    // This clock covers the sends as well as the wait for the echoes. 10,000 echoes within 50 ms
    // give 200,000 per second; if until_event's time runs out first, `got` holds what came and the
    // rate is worked out from that.
    const auto began = Clock::now();
    for (int i = 0; i < burst; ++i)
        (void)net::websocket::send(owner, 1, text, false);
    size_t got = 0;
    until_event(owner, "message", &got, size_t(burst));
    out.per_second = double(got) * 1000.0 / ms_since(began);
    (void)net::websocket::close(owner, 1, 1000, "");
    until_event(owner, "close");
    js::socket_service()->forget_websockets(owner);
    js::network_service()->forget_owner(owner);
    return out;
}

// CPU time in ns of this process's threads whose names start with "zorv-".
double network_threads_ns()
{
    // Linux lists the threads of a process as directories under /proc/self/task, with the name in
    // comm and the time spent on a CPU as the first number of schedstat. The sum runs from each
    // thread's start, so a caller subtracts two readings. A thread that ends during the walk gives
    // an empty name or adds 0.
    double total = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string base = std::string("/proc/self/task/") + e->d_name;
            std::ifstream comm(base + "/comm");
            std::string name;
            std::getline(comm, name);
            if (!name.starts_with("zorv-")) continue;
            std::ifstream sched(base + "/schedstat");
            double ns = 0;
            sched >> ns;
            total += ns;
        }
        ::closedir(d);
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    // Both modes look at the first argument alone, so they exclude each other; anything else there
    // runs the full set.
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool only_stream = argc > 1 && std::strcmp(argv[1], "--stream") == 0;
    const int total = quick ? 200 : 1000;
    const int rounds = quick ? 1 : only_stream ? 5 : 3;
    const uint64_t stream_bytes = quick ? 20'000'000 : 100'000'000;
    const int idle_seconds = quick ? 3 : 10;
    std::printf("bench_net: nproc %ld, load %s\n", ::sysconf(_SC_NPROCESSORS_ONLN), load().c_str());

    // Done before the first js::network_service() call, which the measured parts below make.
    net::install_network_service();
    zrv::test::HttpPeer http;
    zrv::test::WsPeer ws;
    zrv::test::SockPeer sock;
    const std::string small = http.url("/text/100");
    const std::string streamed = http.url("/stream/" + std::to_string(stream_bytes));

    const auto profile
        = std::filesystem::temp_directory_path() / ("zrv-bench-net-" + std::to_string(::getpid()));
    std::filesystem::create_directories(profile);
    DevToolsPeer browser;
    // The chain opens the page only in a browser that was found and started. The expressions given
    // to evaluate call functions by name, so they depend on this page being loaded. A failure at
    // any step turns Chromium's side off for the run, and the other sides go on.
    const bool chromium = zrv::bench::have_chromium() && browser.start(profile / "chromium")
        && browser.open(http.url("/fixture/net/bench.html"), 800, 600, 1);
    if (!chromium) std::printf("(no Chromium: its columns stay empty)\n");

    // 1. Small requests: best of the rounds by p50, each side in turn.
    Small best_ours { 1e9, 1e9, 1e9 }, best_curl { 1e9, 1e9, 1e9 }, best_chrome { 1e9, 1e9, 1e9 };
    // The sides take turns within a round, so a change in the machine's load touches all of them
    // rather than one.
    for (int r = 0; r < (only_stream ? 0 : rounds); ++r) {
        const Small o = ours_small(small, total, 10);
        // Copies the whole struct, so p99, wall and failed are those of the round with the best
        // p50, not the best of each.
        if (o.p50 < best_ours.p50) best_ours = o;
        const Small c = curl_small(small, total, 10, profile.string());
        if (c.p50 < best_curl.p50) best_curl = c;
        if (chromium) {
            if (auto v = evaluate(
                    browser, "smallRequests('" + small + "', " + std::to_string(total) + ", 10)")) {
                const Small b { (*v)["p50"].get<double>(), (*v)["p99"].get<double>(),
                    (*v)["wall"].get<double>() };
                if (b.p50 < best_chrome.p50) best_chrome = b;
            }
        }
    }
    if (!only_stream) {
        std::printf(
            "\n%d small requests, concurrency 10 (ms; best round of %d by p50)\n", total, rounds);
        std::printf("  %-10s %8s %8s %9s %7s\n", "", "p50", "p99", "wall", "failed");
        std::printf("  %-10s %8.2f %8.2f %9.1f %7d\n", "ours", best_ours.p50, best_ours.p99,
            best_ours.wall, best_ours.failed);
        std::printf("  %-10s %8.2f %8.2f %9.1f %7d\n", "chromium", best_chrome.p50, best_chrome.p99,
            best_chrome.wall, 0);
        std::printf("  %-10s %8.2f %8.2f %9.1f %7d\n", "curl CLI", best_curl.p50, best_curl.p99,
            best_curl.wall, best_curl.failed);
        std::printf(
            "  p50 ours/chromium %.2f (goal <= 1), ours/curl %.2f; p99 ours/chromium %.2f\n",
            best_ours.p50 / best_chrome.p50, best_ours.p50 / best_curl.p50,
            best_ours.p99 / best_chrome.p99);
    }

    // 2. The chunked stream. Ours keeps the whole body for its success result besides handing
    // on every block, so the curl command it is held against keeps the body too: in a file on
    // /dev/shm, in memory. Its figure writing to /dev/null, keeping nothing, is shown beside.
    const std::string kept = std::filesystem::is_directory("/dev/shm")
        ? "/dev/shm/zrv-bench-net-" + std::to_string(::getpid()) + ".body"
        : (profile / "stream.body").string();
    double ours_s = 1e9, curl_s = 1e9, null_s = 1e9, chrome_s = 1e9;
    uint64_t ours_b = 0, curl_b = 0, null_b = 0, chrome_b = 0;
    // Decimal megabytes: 100,000,000 bytes in 0.05 s are 2,000 MB/s.
    auto mbps = [](uint64_t b, double s) { return double(b) / 1e6 / s; };
    std::string each;
    // Each side's MB/s of every round, for the medians: on a loaded machine one lucky round
    // can decide a best-of.
    std::vector<double> ours_r, curl_r, null_r, chrome_r;
    for (int r = 0; r < rounds; ++r) {
        auto [s, b] = ours_stream(streamed);
        if (s < ours_s) std::tie(ours_s, ours_b) = std::tie(s, b);
        auto [cs, cb] = curl_stream(streamed, kept);
        // Deletes the body so that it holds no memory in /dev/shm while the next transfers are
        // timed.
        std::remove(kept.c_str());
        if (cs < curl_s) std::tie(curl_s, curl_b) = std::tie(cs, cb);
        auto [ns, nb] = curl_stream(streamed, "/dev/null");
        if (ns < null_s) std::tie(null_s, null_b) = std::tie(ns, nb);
        double bs = 0, bb = 0;
        if (chromium)
            if (auto v = evaluate(browser, "stream('" + streamed + "')")) {
                bs = (*v)["ms"].get<double>() / 1000.0;
                bb = (*v)["bytes"].get<double>();
                if (bs < chrome_s) {
                    chrome_s = bs;
                    chrome_b = uint64_t(bb);
                }
            }
        ours_r.push_back(mbps(b, s));
        curl_r.push_back(mbps(cb, cs));
        null_r.push_back(mbps(nb, ns));
        // A round without a Chromium result records 0, which avoids dividing by a zero time and
        // keeps the four vectors the same length.
        chrome_r.push_back(bs > 0 ? bb / 1e6 / bs : 0.0);
        each += fmt::format(
            "  round {}: ours {:.0f}, chromium {:.0f}, curl CLI {:.0f} (to /dev/null {:.0f})\n",
            r + 1, ours_r.back(), chrome_r.back(), curl_r.back(), null_r.back());
    }
    std::printf("\n%.0f MB chunked stream (MB/s; best of %d; curl CLI by its time_total, body "
                "kept in memory)\n",
        double(stream_bytes) / 1e6, rounds);
    std::printf("%s", each.c_str());
    std::printf("  ours %.0f (%llu bytes), chromium %.0f (%llu), curl CLI %.0f (%llu), to "
                "/dev/null %.0f (%llu)\n",
        mbps(ours_b, ours_s), (unsigned long long)ours_b, mbps(chrome_b, chrome_s),
        (unsigned long long)chrome_b, mbps(curl_b, curl_s), (unsigned long long)curl_b,
        mbps(null_b, null_s), (unsigned long long)null_b);
    std::printf("  ours/chromium %.2f (goal >= 1.2), ours/curl %.2f (goal >= 0.91); ours/curl to "
                "/dev/null %.2f\n",
        mbps(ours_b, ours_s) / mbps(chrome_b, chrome_s),
        mbps(ours_b, ours_s) / mbps(curl_b, curl_s), mbps(ours_b, ours_s) / mbps(null_b, null_s));
    // percentile picks the third smallest of five rounds and the second of three; with one round
    // the median is that round.
    const double mo = percentile(ours_r, 0.5), mc = percentile(curl_r, 0.5);
    std::printf("  medians: ours %.0f, chromium %.0f, curl CLI %.0f, to /dev/null %.0f; "
                "ours/chromium %.2f, ours/curl %.2f\n",
        mo, percentile(chrome_r, 0.5), mc, percentile(null_r, 0.5), mo / percentile(chrome_r, 0.5),
        mo / mc);

    if (only_stream) return 0;

    // 3. WebSocket echo.
    const int echo_rounds = quick ? 200 : 1000;
    const int burst = quick ? 2000 : 10000;
    Echo ours_e, chrome_e;
    // Starts above what a real round takes, so the first finished round replaces it. The struct's
    // default of 0 could not be beaten by the `<` below.
    ours_e.p50 = chrome_e.p50 = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const Echo o = ours_echo(ws.base() + "/echo", echo_rounds, burst);
        if (o.p50 < ours_e.p50) ours_e = o;
        if (chromium)
            if (auto v = evaluate(browser,
                    "echo('" + ws.base() + "/echo', " + std::to_string(echo_rounds) + ", "
                        + std::to_string(burst) + ")")) {
                const Echo b { (*v)["p50"].get<double>(), (*v)["mean"].get<double>(),
                    (*v)["perSecond"].get<double>() };
                if (b.p50 < chrome_e.p50) chrome_e = b;
            }
    }
    std::printf("\nWebSocket echo of 32 bytes (%d round trips, then %d at once; best of %d)\n",
        echo_rounds, burst, rounds);
    std::printf("  round trip p50/mean ms: ours %.3f/%.3f, chromium %.3f/%.3f; ours/chromium %.2f "
                "(goal <= 1)\n",
        ours_e.p50, ours_e.mean, chrome_e.p50, chrome_e.mean, ours_e.p50 / chrome_e.p50);
    std::printf("  messages/s: ours %.0f, chromium %.0f; ours/chromium %.2f\n", ours_e.per_second,
        chrome_e.per_second, ours_e.per_second / chrome_e.per_second);

    // 4. Idle: 5 WebSockets and 5 TCP sockets open, nothing said.
    const uint64_t owner = js::network_service()->new_owner();
    // The ids 1 to 5 each name a WebSocket and a TCP socket at once; the two kinds are let go by
    // separate calls at the end.
    for (uint32_t id = 1; id <= 5; ++id) {
        (void)net::websocket::connect(owner, id, ws.base() + "/echo", "{}", "[]", 5000);
        (void)net::socket::tcp_connect(owner, id, "127.0.0.1", sock.tcp_port(), 5000);
    }
    // Counts WebSocket opens alone. The half second after it lets the TCP connects and the threads
    // settle, so that set-up work stays out of the CPU reading.
    until_event(owner, "open", nullptr, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    (void)net::socket::take_events(owner);
    const double before_ns = network_threads_ns();
    const auto idle_began = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    // CPU ns over 1e6 are ms, set against the time that really passed rather than the sleep asked
    // for: 2,000,000 ns over 10,000 ms are 0.02 %.
    const double ours_idle
        = (network_threads_ns() - before_ns) / 1e6 / ms_since(idle_began) * 100.0;
    double chrome_idle = 0;
    // openIdle has to resolve to a value, because evaluate takes undefined for a failure and the
    // figure would stay 0.
    if (chromium && evaluate(browser, "openIdle('" + ws.base() + "/echo', 5)")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double before = browser.tree_cpu_ms();
        const auto began = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        chrome_idle = (browser.tree_cpu_ms() - before) / ms_since(began) * 100.0;
    }
    std::printf("\nIdle for %d s with 5 WebSockets and 5 TCP sockets open (%% of one core)\n",
        idle_seconds);
    std::printf("  ours (every zorv- thread) %.4f %% (goal < 0.2 %%); chromium, 5 WebSockets, "
                "whole process tree %.3f %%\n",
        ours_idle, chrome_idle);
    js::socket_service()->forget_websockets(owner);
    js::socket_service()->forget_sockets(owner);
    js::network_service()->forget_owner(owner);

    std::printf("\nload at the end %s\n", load().c_str());
    std::error_code ec;
    // The error_code form doesn't throw, so a directory that can't be removed leaves the exit code
    // at 0.
    std::filesystem::remove_all(profile, ec);
    return 0;
}
