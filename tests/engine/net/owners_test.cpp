/*
 * Runs several short-lived engines on parallel threads against shared local HTTP, WebSocket and
 * TCP peers, and checks that results reach only the owner that asked for them. Each round takes a
 * fresh owner number and builds a tag from it, sends that tag through the echoing transfers and
 * looks for it in what comes back. Rounds collect faults as strings, which the main thread turns
 * into test failures after joining the workers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/js/bridge_services.h"
#include "engine/net/http_service.h"
#include "engine/net/socket.h"
#include "engine/net/websocket.h"
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/net_peers/sock_peer.h"
#include "tests/support/net_peers/ws_peer.h"

namespace zrv::net {
namespace {

using js::HttpJob;
using Clock = std::chrono::steady_clock;

// What one engine's round saw arrive, for the checks after it.
struct Round {
    // Filled on the worker thread and reported later by the main thread, so a round can record
    // several faults and still go on.
    std::vector<std::string> faults;
    bool finished { false };
};

// One engine thread: an owner starts an echoed request, a chunked stream, a WebSocket echo and
// a TCP echo, all under ids 1 and 2 like every other engine, then either follows them to the
// end or is dropped amid them (as an engine destroyed mid-flight is).
class Engine {
public:
    Engine(const test::HttpPeer& http, const test::WsPeer& ws, const test::SockPeer& sock)
        : m_http(http)
        , m_ws(ws)
        , m_sock(sock)
    {
    }

    // Uses a new owner on every call, so one object can play many engines in turn. With
    // drop_midway set, delay_us is the wait in microseconds before the owner is forgotten;
    // otherwise it is unused.
    Round run(bool drop_midway, int delay_us)
    {
        Round r;
        auto service = js::network_service();
        auto sockets = js::socket_service();
        const uint64_t owner = service->new_owner();
        // Owner 7 gives "owner-7", which then travels as a request header, a WebSocket message and
        // TCP bytes. Since ids repeat across owners, the tag is what reveals a misdelivered reply.
        const std::string tag = "owner-" + std::to_string(owner);
        service->submit(owner,
            HttpJob { .kind = HttpJob::Kind::Request,
                .id = 1,
                .method = "GET",
                .url = m_http.url("/echo"),
                .header_json = R"({"X-Owner":")" + tag + "\"}" });
        service->submit(owner,
            HttpJob { .kind = HttpJob::Kind::Request,
                .id = 2,
                .method = "GET",
                .url = m_http.url("/chunked/150000"),
                .chunked = true });
        // A non-empty return is an error text. It is recorded and the round continues, so the
        // other transfers are still exercised.
        if (auto e = websocket::connect(owner, 1, m_ws.base() + "/echo", "{}", "[]", 5000);
            !e.empty())
            r.faults.push_back("ws connect: " + e);
        // Sent before the task is open: it waits for the open event.
        (void)websocket::send(owner, 1, tag, false);
        if (auto e = socket::tcp_connect(owner, 1, "127.0.0.1", m_sock.tcp_port(), 5000);
            !e.empty())
            r.faults.push_back("tcp connect: " + e);
        (void)socket::command(owner, 1, write(tag), "write");

        if (drop_midway) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            forget(owner);
            // Nothing of a dropped engine arrives afterwards, whatever was in flight.
            const auto until = Clock::now() + std::chrono::milliseconds(150);
            // Polls about every 2 ms for the whole window instead of checking once, because a
            // transfer still running on another thread could deliver late.
            while (Clock::now() < until) {
                if (!service->take_completed(owner).empty()
                    || !service->take_stream_events(owner).empty()
                    || !sockets->take_websocket_events(owner).empty()
                    || !socket::take_events(owner).empty() || take_stream_chunk(owner, 2)
                    || websocket::take_bytes(owner, 1) || socket::take_bytes(owner, 1))
                    r.faults.push_back(tag + ": an event after its engine was dropped");
                // Pending state is checked apart from the queues: an owner could have nothing to
                // take and still be counted as busy.
                const bool pending[] = { service->has_pending(owner),
                    sockets->websocket_has_pending(owner), socket::has_pending(owner) };
                for (size_t i = 0; i < 3; ++i)
                    if (pending[i])
                        r.faults.push_back(tag + ": still pending after its engine was dropped ("
                            + std::string(i == 0 ? "HTTP"
                                    : i == 1     ? "WebSocket"
                                                 : "TCP")
                            + ")");
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            r.finished = true;
            return r;
        }

        bool echoed = false;
        size_t streamed = 0;
        bool stream_done = false;
        bool ws_message = false;
        bool ws_closed = false;
        bool tcp_message = false;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        // Message arrival is not part of this condition because the close is requested only once a
        // message is seen. The deadline keeps a lost event from hanging the test.
        while (Clock::now() < deadline && !(echoed && stream_done && ws_closed && tcp_message)) {
            for (auto& c : service->take_completed(owner)) {
                if (c.error) r.faults.push_back(tag + ": job failed: " + *c.error);
                if (c.id == 1) {
                    echoed = true;
                    // The trailing line break makes the match exact: without it, "owner-1" would
                    // also be found in an echo meant for "owner-12".
                    if (c.body.find("X-Owner: " + tag + "\r\n") == std::string::npos)
                        r.faults.push_back(tag + ": another echo: " + c.body.substr(0, 200));
                } else if (c.id == 2) {
                    stream_done = true;
                }
            }
            (void)service->take_stream_events(owner);
            // Drained after the completions, so the pass that sees job 2 finish still collects the
            // blocks already waiting before the loop ends.
            while (auto block = take_stream_chunk(owner, 2))
                streamed += block->size();
            for (auto& e : sockets->take_websocket_events(owner)) {
                if (e.type == "message") {
                    ws_message = true;
                    if (e.json.find(tag) == std::string::npos)
                        r.faults.push_back(tag + ": another WebSocket message: " + e.json);
                    (void)websocket::close(owner, 1, 1000, "");
                } else if (e.type == "close") {
                    ws_closed = true;
                } else if (e.type == "error") {
                    r.faults.push_back(tag + ": WebSocket error " + e.json);
                }
            }
            for (auto& e : socket::take_events(owner)) {
                // Other event types are passed over, so a TCP connection that fails later shows up
                // as "not everything arrived" after the deadline.
                if (e.type != "message") continue;
                tcp_message = true;
                // The event only announces the data; the bytes are taken separately by id. If none
                // are there, the empty string fails the tag check below.
                const std::string bytes = socket::take_bytes(owner, e.id).value_or("");
                if (bytes.find(tag) == std::string::npos)
                    r.faults.push_back(tag + ": another TCP echo: " + bytes);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Checks ws_message too, since a connection that closed without echoing would also have
        // ended the loop.
        if (!(echoed && stream_done && ws_message && ws_closed && tcp_message))
            r.faults.push_back(tag + ": not everything arrived");
        // Must equal the size in the requested URL, so both lost blocks and blocks from another
        // owner's stream under the same id change the sum.
        if (streamed != 150000)
            r.faults.push_back(tag + ": streamed " + std::to_string(streamed) + " bytes");
        forget(owner);
        r.finished = true;
        return r;
    }

private:
    static socket::Command write(std::string bytes)
    {
        socket::Command c { socket::Command::Kind::Write };
        c.bytes = std::move(bytes);
        return c;
    }

    // Ends all three kinds of transfer for one owner. HTTP, WebSocket and TCP state are dropped by
    // separate calls, so leaving one out would let that kind go on delivering.
    static void forget(uint64_t owner)
    {
        js::network_service()->forget_owner(owner);
        js::socket_service()->forget_websockets(owner);
        js::socket_service()->forget_sockets(owner);
    }

    const test::HttpPeer& m_http;
    const test::WsPeer& m_ws;
    const test::SockPeer& m_sock;
};

TEST(NetOwners, EnginesComingAndGoingAmidTheirTransfersGetOnlyTheirOwn)
{
    // Both services are installed before any thread starts, because every round fetches them at
    // once.
    install_network_service();
    websocket::install_socket_service();
    test::HttpPeer http;
    test::WsPeer ws;
    test::SockPeer sock;
    // Four engine threads (the WebSocket limit of five tasks holds with one each), each making
    // and dropping engines in turn: every other one is dropped amid its transfers, at a point
    // that moves from round to round.
    constexpr int kThreads = 4;
    constexpr int kRounds = 6;
    // Sized up front so that each thread appends only to its own element; the outer vector never
    // reallocates while they run, and no lock is needed.
    std::vector<std::vector<Round>> rounds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Engine engine(http, ws, sock);
            // Thread 0 drops rounds 0, 2 and 4 after 0, 600 and 1200 microseconds; thread 1 drops
            // rounds 1, 3 and 5 after 400, 1000 and 1600. Neighbouring threads therefore alternate
            // between dropping and finishing.
            for (int i = 0; i < kRounds; ++i)
                rounds[size_t(t)].push_back(engine.run((i + t) % 2 == 0, 300 * i + 100 * t));
        });
    // Joining comes before reading the results and before the peers, which the engines hold by
    // reference, go out of scope.
    for (auto& th : threads)
        th.join();
    for (const auto& per_thread : rounds) {
        ASSERT_EQ(per_thread.size(), size_t(kRounds));
        for (const auto& r : per_thread) {
            EXPECT_TRUE(r.finished);
            for (const auto& f : r.faults)
                ADD_FAILURE() << f;
        }
    }
}

} // namespace
} // namespace zrv::net
