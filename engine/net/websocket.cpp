#include "engine/net/websocket.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <charconv>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <typeinfo>
#include <vector>

#include <fmt/format.h>
#include <jsapi.h>

#include "engine/base/thread.h"
#include "engine/js/bin_channel.h"
#include "engine/js/binary.h"
#include "engine/js/bridge_services.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"
#include "engine/json/json.h"
#include "engine/net/headers.h"
#include "engine/net/http_service.h"
#include "engine/net/socket.h"

namespace zrv::net::websocket {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bws = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Key = std::pair<uint64_t, uint32_t>;

constexpr size_t kMaxTasks = 5;
constexpr uint64_t kDefaultTimeoutMs = 60'000;
constexpr size_t kMaxMessage = size_t(64) << 20;
constexpr auto kCloseLimit = std::chrono::seconds(5);

struct Cmd {
    enum class Kind { Text, Binary, Close };
    Kind kind { Kind::Text };
    std::string data;
    uint16_t code { 1000 };
};

class Task;

// The process-wide tables: tasks, events and received binary messages, each keyed by owner.
class Hub final : public js::SocketService {
public:
    Hub()
        : m_work(asio::make_work_guard(m_io))
    {
    }

    void forget_websockets(uint64_t owner) override;
    // TCP and UDP sockets live in their own module; the bridge reaches them through this hub.
    void forget_sockets(uint64_t owner) override { socket::forget_owner(owner); }
    std::vector<js::ResolverEvent> take_socket_events(uint64_t owner) override
    {
        return socket::take_events(owner);
    }
    bool socket_has_pending(uint64_t owner) override { return socket::has_pending(owner); }
    std::vector<js::ResolverEvent> take_websocket_events(uint64_t owner) override;
    bool websocket_has_pending(uint64_t owner) override
    {
        std::lock_guard lock(m_lock);
        return std::any_of(
                   m_events.begin(), m_events.end(), [&](auto& e) { return e.first == owner; })
            || std::any_of(
                m_tasks.begin(), m_tasks.end(), [&](auto& e) { return e.first.first == owner; });
    }

    std::string connect(uint64_t owner, uint32_t id, const std::string& url,
        const std::string& header_json, const std::string& protocols_json, uint64_t timeout_ms);
    std::string command(uint64_t owner, uint32_t id, Cmd cmd, const char* api);

    // A task's event, kept only while the task is still the one registered under its key.
    void push(const Task* from, uint64_t owner, uint32_t id, std::string type, std::string json,
        std::optional<std::string> bytes = std::nullopt, bool last = false);
    void push_direct(uint64_t owner, uint32_t id, std::string type, std::string json)
    {
        std::lock_guard lock(m_lock);
        m_events.push_back({ owner, Queued { id, std::move(type), std::move(json), {} } });
    }
    std::optional<std::string> take_bytes(uint64_t owner, uint32_t id)
    {
        std::lock_guard lock(m_lock);
        auto it = m_stash.find({ owner, id });
        if (it == m_stash.end()) return std::nullopt;
        std::string out = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) m_stash.erase(it);
        return out;
    }
    asio::io_context& io() { return m_io; }

private:
    struct Queued {
        uint32_t id;
        std::string type;
        std::string json;
        std::optional<std::string> bytes;
    };
    bool start_thread();

    std::mutex m_lock;
    std::map<Key, std::shared_ptr<Task>> m_tasks;
    std::vector<std::pair<uint64_t, Queued>> m_events;
    std::map<Key, std::deque<std::string>> m_stash;

    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    bool m_started { false };
    bool m_failed { false };
};

// Never destroyed: the detached "zorv-ws" thread runs its io_context until the process ends.
Hub& hub()
{
    static Hub* s_hub = new Hub();
    return *s_hub;
}

std::shared_ptr<Hub> hub_ptr()
{
    static std::shared_ptr<Hub> s = std::shared_ptr<Hub>(&hub(), [](Hub*) {});
    return s;
}

bool allowed_close_code(uint32_t code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014)
        || (code >= 3000 && code <= 4999);
}

std::string close_json(uint16_t code, const std::string& reason)
{
    JsonValue v = JsonValue::object();
    v["code"] = code;
    v["reason"] = lossy_text(reason);
    return json::write(v);
}

std::string error_json(const std::string& text)
{
    JsonValue v = JsonValue::object();
    v["errMsg"] = lossy_text(text);
    return json::write(v);
}

struct Target {
    bool secure { false };
    std::string host;
    std::string port;
    std::string host_header;
    std::string path;
};

// "ws[s]://host[:port][/path]"; a host in brackets is an IPv6 literal.
std::optional<Target> parse_url(const std::string& url)
{
    Target t;
    t.secure = url.starts_with("wss://");
    std::string rest = url.substr(t.secure ? 6 : 5);
    const size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    t.path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (t.path.front() != '/') t.path = "/" + t.path;
    if (auto hash = t.path.find('#'); hash != std::string::npos) t.path.resize(hash);
    if (authority.find('@') != std::string::npos)
        authority = authority.substr(authority.rfind('@') + 1);
    t.host_header = authority;
    if (authority.starts_with("[")) {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        t.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            t.port = authority.substr(close + 2);
    } else {
        const size_t colon = authority.rfind(':');
        t.host = authority.substr(0, colon);
        if (colon != std::string::npos) t.port = authority.substr(colon + 1);
    }
    if (t.port.empty()) t.port = t.secure ? "443" : "80";
    if (t.port.find_first_not_of("0123456789") != std::string::npos || t.port.size() > 5
        || std::stoul(t.port) > 65535)
        return std::nullopt;
    return t;
}

class Task : public std::enable_shared_from_this<Task> {
public:
    Task(uint64_t owner, uint32_t id, Target target, HeaderPairs headers,
        std::vector<std::string> protocols, std::chrono::milliseconds timeout)
        : m_owner(owner)
        , m_id(id)
        , m_target(std::move(target))
        , m_headers(std::move(headers))
        , m_protocols(std::move(protocols))
        , m_timeout(timeout)
        , m_resolver(hub().io())
        , m_close_timer(hub().io())
    {
    }
    virtual ~Task() = default;

    void start()
    {
        m_resolver.async_resolve(m_target.host, m_target.port,
            [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type found) {
                if (ec) return self->fail("connect fail: DNS 解析失败: " + ec.message());
                if (found.empty()) return self->fail("connect fail: DNS 无结果");
                self->connect(std::move(found));
            });
    }

    // On the io thread.
    void command(Cmd cmd)
    {
        if (m_ended) return;
        m_commands.push_back(std::move(cmd));
        if (m_open) next_command();
    }

    // The owner forgot the task: it ends without another event.
    void abandon()
    {
        m_silent = true;
        if (m_ended) return;
        if (m_open && !m_closing) {
            m_commands.clear();
            m_commands.push_back(Cmd { Cmd::Kind::Close, {}, 1001 });
            next_command();
        } else {
            shutdown();
        }
    }

public:
    virtual void connect(tcp::resolver::results_type found) = 0;
    virtual void shutdown() = 0;
    virtual void write(Cmd& cmd) = 0;
    virtual void close_frame(uint16_t code, const std::string& reason) = 0;
    virtual void read() = 0;

    template <typename Ws> void configure(Ws& ws)
    {
        bws::stream_base::timeout t {};
        t.handshake_timeout = m_timeout;
        t.idle_timeout = bws::stream_base::none();
        t.keep_alive_pings = false;
        ws.set_option(t);
        ws.read_message_max(kMaxMessage);
        HeaderPairs headers = m_headers;
        std::string joined;
        for (const auto& p : m_protocols)
            joined += (joined.empty() ? "" : ", ") + p;
        ws.set_option(bws::stream_base::decorator([headers, joined](bws::request_type& req) {
            for (const auto& [name, value] : headers) {
                bool control = false;
                for (unsigned char c : value)
                    if ((c < 0x20 && c != '\t') || c == 0x7F) control = true;
                if (!is_token(name) || control) continue;
                req.set(name, value);
            }
            if (!joined.empty() && !invalid_header({ { "Sec-WebSocket-Protocol", joined } }))
                req.set(beast::http::field::sec_websocket_protocol, joined);
        }));
    }

    template <typename Ws> void handshake(Ws& ws)
    {
        configure(ws);
        ws.async_handshake(m_response, m_target.host_header, m_target.path,
            [self = shared_from_this()](beast::error_code ec) { self->on_handshake(ec); });
    }

    void on_handshake(beast::error_code ec)
    {
        if (ec) return fail("handshake fail: " + ec.message());
        JsonValue header = JsonValue::object();
        std::string protocol;
        for (const auto& field : m_response) {
            std::string name(field.name_string());
            for (char& c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            std::string value(field.value());
            for (unsigned char c : value)
                if (c != '\t' && (c < 0x20 || c > 0x7E)) {
                    value.clear();
                    break;
                }
            header[name] = value;
            if (name == "sec-websocket-protocol") protocol = value;
        }
        // The answer's subprotocol must be one that was offered, and one must be chosen when
        // any was offered.
        const bool offered = !m_protocols.empty();
        const bool known
            = std::find(m_protocols.begin(), m_protocols.end(), protocol) != m_protocols.end();
        if ((offered && !known) || (!offered && !protocol.empty()))
            return fail("handshake fail: the server chose the subprotocol \"" + protocol
                + "\", which was not offered");
        JsonValue open = JsonValue::object();
        open["header"] = std::move(header);
        open["protocol"] = protocol;
        hub().push(this, m_owner, m_id, "open", json::write(open));
        m_open = true;
        read();
        next_command();
    }

    void next_command()
    {
        if (m_busy || m_ended || m_commands.empty() || m_closing) return;
        Cmd cmd = std::move(m_commands.front());
        m_commands.pop_front();
        m_busy = true;
        if (cmd.kind == Cmd::Kind::Close) {
            m_closing = true;
            m_close_code = cmd.code;
            // A peer that never answers the close frame does not keep the task: after the
            // limit the connection is dropped and the task ends as an abnormal closure.
            m_close_timer.expires_after(kCloseLimit);
            m_close_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (ec || self->m_ended) return;
                self->finish_close(1006, "abnormal closure");
            });
            close_frame(cmd.code, cmd.data);
        } else {
            write(cmd);
        }
    }

    void on_written(beast::error_code ec)
    {
        m_busy = false;
        if (m_ended) return;
        if (ec) return fail(ec.message());
        next_command();
    }

    // The close operation ends when the peer's answer arrived and the connection is down.
    void on_close_sent(beast::error_code ec)
    {
        m_busy = false;
        if (m_ended) return;
        if (ec) return finish_close(m_close_code, "");
        finish_peer_close();
    }

    // The peer's close frame as the program hears it: 1005 without a status, and a code no
    // close frame may carry (Beast lets 5000 and above through) as the protocol violation it is.
    void finish_peer_close()
    {
        const auto reason = close_reason();
        if (reason.first == 0) return finish_close(1005, reason.second);
        if (!allowed_close_code(reason.first)) return finish_close(1002, "Protocol violation");
        finish_close(reason.first, reason.second);
    }

    void on_read(beast::error_code ec, bool text, std::string data)
    {
        if (m_ended) return;
        // A read that a close of our own interrupted: the close decides how the task ends.
        if (m_closing && ec == asio::error::operation_aborted) return;
        if (!ec) {
            if (text)
                hub().push(this, m_owner, m_id, "message",
                    json::write(JsonValue { { "data", lossy_text(data) } }));
            else
                hub().push(this, m_owner, m_id, "message", R"({"bin":true})", std::move(data));
            return read();
        }
        if (ec == bws::error::closed) return finish_peer_close();
        if (ec.category() == bws::make_error_code(bws::error::closed).category()
            && ec != bws::error::buffer_overflow && ec != bws::error::message_too_big)
            return finish_close(1002, "Protocol violation");
        fail(ec.message());
    }

    virtual std::pair<uint16_t, std::string> close_reason() = 0;

    void fail(const std::string& text)
    {
        if (m_ended) return;
        hub().push(this, m_owner, m_id, "error", error_json(text));
        finish_close(1006, "abnormal closure");
    }

    void finish_close(uint16_t code, const std::string& reason)
    {
        if (m_ended) return;
        m_ended = true;
        m_close_timer.cancel();
        hub().push(this, m_owner, m_id, "close", close_json(code, reason), std::nullopt, true);
        shutdown();
    }

    uint64_t m_owner;
    uint32_t m_id;
    Target m_target;
    HeaderPairs m_headers;
    std::vector<std::string> m_protocols;
    std::chrono::milliseconds m_timeout;
    tcp::resolver m_resolver;
    asio::steady_timer m_close_timer;
    bws::response_type m_response;
    std::deque<Cmd> m_commands;
    beast::flat_buffer m_buffer;
    bool m_open { false };
    bool m_busy { false };
    bool m_closing { false };
    bool m_ended { false };
    bool m_silent { false };
    uint16_t m_close_code { 1000 };

    friend class Hub;
};

template <bool Secure> class TaskOf final : public Task {
public:
    using Layer
        = std::conditional_t<Secure, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

    template <typename... A>
    TaskOf(std::unique_ptr<asio::ssl::context> tls, A&&... a)
        : Task(std::forward<A>(a)...)
        , m_tls(std::move(tls))
        , m_ws(make())
    {
    }

private:
    bws::stream<Layer> make()
    {
        if constexpr (Secure)
            return bws::stream<Layer>(hub().io(), *m_tls);
        else
            return bws::stream<Layer>(hub().io());
    }

    void connect(tcp::resolver::results_type found) override
    {
        auto& socket = beast::get_lowest_layer(m_ws);
        socket.expires_after(m_timeout);
        // Every address in order until one answers.
        socket.async_connect(found,
            [self = std::static_pointer_cast<TaskOf>(shared_from_this())](
                beast::error_code ec, const tcp::endpoint&) {
                if (ec) return self->fail("connect fail: " + ec.message());
                beast::get_lowest_layer(self->m_ws).socket().set_option(tcp::no_delay(true), ec);
                if constexpr (Secure) {
                    auto& tls = self->m_ws.next_layer();
                    if (!SSL_set_tlsext_host_name(tls.native_handle(), self->m_target.host.c_str()))
                        return self->fail("connect fail: invalid TLS server name");
                    tls.set_verify_callback(asio::ssl::host_name_verification(self->m_target.host));
                    tls.async_handshake(
                        asio::ssl::stream_base::client, [self](beast::error_code ec) {
                            if (ec) return self->fail("handshake fail: " + ec.message());
                            beast::get_lowest_layer(self->m_ws).expires_never();
                            self->handshake(self->m_ws);
                        });
                } else {
                    beast::get_lowest_layer(self->m_ws).expires_never();
                    self->handshake(self->m_ws);
                }
            });
    }

    void shutdown() override
    {
        m_resolver.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(m_ws).close();
    }

    void write(Cmd& cmd) override
    {
        m_ws.text(cmd.kind == Cmd::Kind::Text);
        auto data = std::make_shared<std::string>(std::move(cmd.data));
        m_ws.async_write(
            asio::buffer(*data), [self = shared_from_this(), data](beast::error_code ec, size_t) {
                self->on_written(ec);
            });
    }

    void close_frame(uint16_t code, const std::string& reason) override
    {
        m_ws.async_close(bws::close_reason(static_cast<bws::close_code>(code), reason),
            [self = shared_from_this()](beast::error_code ec) { self->on_close_sent(ec); });
    }

    void read() override
    {
        m_ws.async_read(m_buffer,
            [self = std::static_pointer_cast<TaskOf>(shared_from_this())](
                beast::error_code ec, size_t) {
                std::string data = beast::buffers_to_string(self->m_buffer.data());
                self->m_buffer.consume(self->m_buffer.size());
                self->on_read(ec, self->m_ws.got_text(), std::move(data));
            });
    }

    std::pair<uint16_t, std::string> close_reason() override
    {
        const auto& r = m_ws.reason();
        return { uint16_t(r.code), std::string(r.reason.data(), r.reason.size()) };
    }

    std::unique_ptr<asio::ssl::context> m_tls;
    bws::stream<Layer> m_ws;
};

std::optional<std::string> s_test_ca;
std::mutex s_test_ca_lock;

void Hub::push(const Task* from, uint64_t owner, uint32_t id, std::string type, std::string json,
    std::optional<std::string> bytes, bool last)
{
    std::lock_guard lock(m_lock);
    auto it = m_tasks.find({ owner, id });
    if (it == m_tasks.end() || it->second.get() != from || from->m_silent) return;
    m_events.push_back(
        { owner, Queued { id, std::move(type), std::move(json), std::move(bytes) } });
    if (last) m_tasks.erase(it);
}

std::vector<js::ResolverEvent> Hub::take_websocket_events(uint64_t owner)
{
    std::vector<js::ResolverEvent> out;
    std::lock_guard lock(m_lock);
    std::vector<std::pair<uint64_t, Queued>> rest;
    for (auto& e : m_events) {
        if (e.first != owner) {
            rest.push_back(std::move(e));
            continue;
        }
        // A binary message waits for __native_bin_take, which the resolver calls at once.
        if (e.second.bytes) m_stash[{ owner, e.second.id }].push_back(std::move(*e.second.bytes));
        out.push_back(
            js::ResolverEvent { e.second.id, std::move(e.second.type), std::move(e.second.json) });
    }
    m_events = std::move(rest);
    return out;
}

void Hub::forget_websockets(uint64_t owner)
{
    std::vector<std::shared_ptr<Task>> gone;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            if (it->first.first == owner) {
                gone.push_back(it->second);
                it = m_tasks.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(m_events, [&](const auto& e) { return e.first == owner; });
        std::erase_if(m_stash, [&](const auto& e) { return e.first.first == owner; });
    }
    for (auto& t : gone)
        asio::post(m_io, [t] { t->abandon(); });
}

bool Hub::start_thread()
{
    pthread_t thread;
    const int rc = pthread_create(
        &thread, nullptr,
        [](void* self) -> void* {
            set_current_thread_name("zorv-ws");
            static_cast<Hub*>(self)->m_io.run();
            return nullptr;
        },
        this);
    if (rc != 0) return false;
    pthread_detach(thread);
    return true;
}

std::string Hub::connect(uint64_t owner, uint32_t id, const std::string& url,
    const std::string& header_json, const std::string& protocols_json, uint64_t timeout_ms)
{
    if (!url.starts_with("ws://") && !url.starts_with("wss://"))
        return fmt::format("connectSocket:fail invalid url \"{}\"", url);
    std::vector<std::string> protocols;
    if (auto p = json::parse(protocols_json); p.is_ok() && p.value().is_array())
        for (const auto& v : p.value())
            if (v.is_string()) protocols.push_back(v.get<std::string>());
    const auto timeout
        = std::chrono::milliseconds(timeout_ms == 0 ? kDefaultTimeoutMs : timeout_ms);
    auto target = parse_url(wire_url(url));

    std::shared_ptr<Task> task;
    if (target && !target->host.empty()) {
        if (target->secure) {
            auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
            tls->set_default_verify_paths();
            tls->set_verify_mode(asio::ssl::verify_peer);
            {
                std::lock_guard lock(s_test_ca_lock);
                if (s_test_ca) {
                    beast::error_code ec;
                    tls->load_verify_file(*s_test_ca, ec);
                }
            }
            task = std::make_shared<TaskOf<true>>(
                std::move(tls), owner, id, *target, parse_headers(header_json), protocols, timeout);
        } else {
            task = std::make_shared<TaskOf<false>>(
                nullptr, owner, id, *target, parse_headers(header_json), protocols, timeout);
        }
    }
    std::shared_ptr<Task> replaced;
    {
        std::lock_guard lock(m_lock);
        const size_t others = m_tasks.size() - (m_tasks.contains({ owner, id }) ? 1 : 0);
        if (others >= kMaxTasks)
            return fmt::format("connectSocket:fail exceed max task count {}", kMaxTasks);
        if (!m_started && !m_failed) {
            m_started = start_thread();
            m_failed = !m_started;
        }
        if (m_failed) return "connectSocket:fail 网络线程启动失败";
        if (!task) {
            // Reported like any connection that cannot be made: an error, then the close.
            m_events.push_back({ owner,
                Queued { id, "error",
                    error_json(target ? "connect fail: url 缺主机名" : "connect fail: invalid url"),
                    {} } });
            m_events.push_back(
                { owner, Queued { id, "close", close_json(1006, "abnormal closure"), {} } });
            return {};
        }
        if (auto it = m_tasks.find({ owner, id }); it != m_tasks.end()) replaced = it->second;
        m_tasks[{ owner, id }] = task;
    }
    if (replaced) asio::post(m_io, [replaced] { replaced->abandon(); });
    asio::post(m_io, [task] { task->start(); });
    return {};
}

std::string Hub::command(uint64_t owner, uint32_t id, Cmd cmd, const char* api)
{
    std::shared_ptr<Task> task;
    {
        std::lock_guard lock(m_lock);
        auto it = m_tasks.find({ owner, id });
        if (it == m_tasks.end()) return fmt::format("{}:fail WebSocket is not connected", api);
        task = it->second;
    }
    asio::post(m_io, [task, cmd = std::move(cmd)]() mutable { task->command(std::move(cmd)); });
    return {};
}

uint32_t u32_of(const JS::Value& v)
{
    if (!v.isNumber()) return 0;
    const double d = v.toNumber();
    if (!(d > 0)) return 0;
    return d >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(d);
}

uint64_t decimal(const std::string& text, uint64_t fallback)
{
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() ? n : fallback;
}

std::string arg(const std::vector<std::string>& a, size_t i)
{
    return i < a.size() ? a[i] : std::string();
}

} // namespace

void install_socket_service()
{
    auto current = js::socket_service();
    const js::SocketService& installed = *current;
    if (typeid(installed) == typeid(js::SocketService)) js::set_socket_service(hub_ptr());
}

std::string connect(uint64_t owner, uint32_t id, const std::string& url,
    const std::string& header_json, const std::string& protocols_json, uint64_t timeout_ms)
{
    return hub().connect(owner, id, url, header_json, protocols_json, timeout_ms);
}

std::string send(uint64_t owner, uint32_t id, std::string data, bool binary)
{
    return hub().command(owner, id,
        Cmd { binary ? Cmd::Kind::Binary : Cmd::Kind::Text, std::move(data) }, "sendSocketMessage");
}

std::string close(uint64_t owner, uint32_t id, uint32_t code, std::string reason)
{
    if (code > 65535 || !allowed_close_code(code))
        return fmt::format("closeSocket:fail invalid code {}", code);
    return hub().command(
        owner, id, Cmd { Cmd::Kind::Close, std::move(reason), uint16_t(code) }, "closeSocket");
}

std::optional<std::string> take_bytes(uint64_t owner, uint32_t id)
{
    return hub().take_bytes(owner, id);
}

void set_test_ca(std::optional<std::string> path)
{
    std::lock_guard lock(s_test_ca_lock);
    s_test_ca = std::move(path);
}

Result<void> register_natives(js::JsRuntime& rt, uint64_t owner)
{
    ZRV_TRY(rt.register_function("__native_socket_connect", [owner](std::vector<std::string>& a) {
        return connect(owner, uint32_t(decimal(arg(a, 0), 0)), arg(a, 1), arg(a, 2), arg(a, 3),
            decimal(arg(a, 4), 0));
    }));
    ZRV_TRY(rt.register_function("__native_socket_send", [owner](std::vector<std::string>& a) {
        if (arg(a, 1) != "b") return send(owner, uint32_t(decimal(arg(a, 0), 0)), arg(a, 2), false);
        auto bytes = decode_base64(arg(a, 2));
        if (!bytes) return std::string("sendSocketMessage:fail invalid base64");
        return send(owner, uint32_t(decimal(arg(a, 0), 0)), std::move(*bytes), true);
    }));
    ZRV_TRY(rt.register_function("__native_socket_close", [owner](std::vector<std::string>& a) {
        const uint64_t code = decimal(arg(a, 1), 1000);
        return close(owner, uint32_t(decimal(arg(a, 0), 0)), code > 65535 ? 1000 : uint32_t(code),
            arg(a, 2));
    }));
    ZRV_TRY(rt.register_raw(
        "__native_socket_send_bin", [owner](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            const uint32_t id = args.length() > 0 ? u32_of(args[0]) : 0;
            std::string data = ZRV_TRY(js::binary::require_bytes(cx, args, 1, "data",
                [](std::span<const uint8_t> b) { return std::string(b.begin(), b.end()); }));
            const std::string answer = send(owner, id, std::move(data), true);
            JSString* s = js::utf8_to_string(cx, answer);
            if (!s) return js::pending_exception();
            args.rval().setString(s);
            return {};
        }));
    return rt.register_raw(
        "__native_bin_take", [owner](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            const uint32_t kind = std::min<uint32_t>(args.length() > 0 ? u32_of(args[0]) : 0, 255);
            const uint32_t id = args.length() > 1 ? u32_of(args[1]) : 0;
            std::optional<std::string> bytes;
            if (kind == 1)
                bytes = take_bytes(owner, id);
            else if (kind == 2)
                bytes = socket::take_bytes(owner, id);
            else
                bytes = js::bin_channel::take(kind, id);
            if (!bytes) {
                args.rval().setNull();
                return {};
            }
            JSObject* buffer
                = js::binary::array_buffer(cx, std::vector<uint8_t>(bytes->begin(), bytes->end()));
            if (!buffer) return js::pending_exception();
            args.rval().setObject(*buffer);
            return {};
        });
}

} // namespace zrv::net::websocket
