#include "engine/game/web/dev_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <deque>
#include <fmt/format.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/base/utf8.h"
#include "engine/game/web/resource.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace zrv::game::web {

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(30);
constexpr size_t kMaxHead = 64 * 1024;

struct Request : RequestHead {
    std::string body;
};

struct Reply {
    int status { 200 };
    std::string type { "text/plain" };
    std::string body;
    std::string extra_head;
};

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::optional<uint64_t> decimal(std::string_view text)
{
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Waits until the descriptor can be read, at most until `deadline`.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p { fd, POLLIN, 0 };
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left.count(), 1000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

bool send_reply(int fd, const Reply& r)
{
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n"
                                   "Cache-Control: no-store\r\nConnection: close\r\n{}\r\n",
        r.status, r.status == 200 ? "OK" : "ERR", r.type, r.body.size(), r.extra_head);
    return write_all(fd, head) && write_all(fd, r.body);
}

enum class ReadResult { Ok, Failed, TooLarge };

// One request as the page sends it. Header names are compared ignoring case; the body is
// exactly Content-Length bytes.
ReadResult read_request(int fd, Request& req)
{
    const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
    std::string data;
    char buffer[8192];
    size_t head_end = std::string::npos;
    size_t body_start = 0;
    bool eof = false;
    while (head_end == std::string::npos) {
        // The head ends at the first empty line ("\n\n" or "\n\r\n").
        for (size_t i = data.find('\n'); i != std::string::npos; i = data.find('\n', i + 1)) {
            if (i + 1 < data.size() && data[i + 1] == '\n') {
                head_end = i + 1;
                body_start = i + 2;
                break;
            }
            if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') {
                head_end = i + 1;
                body_start = i + 3;
                break;
            }
        }
        if (head_end != std::string::npos) break;
        if (eof) {
            head_end = data.size();
            body_start = data.size();
            break;
        }
        if (data.size() > kMaxHead) return ReadResult::Failed;
        if (!wait_readable(fd, deadline)) return ReadResult::Failed;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Failed;
        if (n == 0)
            eof = true;
        else
            data.append(buffer, size_t(n));
    }
    static_cast<RequestHead&>(req) = DevServer::parse_head(std::string_view(data.data(), head_end));
    if (req.length > DevServer::kMaxBody) return ReadResult::TooLarge;
    req.body = data.substr(std::min(body_start, data.size()));
    if (req.body.size() > req.length) req.body.resize(req.length);
    while (req.body.size() < req.length) {
        if (!wait_readable(fd, deadline)) return ReadResult::Failed;
        const ssize_t n
            = ::recv(fd, buffer, std::min<size_t>(sizeof buffer, req.length - req.body.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ReadResult::Failed;
        req.body.append(buffer, size_t(n));
    }
    return ReadResult::Ok;
}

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
    while (!header.empty()) {
        const size_t semi = header.find(';');
        const std::string_view piece = trim(header.substr(0, semi));
        if (piece.starts_with("wg=")) return piece.substr(3);
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return std::nullopt;
}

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
    std::thread accept_thread;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable cv;
    std::deque<int> waiting;
    std::atomic<bool> stopping { false };

    void accept_next(DevServer* server)
    {
        acceptor.async_accept([this, server](boost::system::error_code ec, tcp::socket socket) {
            if (ec) {
                if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
                accept_next(server);
                return;
            }
            const int fd = ::dup(socket.native_handle());
            boost::system::error_code ignored;
            socket.close(ignored);
            if (fd >= 0) {
                std::lock_guard guard(lock);
                if (waiting.size() >= kMaxWaiting || stopping)
                    ::close(fd);
                else
                    waiting.push_back(fd);
                cv.notify_one();
            }
            accept_next(server);
        });
    }
};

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
        req.method = std::string(word());
        req.target = std::string(word());
        if (req.target.empty()) req.target = "/";
    }
    while (line_end != std::string_view::npos && line_end + 1 < head.size()) {
        const size_t start = line_end + 1;
        line_end = head.find('\n', start);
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
            if (!req.cookie.empty()) req.cookie += "; ";
            req.cookie += value;
        }
    }
    return req;
}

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
    server->m_remote = game->remote();
    server->m_game = std::move(game);
    server->m_sink = std::move(sink);
    uint8_t random[16];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        return Error::make(ErrorKind::Io, "取不到随机数，无法生成访问令牌");
    for (uint8_t b : random)
        server->m_token += fmt::format("{:02x}", b);
    server->m_impl = std::make_unique<Impl>();
    Impl& impl = *server->m_impl;
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    impl.acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl.acceptor.bind(endpoint, ec);
    if (!ec) impl.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Error::make(ErrorKind::Io, fmt::format("本地服务起不来：{}", ec.message()));
    server->m_port = impl.acceptor.local_endpoint(ec).port();
    DevServer* self = server.get();
    impl.accept_next(self);
    impl.accept_thread = std::thread([&impl] { impl.io.run(); });
    for (size_t i = 0; i < kPoolThreads; ++i)
        impl.workers.emplace_back([self, &impl] {
            while (true) {
                int fd;
                {
                    std::unique_lock guard(impl.lock);
                    impl.cv.wait(guard, [&] { return impl.stopping || !impl.waiting.empty(); });
                    if (impl.stopping) return;
                    fd = impl.waiting.front();
                    impl.waiting.pop_front();
                }
                self->serve(fd);
                ::close(fd);
            }
        });
    return server;
}

DevServer::~DevServer()
{
    if (!m_impl) return;
    Impl& impl = *m_impl;
    asio::post(impl.io, [&impl] {
        boost::system::error_code ignored;
        impl.acceptor.close(ignored);
    });
    impl.io.stop();
    if (impl.accept_thread.joinable()) impl.accept_thread.join();
    {
        std::lock_guard guard(impl.lock);
        impl.stopping = true;
        for (int fd : impl.waiting)
            ::close(fd);
        impl.waiting.clear();
    }
    impl.cv.notify_all();
    m_order_cv.notify_all();
    for (std::thread& t : impl.workers)
        t.join();
    // The renderer's thread may still hand scripts to the game: it ends before the game does.
    m_renderer.reset();
}

void DevServer::attach_renderer(std::unique_ptr<Renderer> renderer)
{
    m_renderer = std::move(renderer);
}

std::string DevServer::url() const
{
    return fmt::format("http://127.0.0.1:{}/__wg.html?t={}", m_port, m_token);
}

void DevServer::take_events_locked(WebGame& game)
{
    std::lock_guard guard(m_outbox_lock);
    while (auto event = game.take_event())
        m_outbox.push_back(std::move(*event));
}

void DevServer::deliver_events()
{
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

void DevServer::with_game(const std::function<void(WebGame&)>& f)
{
    {
        std::lock_guard guard(m_game_lock);
        f(*m_game);
        take_events_locked(*m_game);
    }
    deliver_events();
}

void DevServer::serve(int fd)
{
    Request req;
    const ReadResult read = read_request(fd, req);
    if (read == ReadResult::Failed) return;
    if (read == ReadResult::TooLarge) {
        (void)send_reply(fd, Reply { 413, "text/plain", {}, {} });
        return;
    }
    const std::string_view target = req.target;
    const std::string_view path = target.substr(0, target.find('?'));

    // Only this server's own page: its Host, its Origin, and the token.
    const std::string own_ip = fmt::format("127.0.0.1:{}", m_port);
    const std::string own_name = fmt::format("localhost:{}", m_port);
    const bool host_ok = req.host && (*req.host == own_ip || *req.host == own_name);
    const bool origin_ok
        = !req.origin || *req.origin == "http://" + own_ip || *req.origin == "http://" + own_name;
    const bool is_boot = req.method == "GET" && (path == "/" || path == "/__wg.html");
    auto cookie = cookie_token(req.cookie);
    const bool cookie_ok = cookie && equal_constant_time(*cookie, m_token);
    auto query_token = query_text(target, "t");
    const bool query_ok = is_boot && query_token && equal_constant_time(*query_token, m_token);
    if (!host_ok || !origin_ok || !(cookie_ok || query_ok)) {
        (void)send_reply(fd, Reply { 403, "text/plain", "forbidden", {} });
        return;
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
        (void)send_reply(fd, reply);
        return;
    }
    if (req.method == "POST" && path == "/__wg/post") {
        const uint64_t seq = query_num(target, "seq").value_or(0);
        {
            std::lock_guard order(m_order_lock);
            m_order.pending[seq] = to_text(std::move(req.body));
            while (true) {
                auto it = m_order.pending.find(m_order.done + 1);
                if (it == m_order.pending.end()) break;
                const std::string batch = std::move(it->second);
                m_order.pending.erase(it);
                std::lock_guard guard(m_game_lock);
                std::string_view rest = batch;
                while (!rest.empty()) {
                    const size_t nl = rest.find('\n');
                    std::string_view line = rest.substr(0, nl);
                    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                    if (!line.empty()) m_game->post_message(line);
                    if (nl == std::string_view::npos) break;
                    rest.remove_prefix(nl + 1);
                }
                ++m_order.done;
                take_events_locked(*m_game);
            }
            m_order_cv.notify_all();
        }
        deliver_events();
        (void)send_reply(fd, reply);
        return;
    }
    if (req.method == "POST" && path == "/__wg/sync") {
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
        (void)send_reply(fd, reply);
        return;
    }
    if (req.method == "GET" && path == "/__wg/poll") {
        {
            std::lock_guard guard(m_game_lock);
            reply.body = m_game->take_js().value_or(std::string());
            take_events_locked(*m_game);
        }
        deliver_events();
        reply.type = "application/javascript; charset=utf-8";
        (void)send_reply(fd, reply);
        return;
    }
    if (req.method == "GET") {
        std::optional<Resource> answer;
        resource::Unlocked early = resource::unlocked(target);
        if (early.handled) {
            answer = std::move(early.answer);
        }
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
        if (is_boot)
            reply.extra_head
                = fmt::format("Set-Cookie: wg={}; Path=/; HttpOnly; SameSite=Strict\r\n", m_token);
        (void)send_reply(fd, reply);
        return;
    }
    reply.status = 405;
    (void)send_reply(fd, reply);
}

} // namespace zrv::game::web
