/*
 * Drives the LAN debug server over real loopback connections, then checks how LAN addresses are
 * ranked. A test calls start(), which builds the server on the workspace with a fixed token and
 * points a phone at its port; requests then go through the phone or, for broken HTTP, as raw
 * bytes. What the server reports through its callbacks is collected in the fixture and compared
 * afterwards. The clock stands still unless a test moves it, while waits and timeouts run in real
 * time. The expiry and special options have to be set before start().
 */
#include "app/core/preview/lan_debug_server.h"
#include "app/core/project/workspace.h"

#include "tests/app/core/preview/preview_test_support.h"
#include "tests/support/device_client/device_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace zrv::preview {
namespace {

using device_test::DeviceClient;
using device_test::HttpAnswer;
using device_test::RawCall;
using Json = nlohmann::ordered_json;
using test::spin_until;
using test::u8;

// Given to the server and placed in the phone's code, so both sides start out agreeing.
constexpr const char* kToken = "tok3n-Abc_123";
// One text serves a wrong token, an unknown path and a session past its expiry, so the answer does
// not tell which it was.
constexpr const char* kExpired = "调试会话过期了：在 IDE 里重新开一个、再扫码";

// Gives an empty string when the body has no error, so rows that expect success can use "" in the
// same comparison.
std::string error_of(const HttpAnswer& answer)
{
    const Json body = answer.json();
    return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
}

// A LAN server on loopback over a small project, with a phone pointed at it.
class LanDebugServerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        test::core_app();
        project::FileMap files;
        files[u8("pages/index/index.wxml")] = project::FileData::of_text(u8("<view>你好</view>"));
        files[u8("app.json")]
            = project::FileData::of_text(u8(R"({"pages":["pages/index/index"]})"));
        // The length is passed because the data holds a zero byte; without it the array would end
        // after four bytes.
        files[u8("images/dot.png")] = project::FileData::of_bytes(QByteArray("\x89PNG\0\x01", 6));
        ws = std::make_unique<project::ProjectWorkspace>(
            project::Project(project::Json { { "id", "p7" }, { "name", "Shop" } }), files,
            project::ProjectWorkspace::Options {});
        // Time is frozen here and the session runs for two hours from it.
        clock = QDateTime::currentDateTimeUtc();
        expires = clock.addSecs(7200);
    }

    // Starts a server and a matching phone, replacing earlier ones. A first_port of 47400 becomes
    // "any free port" and a wait_ms of 25,000 becomes 300; other values are kept, which is how a
    // test asks for its own range or a long wait.
    LanDebugServer& start(LanDebugServer::Options options = {})
    {
        options.bind = QHostAddress::LocalHost;
        if (options.first_port == 47400) {
            options.first_port = 0;
            options.port_count = 0;
        }
        options.wait_ms = options.wait_ms == 25'000 ? 300 : options.wait_ms;
        // Reads the fixture's clock at each call, so assigning it takes effect on a running
        // server.
        options.now = [this] { return clock; };
        LanDebugServer::Callbacks callbacks;
        callbacks.hello = [this](const Json& hello) { hellos.push_back(hello); };
        callbacks.logs = [this](std::vector<Json> records, int dropped) {
            batches.push_back(records);
            drops.push_back(dropped);
        };
        callbacks.seen = [this] { ++seen; };
        callbacks.files = [this] { ++fetches; };
        // The expiry is handed over here; changing the member later does not reach this server.
        server = std::make_unique<LanDebugServer>(*ws, u8(kToken), expires, callbacks, options);
        EXPECT_EQ(server->start(), std::nullopt);
        // The cloud address is only a carrier: the phone takes the token from its path, and the
        // requests go to the lan part.
        phone = DeviceClient::from_payload(u8("tobrin://debug?u=")
            + QUrl::toPercentEncoding(u8("https://cloud.test/debug/") + u8(kToken)) + u8("&lan=")
            + QUrl::toPercentEncoding(u8("http://127.0.0.1:%1").arg(server->port())));
        EXPECT_TRUE(phone);
        return *server;
    }

    // The server refers to the workspace and is declared after it, so it is destroyed first.
    std::unique_ptr<project::ProjectWorkspace> ws;
    QDateTime clock;
    QDateTime expires;
    std::unique_ptr<LanDebugServer> server;
    std::unique_ptr<DeviceClient> phone;
    std::vector<Json> hellos;
    // Grows together with drops, one entry for each logs call, so equal indexes belong to the same
    // request.
    std::vector<std::vector<Json>> batches;
    std::vector<int> drops;
    int seen { 0 };
    int fetches { 0 };
};

TEST_F(LanDebugServerTest, ProjectInformationOnlyWithTheExactTokenBeforeTheExpiry)
{
    start();
    const HttpAnswer info = phone->info();
    ASSERT_EQ(info.status, 200);
    // ordered_json keeps its members in sequence and compares them so, which makes the order of
    // the keys part of this check.
    EXPECT_EQ(info.json(),
        (Json { { "project", "Shop" }, { "projectId", "p7" }, { "kind", "app" },
            { "version", "l1" }, { "expires", expires.toString(Qt::ISODate).toStdString() },
            { "link", "lan" } }));
    EXPECT_EQ(info.header("cache-control"), "no-store");
    EXPECT_EQ(info.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(info.header("content-length").toInt(), info.body.size());
    EXPECT_EQ(seen, 1);

    // Gives tokXn-Abc_123: right length, one wrong character. Together with the shorter and longer
    // tokens below it rules out a comparison by length or prefix.
    QString changed = u8(kToken);
    changed[3] = u8("X")[0];
    const struct {
        const char* name;
        QByteArray method;
        QString action;
        // Left out, the phone sends its own token; an empty string is sent as an empty token,
        // which is a different case.
        std::optional<QString> token;
        int status;
        const char* error;
    } cases[] = {
        { "one character changed", "GET", QString(), changed, 404, kExpired },
        { "token prefix", "GET", QString(), u8(kToken).left(5), 404, kExpired },
        { "token and more", "GET", QString(), u8(kToken) + u8("x"), 404, kExpired },
        { "empty token", "GET", QString(), u8(""), 404, kExpired },
        { "unknown action", "GET", u8("secrets"), std::nullopt, 404, "not found" },
        { "files by POST", "POST", u8("files"), std::nullopt, 404, "not found" },
        { "trailing slash is the empty action", "GET", u8(""), std::nullopt, 200, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = phone->lan(c.method, c.action, {}, c.token);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(error_of(answer), c.error);
    }
    // Three requests carried the token: seen counts only those.
    EXPECT_EQ(seen, 4);

    // Written by hand to put x where the valid path has t, with the right token behind it.
    auto raw = std::make_unique<RawCall>(u8("127.0.0.1"), server->port(),
        QByteArray("GET /api/debug/x/") + kToken + " HTTP/1.1\r\n\r\n");
    raw->wait();
    EXPECT_EQ(error_of(raw->answer()), kExpired);

    // The very moment of the expiry already counts as expired. Only the clock has jumped, so the
    // server still listens and can say why it refuses, and such a request is not counted as seen.
    clock = expires;
    EXPECT_EQ(error_of(phone->info()), kExpired);
    EXPECT_EQ(seen, 4);
}

TEST_F(LanDebugServerTest, FilesInPathOrderWithBinaryInBase64)
{
    start();
    const HttpAnswer answer = phone->files(DeviceClient::Road::Lan);
    ASSERT_EQ(answer.status, 200);
    // Sorted by path, not in the order the files were added. Text goes out as it is; the image,
    // which is not text, is marked with bin and carried in Base64.
    EXPECT_EQ(answer.json(),
        (Json { { "version", "l1" },
            { "files",
                Json::array({ Json { { "path", "app.json" },
                                  { "text", R"({"pages":["pages/index/index"]})" } },
                    Json { { "path", "images/dot.png" }, { "bin", true },
                        { "data", QByteArray("\x89PNG\0\x01", 6).toBase64().toStdString() } },
                    Json { { "path", "pages/index/index.wxml" },
                        { "text", "<view>你好</view>" } } }) } }));
    EXPECT_EQ(fetches, 1);

    // Edits not saved yet are what the phone gets: the list is never served stale.
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> paths;
        const char* wxml;
    } changes[] = {
        { "an edit", [&] { ws->edit(u8("pages/index/index.wxml"), u8("<view>\"改\"\n</view>")); },
            { "app.json", "images/dot.png", "pages/index/index.wxml" }, "<view>\"改\"\n</view>" },
        { "a new file", [&] { ws->create(u8("a.js"), false, u8("1")); },
            { "a.js", "app.json", "images/dot.png", "pages/index/index.wxml" },
            "<view>\"改\"\n</view>" },
        { "a removed file", [&] { ws->remove(u8("images/dot.png")); },
            { "a.js", "app.json", "pages/index/index.wxml" }, "<view>\"改\"\n</view>" },
    };
    // The rows build on each other: each change is made to the workspace the row before left
    // behind, so their order matters.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change();
        const Json files = phone->files(DeviceClient::Road::Lan).json()["files"];
        std::vector<std::string> paths;
        for (const Json& file : files)
            paths.push_back(file["path"].get<std::string>());
        EXPECT_EQ(paths, c.paths);
        // The page sorts behind all the other paths in each row, so it is the last entry.
        EXPECT_EQ(files.back()["text"], c.wxml);
    }
}

TEST_F(LanDebugServerTest, AfterASaveTheListIsWrittenAheadAndEditsMeanwhileStillShow)
{
    start();
    // The wait is parked before the signal is sent; otherwise the request could arrive after the
    // save and be answered as outdated, not woken.
    auto woken = phone->start_wait(u8("l1"));
    ASSERT_TRUE(spin_until([&] { return server->waiting() == 1; }));
    Q_EMIT ws->saved(1);
    // The phone woken by the save fetches next: its list is on its way before it asks.
    EXPECT_TRUE(server->writing_files());
    // This edit comes after the writing began, so the list in progress no longer matches the
    // workspace. The fetch has to return the new text, but still as l2, because an edit raises no
    // version.
    ws->edit(u8("pages/index/index.wxml"), u8("<view>后来</view>"));
    ASSERT_TRUE(woken->wait());
    const Json listed = phone->files(DeviceClient::Road::Lan).json();
    EXPECT_EQ(listed["version"], "l2");
    EXPECT_EQ(listed["files"].back()["text"], "<view>后来</view>");
    // Writing ahead is not a fetch; only the phone's own request is counted.
    EXPECT_EQ(fetches, 1);

    // Saved twice while a list is written: the last one is written too, and kept.
    Q_EMIT ws->saved(2);
    // Follows at once, while the list for the previous save is still being written. With the first
    // save that makes three, so l1 has become l4.
    Q_EMIT ws->saved(3);
    ASSERT_TRUE(spin_until([&] { return !server->writing_files(); }));
    EXPECT_EQ(phone->files(DeviceClient::Road::Lan).json()["version"], "l4");
    // A list written afresh for this request would have left the server writing.
    EXPECT_FALSE(server->writing_files()) << "the kept list was served";
}

TEST_F(LanDebugServerTest, WaitIsWokenBySaveAndOtherwiseTimesOut)
{
    start();
    // An outdated version answers at once.
    const HttpAnswer outdated = phone->lan("GET", u8("wait?v=l0"));
    EXPECT_EQ(outdated.json(), (Json { { "version", "l1" }, { "changed", true } }));

    // Asks with the current version, so the request is held until a save or the timeout.
    auto woken = phone->start_wait(u8("l1"));
    ASSERT_TRUE(spin_until([&] { return server->waiting() == 1; }));
    // Taken after the request was parked, so the difference shows what the waking adds: exactly
    // one more sign of life.
    const int seen_before = seen;
    Q_EMIT ws->saved(1);
    ASSERT_TRUE(woken->wait());
    EXPECT_EQ(woken->answer().json(), (Json { { "version", "l2" }, { "changed", true } }));
    EXPECT_EQ(seen, seen_before + 1);
    EXPECT_EQ(server->waiting(), 0);

    auto idle = phone->start_wait(u8("l2"));
    ASSERT_TRUE(idle->wait());
    // No save comes, so the 300 ms run out. The phone gets a normal answer with the same version
    // and can simply ask again.
    EXPECT_EQ(idle->answer().json(), (Json { { "version", "l2" }, { "changed", false } }));
    EXPECT_EQ(server->waiting(), 0);

    // A phone that walks away from its wait leaves nothing parked.
    auto gone = phone->start_wait(u8("l2"));
    ASSERT_TRUE(spin_until([&] { return server->waiting() == 1; }));
    // Dropping the connection has to free the parked place as well, since the number of waits is
    // limited.
    gone->abort();
    EXPECT_TRUE(spin_until([&] { return server->waiting() == 0 && server->connections() == 0; }));
}

TEST_F(LanDebugServerTest, LogsSkipRepeatedSequencesNonObjectsAndAllBeyondFiveHundred)
{
    start();
    // A seq of 0 stands for a record without that field.
    auto record = [](int seq, const char* text) {
        Json r { { "text", text } };
        if (seq) r["seq"] = seq;
        return r;
    };
    // Three of these five are kept: a, b and the one without a number. The 7 and the "x" are not
    // objects. The answer names 6, the highest number taken.
    Json first = Json::array({ record(5, "a"), record(6, "b"), 7, "x", record(0, "no seq") });
    HttpAnswer answer = phone->logs(DeviceClient::Road::Lan, first, 2);
    EXPECT_EQ(answer.json(), (Json { { "ok", true }, { "seq", 6 } }));
    // The same records once more, as after an answer that got lost. They are acknowledged again
    // with 6, but the callback gets an empty batch, so nothing is logged twice.
    answer = phone->logs(DeviceClient::Road::Lan, Json::array({ record(5, "a"), record(6, "b") }));
    EXPECT_EQ(answer.json(), (Json { { "ok", true }, { "seq", 6 } }));
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(batches[0].size(), 3u);
    EXPECT_EQ(batches[0][2]["text"], "no seq");
    EXPECT_TRUE(batches[1].empty());
    EXPECT_EQ(drops, (std::vector<int> { 2, 0 }));

    Json many = Json::array();
    for (int i = 1; i <= 600; ++i)
        many.push_back(record(100 + i, "m"));
    // The numbers run from 101 to 700 and only the first 500 records are taken, so the answer says
    // 600. From that the phone can tell that 601 onwards did not get through.
    answer = phone->logs(DeviceClient::Road::Lan, many);
    EXPECT_EQ(answer.json()["seq"], 600);
    EXPECT_EQ(batches.back().size(), 500u);
}

TEST_F(LanDebugServerTest, BodiesUpTo256KiBAreReadAndLargerRefused)
{
    start();
    // Builds a valid hello of exactly the given size: 25 bytes up to the opening quote of pad, the
    // filler, and 2 bytes to close. For 262,144 that is 262,117 times x. The size must be at least
    // 27.
    auto body_of = [](qsizetype size) {
        QByteArray body = R"({"device":"Pixel","pad":")";
        body += QByteArray(size - body.size() - 2, 'x');
        body += "\"}";
        return body;
    };
    const struct {
        const char* name;
        QByteArray action;
        QByteArray body;
        int status;
    } cases[] = {
        { "hello of exactly 262,144 bytes", "hello", body_of(262'144), 200 },
        { "hello one byte more", "hello", body_of(262'145), 413 },
        { "logs one byte more", "logs", body_of(262'145), 413 },
        { "hello that is not an object", "hello", "[1,2]", 200 },
        { "hello that is not JSON", "hello", "\xff\xfe{", 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = phone->lan("POST", QString::fromLatin1(c.action), c.body);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 413) {
            EXPECT_EQ(error_of(answer), "太大了");
        }
    }
    // Five requests, three calls: the two refused for their size never reach a callback. The
    // bodies that are no JSON object still count as a hello, with an empty object in place of the
    // data.
    ASSERT_EQ(hellos.size(), 3u);
    EXPECT_EQ(hellos[0]["device"], "Pixel");
    EXPECT_EQ(hellos[1], Json::object());
    EXPECT_EQ(hellos[2], Json::object());
}

TEST_F(LanDebugServerTest, MalformedRequestsAreRefusedAndHalfRequestsLeaveNothing)
{
    start();
    // The address and token are valid, so in the rows that use it the refusal is due to the broken
    // part alone.
    const QByteArray path = QByteArray("/api/debug/t/") + kToken + "/hello";
    const struct {
        const char* name;
        QByteArray bytes;
        int status;
    } cases[] = {
        { "no request line", "HELLO\r\n\r\n", 400 },
        { "not HTTP/1", "GET " + path + " SPDY/3\r\n\r\n", 400 },
        { "relative target", "GET api HTTP/1.1\r\n\r\n", 400 },
        { "header without colon", "GET " + path + " HTTP/1.1\r\nHost\r\n\r\n", 400 },
        { "length not a number", "POST " + path + " HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400 },
        { "two lengths",
            "POST " + path + " HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400 },
        { "chunked body",
            "POST " + path + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501 },
        { "head beyond 16 KiB", "GET " + path + " HTTP/1.1\r\nX-Pad: " + QByteArray(17 * 1024, 'p'),
            431 },
    };
    // The last row never sends the blank line that ends a head. The server has to refuse it by
    // size as the bytes come in; waiting for the end would keep the connection and its buffer
    // open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawCall call(u8("127.0.0.1"), server->port(), c.bytes);
        ASSERT_TRUE(call.wait());
        EXPECT_EQ(call.answer().status, c.status);
    }
    // A body cut short by the phone: nothing is called and the connection is let go.
    RawCall cut(u8("127.0.0.1"), server->port(),
        "POST " + path + " HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"device\":", true);
    EXPECT_TRUE(spin_until([&] { return cut.finished() && server->connections() == 0; }));
    // Leaves time for a late callback before the lists are checked.
    spin_until([] { return false; }, 50);
    EXPECT_TRUE(hellos.empty());
    EXPECT_EQ(server->connections(), 0);
}

TEST_F(LanDebugServerTest, ParkedWaitsAndConnectionsAreCapped)
{
    LanDebugServer::Options options;
    // Longer than the test runs, so no parked wait frees its place by timing out.
    options.wait_ms = 60'000;
    start(options);
    std::vector<std::unique_ptr<RawCall>> waits;
    for (int i = 0; i < 8; ++i)
        waits.push_back(phone->start_wait(u8("l1")));
    ASSERT_TRUE(spin_until([&] { return server->waiting() == 8; }));
    // The connection itself is accepted; it is the limit of eight parked waits that gives the 503.
    const HttpAnswer ninth = phone->lan("GET", u8("wait?v=l1"));
    EXPECT_EQ(ninth.status, 503);

    // Idle connections fill up to 32 (8 waits and 24 silent ones); the next is refused.
    std::vector<std::unique_ptr<RawCall>> idle;
    for (int i = 0; i < 24; ++i)
        idle.push_back(std::make_unique<RawCall>(u8("127.0.0.1"), server->port(), QByteArray()));
    ASSERT_TRUE(spin_until([&] { return server->connections() == 32; }));
    // Sends not a single byte, so the refusal has to come on connecting and not after a request
    // was read.
    RawCall refused(u8("127.0.0.1"), server->port(), QByteArray());
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(refused.answer().status, 503);

    // Closing answers every parked wait at once.
    server->close();
    // Closing is not a change: the phones get the version they already had, with changed false,
    // and are not left hanging until the timeout.
    for (auto& wait : waits) {
        ASSERT_TRUE(wait->wait());
        EXPECT_EQ(wait->answer().json(), (Json { { "version", "l1" }, { "changed", false } }));
    }
    EXPECT_FALSE(server->listening());
}

TEST_F(LanDebugServerTest, ClosesItselfAtTheExpiry)
{
    // Taken from the real time and set before start(). The fixture's clock stays where it is, so
    // the server has to close by elapsed time, without a request that makes it look at the clock.
    expires = QDateTime::currentDateTimeUtc().addMSecs(300);
    LanDebugServer::Options options;
    // Far beyond the 300 ms to the expiry, so the answer can only come from the closing.
    options.wait_ms = 60'000;
    start(options);
    auto wait = phone->start_wait(u8("l1"));
    ASSERT_TRUE(wait->wait());
    EXPECT_EQ(wait->answer().status, 200);
    EXPECT_FALSE(server->listening());
    // A closed server reports port 0, so its old number cannot be used by mistake.
    EXPECT_EQ(server->port(), 0);
}

TEST_F(LanDebugServerTest, BusyPreferredPortsFallBackToTheNextOrAnyPort)
{
    // Three consecutive ports held by someone else.
    std::vector<std::unique_ptr<QTcpServer>> held;
    quint16 base = 0;
    // Looks for three free ports in a row, in steps of 10. If one of them is taken, the sockets
    // opened so far are released and the next candidate is tried; after 100 candidates the test
    // fails at the check below.
    for (quint16 candidate = 47900; candidate < 48900 && held.size() < 3; candidate += 10) {
        held.clear();
        base = candidate;
        for (quint16 p = candidate; p < candidate + 3; ++p) {
            auto s = std::make_unique<QTcpServer>();
            if (!s->listen(QHostAddress::LocalHost, p)) break;
            held.push_back(std::move(s));
        }
    }
    ASSERT_EQ(held.size(), 3u);
    LanDebugServer::Options options;
    // The whole range is occupied, so the server has to fall back to a port outside it and still
    // be reachable.
    options.first_port = base;
    options.port_count = 3;
    start(options);
    EXPECT_NE(server->port(), 0);
    for (quint16 p = base; p < base + 3; ++p)
        EXPECT_NE(server->port(), p);
    EXPECT_EQ(phone->info().status, 200);
    // Frees the port of the first server, which might lie within the wider range tried next.
    server.reset();

    // The three sockets are still held, so of the five ports only base + 3 and base + 4 can be
    // free.
    options.port_count = 5;
    start(options);
    // The fourth port of the range unless something else holds it too.
    EXPECT_GE(server->port(), base + 3);
}

TEST(LanAddress, RankingPrefersWiredAndWifiPrivateAddresses)
{
    const struct {
        const char* name;
        const char* address;
        int rank;
    } cases[] = {
        { "en0", "192.168.1.20", 3 },
        { "wlan0", "192.168.0.9", 3 },
        { "wlp3s0", "10.0.0.5", 2 },
        { "eth0", "172.16.4.4", 2 },
        { "enp0s31f6", "172.31.255.1", 2 },
        { "Wi-Fi", "10.1.1.1", 2 },
        { "以太网", "10.1.1.1", 2 },
        { "usb0", "192.168.42.1", 1 },
        { "usb0", "10.9.9.9", 0 },
        { "eth0", "172.32.0.1", -1 },
        { "eth0", "8.8.8.8", -1 },
        { "lo", "127.0.0.1", -1 },
        { "eth0", "fe80::1", -1 },
        { "bridge100", "192.168.64.1", -1 },
        { "docker0", "172.17.0.1", -1 },
        { "tun0", "10.8.0.2", -1 },
        { "vEthernet (WSL)", "172.20.0.1", -1 },
        { "virbr0", "192.168.122.1", -1 },
        { "br-3f2a", "172.18.0.1", -1 },
        { "lxcbr0", "10.0.3.1", -1 },
        { "podman1", "10.88.0.1", -1 },
        { "wg0", "10.6.0.2", -1 },
        { "tailscale0", "100.64.0.1", -1 },
        { "vnet3", "192.168.122.5", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rank_lan_address(u8(c.name), u8(c.address)), c.rank)
            << c.name << " " << c.address;

    EXPECT_EQ(best_lan_address(
                  { { u8("bridge100"), u8("192.168.64.1") }, { u8("en0"), u8("10.0.0.5") } }),
        u8("10.0.0.5"));
    // With only excluded addresses there is no result, which is the case of a session without a
    // LAN server. Rank 0 is still good enough, as the next check shows.
    EXPECT_EQ(
        best_lan_address({ { u8("tun0"), u8("10.8.0.2") }, { u8("docker0"), u8("172.17.0.1") } }),
        std::nullopt);
    // Equal ranks keep the first one found.
    EXPECT_EQ(best_lan_address({ { u8("usb0"), u8("10.0.0.1") }, { u8("usb1"), u8("10.0.0.2") } }),
        u8("10.0.0.1"));
}

} // namespace
} // namespace zrv::preview
