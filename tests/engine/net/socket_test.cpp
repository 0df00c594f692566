/*
 * Drives TCP and UDP sockets, and one WebSocket, against peers on the loopback interface and
 * checks what the caller is told. A call such as tcp_connect or command answers at once, with an
 * empty string when the request is accepted; its outcome arrives later as events queued under an
 * owner number. The fixture's until() polls that queue into seen, and the assertions then read
 * seen by socket id and event type. Each test gets its own owner number, which TearDown forgets,
 * so no events pass from one test to the next.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "engine/js/bridge_services.h"
#include "engine/net/http_service.h"
#include "engine/net/socket.h"
#include "engine/net/websocket.h"
#include "tests/support/net_peers/sock_peer.h"
#include "tests/support/net_peers/ws_peer.h"

namespace zrv::net::socket {
namespace {

using js::ResolverEvent;
using test::SockPeer;

// One event as the test keeps it. Bytes stay empty except for a message, whose payload is taken
// separately.
struct Seen {
    uint32_t id;
    std::string type;
    std::string json;
    std::string bytes;
};

// Owners far from the bridge's own numbering, one per test.
uint64_t fresh_owner()
{
    // The increment comes before the return, so the first owner is 2^40 + 1 and later calls give a
    // new number each time.
    static uint64_t next = uint64_t(1) << 40;
    return ++next;
}

class NetSocket : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so a test that returns early still gives up its sockets.
    void TearDown() override { forget_owner(owner); }

    // Follows the owner's events until `done` holds for what arrived; message bytes are taken
    // as the resolver takes them.
    std::vector<Seen> until(const std::function<bool(const std::vector<Seen>&)>& done)
    {
        // Running out of time is not a failure here: the events so far are returned and the
        // caller's own checks report what is missing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before events are taken, so a wait that already holds returns
        // without touching the queue. A batch is stored whole, so seen may also hold events that
        // came after the awaited one.
        while (!done(seen) && std::chrono::steady_clock::now() < deadline) {
            for (auto& e : take_events(owner)) {
                Seen s { e.id, e.type, e.json, {} };
                if (e.type == "message") s.bytes = take_bytes(owner, e.id).value_or("<none>");
                seen.push_back(std::move(s));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return seen;
    }
    // Events already in seen count, so waiting twice for the same type on one id returns at once.
    // Tests that need a second message count the messages through until() instead.
    std::vector<Seen> until_type(uint32_t id, const std::string& type)
    {
        return until([&](const std::vector<Seen>& all) {
            return std::any_of(all.begin(), all.end(),
                [&](const Seen& s) { return s.id == id && s.type == type; });
        });
    }
    // Keeps arrival order within one id and drops the other ids, since the order between two
    // sockets is not fixed.
    std::vector<std::string> types(uint32_t id) const
    {
        std::vector<std::string> out;
        for (const auto& s : seen)
            if (s.id == id) out.push_back(s.type);
        return out;
    }
    // The pointer leads into seen. A later until() may grow the vector and move its elements, so
    // look the event up again after waiting.
    const Seen* first(uint32_t id, const std::string& type) const
    {
        for (const auto& s : seen)
            if (s.id == id && s.type == type) return &s;
        return nullptr;
    }

    static Command write(std::string bytes)
    {
        Command c { Command::Kind::Write };
        c.bytes = std::move(bytes);
        return c;
    }
    // The address travels with each datagram, so this works on a bound socket that was never
    // connected.
    static Command send_to(uint16_t port, std::string bytes, std::string host = "127.0.0.1")
    {
        Command c { Command::Kind::Send };
        c.address = std::move(host);
        c.port = port;
        c.bytes = std::move(bytes);
        return c;
    }
    static Command connect_to(std::string host, uint16_t port)
    {
        Command c { Command::Kind::Connect };
        c.address = std::move(host);
        c.port = port;
        return c;
    }

    uint64_t owner { fresh_owner() };
    // Grows over the whole test and is not emptied between waits, so the final checks see the full
    // history.
    std::vector<Seen> seen;
};

TEST_F(NetSocket, TcpEchoWithAWriteQueuedBeforeTheConnection)
{
    SockPeer peer;
    // The empty answer only says the attempt has begun; success is shown by the connect event.
    ASSERT_EQ(tcp_connect(owner, 1, "127.0.0.1", peer.tcp_port(), 2000), "");
    // Accepted while connecting: it waits and goes out once connected.
    ASSERT_EQ(command(owner, 1, write("hello"), "write"), "");
    // The close is requested only after the echo was taken, which fixes the expected order of
    // connect, message, close.
    until_type(1, "message");
    ASSERT_EQ(command(owner, 1, Command { Command::Kind::Close }, "close"), "");
    until_type(1, "close");
    EXPECT_EQ(types(1), (std::vector<std::string> { "connect", "message", "close" }));
    const Seen* m = first(1, "message");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bytes, "hello");
    // The remote port must be the peer's listening port, and size 5 is the length of hello.
    EXPECT_NE(m->json.find(R"("remoteInfo":{"address":"127.0.0.1","family":"IPv4","port":)"
                  + std::to_string(peer.tcp_port()) + R"(,"size":5})"),
        std::string::npos)
        << m->json;
    EXPECT_NE(m->json.find(R"("localInfo":{"address":"127.0.0.1")"), std::string::npos);
    // With the close event taken, nothing may be left waiting for this owner.
    EXPECT_FALSE(has_pending(owner));
    // The id is free again after its close.
    EXPECT_EQ(command(owner, 1, write("x"), "write"), "write:fail socket is not connected");
}

TEST_F(NetSocket, HowTcpConnectionsEnd)
{
    SockPeer peer;
    // A port nothing listens on: bound and closed at once.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, so bind lets the system choose a free one.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads this as the buffer size and writes back the size used, so it must be set
    // before the call.
    socklen_t len = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    // The chosen port is in network byte order and has to be read before the socket is closed.
    const uint16_t closed_port = ntohs(a.sin_port);
    ::close(probe);

    // The text written also steers the peer: BYE makes it close and RST makes it reset. An empty
    // error means that no error text is compared.
    struct Case {
        const char* name;
        std::string host;
        uint16_t port;
        std::string write;
        std::vector<std::string> types;
        std::string error;
    };
    const Case cases[] = {
        { "peer closes its side", "127.0.0.1", peer.tcp_port(), "BYE",
            { "connect", "message", "close" }, "" },
        { "peer resets", "127.0.0.1", peer.tcp_port(), "RST", { "connect", "error", "close" },
            "Connection reset by peer" },
        { "refused, the queued write dropped", "127.0.0.1", closed_port, "lost",
            { "error", "close" }, "connect:fail Connection refused" },
        { "a name through the resolver threads", "localhost", peer.tcp_port(), "BYE",
            { "connect", "message", "close" }, "" },
    };
    uint32_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, starting at 11, keeps the events of earlier cases in seen out of
        // types(id).
        ++id;
        ASSERT_EQ(tcp_connect(owner, id, c.host, c.port, 2000), "");
        const std::string queued = command(owner, id, write(c.write), "write");
        // A refusal on loopback may end the socket before the write is even queued.
        if (c.types.front() == "error")
            EXPECT_TRUE(queued.empty() || queued == "write:fail socket is not connected") << queued;
        else
            ASSERT_EQ(queued, "");
        // Close is the last event in all four expected lists, so the whole list has arrived once
        // it is seen.
        until_type(id, "close");
        EXPECT_EQ(types(id), c.types);
        if (!c.error.empty()) {
            const Seen* e = first(id, "error");
            ASSERT_TRUE(e);
            // The whole JSON is compared. A refused connect carries the connect:fail prefix, while
            // a reset after connecting gives the system's text alone.
            EXPECT_EQ(e->json, R"({"errMsg":")" + c.error + R"("})");
        }
    }
}

TEST_F(NetSocket, ConnectTimesOutWhenThePeerNeverAnswers)
{
    // A listener whose queue is full drops further handshakes, so the connect hangs.
    const int full = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(full, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(full, 0);
    std::vector<int> fillers;
    // The listener has a backlog of 0 and nobody accepts, so on Linux two connects are enough to
    // fill its queue.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, because a connect that gets no answer would otherwise hold up the test
        // itself.
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    // Leaves the kernel time to finish the filling handshakes before the connect under test
    // starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A limit of 100, against 2000 in the other tests, lets the timeout arrive long before until()
    // gives up.
    ASSERT_EQ(tcp_connect(owner, 1, "127.0.0.1", ntohs(a.sin_port), 100), "");
    until_type(1, "close");
    // No connect event comes before the error, and the close still follows it.
    EXPECT_EQ(types(1), (std::vector<std::string> { "error", "close" }));
    ASSERT_TRUE(first(1, "error"));
    EXPECT_EQ(first(1, "error")->json, R"({"errMsg":"connect:fail connection timed out"})");
    // The fillers stay open until the events are checked, since closing them sooner could make
    // room in the queue.
    for (int f : fillers)
        ::close(f);
    ::close(full);
}

TEST_F(NetSocket, RefusalsAnsweredAtOnce)
{
    SockPeer peer;
    // Ids 1 and 2 are taken before the table is built, because several rows expect a refusal for
    // an id in use. The connect is not awaited, so id 1 may be in either state its row names.
    ASSERT_EQ(tcp_connect(owner, 1, "127.0.0.1", peer.tcp_port(), 2000), "");
    ASSERT_TRUE(udp_bind(owner, 2, 0, false).is_ok());
    struct Case {
        const char* name;
        std::string answer;
        std::string expected;
    };
    // The calls run while this array is filled, from top to bottom, and the loop below only
    // compares stored answers. Moving a row therefore changes the order of the calls.
    const Case cases[] = {
        { "port 0", tcp_connect(owner, 3, "127.0.0.1", 0, 100), "connect:fail invalid port" },
        { "port past 65535", tcp_connect(owner, 3, "127.0.0.1", 70000, 100),
            "connect:fail invalid port" },
        { "an id still connecting or connected",
            tcp_connect(owner, 1, "127.0.0.1", peer.tcp_port(), 100),
            "connect:fail socket is already connected" },
        { "an id shared by TCP and UDP", tcp_connect(owner, 2, "127.0.0.1", peer.tcp_port(), 100),
            "connect:fail socket is already connected" },
        { "a second bind", udp_bind(owner, 2, 0, false).error(),
            "bind:fail socket is already bound" },
        { "bind past 65535", udp_bind(owner, 4, 70000, false).error(), "bind:fail invalid port" },
        { "write to no socket", command(owner, 9, write("x"), "write"),
            "write:fail socket is not connected" },
        { "setTTL to no socket", command(owner, 9, Command { Command::Kind::SetTtl }, "setTTL"),
            "setTTL:fail socket is not connected" },
        { "another owner's socket", command(owner + 1, 1, write("x"), "write"),
            "write:fail socket is not connected" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.answer, c.expected) << c.name;
}

TEST_F(NetSocket, UdpBindSendConnectAndWrite)
{
    SockPeer peer;
    // Port 0 asks for any free port. The value returned is the real one and is compared with
    // localInfo at the end.
    auto bound = udp_bind(owner, 1, 0, false);
    ASSERT_TRUE(bound.is_ok());
    EXPECT_NE(bound.value(), 0);
    // Before any connect a write fails; a send needs none; an empty datagram is a message too.
    ASSERT_EQ(command(owner, 1, write("early"), "write"), "");
    // The write before this was accepted although the socket has no peer; its failure comes as an
    // error event and does not stop these two sends.
    ASSERT_EQ(command(owner, 1, send_to(peer.udp_port(), "ping"), "send"), "");
    ASSERT_EQ(command(owner, 1, send_to(peer.udp_port(), ""), "send"), "");
    // Both echoes must be in before the next commands go out, otherwise the second error could
    // arrive ahead of a message.
    until([&](const std::vector<Seen>& all) {
        return std::count_if(all.begin(), all.end(), [](auto& s) { return s.type == "message"; })
            == 2;
    });
    // A failed connect keeps the earlier one, so the write after it still goes out.
    ASSERT_EQ(command(owner, 1, connect_to("127.0.0.1", peer.udp_port()), "connect"), "");
    // The empty host is accepted too and fails later, as an event.
    ASSERT_EQ(command(owner, 1, connect_to("", 9), "connect"), "");
    ASSERT_EQ(command(owner, 1, write("late"), "write"), "");
    until([&](const std::vector<Seen>& all) {
        return std::count_if(all.begin(), all.end(), [](auto& s) { return s.type == "message"; })
            == 3;
    });
    ASSERT_EQ(command(owner, 1, Command { Command::Kind::Close }, "close"), "");
    until_type(1, "close");

    // In order: the bind, the early write failing, the echoes of ping and of the empty datagram,
    // the connect to an empty host failing, the echo of late, and the close.
    EXPECT_EQ(types(1),
        (std::vector<std::string> {
            "listening", "error", "message", "message", "error", "message", "close" }));
    std::vector<std::string> errors, bytes;
    for (const auto& s : seen) {
        if (s.type == "error") errors.push_back(s.json);
        if (s.type == "message") bytes.push_back(s.bytes);
    }
    EXPECT_EQ(errors,
        (std::vector<std::string> { R"({"errMsg":"write:fail socket is not connected"})",
            R"({"errMsg":"connect:fail 无法解析地址 "})" }));
    EXPECT_EQ(bytes, (std::vector<std::string> { "ping", "", "late" }));
    const Seen* empty = nullptr;
    for (const auto& s : seen)
        if (s.type == "message" && s.bytes.empty()) empty = &s;
    ASSERT_TRUE(empty);
    EXPECT_NE(empty->json.find(R"("size":0})"), std::string::npos) << empty->json;
    EXPECT_NE(empty->json.find(R"("localInfo":{"address":"0.0.0.0","family":"IPv4","port":)"
                  + std::to_string(bound.value()) + "}"),
        std::string::npos)
        << empty->json;
}

// TCP, UDP and WebSocket over ::1: the same echoes, the addresses told as IPv6.
TEST_F(NetSocket, TheIpv6LoopbackEchoesToo)
{
    install_network_service();
    SockPeer peer;
    test::WsPeer ws;
    ASSERT_EQ(tcp_connect(owner, 1, "::1", peer.tcp_port(), 2000), "");
    ASSERT_EQ(command(owner, 1, write("six"), "write"), "");
    // The last argument true makes this an IPv6 socket; the other tests pass false.
    ASSERT_TRUE(udp_bind(owner, 2, 0, true).is_ok());
    ASSERT_EQ(command(owner, 2, send_to(peer.udp_port(), "dgram", "::1"), "send"), "");
    // Either socket may be answered first, so the wait counts two messages and the lookups go by
    // id.
    until([&](const std::vector<Seen>& all) {
        return std::count_if(all.begin(), all.end(), [](auto& s) { return s.type == "message"; })
            == 2;
    });
    const Seen* tcp = first(1, "message");
    const Seen* udp = first(2, "message");
    ASSERT_TRUE(tcp && udp);
    EXPECT_EQ(tcp->bytes, "six");
    EXPECT_EQ(udp->bytes, "dgram");
    for (const Seen* m : { tcp, udp })
        EXPECT_NE(
            m->json.find(R"("remoteInfo":{"address":"::1","family":"IPv6")"), std::string::npos)
            << m->json;

    ASSERT_EQ(websocket::connect(owner, 3, ws.base6() + "/echo", "{}", "[]", 5000), "");
    std::vector<std::string> kinds;
    // WebSocket events are taken through another call than the one until() uses, so this loop
    // polls them itself with the same limit of 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline
        && std::find(kinds.begin(), kinds.end(), "message") == kinds.end()) {
        for (auto& e : js::socket_service()->take_websocket_events(owner)) {
            kinds.push_back(e.type);
            // Sending waits for open. The answer is dropped because a failed send shows up as a
            // missing message in kinds.
            if (e.type == "open") (void)websocket::send(owner, 3, "hi", false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(kinds, (std::vector<std::string> { "open", "message" }));
    js::socket_service()->forget_websockets(owner);
}

TEST_F(NetSocket, OwnersKeepTheirOwnSocketsAndForgettingLeavesNothing)
{
    SockPeer peer;
    // TearDown only knows the fixture's owner, so this one has to be forgotten by the test.
    const uint64_t other = fresh_owner();
    // Both use id 1, as two runtimes numbering their sockets from 1 do.
    ASSERT_EQ(tcp_connect(owner, 1, "127.0.0.1", peer.tcp_port(), 2000), "");
    ASSERT_EQ(tcp_connect(other, 1, "127.0.0.1", peer.tcp_port(), 2000), "");
    ASSERT_TRUE(udp_bind(other, 2, 0, false).is_ok());
    ASSERT_EQ(command(owner, 1, write("mine"), "write"), "");
    // This echo is never awaited, so it may be queued or still on its way when the owner is
    // forgotten.
    ASSERT_EQ(command(other, 1, write("theirs"), "write"), "");
    until_type(1, "message");
    EXPECT_EQ(first(1, "message")->bytes, "mine");

    forget_owner(other);
    EXPECT_FALSE(has_pending(other));
    EXPECT_TRUE(take_events(other).empty());
    EXPECT_EQ(take_bytes(other, 1), std::nullopt);
    // Nothing of the forgotten owner arrives later either.
    ASSERT_EQ(command(owner, 1, write("BYE"), "write"), "");
    // A full round trip on the remaining owner gives late events of the forgotten one time to show
    // up before the next checks.
    until_type(1, "close");
    EXPECT_TRUE(take_events(other).empty());
    EXPECT_FALSE(has_pending(other));
    // Its ids are free again.
    EXPECT_TRUE(udp_bind(other, 2, 0, false).is_ok());
    forget_owner(other);
}

TEST(NetSocketLocal, LocalAddressOrTheSystemsReason)
{
    auto found = local_ip();
    if (!found) {
        // No route out of this machine: the reason is the system's text.
        EXPECT_FALSE(found.error().empty());
        // A machine without a network passes as long as a reason was given.
        return;
    }
    in_addr ip;
    // inet_pton returns 1 only for a well-formed dotted address, so the text is checked without
    // expecting a certain network.
    EXPECT_EQ(inet_pton(AF_INET, found->ip.c_str(), &ip), 1) << found->ip;
    if (!found->netmask.empty()) {
        in_addr mask;
        EXPECT_EQ(inet_pton(AF_INET, found->netmask.c_str(), &mask), 1) << found->netmask;
    }
}

} // namespace
} // namespace zrv::net::socket
