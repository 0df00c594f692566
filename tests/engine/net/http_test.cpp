/*
 * Runs the network service and the blocking fetch_bytes against a local test server and checks
 * what was sent, what came back and how failures read. In the service tests a job is submitted
 * under an owner, and its events and completion are collected by polling with that owner. Large or
 * binary bodies are taken separately by owner and id, so ids must not clash within an owner. The
 * download tests also need a private file root, which DownloadArea sets up and checks for files
 * that escaped it. NetFetch needs no owner, as its answers come back as return values.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

#include "engine/js/bridge_services.h"
#include "engine/net/fetch.h"
#include "engine/net/http_service.h"
#include "engine/wxfs/extra.h"
#include "engine/wxfs/ops.h"
#include "engine/wxfs/wxfile.h"
#include "tests/support/net_peers/http_peer.h"

namespace zrv::net {
namespace {

using js::HttpCompletion;
using js::HttpJob;
using js::StreamEvent;
using test::HttpPeer;

// A new fixture, and so a new owner and an empty event list, is made for each test; jobs of an
// earlier test can't show up in a later one. Forgetting the owner at the end drops what it left
// unfinished.
class NetHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        install_network_service();
        service = js::network_service();
        owner = service->new_owner();
    }
    void TearDown() override { service->forget_owner(owner); }

    // Follows the service until the job's completion arrives; the events before it are kept.
    HttpCompletion run(HttpJob job)
    {
        // The id is copied first, as the job is moved away on the next line.
        const uint32_t id = job.id;
        service->submit(owner, std::move(job));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& e : service->take_stream_events(owner))
                events.push_back(std::move(e));
            // Completions with another id are taken from the service and dropped, so run() suits
            // one job at a time for the owner.
            for (auto& c : service->take_completed(owner))
                if (c.id == id) return c;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A fatal assertion can't be used in a method that returns a value. The failure is
        // recorded and an empty completion returned.
        ADD_FAILURE() << "no completion for " << id;
        return {};
    }

    // Builds a plain GET; callers set chunked, binary or a time-out on the result before running
    // it.
    static HttpJob get(uint32_t id, std::string url)
    {
        return HttpJob {
            .kind = HttpJob::Kind::Request, .id = id, .method = "GET", .url = std::move(url)
        };
    }

    std::shared_ptr<js::NetworkService> service;
    uint64_t owner { 0 };
    std::vector<StreamEvent> events;
};

TEST_F(NetHttp, AnswersAndFailuresOfRequests)
{
    HttpPeer peer;
    struct Case {
        std::string path;
        uint16_t status;
        std::string body;
        std::string error;
    };
    // Any status the server sends is an answer, even 404 or 500, and leaves the error empty. Five
    // redirects are followed and the sixth fails. A redirect to a file or ftp address is refused
    // too, so a server can't steer a request to a local file. Failures here have status 0 and no
    // body.
    const Case cases[] = {
        { "/status/404", 404, "status 404", "" },
        { "/status/500", 500, "status 500", "" },
        { "/gzip", 200, "hello gzip", "" },
        { "/redirect/5", 200, "landed", "" },
        { "/redirect/6", 0, "", "request:fail Maximum (5) redirects followed" },
        { "/loop", 0, "", "request:fail Maximum (5) redirects followed" },
        { "/to/file", 0, "",
            "request:fail Protocol \"file\" not supported or disabled in libcurl" },
        { "/to/ftp", 0, "", "request:fail Protocol \"ftp\" not supported or disabled in libcurl" },
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto done = run(get(id++, peer.url(c.path)));
        EXPECT_EQ(done.status, c.status);
        EXPECT_EQ(done.body, c.body);
        // value_or turns "no error" into the empty text, so one comparison covers both outcomes.
        EXPECT_EQ(done.error.value_or(""), c.error);
    }
}

// Characters a URL may not carry on the wire (blanks, non-ASCII text, quotes and angle
// brackets) go out percent-encoded as UTF-8, as a browser sends them; escapes already in the
// URL, the other characters and the fragment's removal stay the HTTP client's.
TEST_F(NetHttp, UrlsAreSentWithTheirTextPercentEncoded)
{
    HttpPeer peer;
    struct Case {
        const char* name;
        std::string target;
        std::string sent;
    };
    // The target is what the program writes, sent is what the server must see in the request line.
    // An existing escape is not encoded twice, brackets, bar and braces pass as they are, and the
    // fragment is not sent.
    const Case cases[] = {
        { "blank and CJK in the query", "/echo?q=中文 空格&x=1",
            "/echo?q=%E4%B8%AD%E6%96%87%20%E7%A9%BA%E6%A0%BC&x=1" },
        { "already encoded", "/echo?q=%E4%B8%AD%20", "/echo?q=%E4%B8%AD%20" },
        { "quotes and brackets", "/echo?a=\"<b>\"&c=[1]|{x}", "/echo?a=%22%3Cb%3E%22&c=[1]|{x}" },
        { "fragment", "/echo?a=b c#frag ment", "/echo?a=b%20c" },
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto done = run(get(id++, peer.url(c.target)));
        // The message after << is evaluated only on failure, so reading the optional there can't
        // hit an empty one.
        ASSERT_FALSE(done.error) << *done.error;
        EXPECT_TRUE(peer.last_echo().starts_with("GET " + c.sent + " HTTP/1.1\r\n"))
            << peer.last_echo();
    }
}

TEST_F(NetHttp, RequestsReachAnIpv6Address)
{
    HttpPeer peer;
    const auto done = run(get(1, peer.url6("/text/3")));
    EXPECT_FALSE(done.error) << done.error.value_or("");
    EXPECT_EQ(done.body, "abc");
}

TEST_F(NetHttp, RefusedBeforeAnythingIsSent)
{
    HttpPeer peer;
    struct Case {
        HttpJob job;
        std::string error;
    };
    const Case cases[] = {
        { get(1, "HTTP://127.0.0.1/"), "request:fail 不支持的协议: HTTP://127.0.0.1/" },
        { get(2, "ftp://127.0.0.1/"), "request:fail 不支持的协议: ftp://127.0.0.1/" },
        { HttpJob { .id = 3,
              .method = "GET",
              .url = peer.url("/echo"),
              .header_json = R"({"X-Evil":"a\r\nX-Injected: 1"})" },
            "request:fail invalid header X-Evil" },
        { HttpJob { .id = 4, .method = "GET / HTTP/1.1\r\nX:", .url = peer.url("/echo") },
            "request:fail invalid method GET / HTTP/1.1\r\nX:" },
    };
    for (const auto& c : cases) {
        const auto done = run(c.job);
        EXPECT_EQ(done.error.value_or(""), c.error);
        EXPECT_EQ(done.status, 0);
    }
    // The server has recorded no request at all, so the jobs with the bad header and the bad
    // method were stopped before sending, not answered with an error.
    EXPECT_EQ(peer.last_echo(), "");
}

TEST_F(NetHttp, HeadersAreSentInNameOrderWithTheDefaultContentType)
{
    HttpPeer peer;
    auto job = HttpJob { .id = 1,
        .method = "POST",
        .url = peer.url("/echo"),
        .header_json = R"({"X-B":"2","X-A":1,"X-C":null})",
        .body = "{}" };
    const auto done = run(job);
    ASSERT_FALSE(done.error) << *done.error;
    // The server's copy of the raw request, which lets the test check header order and absence,
    // not only the values.
    const std::string echo = peer.last_echo();
    // The JSON lists X-B first, but the names go out sorted. The null header is left out.
    EXPECT_LT(echo.find("X-A: 1"), echo.find("X-B: 2"));
    EXPECT_EQ(echo.find("X-C"), std::string::npos);
    // A body without a content type of its own gets application/json.
    EXPECT_NE(echo.find("content-type: application/json"), std::string::npos);
    EXPECT_EQ(echo.find("Accept:"), std::string::npos);

    // A GET with a body sends it; a program's own content type is the only one.
    job = HttpJob { .id = 2,
        .method = "GET",
        .url = peer.url("/echo"),
        .header_json = R"({"Content-TYPE":"text/x"})",
        .body = "payload" };
    ASSERT_FALSE(run(job).error);
    const std::string get_echo = peer.last_echo();
    EXPECT_TRUE(get_echo.starts_with("GET /echo"));
    EXPECT_TRUE(get_echo.ends_with("\r\n\r\npayload"));
    EXPECT_EQ(get_echo.find("application/json"), std::string::npos);

    // A DELETE or POST without a body says nothing of a content type: no default of the HTTP
    // client's either (a REST server reading a form body from it would find none).
    for (const char* method : { "DELETE", "POST", "PUT" }) {
        SCOPED_TRACE(method);
        ASSERT_FALSE(run(HttpJob { .id = 3, .method = method, .url = peer.url("/echo") }).error);
        const std::string echo = peer.last_echo();
        EXPECT_TRUE(echo.starts_with(std::string(method) + " /echo"));
        // The search is case-sensitive, so both spellings are checked: the one the service writes
        // itself and the one the HTTP client would add.
        EXPECT_EQ(echo.find("Content-Type"), std::string::npos) << echo;
        EXPECT_EQ(echo.find("content-type"), std::string::npos) << echo;
    }
}

TEST_F(NetHttp, ChunkedBodiesArriveInBlocksAfterTheirHeaders)
{
    HttpPeer peer;
    auto job = get(7, peer.url("/chunked/150000"));
    job.chunked = true;
    // A binary body is not put into the completion, which is why done.body is empty below although
    // 150,000 bytes arrived.
    job.binary = true;
    const auto done = run(job);
    ASSERT_FALSE(done.error) << *done.error;
    EXPECT_EQ(done.body, "");
    // One Headers event and three Chunk events. The headers come first, so a program knows the
    // status before it sees data.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, StreamEvent::Kind::Headers);
    EXPECT_EQ(events[0].status, 200);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(events[i].kind, StreamEvent::Kind::Chunk);
    // The blocks and the whole body wait under (owner, id); NetStream below takes them.
    events.clear();
    // An empty body still announces its headers but has no chunk.
    auto empty = get(8, peer.url("/text/0"));
    empty.chunked = true;
    ASSERT_FALSE(run(empty).error);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, StreamEvent::Kind::Headers);
}

// A text body arrives in pieces that may cut a character; it is checked as UTF-8 as it comes,
// and a body that is not UTF-8 reaches the program with U+FFFD for each bad sequence.
TEST_F(NetHttp, TextBodiesCutAnywhereAreCheckedWhole)
{
    HttpPeer peer;
    struct Case {
        std::string hex;
        std::string body;
    };
    // Each byte that belongs to no whole character becomes its own U+FFFD. In e28261 the first two
    // bytes begin a three-byte character that 61 cuts off, so the result is two U+FFFD and then
    // "a". In 61c3 the body ends in the middle of a character, which shows only once the body is
    // over.
    const Case cases[] = {
        { "61c3a962", "a\u00e9b" },
        { "e282ace282ac", "\u20ac\u20ac" },
        { "f09f9880", "\U0001F600" },
        { "61c3", "a\uFFFD" },
        { "e28261", "\uFFFD\uFFFDa" },
        { "80808080c3a9", "\uFFFD\uFFFD\uFFFD\uFFFD\u00e9" },
        { "c3a9ff", "\u00e9\uFFFD" },
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        // Both ways of delivery must give the same text, as the completion carries the whole text
        // body in either case.
        for (const bool chunked : { false, true }) {
            auto job = get(id++, peer.url("/bytes/" + c.hex));
            job.chunked = chunked;
            const auto done = run(job);
            ASSERT_FALSE(done.error) << *done.error;
            EXPECT_EQ(done.body, c.body);
        }
    }
}

TEST_F(NetHttp, TimeOutsAndBrokenBodies)
{
    HttpPeer peer;
    // The server accepts this request and sends nothing, so only the job's own time-out can end
    // it.
    auto silent = get(1, peer.url("/silent"));
    silent.timeout_ms = 1500;
    EXPECT_EQ(run(silent).error.value_or(""), "request:fail timeout");

    const auto reset = run(get(2, peer.url("/reset")));
    ASSERT_TRUE(reset.error);
    EXPECT_TRUE(reset.error->starts_with("request:fail ")) << *reset.error;
    // The status had arrived before the connection broke, so it is kept beside the error. A caller
    // must look at the error first and not take 200 for success.
    EXPECT_EQ(reset.status, 200);
}

// Large bodies come whole, with a length or without one (their room grows past the large-body
// step), and stop past the limit.
TEST_F(NetHttp, LargeBodiesComeWholeAndStopPastTheLimit)
{
    HttpPeer peer;
    constexpr size_t kSize = 20'000'000;
    std::string text(kSize, 'a');
    for (size_t i = 0; i < kSize; ++i)
        text[i] = char('a' + i % 26);
    for (const bool chunked : { false, true }) {
        SCOPED_TRACE(chunked);
        // The two rounds use different ids, as blocks are stored by owner and id.
        auto job = get(chunked ? 2 : 1, peer.url("/chunked/" + std::to_string(kSize)));
        job.chunked = chunked;
        const auto done = run(job);
        ASSERT_FALSE(done.error) << *done.error;
        // Compared with == inside EXPECT_TRUE, so a failure prints the size and not 20 MB of text.
        EXPECT_TRUE(done.body == text) << done.body.size();
        std::string blocks;
        // Each call takes the next stored block until none is left. A job that was not chunked has
        // none, so its blocks stay empty while its body is whole.
        while (auto block = take_stream_chunk(owner, job.id))
            blocks += *block;
        EXPECT_TRUE(blocks == (chunked ? text : std::string())) << blocks.size();
    }
    auto sized = get(3, peer.url("/big/" + std::to_string(kSize)));
    sized.binary = true;
    ASSERT_FALSE(run(sized).error);
    // The binary body is picked up by owner and id and not from the completion.
    EXPECT_TRUE(take_stream_body(owner, 3) == std::string(kSize, '\0'));

    // The limit is 200 x 1,048,576 = 209,715,200 bytes, and this body is one byte longer.
    auto big = get(4, peer.url("/big/209715201"));
    big.binary = true;
    const auto done = run(big);
    EXPECT_EQ(done.error.value_or(""), "request:fail response body exceeds 209715200 bytes");
}

// A gzip body grows far past its Content-Length: its room, sized by the length and faulted in
// ahead of the fill, moves while it fills, and every byte and block still comes as sent.
TEST_F(NetHttp, AGzipBodyOutgrowsTheRoomItsLengthGave)
{
    // 1.5 million bytes of noise hardly compress, which keeps the packed length, and so the first
    // room, above 1 MiB. The 6 million equal bytes after them pack to almost nothing, so the body
    // grows to about five times its Content-Length.
    constexpr size_t kNoise = 1'500'000;
    std::string plain(kNoise + 6'000'000, 'a');
    // The generator repeats the same noise on each run. Its start value must not be zero, or it
    // would give zeros for ever.
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (size_t i = 0; i < kNoise; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        plain[i] = char(x);
    }
    z_stream z {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    ASSERT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is asked after the stream is set up, as its answer depends on those settings.
    // With that much room a single deflate call with Z_FINISH completes.
    std::string packed(deflateBound(&z, uLong(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(plain.data());
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    // Guards the premise of the test: a packed body of 1 MiB or less would not start with a large
    // room.
    ASSERT_GT(packed.size(), size_t(1) << 20);

    HttpPeer peer;
    peer.route("/packed", { .body = packed, .headers = { "Content-Encoding: gzip" } });
    auto job = get(5, peer.url("/packed"));
    job.chunked = true;
    job.binary = true;
    ASSERT_FALSE(run(job).error);
    // The whole body and the blocks are stored apart; taking one leaves the other to be taken.
    EXPECT_TRUE(take_stream_body(owner, 5) == plain);
    std::string blocks;
    while (auto block = take_stream_chunk(owner, 5))
        blocks += *block;
    EXPECT_TRUE(blocks == plain) << blocks.size();
}

TEST_F(NetHttp, HttpsVerifiesAgainstTheTrustedAuthorities)
{
    HttpPeer peer(HttpPeer::Scheme::Https);
    // The first request runs without the test authority and has to fail; otherwise the success of
    // the second would say nothing about verification.
    const auto untrusted = run(get(1, peer.url("/json")));
    ASSERT_TRUE(untrusted.error);
    set_ca_file_for_testing(HttpPeer::ca_path());
    const auto trusted = run(get(2, peer.url("/json")));
    // The authority file is a process-wide setting, so it is put back before the checks, where a
    // failure can no longer leave it in place.
    set_ca_file_for_testing(std::nullopt);
    EXPECT_FALSE(trusted.error) << trusted.error.value_or("");
    EXPECT_EQ(trusted.body, R"({"ok":true,"n":1})");
}

// Results are kept by owner as well as id. The owner that was forgotten used id 1 too, and its
// five-letter answer must not come back for this owner's job with id 1.
TEST_F(NetHttp, ResultsReachOnlyTheirOwner)
{
    HttpPeer peer;
    const uint64_t other = service->new_owner();
    const uint64_t gone = service->new_owner();
    service->submit(gone, get(1, peer.url("/text/5")));
    service->forget_owner(gone);
    // Same id as the forgotten owner's job; only this owner's result comes back, here.
    const auto done = run(get(1, peer.url("/text/3")));
    EXPECT_EQ(done.body, "abc");
    while (service->has_pending(owner)) {
        (void)service->take_completed(owner);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(service->take_completed(gone).empty());
    EXPECT_TRUE(service->take_completed(other).empty());
    service->forget_owner(other);
}

TEST_F(NetHttp, AForgottenOwnersTransfersEndAndLeaveOthersIdle)
{
    HttpPeer peer;
    const uint64_t gone = service->new_owner();
    auto stalled = get(1, peer.url("/silent"));
    // Far longer than the ten seconds the waits below allow, so the connection closing can't be
    // put down to the time-out.
    stalled.timeout_ms = 60'000;
    service->submit(gone, std::move(stalled));
    // Polls until the condition holds or ten seconds pass. The last call decides the result, so a
    // condition that comes true right at the deadline still counts.
    const auto wait = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    // The request must have reached the server before the owner is forgotten; otherwise the job
    // might be dropped while still queued, with no running transfer to end.
    ASSERT_TRUE(wait([&] { return peer.open_connections() == 1; }));
    // Another owner's transfer is not this one's business.
    EXPECT_FALSE(service->has_pending(owner));
    EXPECT_TRUE(service->has_pending(gone));
    // Pending work is gone for the caller at once, while the connection closes a little later,
    // hence a direct check for one and a wait for the other.
    service->forget_owner(gone);
    EXPECT_FALSE(service->has_pending(gone));
    // The engine is gone: its stalled request is ended, not left to its time-out.
    EXPECT_TRUE(wait([&] { return peer.open_connections() == 0; }));
    EXPECT_TRUE(service->take_completed(gone).empty());
}

namespace fs = std::filesystem;

// A file root of this thread's own (downloads submitted here land in it) with links planted
// in its user area: two that leave it for a folder outside, one that stays inside and one to
// a large file outside. The quota is 100,000 bytes while it lives.
struct DownloadArea {
    wxfs::wxfile::ScopedPrivateRoot root;
    fs::path usr;
    fs::path outside;
    struct stat canary { };

    DownloadArea()
    {
        usr = root.folder() / "usr";
        fs::create_directories(usr / "sub");
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string. The folder is made
        // beside the private root, not in it.
        std::string pattern = (root.folder().parent_path() / "zorv-outside-XXXXXX").string();
        outside = ::mkdtemp(pattern.data());
        std::ofstream(outside / "canary") << "canary";
        std::ofstream(outside / "big").close();
        // Setting the size makes a file of 1 GiB without writing its data.
        fs::resize_file(outside / "big", uint64_t(1) << 30);
        fs::create_symlink(outside, usr / "out_abs");
        // A relative link is resolved from the folder it lies in: from usr, "../.." leads to the
        // parent of the root, where the outside folder is.
        fs::create_symlink("../../" + outside.filename().string(), usr / "out_rel");
        fs::create_symlink("sub", usr / "in");
        fs::create_symlink(outside / "big", usr / "flink");
        ::stat((outside / "canary").c_str(), &canary);
        // The quota is process-wide, so the destructor takes it back.
        wxfs::extra::set_quota_for_testing(100'000);
    }
    ~DownloadArea()
    {
        wxfs::extra::set_quota_for_testing(std::nullopt);
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(outside, ec);
    }

    // The folder outside is as it was: no new entry, the canary's bytes and times kept.
    void expect_outside_kept() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(outside))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string> { "big", "canary" }));
        std::ifstream in(outside / "canary");
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "canary");
        struct stat now { };
        ASSERT_EQ(::stat((outside / "canary").c_str(), &now), 0);
        EXPECT_EQ(now.st_mtim.tv_sec, canary.st_mtim.tv_sec);
        // The time is compared down to nanoseconds, so a rewrite with the same bytes would show
        // too.
        EXPECT_EQ(now.st_mtim.tv_nsec, canary.st_mtim.tv_nsec);
        EXPECT_EQ(fs::file_size(outside / "big"), uint64_t(1) << 30);
    }

    // Names of unfinished downloads left anywhere in the user area (links not followed).
    [[nodiscard]] std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        // A name that starts with a dot marks a download still in progress; the links and files
        // the tests make themselves have no such names.
        for (auto it = fs::recursive_directory_iterator(usr); it != fs::end(it); ++it)
            if (it->path().filename().string().starts_with(".")) found.push_back(it->path());
        return found;
    }
};

// lstat looks at the entry itself and not at what a link points to. A missing file gives 0, which
// matches none of the modes the tests expect.
unsigned mode_of(const fs::path& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

HttpJob download(uint32_t id, std::string url, std::string file_path)
{
    return HttpJob { .kind = HttpJob::Kind::Download,
        .id = id,
        .url = std::move(url),
        .file_path = std::move(file_path) };
}

TEST_F(NetHttp, DownloadsStayInsideTheUserArea)
{
    HttpPeer peer;
    DownloadArea area;
    const std::string long_name(249, 'n');
    const std::string quota
        = "downloadFile:fail the maximum size of the file storage limit is exceeded";
    struct Case {
        const char* name;
        std::string file_path;
        std::string url;
        std::string error;
        // Where the file lands beneath usr, and the folders made for it.
        std::string lands;
        std::vector<std::string> folders;
    };
    // A path through a link is judged by where it leads. Links out of the area fail as if the
    // folder did not exist, while a link that stays inside works, and folders missing beneath it
    // are made. The case with the large file asks for 150,000 bytes against a quota of 100,000.
    // The cases share one area, so what earlier ones stored stays there.
    const Case cases[] = {
        { "a link that leaves", "wxfile://usr/out_abs/x", "/text/10",
            "downloadFile:fail no such file or directory, open wxfile://usr/out_abs/x", "", {} },
        { "a relative link that climbs out", "wxfile://usr/out_rel/new/x", "/text/10",
            "downloadFile:fail no such file or directory, open wxfile://usr/out_rel/new/x", "",
            {} },
        { "a link that stays inside", "wxfile://usr/in/x", "/text/10", "", "sub/x", {} },
        { "new folders through it", "wxfile://usr/in/a/b/x", "/text/10", "", "sub/a/b/x",
            { "sub/a", "sub/a/b" } },
        { "a link to a large file outside", "wxfile://usr/flink", "/text/150000", quota, "", {} },
        { "a name as long as a file may have", "wxfile://usr/" + long_name, "/text/10", "",
            long_name, {} },
    };
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto done = run(download(++id, peer.url(c.url), c.file_path));
        if (!c.error.empty()) {
            // value_or("ok") makes a download that wrongly succeeds show up as "ok" in the
            // message.
            EXPECT_EQ(done.error.value_or("ok"), c.error);
            continue;
        }
        ASSERT_FALSE(done.error) << *done.error;
        EXPECT_EQ(done.body, R"({"filePath":")" + c.file_path + R"("})");
        std::ifstream in(area.usr / c.lands);
        std::string bytes;
        std::getline(in, bytes);
        EXPECT_EQ(bytes, "abcdefghij");
        // The file is readable and writable by its owner alone, and folders made on the way are
        // open to their owner alone.
        EXPECT_EQ(mode_of(area.usr / c.lands), 0600u);
        for (const std::string& folder : c.folders)
            EXPECT_EQ(mode_of(area.usr / folder), 0700u) << folder;
    }
    // The failed download must neither replace the link nor write through it.
    EXPECT_TRUE(fs::is_symlink(area.usr / "flink"));
    EXPECT_TRUE(area.leftovers().empty());
    area.expect_outside_kept();
}

// A file written while a download is under way counts against it: the download's next block
// no longer fits, and it fails without leaving a file.
TEST_F(NetHttp, AWriteMidDownloadCountsAgainstIt)
{
    HttpPeer peer;
    DownloadArea area;
    auto resume = std::make_shared<std::atomic<bool>>(false);
    // The server sends 30,000 of 60,000 bytes and then waits for the flag, which holds the
    // download half done for as long as the test needs. The flag is atomic and shared, as the
    // server reads it while the test sets it.
    peer.route("/held",
        HttpPeer::Response {
            .body = std::string(60'000, 'h'), .stall_after = 30'000, .resume = resume });
    // The planted links take up some bytes of the quota themselves, so their sum is measured and
    // not assumed.
    const uint64_t links = wxfs::extra::usr_bytes::walk(area.usr);
    service->submit(owner, download(1, peer.url("/held"), "wxfile://usr/held.bin"));
    // What is left once the first half has arrived: 70,000 bytes less the links.
    const uint64_t half_held = 100'000 - links - 30'000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The bytes of the unfinished download are counted as they come, so the room falling to this
    // value shows that the first half is in.
    while (wxfs::extra::room(area.usr) > half_held && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(wxfs::extra::room(area.usr), half_held);
    // Ties the file calls to this thread's current root, the same area the download writes to.
    const wxfs::ops::Context files { owner, wxfs::Roots::current() };
    const auto write = [&](const char* name, size_t size) {
        return wxfs::ops::call(files, "writeFile",
            fmt::format(
                R"({{"filePath":"wxfile://usr/{}","data":"{}"}})", name, std::string(size, 'w')));
    };
    EXPECT_EQ(write("w.bin", 50'000), R"({"ok":true})");
    // What the download holds counts: the area has half_held - 50,000 bytes left, not more.
    EXPECT_EQ(write("v.bin", half_held - 50'000 + 1),
        R"({"err":"the maximum size of the file storage limit is exceeded","ok":false})");
    *resume = true;
    HttpCompletion done;
    // Uses the deadline set before the first wait, so both waits together take at most 20 seconds.
    // If it passes, done stays empty and the check below fails.
    while (std::chrono::steady_clock::now() < deadline) {
        auto list = service->take_completed(owner);
        if (!list.empty()) {
            done = list.front();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(done.error.value_or("ok"),
        "downloadFile:fail the maximum size of the file storage limit is exceeded");
    EXPECT_FALSE(fs::exists(area.usr / "held.bin"));
    EXPECT_TRUE(area.leftovers().empty());
    // The failed download gives back all it held: only the links and the 50,000 written bytes
    // remain. The room is then 50,000 less the links, which is half_held - 20,000.
    EXPECT_EQ(wxfs::extra::usr_bytes::walk(area.usr), links + 50'000);
    EXPECT_EQ(wxfs::extra::room(area.usr), half_held - 20'000);
}

} // namespace
} // namespace zrv::net

namespace zrv::net {
namespace {

// fetch_bytes blocks until the whole answer is there and reports failures as the bare text,
// without the "request:fail" prefix of the service. It follows the same rules on redirects, header
// and method checks, URL encoding and body size.
TEST(NetFetch, WholeAnswersOnTheCallingThread)
{
    HttpPeer peer;
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        HeaderPairs headers;
        uint16_t status;
        std::string body;
        std::string error;
    };
    const std::chrono::milliseconds minute(60'000);
    const Case cases[] = {
        { "a status is an answer", "GET", "/status/500", {}, 500, "status 500", "" },
        { "five redirects pass", "GET", "/redirect/5", {}, 200, "landed", "" },
        { "the sixth fails", "GET", "/redirect/6", {}, 0, "", "Maximum (5) redirects followed" },
        { "gzip decoded", "GET", "/gzip", {}, 200, "hello gzip", "" },
        { "no hop to a local file", "GET", "/to/file", {}, 0, "", "*" },
        { "a header that would split the block", "GET", "/json", { { "X-Evil", "a\r\nb: c" } }, 0,
            "", "invalid header X-Evil" },
        { "a method that is no token", "GE T", "/json", {}, 0, "", "invalid method GE T" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = fetch_bytes(c.method, peer.url(c.path), c.headers, {}, minute);
        if (!c.error.empty()) {
            // A fatal check, as error() is read right after it and belongs to a failed result.
            ASSERT_FALSE(got.is_ok());
            if (c.error != "*") {
                EXPECT_EQ(got.error(), c.error);
            }
            continue;
        }
        ASSERT_TRUE(got.is_ok()) << got.error();
        EXPECT_EQ(got->status, c.status);
        EXPECT_EQ(got->body, c.body);
    }
    auto posted
        = fetch_bytes("POST", peer.url("/echo"), { { "X-Test", "yes" } }, "{\"a\":1}", minute);
    ASSERT_TRUE(posted.is_ok()) << posted.error();
    EXPECT_NE(posted->body.find("X-Test: yes\r\n"), std::string::npos) << posted->body;
    // The echo holds the raw request, so the posted body must follow the blank line at its very
    // end.
    EXPECT_TRUE(posted->body.ends_with("\r\n\r\n{\"a\":1}")) << posted->body;

    // A sound's address as a program writes it: blanks and CJK text go out percent-encoded.
    auto written = fetch_bytes("GET", peer.url("/echo?name=第一课 音频"), {}, {}, minute);
    ASSERT_TRUE(written.is_ok()) << written.error();
    EXPECT_TRUE(written->body.starts_with(
        "GET /echo?name=%E7%AC%AC%E4%B8%80%E8%AF%BE%20%E9%9F%B3%E9%A2%91 HTTP/1.1\r\n"))
        << written->body;

    // With 300 ms the time-out comes quickly. Only part of the message is compared, as the rest
    // may vary.
    auto silent = fetch_bytes("GET", peer.url("/silent"), {}, {}, std::chrono::milliseconds(300));
    ASSERT_FALSE(silent.is_ok());
    EXPECT_NE(silent.error().find("timed out"), std::string::npos) << silent.error();

    auto big = fetch_bytes("GET", peer.url("/big/209715201"), {}, {}, minute);
    ASSERT_FALSE(big.is_ok());
    EXPECT_EQ(big.error(), "response body exceeds 209715200 bytes");
}

} // namespace
} // namespace zrv::net
