// The web game's local server over raw sockets: request reading, the post order, calls that
// wait for posts, the poll, and the requests it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "engine/game/engine/game_options.h"
#include "engine/game/web/dev_server.h"
#include "engine/game/web/renderer.h"
#include "tests/support/temp_package.h"

using zrv::game::web::DevServer;
using zrv::game::web::WebGame;

namespace {

// The head contains the status line too, and ends before the blank line, so its last header has no
// line break after it.
struct Answer {
    std::string status;
    std::string head;
    std::string body;
};

// Sends one request on a connection of its own and reads until the server closes it. This relies
// on the server closing after each answer; a connection kept open would block the test in recv.
Answer exchange(uint16_t port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        // The empty answer matches no expected status, so a failed connection shows up in the
        // caller's check.
        return {};
    }
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // The answer may arrive in several pieces, so it is collected whole before the head is looked
    // for. Reading stops at 0, when the other side has closed, or at an error.
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        all.append(buffer, size_t(n));
    ::close(fd);
    const size_t end = all.find("\r\n\r\n");
    Answer a;
    a.head = all.substr(0, end);
    a.status = all.substr(0, all.find("\r\n"));
    // Without a blank line, everything received counts as head and the body is empty.
    a.body = end == std::string::npos ? "" : all.substr(end + 4);
    return a;
}

// Starts a real server on a local port for each test and collects the events meant for the host.
// Tests talk to it through post() and get(), which carry the token, and read the result with
// logs().
class WebServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto game = WebGame::create(m_pkg.root(), m_pkg.data().string(), 100, 100,
            zrv::game::GameOptions::from_json("{}").value(), 1.0f);
        ASSERT_TRUE(game.is_ok());
        auto server = DevServer::start(game.release_value(), [this](const std::string& e) {
            // Events come from the server's side while the test thread reads the list in logs(),
            // so both take the lock.
            std::lock_guard lock(m_lock);
            m_events.push_back(e);
            m_cv.notify_all();
        });
        ASSERT_TRUE(server.is_ok());
        m_server = server.release_value();
        // Creation leaves events of its own. The game's queue is drained first and the collected
        // list cleared after that, so events already delivered by then go as well and each test
        // starts with an empty log.
        m_server->with_game([](WebGame& g) {
            while (g.take_event()) { }
        });
        std::lock_guard lock(m_lock);
        m_events.clear();
    }

    // Writes a request line and the headers the server insists on: the Host with the real port and
    // the cookie with the token. The blank line that ends a head is left to the caller, who passes
    // it at the end of the extra text.
    std::string head(
        const std::string& method, const std::string& target, const std::string& extra = "")
    {
        return method + " " + target
            + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_server->port())
            + "\r\nCookie: wg=" + m_server->token() + "\r\n" + extra;
    }
    Answer post(const std::string& target, const std::string& body)
    {
        // The length is counted in bytes from the body itself, so the server knows where the
        // request ends while the connection is still open for the answer.
        return exchange(m_server->port(),
            head("POST", target, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n")
                + body);
    }
    Answer get(const std::string& target)
    {
        return exchange(m_server->port(), head("GET", target, "\r\n"));
    }
    // Returns the texts of the log events in the order they arrived, and passes over other kinds
    // and anything that is not JSON.
    std::vector<std::string> logs()
    {
        std::lock_guard lock(m_lock);
        std::vector<std::string> out;
        for (const std::string& e : m_events) {
            auto parsed = zrv::json::parse(e);
            if (parsed.is_ok() && parsed.value().value("type", "") == "log")
                out.push_back(parsed.value()["text"].get<std::string>());
        }
        return out;
    }
    // The text is pasted into the JSON without escaping, so it must contain no quote or backslash.
    static std::string log_line(const std::string& text)
    {
        return R"({"n":"log","a":[")" + text + R"("]})";
    }

    // Declared before the server and therefore destroyed after it, so the package object outlives
    // the server that reads from it.
    zrv::test_support::TempPackage m_pkg { { { "game.json", "{}" }, { "game.js", "" },
        { "a.txt", "hello" } } };
    std::unique_ptr<DevServer> m_server;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::string> m_events;
};

TEST_F(WebServer, PostsApplyInBatchOrder)
{
    // Batch 2 is answered at once but held back, since batch 1 has not come. The sender is not
    // kept waiting for the gap to close.
    EXPECT_EQ(post("/__wg/post?seq=2", log_line("second")).status, "HTTP/1.1 200 OK");
    EXPECT_TRUE(logs().empty());
    // One batch may hold several messages, one to a line, and blank lines between them are
    // skipped. Its arrival also releases batch 2, so all three lines are in the log when this post
    // returns.
    post("/__wg/post?seq=1", log_line("first") + "\r\n\r\n" + log_line("also first") + "\r\n");
    EXPECT_EQ(logs(), (std::vector<std::string> { "first", "also first", "second" }));
    // A post without a usable number is never applied.
    post("/__wg/post", log_line("never"));
    // The number cannot be read, so the batch has no place in the order. The log still has its
    // three lines afterwards.
    post("/__wg/post?seq=x", log_line("never"));
    EXPECT_EQ(logs().size(), 3u);
}

TEST_F(WebServer, ACallWaitsForItsPosts)
{
    // The call needs a thread of its own because it is not answered until batch 1 is in; made on
    // the test thread it would keep the post below from ever being sent.
    auto call = std::async(std::launch::async,
        [this] { return post("/__wg/sync?after=1", R"({"n":"missing_call"})"); });
    // The call's warning cannot come before batch 1 is applied.
    post("/__wg/post?seq=1", log_line("posted"));
    // Waiting for the answer here also makes sure the call's warning is in the log before the list
    // is read. The list is the same whichever request arrived first.
    EXPECT_EQ(call.get().status, "HTTP/1.1 200 OK");
    EXPECT_EQ(
        logs(), (std::vector<std::string> { "posted", "⚠ 高性能模式：没有同步原生 missing_call" }));
}

TEST_F(WebServer, AReloadNumbersItsPostsAfresh)
{
    post("/__wg/post?seq=1", log_line("one"));
    // Serving the boot page starts the count again. The new page numbers from 1, and without the
    // restart its first batch would carry a number already used.
    EXPECT_EQ(get("/__wg.html?t=" + m_server->token()).status, "HTTP/1.1 200 OK");
    post("/__wg/post?seq=1", log_line("one again"));
    EXPECT_EQ(logs(), (std::vector<std::string> { "one", "one again" }));
}

// Posts arriving out of order from several connections at once, calls waiting for batches
// among them and polls beside them: every batch applies once, in number order, and each call
// runs after the batch it waits for.
TEST_F(WebServer, ConcurrentPostsCallsAndPollsKeepBatchOrder)
{
    constexpr int kBatches = 24;
    constexpr int kSenders = 6;
    std::vector<std::thread> threads;
    // With 24 batches and 6 senders, the first sender posts 19, 13, 7 and 1 and the last one 24,
    // 18, 12 and 6. Almost every batch arrives before its predecessors, which works only because a
    // post that has to wait is answered straight away.
    for (int t = 0; t < kSenders; ++t)
        threads.emplace_back([this, t] {
            // Sender t posts the batches t + 1, t + 1 + kSenders, ... from the last one down.
            for (int seq = kBatches - kSenders + t + 1; seq > 0; seq -= kSenders)
                EXPECT_EQ(post("/__wg/post?seq=" + std::to_string(seq),
                              log_line("post " + std::to_string(seq)))
                              .status,
                    "HTTP/1.1 200 OK");
        });
    std::vector<std::future<Answer>> calls;
    // The four calls wait for batches near the start, in the middle and at the very end. The
    // number is captured by value, as the loop variable is gone by the time the thread uses it.
    for (int after : { 3, 11, 20, 24 })
        calls.push_back(std::async(std::launch::async, [this, after] {
            return post("/__wg/sync?after=" + std::to_string(after),
                R"({"n":"missing_)" + std::to_string(after) + R"("})");
        }));
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(get("/__wg/poll").status, "HTTP/1.1 200 OK");
        });
    // The senders are joined first; once their batches are in, nothing is left for the calls to
    // wait for.
    for (auto& thread : threads)
        thread.join();
    for (auto& call : calls)
        EXPECT_EQ(call.get().status, "HTTP/1.1 200 OK");

    std::vector<std::string> posts;
    const std::vector<std::string> lines = logs();
    for (const std::string& line : lines) {
        if (line.starts_with("post ")) {
            posts.push_back(line);
            continue;
        }
        // A call's warning names the batch it waited for, which is already in the log.
        const size_t name = line.find("missing_");
        ASSERT_NE(name, std::string::npos) << line;
        // The number begins 8 characters after the start of "missing_". A line ending in
        // "missing_11" gives 11, so at least eleven posts must stand before it.
        const int after = std::stoi(line.substr(name + 8));
        // More posts than that are allowed, because later batches may be applied before the
        // waiting call gets its turn.
        EXPECT_GE(int(posts.size()), after) << line;
    }
    ASSERT_EQ(posts.size(), size_t(kBatches));
    for (int i = 0; i < kBatches; ++i)
        EXPECT_EQ(posts[size_t(i)], "post " + std::to_string(i + 1));
    // The 24 posts and one warning for each of the 4 calls make 28 lines, so nothing was logged
    // twice and nothing else was logged.
    EXPECT_EQ(lines.size(), size_t(kBatches) + 4);
}

TEST_F(WebServer, PollAndRoutes)
{
    // A null body means the body is not compared, for answers whose text is checked elsewhere or
    // does not matter here.
    struct Case {
        std::string request;
        const char* status;
        const char* type;
        const char* body;
    };
    const std::string port = std::to_string(m_server->port());
    // The length "+11" covers the 10 bytes of the JSON and the "x", so a plus sign is accepted.
    // 67108865 is 64 MiB and one byte, and is refused from the head alone, as no body is sent. The
    // boot page is let in by the token in its address, since a browser has no cookie yet on its
    // first visit.
    const Case cases[] = {
        { head("GET", "/__wg/poll", "\r\n"), "HTTP/1.1 200 OK",
            "application/javascript; charset=utf-8", "" },
        { head("GET", "/__wg/poll?x=1", "\r\n"), "HTTP/1.1 200 OK",
            "application/javascript; charset=utf-8", "" },
        { head("GET", "/a.txt", "\r\n"), "HTTP/1.1 200 OK", "text/plain; charset=utf-8", "hello" },
        { head("GET", "/missing", "\r\n"), "HTTP/1.1 404 ERR", "text/plain", "not found" },
        { head("DELETE", "/a.txt", "\r\n"), "HTTP/1.1 405 ERR", "text/plain", "" },
        { head("POST", "/__wg/posx", "Content-Length: 0\r\n\r\n"), "HTTP/1.1 405 ERR", "text/plain",
            "" },
        { head("POST", "/__wg/rcall", "Content-Length: 3\r\n\r\nabc"), "HTTP/1.1 200 OK",
            "application/json", "" },
        // Header names in any case; a space before the colon is not the header.
        { head("POST", "/__wg/sync", "CONTENT-LENGTH: +11\r\n\r\n") + R"({"n":"fs"})" + "x",
            "HTTP/1.1 200 OK", "text/plain; charset=utf-8", nullptr },
        { head("POST", "/__wg/sync", "Content-Length : 11\r\n\r\n"), "HTTP/1.1 200 OK",
            "text/plain; charset=utf-8", "" },
        // Refused: too large, no cookie, other hosts and origins.
        { head("POST", "/__wg/post?seq=1", "Content-Length: 67108865\r\n\r\n"), "HTTP/1.1 413 ERR",
            "text/plain", "" },
        { "GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", "HTTP/1.1 403 ERR",
            "text/plain", "forbidden" },
        { "GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nCookie: wg=0000\r\n\r\n",
            "HTTP/1.1 403 ERR", "text/plain", "forbidden" },
        { "GET /a.txt HTTP/1.1\r\nHost: evil:" + port + "\r\nCookie: wg=" + m_server->token()
                + "\r\n\r\n",
            "HTTP/1.1 403 ERR", "text/plain", "forbidden" },
        { head("GET", "/a.txt", "Origin: http://evil.example\r\n\r\n"), "HTTP/1.1 403 ERR",
            "text/plain", "forbidden" },
        { head("GET", "/a.txt", "Origin: http://localhost:" + port + "\r\n\r\n"), "HTTP/1.1 200 OK",
            "text/plain; charset=utf-8", "hello" },
        { "GET /__wg.html?t=" + m_server->token() + " HTTP/1.1\r\nHost: localhost:" + port
                + "\r\n\r\n",
            "HTTP/1.1 200 OK", "text/html; charset=utf-8", nullptr },
        { "GET /__wg.html?t=bad HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n",
            "HTTP/1.1 403 ERR", "text/plain", "forbidden" },
    };
    for (const Case& c : cases) {
        // Each case has its own connection, so one that is refused cannot affect the next.
        const Answer a = exchange(m_server->port(), c.request);
        EXPECT_EQ(a.status, c.status) << c.request;
        // The line breaks on both sides make this match the whole header line and not a type that
        // merely begins the same way.
        EXPECT_NE(
            a.head.find(std::string("\r\nContent-Type: ") + c.type + "\r\n"), std::string::npos)
            << a.head;
        // This header may be the last one, and the head is cut before its line break, so no break
        // is looked for at the end.
        EXPECT_NE(
            a.head.find("\r\nCache-Control: no-store\r\nConnection: close"), std::string::npos);
        // The length sent must equal the bytes that arrived, for refusals as well as for normal
        // answers.
        EXPECT_NE(
            a.head.find("\r\nContent-Length: " + std::to_string(a.body.size())), std::string::npos);
        if (c.body) {
            EXPECT_EQ(a.body, c.body) << c.request;
        }
    }
    // The boot page sets the token as a cookie only the page's own requests carry.
    const Answer boot = get("/__wg.html?t=" + m_server->token());
    // HttpOnly hides the token from scripts, and SameSite=Strict makes the browser leave it out of
    // requests started by other sites.
    EXPECT_NE(boot.head.find(
                  "Set-Cookie: wg=" + m_server->token() + "; Path=/; HttpOnly; SameSite=Strict"),
        std::string::npos);
    // A snippet queued by the host comes with the next poll.
    m_server->with_game([](WebGame& g) { g.push_js("x = 1;"); });
    // The polls in the table have already emptied the queue, so this one brings just the new
    // snippet.
    EXPECT_EQ(get("/__wg/poll").body, "x = 1;");
}

// Connections that send nothing, or half a head, hold no worker: a request with the token is
// answered while they stay open, however many there are.
TEST_F(WebServer, IdleConnectionsHoldNoWorker)
{
    // Opens a connection, sends at most a fragment and hands back the socket still open. The
    // caller closes it.
    auto open_idle = [&](const std::string& sent) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_server->port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        if (!sent.empty()) (void)::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
        return fd;
    };
    std::vector<int> idle;
    // The same list grows from 9 to 80 sockets, so the second round runs with those of the first
    // still open.
    for (const size_t count : { size_t(9), size_t(80) }) {
        SCOPED_TRACE(count);
        // Every third connection stops in the middle of a header name and the others stay silent:
        // of the first nine, numbers 2, 5 and 8 send a fragment.
        while (idle.size() < count)
            idle.push_back(open_idle(idle.size() % 3 == 2 ? "GET /a.txt HTTP/1.1\r\nHo" : ""));
        // This request blocks until it is answered. If idle connections held the workers, it would
        // hang here or come back with no status.
        const Answer a = get("/a.txt");
        EXPECT_EQ(a.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(a.body, "hello");
    }
    for (int fd : idle)
        ::close(fd);
}

// The end of a head is found the same whether the bytes arrive at once or a few at a time.
TEST(WebServerHead, EndFoundAcrossReads)
{
    struct Case {
        std::string data;
        std::optional<DevServer::HeadEnd> end;
    };
    const Case cases[] = {
        { "GET / HTTP/1.1\r\nHost: x\r\n\r\nbody", DevServer::HeadEnd { 25, 27 } },
        { "GET / HTTP/1.1\nHost: x\n\nbody", DevServer::HeadEnd { 23, 24 } },
        { "GET / HTTP/1.1\r\nHost: x\r\n", std::nullopt },
        { "\n\n", DevServer::HeadEnd { 1, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // Steps run from single bytes up to the whole text, so the closing line breaks are split
        // at every possible place.
        for (size_t step = 1; step <= c.data.size(); ++step) {
            std::optional<DevServer::HeadEnd> found;
            // Tells head_end how much an earlier call has already looked at. An end that begins in
            // the old part and finishes in the new one must still be found.
            size_t scanned = 0;
            for (size_t have = std::min(step, c.data.size());;
                 have = std::min(have + step, c.data.size())) {
                found = DevServer::head_end(std::string_view(c.data).substr(0, have), scanned);
                scanned = have;
                // A search that fails ends once the whole text has been given, which is how the
                // third case comes to have no end.
                if (found || have == c.data.size()) break;
            }
            ASSERT_EQ(found.has_value(), c.end.has_value()) << step;
            if (found) {
                EXPECT_EQ(found->head, c.end->head) << step;
                EXPECT_EQ(found->body, c.end->body) << step;
            }
        }
    }
}

TEST(WebServerQuery, QueryNum)
{
    struct Case {
        const char* target;
        const char* key;
        std::optional<uint64_t> value;
    };
    // A value that cannot be read is passed over and a later one with the same key is used, so
    // "seq=abc&seq=4" gives 4. The key has to match in full, which rules out "sequel".
    // 18446744073709551615 is the largest 64-bit value and is accepted; the longer number
    // overflows and gives nothing instead of wrapping round.
    const Case cases[] = {
        { "/p?x=1&seq=+7", "seq", 7 },
        { "/p?seq=abc&seq=4", "seq", 4 },
        { "/p", "seq", std::nullopt },
        { "/p?seq=", "seq", std::nullopt },
        { "/p?seq=99999999999999999999", "seq", std::nullopt },
        { "/p?sequel=3", "seq", std::nullopt },
        { "/p?after=18446744073709551615", "after", 18446744073709551615ull },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DevServer::query_num(c.target, c.key), c.value) << c.target;
}

} // namespace

namespace {

// Between batches the renderer keeps its engine stepping: an image asked for in one batch
// completes with no further batch, and its completion reaches the page as a script. Of the
// engine's events, "wgr" scripts go to the page, "wgr" events without one nowhere, the rest
// to the host.
TEST(WebServerRenderer, StepsWhileIdleAndRoutesEvents)
{
    struct Case {
        const char* name;
        std::string event;
        std::vector<std::string> page;
        std::vector<std::string> host;
    };
    // The first row needs its own raw string delimiter, because the )" inside f(1)" would
    // otherwise end the literal.
    const Case cases[] = {
        { "script", R"j({"type":"wgr","js":"f(1)"})j", { "f(1)" }, {} },
        { "no script", R"({"type":"wgr"})", {}, {} },
        { "script not text", R"({"type":"wgr","js":7})", {}, {} },
        { "other event", R"({"type":"log","text":"x"})", {}, { R"({"type":"log","text":"x"})" } },
        { "not JSON", "wgr", {}, { "wgr" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> page;
        std::vector<std::string> host;
        // The two lists are compared right after this call, so route has to hand the text on
        // before it returns.
        zrv::game::web::Renderer::route(
            c.event, [&](std::string js) { page.push_back(std::move(js)); },
            [&](std::string text) { host.push_back(std::move(text)); });
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(host, c.host);
    }

    zrv::test_support::TempPackage pkg(
        std::map<std::string, std::string> { { "game.json", "{}" }, { "game.js", "" } });
    namespace fs = std::filesystem;
    fs::copy_file(
        fs::path(ZRV_FIXTURES_DIR) / "games/web_plus_2d/violet.png", pkg.root() / "violet.png");
    // The callbacks below use these by reference. They are declared before the renderer and so are
    // destroyed after it.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> scripts;
    std::vector<std::string> host;
    auto renderer = zrv::game::web::Renderer::spawn(
        pkg.root(), (pkg.data() / "replay").string(), 120, 80, 1.0f, "plus",
        [&](std::string js) {
            std::lock_guard guard(lock);
            scripts.push_back(std::move(js));
            // Only scripts wake the test, as both waits below are for a script.
            arrived.notify_all();
        },
        [&](std::string text) {
            std::lock_guard guard(lock);
            host.push_back(std::move(text));
        });
    ASSERT_TRUE(renderer.is_ok()) << renderer.error().message;
    // Integers in a batch are written as four bytes with the lowest first: 10 becomes 10, 0, 0, 0.
    auto le32 = [](uint32_t v) {
        return std::vector<uint8_t> { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
            uint8_t(v >> 24) };
    };
    // __game_img_new (12), its id wanted back.
    const auto made = renderer.value()->replay({ 12, 1, 0, 0 });
    ASSERT_TRUE(made && made->reply);
    // The answer is the id as decimal text. It is used as text in the script searched for below
    // and as a number in the next batch.
    const std::string id(made->reply->begin(), made->reply->end());
    // __game_img_src (13) with that id and the package's picture.
    std::vector<uint8_t> batch { 13, 0, 2, 0, 5 };
    for (uint8_t b : le32(uint32_t(std::stoul(id))))
        batch.push_back(b);
    batch.push_back(6);
    // The length of "violet.png", which has to match the bytes appended after it.
    for (uint8_t b : le32(10))
        batch.push_back(b);
    for (char ch : std::string("violet.png"))
        batch.push_back(uint8_t(ch));
    ASSERT_TRUE(renderer.value()->replay(batch));
    std::unique_lock guard(lock);
    // The condition is tested before waiting, so a script that arrived earlier is not missed. The
    // wait gives the mutex up, which lets the callback add to the list; 30 seconds is only the
    // limit for a failing run.
    const bool done = arrived.wait_for(guard, std::chrono::seconds(30), [&] {
        return std::any_of(scripts.begin(), scripts.end(),
            [&](const std::string& js) { return js.starts_with("__gameImageDone(" + id + ","); });
    });
    EXPECT_TRUE(done) << "scripts: " << scripts.size();
    for (const std::string& js : scripts) {
        if (js.starts_with("__gameImageDone(")) {
            // The result is JSON inside a string literal of the script, so its quotes carry
            // backslashes, and the raw string looks for them.
            EXPECT_NE(js.find(R"(\"ok\":true)"), std::string::npos) << js;
        }
    }
    // The callbacks need this mutex. Holding it during the batches below would block the engine as
    // soon as it had a script to deliver.
    guard.unlock();

    // A WebGL context made on the replay side (__game_canvas_new (2), then __game_gl_create (6)
    // of canvas 0, version 1, attributes "{}", its answer wanted) and lost there
    // (__game_gl_lose (10)): the loss reaches the page as a script.
    ASSERT_TRUE(renderer.value()->replay({ 2, 0, 0, 0 }));
    // Three arguments follow the header: the integer 0 for the canvas, the integer 1 for the
    // version, and a text whose length and two characters are appended below.
    std::vector<uint8_t> create { 6, 1, 3, 0, 5, 0, 0, 0, 0, 5, 1, 0, 0, 0, 6 };
    for (uint8_t b : le32(2))
        create.push_back(b);
    create.push_back('{');
    create.push_back('}');
    const auto created = renderer.value()->replay(create);
    ASSERT_TRUE(created && created->reply);
    // The text "null" would mean that no context was made, and there would be nothing to lose in
    // the next step.
    ASSERT_NE(std::string(created->reply->begin(), created->reply->end()), "null");
    ASSERT_TRUE(renderer.value()->replay({ 10, 0, 1, 0, 5, 0, 0, 0, 0 }));
    // The mutex is taken again for the wait and stays held to the end, which covers the reads of
    // the host list as well.
    guard.lock();
    EXPECT_TRUE(arrived.wait_for(guard, std::chrono::seconds(30),
        [&] {
            return std::find(
                       scripts.begin(), scripts.end(), R"(__gameGlEvent(0,"webglcontextlost"))")
                != scripts.end();
        }))
        << "scripts: " << scripts.size();
    // The replay engine runs under the web game's app id, so it never falls back to the folder.
    EXPECT_FALSE(std::any_of(host.begin(), host.end(),
        [](const std::string& text) { return text.find("appId") != std::string::npos; }));
    // Some event must have reached the host, or the check before this one would pass on an empty
    // list.
    EXPECT_FALSE(host.empty());
}

// Plus mode: call batches posted to "/__wg/rcall" are carried out by the renderer thread; its
// engine's scripts for the page arrive with the next poll.
TEST(WebServerRenderer, CarriesOutBatches)
{
    zrv::test_support::TempPackage pkg(
        std::map<std::string, std::string> { { "game.json", "{}" }, { "game.js", "" } });
    // The "remote" option is what makes with_remote() true below; the server has no renderer until
    // one is attached.
    auto game = WebGame::create(pkg.root(), pkg.data().string(), 120, 80,
        zrv::game::GameOptions::from_json(R"({"remote":true})").value(), 1.0f);
    ASSERT_TRUE(game.is_ok());
    auto server = DevServer::start(game.release_value(), nullptr);
    ASSERT_TRUE(server.is_ok());
    DevServer& s = *server.value();
    ASSERT_TRUE(s.with_remote());
    // The renderer's callback has to reach the server before the renderer is handed over to it, so
    // it holds a plain pointer. The server object itself lives to the end of the test.
    DevServer* raw = &s;
    auto renderer = zrv::game::web::Renderer::spawn(
        pkg.root(), (pkg.data() / "replay").string(), 120, 80, 1.0f, "plus",
        [raw](std::string js) { raw->with_game([&js](WebGame& g) { g.push_js(std::move(js)); }); },
        nullptr);
    ASSERT_TRUE(renderer.is_ok()) << renderer.error().message;
    // From here on the server owns the renderer, and the test reaches it through s.renderer().
    s.attach_renderer(renderer.release_value());

    // Builds the request by hand because this test does not use the fixture. The length is that of
    // the raw bytes, zeros included.
    auto rcall = [&](const std::string& bytes) {
        return exchange(s.port(),
            "POST /__wg/rcall HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port())
                + "\r\nCookie: wg=" + s.token()
                + "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes);
    };
    // __game_canvas_new (index 2) then, synchronously, __game_canvas_size (19) of canvas 0.
    const std::string batch = std::string("\x02\x00\x00\x00", 4)
        + std::string("\x13\x01\x01\x00\x05\x00\x00\x00\x00", 9);
    // Only the second call asks for an answer, so the body holds just that one: the 120 by 80 the
    // renderer was started with.
    const Answer sized = rcall(batch);
    EXPECT_EQ(sized.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(sized.body, "[120,80]");
    // A batch without calls, or with calls that want no answer, is still accepted and gives an
    // empty body.
    EXPECT_EQ(rcall("").body, "");
    EXPECT_EQ(rcall(std::string("\xF0\x00\x00\x00", 4)).body, "");
    // Batches from several connections at once each get their own answer.
    std::vector<std::future<Answer>> together;
    // Each of these batches makes a further canvas, but canvas 0 keeps its size, so the expected
    // answer is the same for all eight whatever their order.
    for (int i = 0; i < 8; ++i)
        together.push_back(std::async(std::launch::async, [&] { return rcall(batch); }));
    for (auto& answer : together)
        EXPECT_EQ(answer.get().body, "[120,80]");
    // Without calls nothing is counted and no flag is set.
    const auto empty = s.renderer()->replay({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->calls, 0u);
    EXPECT_EQ(empty->flags(), 0u);
    // The byte F0 marks the end of a frame and does not need a canvas call before it.
    const auto marker = s.renderer()->replay({ 0xF0, 0, 0, 0 });
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->frame_ended);
    const auto picture = s.renderer()->frame();
    EXPECT_EQ(picture.width, 120u);
    // Four bytes for each pixel: 120 * 80 * 4 is 38400.
    EXPECT_EQ(picture.rgba.size(), size_t(120 * 80 * 4));
}

} // namespace
