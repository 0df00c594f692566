/*
 * Runs a small HTTP/1.1 server on the loopback address that puts one game behind a browser page.
 * One I/O thread accepts sockets and reads requests through Connection, which queues a complete
 * request as a job; pool workers run answer() and post the reply back to the I/O thread for
 * writing. answer() checks Host, Origin and token first, then branches on method and path. Post
 * batches are applied in sequence order under the order lock, which comes before the game lock
 * when both are held. Game events pass through an outbox and reach the sink outside the game lock.
 */
#include "engine/game/web/dev_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <charconv>
#include <chrono>
#include <deque>
#include <fmt/format.h>
#include <sys/random.h>

#include "engine/base/utf8.h"
#include "engine/game/web/resource.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace zrv::game::web {

// The post and sync branches of answer() move the body out, so a request can be answered once.
struct DevServer::Request : RequestHead {
    std::string body;
};

// extra_head holds whole header lines, each with its own "\r\n", because reply_head() puts it
// straight before the empty line.
struct DevServer::Reply {
    int status { 200 };
    std::string type { "text/plain" };
    std::string body;
    std::string extra_head;
};

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(30);
// Compared after a read that found no empty line, so the buffer can pass 65536 bytes by up to one
// chunk before the connection is dropped.
constexpr size_t kMaxHead = 64 * 1024;

using Request = DevServer::Request;
using Reply = DevServer::Reply;

// The cast matters: tolower() is undefined for negative values, which bytes above 127 become where
// char is signed.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips "\r" as well as blanks, so lines cut at "\n" lose their carriage return here. The result
// points into the caller's text.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// from_chars takes no leading "+", so one is removed by hand: "+12" gives 12. Empty text, "+",
// "12a" and values above 64 bits such as 18446744073709551616 give none.
std::optional<uint64_t> decimal(std::string_view text)
{
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// A connection carries one request, hence "Connection: close". The reason phrase is "OK" for 200
// and "ERR" for other statuses.
std::string reply_head(const Reply& r)
{
    return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n"
                       "Cache-Control: no-store\r\nConnection: close\r\n{}\r\n",
        r.status, r.status == 200 ? "OK" : "ERR", r.type, r.body.size(), r.extra_head);
}

// The differences of all bytes are gathered before the verdict, so for equal lengths the time
// taken does not tell where the first mismatch lies.
bool equal_constant_time(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The value of the cookie "wg" in a Cookie header.
std::optional<std::string_view> cookie_token(std::string_view header)
{
    // Pieces are trimmed because browsers separate cookies with "; ": for "a=1; wg=ff" the second
    // piece starts with a blank and yields "ff". The first match wins, and the view lasts as long
    // as the header text.
    while (!header.empty()) {
        const size_t semi = header.find(';');
        const std::string_view piece = trim(header.substr(0, semi));
        if (piece.starts_with("wg=")) return piece.substr(3);
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return std::nullopt;
}

// Returns the first match as it stands, with no percent-decoding, and possibly empty:
// "/?t=ab&t=cd" gives "ab" for "t". The size test keeps the look at the "=" position inside the
// piece.
std::optional<std::string_view> query_text(std::string_view target, std::string_view key)
{
    const size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (true) {
        const size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (piece.size() > key.size() && piece.starts_with(key) && piece[key.size()] == '=')
            return piece.substr(key.size() + 1);
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

// Valid UTF-8 passes through unchanged; other input is rebuilt one decoded code point at a time.
// The loop relies on the decoder reporting a length of at least one for a broken sequence, or it
// would not advance.
std::string to_text(std::string bytes)
{
    if (utf8::is_valid(bytes)) return bytes;
    std::string fixed;
    for (size_t i = 0; i < bytes.size();) {
        const utf8::Decoded d = utf8::decode(bytes, i);
        utf8::append(fixed, d.cp);
        i += d.length;
    }
    return fixed;
}

} // namespace

struct DevServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor { io };
    std::thread io_thread;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable cv;
    // Complete requests waiting for a worker.
    std::deque<std::function<void()>> jobs;
    // Set under `lock`, so a worker cannot miss it between testing its wait condition and going to
    // sleep. It is atomic because accept_next() and a waiting sync call read it without that lock.
    std::atomic<bool> stopping { false };

    // False when the queue is full or the server stops: the request is dropped.
    bool submit(std::function<void()> job)
    {
        // The destructor sets `stopping` and empties the queue under this same lock, so no job can
        // slip in afterwards.
        std::lock_guard guard(lock);
        if (stopping || jobs.size() >= kMaxWaiting) return false;
        jobs.push_back(std::move(job));
        cv.notify_one();
        return true;
    }

    void accept_next(DevServer* server);
};

namespace {

// One connection, read on the I/O thread until its request is complete; only then does a
// worker answer it, and the reply goes out on the I/O thread again. Every read and the write
// expire after the read timeout, so a silent peer holds nothing but its socket.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, DevServer& server, DevServer::Impl& impl)
        : m_stream(std::move(socket))
        , m_server(server)
        , m_impl(impl)
    {
    }

    void start()
    {
        // One deadline for the whole request: later reads do not renew it, so head and body
        // together have 30 seconds.
        m_stream.expires_after(kReadTimeout);
        read_head();
    }

private:
    static constexpr size_t kChunk = 8192;

    // The buffer is contiguous, so one view covers it all. Any later prepare() or consume() may
    // invalidate that view.
    std::string_view buffered() const
    {
        return { static_cast<const char*>(m_buffer.data().data()), m_buffer.size() };
    }

    void read_head()
    {
        // The handler's shared pointer keeps the connection alive while the read is pending. A
        // handler that returns without starting another operation lets go of it, which closes the
        // socket.
        m_stream.async_read_some(m_buffer.prepare(kChunk),
            [self = shared_from_this()](
                boost::system::error_code ec, size_t n) { self->on_head(ec, n); });
    }

    void on_head(boost::system::error_code ec, size_t n)
    {
        if (!ec) m_buffer.commit(n);
        const std::string_view data = buffered();
        std::optional<DevServer::HeadEnd> end = DevServer::head_end(data, m_scanned);
        m_scanned = data.size();
        if (!end) {
            // The peer closed its side before an empty line came, so all that was read counts as
            // the head. With no Content-Length the request is still answered; with one,
            // read_body() finds the body missing and gives up.
            if (ec == asio::error::eof)
                end = DevServer::HeadEnd { data.size(), data.size() };
            else if (ec || data.size() > kMaxHead)
                return;
            else
                return read_head();
        }
        // Must come before consume(), since `data` points into the buffer; parse_head() copies
        // what it keeps into strings.
        static_cast<RequestHead&>(m_request) = DevServer::parse_head(data.substr(0, end->head));
        if (m_request.length > DevServer::kMaxBody)
            return write(Reply { 413, "text/plain", {}, {} });
        m_buffer.consume(std::min(end->body, data.size()));
        m_eof = ec == asio::error::eof;
        read_body();
    }

    void read_body()
    {
        // The read that completed the head may have brought some or all of the body with it. Bytes
        // beyond Content-Length are ignored.
        if (m_buffer.size() >= m_request.length) {
            m_request.body.assign(buffered().substr(0, m_request.length));
            return dispatch();
        }
        if (m_eof) return;
        // Asks for no more than is missing: with a length of 10000 and 3000 bytes buffered it
        // wants 7000, while a larger gap is read in chunks of 8192.
        const size_t want = std::min<uint64_t>(kChunk, m_request.length - m_buffer.size());
        m_stream.async_read_some(m_buffer.prepare(want),
            [self = shared_from_this()](boost::system::error_code ec, size_t n) {
                if (ec) return;
                self->m_buffer.commit(n);
                self->read_body();
            });
    }

    void dispatch()
    {
        // The answer may wait (a sync call for its batches, a replayed call for the renderer):
        // no timer runs meanwhile, the write sets its own.
        m_stream.expires_never();
        // If submit() refuses the job, nothing holds the connection once this handler returns, and
        // it closes without a reply. While a worker runs the job no I/O operation is pending, so
        // m_request needs no lock.
        auto self = shared_from_this();
        (void)m_impl.submit([self] {
            Reply reply = self->m_server.answer(self->m_request);
            // The stream may not be used from two threads at once, so the worker hands the reply
            // over instead of writing it.
            asio::post(self->m_stream.get_executor(),
                [self, reply = std::move(reply)]() mutable { self->write(std::move(reply)); });
        });
    }

    void write(Reply reply)
    {
        // async_write() refers to the bytes without copying them, so head and body live in members
        // until the handler has run.
        m_reply = std::move(reply);
        m_head = reply_head(m_reply);
        m_stream.expires_after(kReadTimeout);
        const std::array<asio::const_buffer, 2> buffers { asio::buffer(m_head),
            asio::buffer(m_reply.body) };
        asio::async_write(
            m_stream, buffers, [self = shared_from_this()](boost::system::error_code, size_t) {
                boost::system::error_code ignored;
                // Tells the browser that the reply is complete; the socket itself closes when the
                // last shared pointer goes.
                self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            });
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    DevServer& m_server;
    DevServer::Impl& m_impl;
    Request m_request;
    Reply m_reply;
    std::string m_head;
    size_t m_scanned { 0 };
    bool m_eof { false };
};

} // namespace

void DevServer::Impl::accept_next(DevServer* server)
{
    acceptor.async_accept([this, server](boost::system::error_code ec, tcp::socket socket) {
        // A failed accept is retried, so one bad connection does not end the service; a cancelled
        // accept or a closed acceptor ends the chain.
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            accept_next(server);
            return;
        }
        if (!stopping) std::make_shared<Connection>(std::move(socket), *server, *this)->start();
        accept_next(server);
    });
}

// For "GET / HTTP/1.1\r\n\r\n" the first "\n" is at 15, giving head 16 and body 18. If a first
// read stopped after 17 bytes, between the last "\r" and "\n", the next search starts at 15 and
// still finds it.
std::optional<DevServer::HeadEnd> DevServer::head_end(std::string_view data, size_t scanned)
{
    // A "\n" already read may start the empty line with the bytes that came after it.
    const size_t from = scanned > 2 ? scanned - 2 : 0;
    for (size_t i = data.find('\n', from); i != std::string_view::npos;
         i = data.find('\n', i + 1)) {
        if (i + 1 < data.size() && data[i + 1] == '\n') return HeadEnd { i + 1, i + 2 };
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n')
            return HeadEnd { i + 1, i + 3 };
    }
    return std::nullopt;
}

RequestHead DevServer::parse_head(std::string_view head)
{
    RequestHead req;
    size_t line_end = head.find('\n');
    const std::string_view request_line = trim(head.substr(0, line_end));
    {
        size_t pos = 0;
        auto word = [&]() {
            while (pos < request_line.size()
                && (request_line[pos] == ' ' || request_line[pos] == '\t'))
                ++pos;
            const size_t start = pos;
            while (
                pos < request_line.size() && request_line[pos] != ' ' && request_line[pos] != '\t')
                ++pos;
            return request_line.substr(start, pos - start);
        };
        // The request line is split at runs of blanks and tabs; what follows the second word,
        // normally the HTTP version, is not examined.
        req.method = std::string(word());
        req.target = std::string(word());
        if (req.target.empty()) req.target = "/";
    }
    while (line_end != std::string_view::npos && line_end + 1 < head.size()) {
        const size_t start = line_end + 1;
        line_end = head.find('\n', start);
        // On a last line without "\n", line_end is npos and the oversized count makes substr()
        // take the rest. Because line_end has already moved on, a line without a colon can simply
        // be skipped.
        std::string_view line = head.substr(start, line_end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = lower(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (name == "content-length")
            req.length = decimal(value).value_or(0);
        else if (name == "host")
            req.host = std::string(value);
        else if (name == "origin")
            req.origin = std::string(value);
        else if (name == "cookie") {
            // Several Cookie headers are joined with the separator that cookie_token() splits on.
            if (!req.cookie.empty()) req.cookie += "; ";
            req.cookie += value;
        }
    }
    return req;
}

// Unlike query_text(), a match with an unusable value is passed over and the search goes on:
// "?seq=x&seq=7" gives 7.
std::optional<uint64_t> DevServer::query_num(std::string_view target, std::string_view key)
{
    const size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (true) {
        const size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (piece.size() > key.size() && piece.starts_with(key) && piece[key.size()] == '=') {
            std::string_view digits = piece.substr(key.size() + 1);
            if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
            // decimal() would accept a "+" of its own, so this test is what rejects "++5" after
            // the first sign is removed.
            const bool all_digits = !digits.empty()
                && std::all_of(
                    digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (all_digits)
                if (auto v = decimal(digits)) return v;
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

Result<std::unique_ptr<DevServer>> DevServer::start(std::unique_ptr<WebGame> game, EventSink sink)
{
    std::unique_ptr<DevServer> server(new DevServer());
    // Read before the game is moved into the server on the next line.
    server->m_remote = game->remote();
    server->m_game = std::move(game);
    server->m_sink = std::move(sink);
    uint8_t random[16];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        return Error::make(ErrorKind::Io, "取不到随机数，无法生成访问令牌");
    // Two hex digits per byte, with a leading zero where needed, make a token of 32 characters.
    for (uint8_t b : random)
        server->m_token += fmt::format("{:02x}", b);
    server->m_impl = std::make_unique<Impl>();
    Impl& impl = *server->m_impl;
    boost::system::error_code ec;
    // Port 0 lets the system choose a free port, which is read back from the acceptor after
    // listen(). Each step runs only if the ones before it succeeded, so `ec` keeps the first
    // error.
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    impl.acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl.acceptor.bind(endpoint, ec);
    if (!ec) impl.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Error::make(ErrorKind::Io, fmt::format("本地服务起不来：{}", ec.message()));
    server->m_port = impl.acceptor.local_endpoint(ec).port();
    // The first accept must be pending before the I/O thread starts: run() returns at once when
    // there is no work.
    impl.accept_next(server.get());
    impl.io_thread = std::thread([&impl] { impl.io.run(); });
    for (size_t i = 0; i < kPoolThreads; ++i)
        impl.workers.emplace_back([&impl] {
            while (true) {
                std::function<void()> job;
                {
                    std::unique_lock guard(impl.lock);
                    // Stopping takes precedence over queued jobs. A job is moved out and run with
                    // the lock released, so a long answer does not hold up the queue or the other
                    // workers.
                    impl.cv.wait(guard, [&] { return impl.stopping || !impl.jobs.empty(); });
                    if (impl.stopping) return;
                    job = std::move(impl.jobs.front());
                    impl.jobs.pop_front();
                }
                job();
            }
        });
    return server;
}

DevServer::~DevServer()
{
    // Empty when start() failed before creating it, as when no random bytes could be had. A later
    // failure can leave the I/O thread unstarted, hence the joinable() test below.
    if (!m_impl) return;
    Impl& impl = *m_impl;
    asio::post(impl.io, [&impl] {
        boost::system::error_code ignored;
        impl.acceptor.close(ignored);
    });
    impl.io.stop();
    if (impl.io_thread.joinable()) impl.io_thread.join();
    // Declared outside the block so that the abandoned jobs, and the connections they hold, are
    // destroyed after the lock is released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(impl.lock);
        impl.stopping = true;
        dropped.swap(impl.jobs);
    }
    impl.cv.notify_all();
    // Wakes sync calls waiting for their batches; they see `stopping` and go on.
    m_order_cv.notify_all();
    // A worker finishes the answer it is on, so this lasts as long as the slowest one. The server
    // must not be destroyed on a worker, which would then join itself.
    for (std::thread& t : impl.workers)
        t.join();
    // The renderer's thread may still hand scripts to the game: it ends before the game does.
    m_renderer.reset();
}

void DevServer::attach_renderer(std::unique_ptr<Renderer> renderer)
{
    // Workers read this pointer without a lock, hence the rule to attach before the page is
    // opened.
    m_renderer = std::move(renderer);
}

std::string DevServer::url() const
{
    return fmt::format("http://127.0.0.1:{}/__wg.html?t={}", m_port, m_token);
}

// The caller holds the game lock. Taking the outbox lock inside it keeps the events in the order
// in which the game gave them out, whichever thread collects them.
void DevServer::take_events_locked(WebGame& game)
{
    std::lock_guard guard(m_outbox_lock);
    while (auto event = game.take_event())
        m_outbox.push_back(std::move(*event));
}

void DevServer::deliver_events()
{
    // Held from the swap through the sink calls, so two threads cannot deliver their batches out
    // of order. The outbox lock is released first, so other threads can queue events while the
    // sink runs.
    std::lock_guard deliver(m_deliver_lock);
    std::vector<std::string> events;
    {
        std::lock_guard guard(m_outbox_lock);
        events.swap(m_outbox);
    }
    if (!m_sink) return;
    for (const std::string& e : events)
        m_sink(e);
}

// `f` runs with the game lock held and so must not call with_game() itself.
void DevServer::with_game(const std::function<void(WebGame&)>& f)
{
    {
        std::lock_guard guard(m_game_lock);
        f(*m_game);
        take_events_locked(*m_game);
    }
    deliver_events();
}

DevServer::Reply DevServer::answer(Request& req)
{
    const std::string_view target = req.target;
    const std::string_view path = target.substr(0, target.find('?'));

    // Only this server's own page: its Host, its Origin, and the token.
    const std::string own_ip = fmt::format("127.0.0.1:{}", m_port);
    const std::string own_name = fmt::format("localhost:{}", m_port);
    // A missing Host fails but a missing Origin passes, since browsers leave Origin out of
    // ordinary page loads.
    const bool host_ok = req.host && (*req.host == own_ip || *req.host == own_name);
    const bool origin_ok
        = !req.origin || *req.origin == "http://" + own_ip || *req.origin == "http://" + own_name;
    const bool is_boot = req.method == "GET" && (path == "/" || path == "/__wg.html");
    auto cookie = cookie_token(req.cookie);
    const bool cookie_ok = cookie && equal_constant_time(*cookie, m_token);
    auto query_token = query_text(target, "t");
    // The token in the query counts for the boot page alone. Other requests must bring the cookie
    // that the boot reply sets.
    const bool query_ok = is_boot && query_token && equal_constant_time(*query_token, m_token);
    if (!host_ok || !origin_ok || !(cookie_ok || query_ok)) {
        return Reply { 403, "text/plain", "forbidden", {} };
    }

    Reply reply;
    if (req.method == "POST" && path == "/__wg/rcall") {
        // The renderer carries the batch out with no lock held; without one there is no reply.
        if (m_renderer) {
            const auto out
                = m_renderer->replay(std::vector<uint8_t>(req.body.begin(), req.body.end()));
            if (out && out->reply) reply.body.assign(out->reply->begin(), out->reply->end());
        }
        {
            std::lock_guard guard(m_game_lock);
            take_events_locked(*m_game);
        }
        deliver_events();
        reply.type = "application/json";
        return reply;
    }
    if (req.method == "POST" && path == "/__wg/post") {
        const uint64_t seq = query_num(target, "seq").value_or(0);
        {
            std::lock_guard order(m_order_lock);
            // A batch that comes early waits: with `done` at 3, batch 5 is only stored; when 4
            // arrives the loop applies 4, then 5, and `done` ends at 5. A number sent again while
            // still waiting replaces the stored text.
            m_order.pending[seq] = to_text(std::move(req.body));
            while (true) {
                auto it = m_order.pending.find(m_order.done + 1);
                if (it == m_order.pending.end()) break;
                const std::string batch = std::move(it->second);
                m_order.pending.erase(it);
                // The game lock is released between batches so that other requests get a turn,
                // while the order lock stays held so that no other worker applies batches in
                // between.
                std::lock_guard guard(m_game_lock);
                std::string_view rest = batch;
                // A batch holds one message per line; empty lines are skipped and a "\r" before
                // the "\n" is dropped.
                while (!rest.empty()) {
                    const size_t nl = rest.find('\n');
                    std::string_view line = rest.substr(0, nl);
                    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                    if (!line.empty()) m_game->post_message(line);
                    if (nl == std::string_view::npos) break;
                    rest.remove_prefix(nl + 1);
                }
                // Raised after the last message is posted, so a sync call that sees this number
                // also sees the batch's effects.
                ++m_order.done;
                take_events_locked(*m_game);
            }
            m_order_cv.notify_all();
        }
        deliver_events();
        return reply;
    }
    if (req.method == "POST" && path == "/__wg/sync") {
        // `after` names the last post batch the call depends on. The wait gives up after 5 seconds
        // and the call is made anyway; without `after` there is no wait. The order lock is
        // released before the game lock is taken.
        if (auto after = query_num(target, "after")) {
            std::unique_lock order(m_order_lock);
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (m_order.done < *after && std::chrono::steady_clock::now() < give_up
                && !m_impl->stopping)
                m_order_cv.wait_for(order, std::chrono::milliseconds(50));
        }
        const std::string body = to_text(std::move(req.body));
        {
            std::lock_guard guard(m_game_lock);
            reply.body = m_game->call_message(body);
            take_events_locked(*m_game);
        }
        deliver_events();
        reply.type = "text/plain; charset=utf-8";
        return reply;
    }
    if (req.method == "GET" && path == "/__wg/poll") {
        {
            std::lock_guard guard(m_game_lock);
            // Does not wait for a script: when the game has none, the page gets an empty body.
            reply.body = m_game->take_js().value_or(std::string());
            take_events_locked(*m_game);
        }
        deliver_events();
        reply.type = "application/javascript; charset=utf-8";
        return reply;
    }
    if (req.method == "GET") {
        std::optional<Resource> answer;
        resource::Unlocked early = resource::unlocked(target);
        // `handled` decides, not the presence of an answer: a target that is handled but has no
        // resource ends as 404 without asking the game.
        if (early.handled) {
            answer = std::move(early.answer);
        }
        // The reset also discards batches left waiting by the former page, whose numbers could
        // clash with the new ones.
        if (is_boot) {
            // A new page session numbers its post batches from 1 again.
            std::lock_guard order(m_order_lock);
            m_order = Order {};
        }
        {
            std::lock_guard guard(m_game_lock);
            if (!early.handled) answer = m_game->resource(target);
            take_events_locked(*m_game);
        }
        deliver_events();
        if (answer) {
            reply.type = std::string(answer->type);
            reply.body.assign(answer->body.begin(), answer->body.end());
        } else {
            reply.status = 404;
            reply.body = "not found";
        }
        // This cookie lets the page's later requests through the check above. HttpOnly hides it
        // from scripts, and SameSite=Strict keeps browsers from attaching it to requests started
        // by other sites.
        if (is_boot)
            reply.extra_head
                = fmt::format("Set-Cookie: wg={}; Path=/; HttpOnly; SameSite=Strict\r\n", m_token);
        return reply;
    }
    // Also reached by a POST to an unknown path, which therefore gets 405 and not 404.
    reply.status = 405;
    return reply;
}

} // namespace zrv::game::web
