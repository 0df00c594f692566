/*
 * Runs TCP and UDP sockets for scripts on one background thread that polls them all. An engine
 * thread registers a socket under (owner, id), gets a generation number for it and posts the work;
 * the socket thread carries it out and queues events, which the engine thread collects later with
 * take_events() and take_bytes(). Host names are looked up on separate threads and the answers
 * come back as posts. A stale post or event is recognised by its generation and dropped. The text
 * a call returns covers only what is known at once; later failures arrive as "error" events.
 */
#include "engine/net/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <ifaddrs.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <jsapi.h>

#include "engine/base/thread.h"
#include "engine/js/binary.h"
#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"
#include "engine/json/json.h"

namespace zrv::net::socket {

namespace {

using Key = std::pair<uint64_t, uint32_t>;
using Clock = std::chrono::steady_clock;

// The largest UDP payload over IPv4, 65507 bytes, fits, so such a datagram is never cut. flush()
// also uses this number as the point at which it trims the bytes already sent.
constexpr size_t kReceiveBuffer = 65536;
// Datagrams or reads taken from one socket per wake, so a flood on one cannot starve the rest.
constexpr int kReadsPerWake = 64;
// Reported on each connect or bind after a failed start, because the start is tried once only.
constexpr const char* kThreadFailed = "网络线程启动失败";

// A socket address of either family with its real length. Kernel calls that fill it need len set
// to the size of the storage first, and they overwrite it with the length used.
struct Addr {
    sockaddr_storage ss {};
    socklen_t len { 0 };
    const sockaddr* sa() const { return reinterpret_cast<const sockaddr*>(&ss); }
};

std::string system_text(int err)
{
    // This is the strerror_r that returns a pointer. The text may lie outside the buffer, so the
    // returned pointer is used and not the buffer itself.
    char buffer[256];
    return std::string(strerror_r(err, buffer, sizeof buffer));
}

std::string ip_text(const Addr& a)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.ss);
        // An IPv4 peer of a dual-stack socket reads as itself, not as ::ffff:a.b.c.d.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            in_addr v4;
            std::memcpy(&v4, in6->sin6_addr.s6_addr + 12, 4);
            inet_ntop(AF_INET, &v4, text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        }
    } else {
        inet_ntop(
            AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.ss)->sin_addr, text, sizeof text);
    }
    return text;
}

// The port is kept in network byte order at a family-dependent place, so the family has to be
// tested before the cast.
uint16_t port_of(const Addr& a)
{
    return a.ss.ss_family == AF_INET6
        ? ntohs(reinterpret_cast<const sockaddr_in6*>(&a.ss)->sin6_port)
        : ntohs(reinterpret_cast<const sockaddr_in*>(&a.ss)->sin_port);
}

// Mapped IPv4 addresses count as IPv4, in step with ip_text(), so the family an event reports
// matches the form of its address text.
bool is_v4(const Addr& a)
{
    if (a.ss.ss_family == AF_INET) return true;
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.ss);
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr);
}

// The address information object of an event: address, family, port and, for the sender of a
// message, its size.
std::string info(const Addr& a, std::optional<size_t> size)
{
    // The object is left open here so that the size can follow, and the brace is added at the end.
    // The address needs no JSON escaping, since inet_ntop gives only digits, hex letters, dots and
    // colons.
    std::string out = fmt::format(R"({{"address":"{}","family":"{}","port":{})", ip_text(a),
        is_v4(a) ? "IPv4" : "IPv6", port_of(a));
    if (size) out += fmt::format(R"(,"size":{})", *size);
    out += '}';
    return out;
}

// Gives a complete JSON string, quotation marks included, so callers insert the result without
// adding their own.
std::string quote(const std::string& text)
{
    return json::write(JsonValue(text));
}

std::string error_json(const std::string& text)
{
    return R"({"errMsg":)" + quote(text) + "}";
}

// Resolves (host, port): the addresses in the resolver's order, or the text to report.
Result<std::vector<Addr>, std::string> resolve(
    const std::string& host, uint16_t port, int family, int type, bool numeric_only)
{
    addrinfo hints {};
    hints.ai_family = family;
    hints.ai_socktype = type;
    // With numeric_only, getaddrinfo never asks the network, which is what lets the socket thread
    // call this without blocking. AI_V4MAPPED gives an IPv6 socket mapped addresses for a host
    // that has only IPv4 ones.
    hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0)
        | (family == AF_INET6 ? AI_V4MAPPED : 0);
    addrinfo* list = nullptr;
    // Passing the port as the service makes getaddrinfo write it into every address, so nobody has
    // to fill it in afterwards.
    const std::string service = std::to_string(port);
    const int rc
        = host.empty() ? EAI_NONAME : ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        if (rc == EAI_NONAME || rc == EAI_NODATA) return fmt::format("无法解析地址 {}", host);
        // For EAI_SYSTEM the cause is in errno, and gai_strerror would give only a general text.
        return std::string(rc == EAI_SYSTEM ? system_text(errno) : gai_strerror(rc));
    }
    std::vector<Addr> out;
    for (addrinfo* it = list; it; it = it->ai_next) {
        if (it->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Addr a;
        std::memcpy(&a.ss, it->ai_addr, it->ai_addrlen);
        a.len = it->ai_addrlen;
        out.push_back(a);
    }
    ::freeaddrinfo(list);
    // A successful result therefore holds at least one address. perform() relies on this: with an
    // empty list it would report a failure without any reason text.
    if (out.empty()) return fmt::format("无法解析地址 {}", host);
    return out;
}

// What the engine thread hands the socket thread.
struct Post {
    enum class Kind { OpenTcp, AdoptUdp, Cmd, Resolved, Forget };
    Kind kind { Kind::Cmd };
    Key key;
    // The generation of the socket the post was meant for. The socket thread compares it before
    // acting, so a post for an ended socket cannot reach a newer one that reuses the id.
    uint64_t gen { 0 };
    std::string host;
    uint16_t port { 0 };
    uint64_t timeout_ms { 0 };
    // For AdoptUdp the post carries ownership of this bound descriptor: handle() either stores it
    // in a Sock or closes it.
    int fd { -1 };
    Addr local;
    bool ipv6 { false };
    Command cmd;
    // Matches Sock::dns_seq for the lookup that this Resolved post answers.
    uint64_t seq { 0 };
    Result<std::vector<Addr>, std::string> resolved { std::string() };
};

// The socket thread's state for one socket. Only that thread touches it, so it needs no lock. Its
// fd is -1 while a name is being resolved and between two connection attempts.
struct Sock {
    bool tcp { true };
    uint64_t gen { 0 };
    int fd { -1 };
    enum class State { Resolving, Connecting, Open } state { State::Resolving };
    // Commands waiting their turn: all of them while a connection is being made, those behind
    // a UDP command whose host is being resolved.
    std::deque<Command> queue;
    // Set while a lookup is under way. For UDP, the command that asked for it then sits at the
    // head of the queue, and later commands line up behind it.
    bool waiting { false };
    // Raised by one for each lookup that goes to the resolver threads; an answer with another
    // number is ignored.
    uint64_t dns_seq { 0 };
    // TCP
    std::string host;
    uint16_t port { 0 };
    std::chrono::milliseconds timeout { 1 };
    std::vector<Addr> addrs;
    // Index of the next address to try, so it already points past the one being tried now. A
    // failure or time-out can simply call attempt_connect() again.
    size_t next_addr { 0 };
    // Overwritten by each failed attempt, so the final event names the cause of the last one.
    std::string last_error;
    // Applies to the current address only and means something only in the Connecting state.
    Clock::time_point deadline;
    std::optional<Addr> peer, local;
    std::string out;
    // Start of the unsent part of out. Outside flush(), unsent bytes exist exactly when out_at is
    // less than out.size(), and run() asks for POLLOUT on that condition.
    size_t out_at { 0 };
    // UDP
    bool connected { false };
    bool ipv6 { false };
};

// The engine side registers sockets and takes events under m_lock; the private half mostly runs on
// the socket thread. No two of the three locks are ever held together, so there is no lock order
// to keep. A change that posts or queues a lookup under m_lock would introduce one.
class Hub {
public:
    // Engine side.
    std::string tcp_connect(
        uint64_t owner, uint32_t id, const std::string& host, uint16_t port, uint64_t timeout);
    Result<uint16_t, std::string> udp_bind(uint64_t owner, uint32_t id, uint16_t port, bool v6);
    std::string command(uint64_t owner, uint32_t id, Command cmd, const char* name);
    std::vector<js::ResolverEvent> take_events(uint64_t owner);
    std::optional<std::string> take_bytes(uint64_t owner, uint32_t id);
    bool has_pending(uint64_t owner);
    void forget_owner(uint64_t owner);

private:
    struct Queued {
        Key key;
        std::string type;
        std::string json;
        std::optional<std::string> bytes;
    };

    bool start_threads();
    void post(Post p);
    void run();
    void dns_run();
    // An address literal resolves at once; a name goes to the resolver threads, the socket
    // waits, and the answer comes back as a Resolved post.
    std::optional<Result<std::vector<Addr>, std::string>> resolve_or_wait(
        const Key& key, Sock& s, const std::string& host, uint16_t port);

    // Appends an event while the socket is still the one registered under its key; the last
    // event of a socket also frees its key.
    void push(const Key& key, uint64_t gen, std::string type, std::string json,
        std::optional<std::string> bytes = std::nullopt, bool last = false);
    // Tells whether the key still belongs to this generation. The answer can change as soon as the
    // lock is released, so push() makes the same test again under its own lock.
    bool live(const Key& key, uint64_t gen);

    void handle(Post p);
    void attempt_connect(const Key& key, Sock& s);
    void connected(const Key& key, Sock& s);
    void fail_connect(const Key& key, Sock& s);
    void run_queue(const Key& key, Sock& s);
    // False when the command ended the socket.
    bool perform(const Key& key, Sock& s, Command& c, const std::vector<Addr>* resolved);
    void flush(const Key& key, Sock& s);
    void readable(const Key& key, Sock& s);
    void end(const Key& key, Sock& s, bool with_event);

    // Registered sockets and events, under one lock so that an event racing forget_owner is
    // either dropped there or never appended.
    std::mutex m_lock;
    // Maps a registered key to its current generation. An entry appears before the socket thread
    // knows of the socket and goes with its "close" event or with forget_owner().
    std::map<Key, uint64_t> m_live;
    std::vector<Queued> m_events;
    // Message bytes whose events have been taken, in event order for each key. A deque here is
    // never left empty, so take_bytes() may read its front without a check.
    std::map<Key, std::deque<std::string>> m_stash;
    // Grows with every registration and is shared by all owners, so a reused id gets a number that
    // no earlier socket had.
    uint64_t m_next_gen { 1 };
    bool m_started { false };
    // A failed start is remembered and not tried again; later connects and binds fail at once.
    bool m_failed { false };

    std::mutex m_post_lock;
    std::vector<Post> m_posts;
    // An eventfd that poll() watches along with the sockets. Writing to it is how other threads
    // interrupt a wait that may have no time-out.
    int m_wake { -1 };

    std::mutex m_dns_lock;
    std::condition_variable m_dns_ready;
    std::deque<std::function<void()>> m_dns_jobs;

    // The socket thread's own.
    std::map<Key, Sock> m_socks;
    // One receive buffer for all sockets. This works because only the socket thread reads, and
    // readable() copies the bytes out before the next read.
    std::vector<char> m_buffer;
};

Hub& hub()
{
    // Never destroyed, because the detached threads use it until the process ends; a destructor at
    // exit would take the locks and maps away under them.
    static Hub* s_hub = new Hub();
    return *s_hub;
}

bool start_detached(void* (*body)(void*), void* arg)
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, body, arg) != 0) return false;
    pthread_detach(thread);
    return true;
}

bool Hub::start_threads()
{
    // Created before the thread starts, since run() polls it from its first round. Non-blocking,
    // so neither the writer nor the reader can get stuck on it.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) return false;
    const bool ok = start_detached(
        [](void* self) -> void* {
            set_current_thread_name("zorv-sock");
            static_cast<Hub*>(self)->run();
            return nullptr;
        },
        this);
    if (!ok) return false;
    // Without resolver threads, names fail when they come up; numeric addresses still work.
    for (int i = 0; i < 2; ++i)
        start_detached(
            [](void* self) -> void* {
                set_current_thread_name("zorv-dns");
                static_cast<Hub*>(self)->dns_run();
                return nullptr;
            },
            this);
    return true;
}

void Hub::post(Post p)
{
    {
        std::lock_guard lock(m_post_lock);
        // The post must be in the list before the wake-up is written. The other way round, the
        // thread could wake, find nothing and sleep on with the post still waiting.
        m_posts.push_back(std::move(p));
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
}

bool Hub::live(const Key& key, uint64_t gen)
{
    std::lock_guard lock(m_lock);
    auto it = m_live.find(key);
    return it != m_live.end() && it->second == gen;
}

void Hub::push(const Key& key, uint64_t gen, std::string type, std::string json,
    std::optional<std::string> bytes, bool last)
{
    std::lock_guard lock(m_lock);
    auto it = m_live.find(key);
    // Drops events of sockets that were forgotten or replaced. The test and the append share one
    // lock, so nothing can be added for an owner after forget_owner() has cleared its events.
    if (it == m_live.end() || it->second != gen) return;
    m_events.push_back({ key, std::move(type), std::move(json), std::move(bytes) });
    // Done under the same lock as the "close" event, so an engine thread that has seen the event
    // can reuse the id immediately.
    if (last) m_live.erase(it);
}

// Returns an empty text once the attempt is registered, not once it has succeeded. The outcome
// follows as a "connect" event, or as "error" and then "close".
std::string Hub::tcp_connect(
    uint64_t owner, uint32_t id, const std::string& host, uint16_t port, uint64_t timeout)
{
    Post p;
    p.kind = Post::Kind::OpenTcp;
    p.key = { owner, id };
    p.host = host;
    p.port = port;
    // A time-out of 0 becomes 1 ms, so an attempt still gets a moment to complete.
    p.timeout_ms = std::max<uint64_t>(timeout, 1);
    {
        std::lock_guard lock(m_lock);
        if (m_live.contains(p.key)) return "connect:fail socket is already connected";
        if (!m_started && !m_failed) {
            m_started = start_threads();
            m_failed = !m_started;
        }
        if (m_failed) return fmt::format("connect:fail {}", kThreadFailed);
        p.gen = m_next_gen++;
        // Registered before the post is sent: handle() would otherwise find the key missing and
        // drop the request, and a command() made right after this call would be refused.
        m_live[p.key] = p.gen;
    }
    post(std::move(p));
    return {};
}

// Binds on the calling thread so that the port is known on return, then hands the descriptor to
// the socket thread. The sockets are made outside the lock.
Result<uint16_t, std::string> Hub::udp_bind(uint64_t owner, uint32_t id, uint16_t port, bool v6)
{
    const Key key { owner, id };
    {
        std::lock_guard lock(m_lock);
        if (m_live.contains(key)) return std::string("bind:fail socket is already bound");
        if (!m_started && !m_failed) {
            m_started = start_threads();
            m_failed = !m_started;
        }
        if (m_failed) return fmt::format("bind:fail {}", kThreadFailed);
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return "bind:fail " + system_text(errno);
    Addr any;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&any.ss);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        in6->sin6_port = htons(port);
        any.len = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&any.ss);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_ANY);
        in->sin_port = htons(port);
        any.len = sizeof(sockaddr_in);
    }
    Addr local;
    local.len = sizeof local.ss;
    // getsockname() supplies the port the system chose when the caller asked for 0, as well as the
    // local address that message events report.
    if (::bind(fd, any.sa(), any.len) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local.ss), &local.len) != 0) {
        // Saved before close(), which may overwrite errno.
        const int err = errno;
        ::close(fd);
        return "bind:fail " + system_text(err);
    }
    Post p;
    p.kind = Post::Kind::AdoptUdp;
    p.key = key;
    p.fd = fd;
    p.local = local;
    p.ipv6 = v6;
    {
        std::lock_guard lock(m_lock);
        // A bind under the same id in between is replaced; its socket ends at once.
        p.gen = m_next_gen++;
        m_live[key] = p.gen;
        // Queued in the same locked step as the registration, so it comes before any message from
        // this socket.
        m_events.push_back({ key, "listening", "{}", std::nullopt });
    }
    const uint16_t bound = port_of(local);
    std::fprintf(stderr, "🌐 UDP 套接字在所有网卡上监听端口 %u\n", unsigned(bound));
    post(std::move(p));
    return bound;
}

// An empty text means only that the command was accepted for a registered socket. It is run later
// on the socket thread, and a failure there becomes an "error" event.
std::string Hub::command(uint64_t owner, uint32_t id, Command cmd, const char* name)
{
    Post p;
    p.kind = Post::Kind::Cmd;
    p.key = { owner, id };
    {
        std::lock_guard lock(m_lock);
        auto it = m_live.find(p.key);
        if (it == m_live.end()) return fmt::format("{}:fail socket is not connected", name);
        p.gen = it->second;
    }
    p.cmd = std::move(cmd);
    post(std::move(p));
    return {};
}

std::vector<js::ResolverEvent> Hub::take_events(uint64_t owner)
{
    std::vector<js::ResolverEvent> out;
    std::lock_guard lock(m_lock);
    std::vector<Queued> rest;
    for (auto& e : m_events) {
        if (e.key.first != owner) {
            rest.push_back(std::move(e));
            continue;
        }
        // The event text carries no payload, so the bytes move to the stash in the same order. The
        // receiver has to call take_bytes() once per message event to keep events and bytes
        // matched.
        if (e.bytes) m_stash[e.key].push_back(std::move(*e.bytes));
        out.push_back(js::ResolverEvent { e.key.second, std::move(e.type), std::move(e.json) });
    }
    m_events = std::move(rest);
    return out;
}

std::optional<std::string> Hub::take_bytes(uint64_t owner, uint32_t id)
{
    std::lock_guard lock(m_lock);
    auto it = m_stash.find({ owner, id });
    if (it == m_stash.end()) return std::nullopt;
    std::string out = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) m_stash.erase(it);
    return out;
}

// A registered socket counts even when no event is waiting, since it may still produce one. This
// stays true until the socket's "close" event is taken or the owner is forgotten.
bool Hub::has_pending(uint64_t owner)
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_events.begin(), m_events.end(),
               [&](const Queued& e) { return e.key.first == owner; })
        || std::any_of(
            m_live.begin(), m_live.end(), [&](const auto& e) { return e.first.first == owner; });
}

void Hub::forget_owner(uint64_t owner)
{
    bool any = false;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_live.begin(); it != m_live.end();) {
            if (it->first.first == owner) {
                it = m_live.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        std::erase_if(m_events, [&](const Queued& e) { return e.key.first == owner; });
        std::erase_if(m_stash, [&](const auto& e) { return e.first.first == owner; });
        // Without a running socket thread there is nobody to receive the post, and no sockets to
        // close.
        if (!m_started) return;
    }
    if (!any) return;
    Post p;
    p.kind = Post::Kind::Forget;
    p.key = { owner, 0 };
    post(std::move(p));
}

void Hub::dns_run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_dns_lock);
            m_dns_ready.wait(lock, [&] { return !m_dns_jobs.empty(); });
            // The job is moved out so that it runs without the lock; a slow lookup then holds up
            // neither the other resolver thread nor the socket thread adding work.
            job = std::move(m_dns_jobs.front());
            m_dns_jobs.pop_front();
        }
        job();
    }
}

std::optional<Result<std::vector<Addr>, std::string>> Hub::resolve_or_wait(
    const Key& key, Sock& s, const std::string& host, uint16_t port)
{
    const int family = s.tcp ? AF_UNSPEC : (s.ipv6 ? AF_INET6 : AF_INET);
    const int type = s.tcp ? SOCK_STREAM : SOCK_DGRAM;
    auto literal = resolve(host, port, family, type, true);
    // An empty host is answered with its error here and not queued, as a lookup by name could give
    // nothing better.
    if (literal.is_ok() || host.empty()) return literal;
    const uint64_t seq = ++s.dns_seq;
    const uint64_t gen = s.gen;
    s.waiting = true;
    std::lock_guard lock(m_dns_lock);
    // Everything is captured by value because the Sock may be gone by the time the job runs. The
    // key, generation and sequence number let handle() tell whether anyone still waits for the
    // answer.
    m_dns_jobs.push_back([this, key, gen, seq, host, port, family, type] {
        Post p;
        p.kind = Post::Kind::Resolved;
        p.key = key;
        p.gen = gen;
        p.seq = seq;
        p.resolved = resolve(host, port, family, type, false);
        post(std::move(p));
    });
    m_dns_ready.notify_one();
    return std::nullopt;
}

// Closes the descriptor and destroys s, so callers must not touch s afterwards. Without the event
// m_live stays as it is, which suits replacing a socket, where the key already belongs to its
// successor.
void Hub::end(const Key& key, Sock& s, bool with_event)
{
    if (with_event) push(key, s.gen, "close", "{}", std::nullopt, true);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    m_socks.erase(key);
}

void Hub::fail_connect(const Key& key, Sock& s)
{
    push(key, s.gen, "error", error_json("connect:fail " + s.last_error));
    end(key, s, true);
}

void Hub::attempt_connect(const Key& key, Sock& s)
{
    // Every address in the resolver's order, each within the time-out, until one connects.
    while (s.next_addr < s.addrs.size()) {
        // The index moves on before the attempt, so each address is tried once. With two silent
        // addresses and a time-out of 2000 ms, the failure is reported after about 4000 ms.
        const Addr& a = s.addrs[s.next_addr++];
        const int fd
            = ::socket(a.ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            s.last_error = system_text(errno);
            continue;
        }
        if (::connect(fd, a.sa(), a.len) == 0) {
            s.fd = fd;
            connected(key, s);
            return;
        }
        // The usual result for a non-blocking socket. run() now waits for it to become writable or
        // for the deadline to pass.
        if (errno == EINPROGRESS) {
            s.fd = fd;
            s.state = Sock::State::Connecting;
            s.deadline = Clock::now() + s.timeout;
            return;
        }
        s.last_error = system_text(errno);
        ::close(fd);
    }
    fail_connect(key, s);
}

void Hub::connected(const Key& key, Sock& s)
{
    s.state = Sock::State::Open;
    // Turns off the delay that gathers small writes, so short messages leave without waiting for
    // earlier ones to be acknowledged.
    int one = 1;
    ::setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Addr peer, local;
    peer.len = local.len = sizeof(sockaddr_storage);
    if (::getpeername(s.fd, reinterpret_cast<sockaddr*>(&peer.ss), &peer.len) == 0) s.peer = peer;
    if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&local.ss), &local.len) == 0)
        s.local = local;
    // Comes before the queue is run, so a failure of a queued write is reported after "connect".
    // The queue may hold a Close, so s can be gone when this method returns.
    push(key, s.gen, "connect", "{}");
    s.waiting = false;
    run_queue(key, s);
}

void Hub::run_queue(const Key& key, Sock& s)
{
    // Stops when a UDP command begins a lookup, since perform() has then put that command back at
    // the head. Going on would take the same command again at once.
    while (!s.waiting && !s.queue.empty()) {
        Command c = std::move(s.queue.front());
        s.queue.pop_front();
        if (!perform(key, s, c, nullptr)) return;
    }
}

// Runs one command on an open socket. A null resolved means that the host has still to be looked
// up; handle() passes the addresses when it resumes a waiting command. After false, s no longer
// exists.
bool Hub::perform(const Key& key, Sock& s, Command& c, const std::vector<Addr>* resolved)
{
    using K = Command::Kind;
    if (s.tcp) {
        switch (c.kind) {
        case K::Write:
            // Appended behind earlier unsent bytes and then flushed, so the order of writes is
            // kept. What the system does not take now goes out when poll() reports room.
            s.out.append(c.bytes);
            flush(key, s);
            return true;
        case K::Close:
            // What the system takes at once still goes out before the connection ends.
            flush(key, s);
            ::shutdown(s.fd, SHUT_RDWR);
            end(key, s, true);
            return false;
        default:
            return true;
        }
    }
    const char* verb = c.kind == K::Send ? "send" : "connect";
    switch (c.kind) {
    case K::Write:
        if (!s.connected) {
            push(key, s.gen, "error", error_json("write:fail socket is not connected"));
        } else if (::send(s.fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL) < 0) {
            push(key, s.gen, "error", error_json("write:fail " + system_text(errno)));
        }
        return true;
    case K::SetTtl: {
        // Capped at 255, the largest value the header field holds: 300 becomes 255.
        const int ttl = int(std::min<uint32_t>(c.ttl, 255));
        // An IPv6 socket can also send to mapped IPv4 addresses, and those packets take their TTL
        // from the IPv4 option, so both options are set.
        if (s.ipv6) ::setsockopt(s.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
        ::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        return true;
    }
    case K::Close:
        end(key, s, true);
        return false;
    case K::Send:
    case K::Connect:
        break;
    }
    std::optional<Result<std::vector<Addr>, std::string>> now;
    if (!resolved) {
        now = resolve_or_wait(key, s, c.address, c.port);
        if (!now) {
            // The command waits at the head of the queue until its host is resolved.
            s.queue.push_front(std::move(c));
            return true;
        }
        if (!now->is_ok()) {
            push(key, s.gen, "error", error_json(fmt::format("{}:fail {}", verb, now->error())));
            return true;
        }
        resolved = &now->value();
    }
    // The system refuses to send to a broadcast address until this option is set on the socket.
    if (c.kind == K::Send && c.broadcast) {
        int one = 1;
        ::setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    }
    std::string failure;
    // The first address that the system accepts ends the loop, so a datagram goes to one address
    // only. If all are refused, the last reason is reported.
    for (const Addr& a : *resolved) {
        const bool ok = c.kind == K::Send
            ? ::sendto(s.fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL, a.sa(), a.len) >= 0
            : ::connect(s.fd, a.sa(), a.len) == 0;
        if (ok) {
            if (c.kind == K::Connect) s.connected = true;
            return true;
        }
        failure = system_text(errno);
    }
    push(key, s.gen, "error", error_json(fmt::format("{}:fail {}", verb, failure)));
    return true;
}

void Hub::flush(const Key& key, Sock& s)
{
    while (s.out_at < s.out.size()) {
        const ssize_t n
            = ::send(s.fd, s.out.data() + s.out_at, s.out.size() - s.out_at, MSG_NOSIGNAL);
        if (n >= 0) {
            s.out_at += size_t(n);
            continue;
        }
        if (errno == EINTR) continue;
        // The system's send buffer is full. The rest stays in out, and run() calls again when the
        // socket is writable.
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        // The connection stays; what was not written is dropped with the report.
        push(key, s.gen, "error", error_json("write:fail " + system_text(errno)));
        s.out_at = s.out.size();
    }
    if (s.out_at == s.out.size()) {
        s.out.clear();
        // Trimming only past 64 KiB avoids moving the remaining bytes after every small send. With
        // 300000 bytes queued and 100000 sent, 200000 move to the front; with 40000 sent, only
        // out_at advances.
        s.out_at = 0;
    } else if (s.out_at > kReceiveBuffer) {
        s.out.erase(0, s.out_at);
        s.out_at = 0;
    }
}

void Hub::readable(const Key& key, Sock& s)
{
    // Stopping early loses nothing: poll() reports the socket again while data is left. At 65536
    // bytes a read, one TCP socket takes at most 4 MiB per wake.
    for (int i = 0; i < kReadsPerWake; ++i) {
        Addr from;
        from.len = sizeof from.ss;
        const ssize_t n = s.tcp ? ::recv(s.fd, m_buffer.data(), m_buffer.size(), 0)
                                : ::recvfrom(s.fd, m_buffer.data(), m_buffer.size(), 0,
                                    reinterpret_cast<sockaddr*>(&from.ss), &from.len);
        if (n < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return;
            push(key, s.gen, "error", error_json(system_text(err)));
            // A UDP socket stays open after a receive failure; a TCP connection ends.
            if (s.tcp) end(key, s, true);
            return;
        }
        // For TCP, zero bytes mean that the peer has finished sending. For UDP they are an empty
        // datagram, which goes on as a message of size 0.
        if (n == 0 && s.tcp) {
            end(key, s, true);
            return;
        }
        // The flag tells the receiver that this event has bytes to fetch separately through
        // take_bytes().
        std::string json = R"({"bin":true)";
        const std::optional<Addr>& local = s.local;
        if (s.tcp) {
            if (s.peer) json += R"(,"remoteInfo":)" + info(*s.peer, size_t(n));
        } else {
            json += R"(,"remoteInfo":)" + info(from, size_t(n));
        }
        if (local) json += R"(,"localInfo":)" + info(*local, std::nullopt);
        json += '}';
        push(key, s.gen, "message", std::move(json), std::string(m_buffer.data(), size_t(n)));
    }
}

void Hub::handle(Post p)
{
    switch (p.kind) {
    case Post::Kind::OpenTcp: {
        // The owner may have been forgotten while the post was waiting; opening the socket now
        // would leave it with nobody to use it.
        if (!live(p.key, p.gen)) return;
        if (auto old = m_socks.find(p.key); old != m_socks.end()) end(p.key, old->second, false);
        Sock& s = m_socks[p.key];
        s.tcp = true;
        s.gen = p.gen;
        s.host = p.host;
        s.port = p.port;
        s.timeout = std::chrono::milliseconds(p.timeout_ms);
        s.state = Sock::State::Resolving;
        auto now = resolve_or_wait(p.key, s, p.host, p.port);
        if (!now) return;
        if (!now->is_ok()) {
            s.last_error = now->error();
            fail_connect(p.key, s);
            return;
        }
        s.addrs = std::move(now->value());
        attempt_connect(p.key, s);
        return;
    }
    case Post::Kind::AdoptUdp: {
        // The old socket goes first, even if the new one turns out to be forgotten, since the
        // newer bind has already taken over its key.
        if (auto old = m_socks.find(p.key); old != m_socks.end()) end(p.key, old->second, false);
        if (!live(p.key, p.gen)) {
            ::close(p.fd);
            return;
        }
        Sock& s = m_socks[p.key];
        s.tcp = false;
        s.gen = p.gen;
        s.fd = p.fd;
        s.local = p.local;
        s.ipv6 = p.ipv6;
        s.state = Sock::State::Open;
        return;
    }
    case Post::Kind::Cmd: {
        auto it = m_socks.find(p.key);
        if (it == m_socks.end() || it->second.gen != p.gen) return;
        Sock& s = it->second;
        // Commands sent during connection or a lookup keep their order here, and connected() or
        // the Resolved case runs them later.
        if (s.state != Sock::State::Open || s.waiting) {
            s.queue.push_back(std::move(p.cmd));
            return;
        }
        perform(p.key, s, p.cmd, nullptr);
        return;
    }
    case Post::Kind::Resolved: {
        auto it = m_socks.find(p.key);
        if (it == m_socks.end() || it->second.gen != p.gen || it->second.dns_seq != p.seq) return;
        Sock& s = it->second;
        s.waiting = false;
        if (s.tcp) {
            if (!p.resolved.is_ok()) {
                s.last_error = p.resolved.error();
                fail_connect(p.key, s);
                return;
            }
            s.addrs = std::move(p.resolved.value());
            s.next_addr = 0;
            attempt_connect(p.key, s);
            return;
        }
        // The head is the command that asked for the lookup: perform() put it there, and anything
        // that came while waiting was added at the back.
        Command c = std::move(s.queue.front());
        s.queue.pop_front();
        if (!p.resolved.is_ok()) {
            const char* verb = c.kind == Command::Kind::Send ? "send" : "connect";
            push(p.key, s.gen, "error",
                error_json(fmt::format("{}:fail {}", verb, p.resolved.error())));
        } else if (!perform(p.key, s, c, &p.resolved.value())) {
            return;
        }
        // Also reached after a failed lookup, so one bad host name does not hold up the commands
        // behind it.
        run_queue(p.key, s);
        return;
    }
    case Post::Kind::Forget: {
        // Keys are collected first because end() erases from the map being walked. The live() test
        // spares a socket that the same owner registered after the forget.
        std::vector<Key> gone;
        for (auto& [key, s] : m_socks)
            if (key.first == p.key.first && !live(key, s.gen)) gone.push_back(key);
        for (const Key& key : gone)
            end(key, m_socks[key], false);
        return;
    }
    }
}

void Hub::run()
{
    m_buffer.resize(kReceiveBuffer);
    std::vector<pollfd> fds;
    std::vector<std::pair<Key, uint64_t>> keys;
    for (;;) {
        fds.clear();
        keys.clear();
        fds.push_back({ m_wake, POLLIN, 0 });
        int timeout = -1;
        const auto now = Clock::now();
        for (auto& [key, s] : m_socks) {
            // A socket still being resolved has nothing to poll; its next step comes as a post.
            if (s.fd < 0) continue;
            short events = 0;
            if (s.state == Sock::State::Connecting) {
                events = POLLOUT;
                const auto left
                    = std::chrono::ceil<std::chrono::milliseconds>(s.deadline - now).count();
                // Rounding up matters: 0.4 ms left gives a wait of 1 ms, where rounding down to 0
                // would spin until the deadline. The cap of 60 s only causes an early wake, after
                // which the time left is worked out again.
                const int ms = int(std::clamp<int64_t>(left, 0, 60'000));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            } else {
                events = POLLIN;
                if (s.out_at < s.out.size()) events |= POLLOUT;
            }
            fds.push_back({ s.fd, events, 0 });
            // keys[i - 1] belongs to fds[i], because the first poll entry is the wake-up
            // descriptor. Both lists must be filled in step.
            keys.push_back({ key, s.gen });
        }
        const int rc = ::poll(fds.data(), fds.size(), timeout);
        // After an interrupted call the revents are still the zeros set above, so only the
        // deadline check at the end has anything to do.
        if (rc < 0 && errno != EINTR) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // The counter is cleared before the posts are taken. A post that arrives after the
            // swap raises it again and so wakes the next poll().
            [[maybe_unused]] ssize_t n = ::read(m_wake, &count, sizeof count);
            std::vector<Post> posts;
            {
                std::lock_guard lock(m_post_lock);
                posts.swap(m_posts);
            }
            for (auto& p : posts)
                handle(std::move(p));
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto it = m_socks.find(keys[i - 1].first);
            // The socket may have ended or been replaced by a post handled above.
            if (it == m_socks.end() || it->second.gen != keys[i - 1].second
                || it->second.fd != fds[i].fd)
                continue;
            Sock& s = it->second;
            // Copied, because the calls below may erase the map node that holds the original key.
            const Key key = it->first;
            if (s.state == Sock::State::Connecting) {
                // Being writable shows only that the attempt is over. SO_ERROR tells success from
                // failure.
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0) {
                    connected(key, s);
                } else {
                    s.last_error = system_text(err);
                    ::close(s.fd);
                    s.fd = -1;
                    attempt_connect(key, s);
                }
                continue;
            }
            // Writing comes first, since flush() never ends the socket while readable() may
            // destroy s.
            if (fds[i].revents & POLLOUT) flush(key, s);
            // Errors and hang-ups also go through a read, which returns either the remaining data,
            // the error or the end of the stream.
            if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) readable(key, s);
        }
        // Read again, because the work above may have taken long enough for more deadlines to
        // pass.
        const auto later = Clock::now();
        // Gathered first, since attempt_connect() erases the socket when no address is left, which
        // would break the loop over the map.
        std::vector<Key> late;
        for (auto& [key, s] : m_socks)
            if (s.state == Sock::State::Connecting && s.fd >= 0 && later >= s.deadline)
                late.push_back(key);
        for (const Key& key : late) {
            Sock& s = m_socks[key];
            ::close(s.fd);
            s.fd = -1;
            s.last_error = "connection timed out";
            attempt_connect(key, s);
        }
    }
}

// Integer arguments of the text natives: decimal digits; absent or unreadable gives `fallback`.
uint64_t number(const std::vector<std::string>& a, size_t i, uint64_t fallback)
{
    return i < a.size() ? js::bridge_args::read_u64(a[i]).value_or(fallback) : fallback;
}

// An id or port of the binary natives: a number, negative and NaN giving 0, saturating above.
uint64_t number_arg(const JS::CallArgs& args, unsigned i, uint64_t max)
{
    if (i >= args.length() || !args[i].isNumber()) return 0;
    const double d = args[i].toNumber();
    if (!(d > 0)) return 0;
    // Testing against max before the cast keeps the conversion in range; casting a larger double
    // to an integer is undefined. Fractions are cut, so 80.9 gives 80.
    return d >= double(max) ? max : uint64_t(d);
}

Result<void> answer(JSContext* cx, JS::CallArgs& args, const std::string& text)
{
    JSString* s = js::utf8_to_string(cx, text);
    if (!s) return js::pending_exception();
    args.rval().setString(s);
    return {};
}

std::string bytes_of(std::span<const uint8_t> b)
{
    return std::string(b.begin(), b.end());
}

} // namespace

std::string tcp_connect(
    uint64_t owner, uint32_t id, const std::string& host, uint64_t port, uint64_t timeout_ms)
{
    // Port 0 is refused here but allowed in udp_bind(), where it asks the system to choose a free
    // one. The check precedes the cast to 16 bits, which would turn 65616 into 80.
    if (port == 0 || port > 65535) return "connect:fail invalid port";
    return hub().tcp_connect(owner, id, host, uint16_t(port), timeout_ms);
}

Result<uint16_t, std::string> udp_bind(uint64_t owner, uint32_t id, uint64_t port, bool ipv6)
{
    if (port > 65535) return std::string("bind:fail invalid port");
    return hub().udp_bind(owner, id, uint16_t(port), ipv6);
}

std::string command(uint64_t owner, uint32_t id, Command cmd, const char* name)
{
    return hub().command(owner, id, std::move(cmd), name);
}

std::vector<js::ResolverEvent> take_events(uint64_t owner)
{
    return hub().take_events(owner);
}

std::optional<std::string> take_bytes(uint64_t owner, uint32_t id)
{
    return hub().take_bytes(owner, id);
}

bool has_pending(uint64_t owner)
{
    return hub().has_pending(owner);
}

void forget_owner(uint64_t owner)
{
    hub().forget_owner(owner);
}

// Finds the address this machine would send from, without sending anything, and then looks up the
// netmask of the interface that has it. The netmask stays empty when no interface matches or the
// list cannot be read.
Result<LocalAddress, std::string> local_ip()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return system_text(errno);
    // Any publicly routable address serves: a UDP connect only picks the outgoing interface.
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    inet_pton(AF_INET, "8.8.8.8", &to.sin_addr);
    sockaddr_in local {};
    socklen_t len = sizeof local;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        const int err = errno;
        ::close(fd);
        return system_text(err);
    }
    ::close(fd);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    LocalAddress out { text, {} };
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* it = list; it; it = it->ifa_next) {
            // An interface may have no address or no netmask, so the pointers are tested before
            // use.
            if (!it->ifa_addr || !it->ifa_netmask || it->ifa_addr->sa_family != AF_INET) continue;
            const auto* a = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
            if (a->sin_addr.s_addr != local.sin_addr.s_addr) continue;
            char mask[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr,
                mask, sizeof mask);
            out.netmask = mask;
            break;
        }
        ::freeifaddrs(list);
    }
    return out;
}

// Binds the owner into every socket native, so a script passes only an id and cannot name another
// owner's socket. The first registration that fails ends the function, and earlier ones stay in
// place.
Result<void> register_natives(js::JsRuntime& rt, uint64_t owner)
{
    using Args = std::vector<std::string>;
    // {"localip","netmask"}, or the empty text when no network is up.
    ZRV_TRY(rt.register_function("__native_local_ip", [](Args&) {
        auto found = local_ip();
        if (!found) return std::string();
        return fmt::format(
            R"({{"localip":{},"netmask":{}}})", quote(found->ip), quote(found->netmask));
    }));
    ZRV_TRY(rt.register_function("__native_tcp_connect", [owner](Args& a) {
        const uint64_t id = number(a, 0, 0);
        // Refused and not cut to 32 bits, where 4294967297 would become id 1 and collide with
        // another socket.
        if (id > UINT32_MAX) return std::string("connect:fail socket is not connected");
        return tcp_connect(owner, uint32_t(id), a.size() > 1 ? a[1] : std::string(),
            number(a, 2, 0), number(a, 3, 2000));
    }));
    ZRV_TRY(rt.register_function("__native_net_close", [owner](Args& a) {
        return command(owner, uint32_t(std::min<uint64_t>(number(a, 0, 0), UINT32_MAX)),
            Command { Command::Kind::Close }, "close");
    }));
    ZRV_TRY(rt.register_function("__native_udp_bind", [owner](Args& a) {
        auto bound = udp_bind(owner, uint32_t(std::min<uint64_t>(number(a, 0, 0), UINT32_MAX)),
            number(a, 1, 0), a.size() > 2 && a[2] == "1");
        // One text carries both outcomes: decimal digits such as "40001" are the bound port, and
        // the prefix "err:" marks a failure.
        return bound.is_ok() ? std::to_string(bound.value()) : "err:" + bound.error();
    }));
    ZRV_TRY(rt.register_function("__native_udp_connect", [owner](Args& a) {
        const uint64_t port = number(a, 2, 0);
        // Checked here because the command holds only 16 bits for the port.
        if (port > 65535) return std::string("connect:fail invalid port");
        Command c { Command::Kind::Connect };
        c.address = a.size() > 1 ? a[1] : std::string();
        c.port = uint16_t(port);
        return command(owner, uint32_t(std::min<uint64_t>(number(a, 0, 0), UINT32_MAX)),
            std::move(c), "connect");
    }));
    ZRV_TRY(rt.register_function("__native_udp_ttl", [owner](Args& a) {
        Command c { Command::Kind::SetTtl };
        // A missing or unreadable value gives 64. Larger ones are first limited to what the field
        // holds, and then to 255 in perform().
        c.ttl = uint32_t(std::min<uint64_t>(number(a, 1, 64), UINT32_MAX));
        return command(owner, uint32_t(std::min<uint64_t>(number(a, 0, 0), UINT32_MAX)),
            std::move(c), "setTTL");
    }));
    ZRV_TRY(rt.register_raw(
        "__native_tcp_write_bin", [owner](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            const auto id = uint32_t(number_arg(args, 0, UINT32_MAX));
            Command c { Command::Kind::Write };
            // The bytes are copied into the command, because the socket thread uses them after
            // this call has returned and the script may have changed its buffer by then.
            c.bytes = ZRV_TRY(js::binary::require_bytes(cx, args, 1, "data", bytes_of));
            return answer(cx, args, command(owner, id, std::move(c), "write"));
        }));
    ZRV_TRY(rt.register_raw(
        "__native_udp_send_bin", [owner](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            const auto id = uint32_t(number_arg(args, 0, UINT32_MAX));
            Command c { Command::Kind::Send };
            c.bytes = ZRV_TRY(js::binary::require_bytes(cx, args, 3, "message", bytes_of));
            // Without a text address the host stays empty, and the send then fails with an "error"
            // event, not in the returned text.
            if (args.length() > 1 && args[1].isString()) {
                auto text = js::string_to_utf8(cx, args[1].toString());
                if (!text) return js::pending_exception();
                c.address = std::move(*text);
            }
            // A port past 65535 is refused rather than cut to 65535.
            const uint64_t port = number_arg(args, 2, UINT64_MAX);
            if (port > 65535) return answer(cx, args, "send:fail invalid port");
            c.port = uint16_t(port);
            c.broadcast = args.length() > 4 && args[4].isBoolean() && args[4].toBoolean();
            return answer(cx, args, command(owner, id, std::move(c), "send"));
        }));
    // Sends on a UDP socket to the peer set by an earlier connect, so it takes no address. On an
    // unconnected socket perform() reports an "error" event.
    return rt.register_raw(
        "__native_udp_write_bin", [owner](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            const auto id = uint32_t(number_arg(args, 0, UINT32_MAX));
            Command c { Command::Kind::Write };
            c.bytes = ZRV_TRY(js::binary::require_bytes(cx, args, 1, "message", bytes_of));
            return answer(cx, args, command(owner, id, std::move(c), "write"));
        });
}

} // namespace zrv::net::socket
