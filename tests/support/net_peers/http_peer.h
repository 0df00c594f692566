/*
 * Listens on loopback and turns each accepted connection into a worker thread that reads one whole
 * request, records it, answers it and closes. The accept thread polls both sockets and hands each
 * new descriptor to serve(), which picks answer_canned() for a routed path and answer() for the
 * rest, then ends in finish(). Tests talk to the same object from their own thread, so routes,
 * counters and open descriptors sit behind one mutex, while an atomic stop flag ends the waits.
 * Destruction stops accepting first, then wakes the workers and joins them.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace zrv::test {

// An HTTP/1.1 peer on 127.0.0.1 and ::1 (one port) for the tests that reach the network,
// plain or TLS over 127.0.0.1 (the cloud fake's test certificate for 127.0.0.1 and localhost,
// signed by tests/fixtures/cloud/test_ca.pem). Every connection is served on a thread of its own,
// one request per connection. A path given a canned answer with route() gets that answer; the other
// paths it answers:
//   /status/<n>            status n, body "status <n>"
//   /text/<n>              n bytes of "abcd…" with a Content-Length
//   /chunked/<n>           n bytes in 4,000-byte HTTP chunks, no length
//   /stream/<n>            n zero bytes in 64 KiB HTTP chunks, each sent at once, no length
//   /bytes/<hex>           the bytes the hex digits spell, one HTTP chunk each, no length
//   /gzip                  "hello gzip" gzip-encoded when the client accepts it
//   /json                  {"ok":true,"n":1}
//   /echo                  the request: method, then each header line, a blank line, the body
//   /redirect/<n>          302 to /redirect/<n-1>, /redirect/0 answers "landed"
//   /loop                  302 to itself
//   /to/<scheme>           302 to <scheme>://127.0.0.1/etc/passwd
//   /silent                reads the request and never answers
//   /reset                 the headers and 100 bytes of a 1,000-byte body, then a reset
//   /big/<n>               n zero bytes streamed with a Content-Length
//   /fixture/<path>        a file of tests/fixtures (no "..")
// Anything else is a 404.
class HttpPeer {
public:
    enum class Scheme { Http, Https };

    static std::string ca_path() { return std::string(ZRV_NET_PEER_FIXTURES "/test_ca.pem"); }

    // A canned answer: the status, the body with its Content-Length, and extra header lines.
    struct Response {
        // Sent as given unless ranges applies to the request, which replaces it with 206 or 416.
        int status { 200 };
        std::string body;
        // Each entry is a full header line without its line ending, which answer_canned() adds.
        // Content-Length and Connection: close are written for every answer and need not be listed
        // here.
        std::vector<std::string> headers;
        // Sends the headers and this many body bytes, then stalls until the client gives up.
        std::optional<size_t> stall_after;
        // Waits this long before answering at all.
        int delay_ms { 0 };
        // Answers "Range: bytes=N-" with 206 and the rest of the body, or 416 when N is at or
        // past its end; without a range header the whole body as usual.
        bool ranges { false };
        // With stall_after: once this turns true, the rest of the body follows after all.
        // Last, so that answers written as positional lists keep their meaning.
        std::shared_ptr<std::atomic<bool>> resume;
    };

    // Ignoring SIGPIPE holds for the whole process. It is needed because OpenSSL writes to the
    // socket without MSG_NOSIGNAL, so a client hanging up in the middle of a TLS answer would
    // otherwise kill the test.
    explicit HttpPeer(Scheme scheme = Scheme::Http)
        : m_scheme(scheme)
    {
        ::signal(SIGPIPE, SIG_IGN);
        if (m_scheme == Scheme::Https) {
            m_tls = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_chain_file(m_tls, ZRV_NET_PEER_FIXTURES "/server.pem");
            SSL_CTX_use_PrivateKey_file(
                m_tls, ZRV_NET_PEER_FIXTURES "/server.key", SSL_FILETYPE_PEM);
        }
        // A free port on 127.0.0.1 that ::1 has free too.
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            ::listen(m_socket, 64);
            // The bind asked for port 0, so the kernel chose the number, and getsockname is the
            // way to learn it.
            socklen_t len = sizeof addr;
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
            m_port = ntohs(addr.sin_port);
            m_socket6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::setsockopt(m_socket6, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in6 addr6 {};
            addr6.sin6_family = AF_INET6;
            addr6.sin6_addr = in6addr_loopback;
            // The IPv6 socket must get the very port the IPv4 one was given, since url() and
            // url6() share m_port. If another process holds it on ::1, both sockets are closed and
            // the next attempt starts with a fresh port.
            addr6.sin6_port = htons(m_port);
            if (::bind(m_socket6, reinterpret_cast<sockaddr*>(&addr6), sizeof addr6) == 0
                && ::listen(m_socket6, 64) == 0)
                break;
            ::close(m_socket6);
            m_socket6 = -1;
            ::close(m_socket);
        }
        // Started last: accept_loop() reads the sockets and the TLS context without a lock, so
        // they must be final before the thread exists.
        m_thread = std::thread([this] { accept_loop(); });
    }

    // The order matters. Joining the accept thread first means no worker can be added afterwards.
    // Shutting the open descriptors down then wakes workers blocked in a read, a write or a TLS
    // handshake, none of which look at m_stop. The listening sockets and the TLS context go last,
    // once no thread uses them.
    ~HttpPeer()
    {
        m_stop = true;
        m_thread.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(m_lock);
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
            // Moved out so that the joins below run without the lock: each worker takes m_lock in
            // finish(), and joining while holding it would deadlock.
            workers = std::move(m_workers);
        }
        for (auto& w : workers)
            w.join();
        ::close(m_socket);
        if (m_socket6 >= 0) ::close(m_socket6);
        if (m_tls) SSL_CTX_free(m_tls);
    }

    [[nodiscard]] std::string base() const
    {
        return std::string(m_scheme == Scheme::Https ? "https" : "http")
            + "://127.0.0.1:" + std::to_string(m_port);
    }
    // The path must begin with a slash, as base() ends right after the port.
    [[nodiscard]] std::string url(const std::string& path) const { return base() + path; }
    // The same peer by its IPv6 loopback address.
    [[nodiscard]] std::string url6(const std::string& path) const
    {
        return std::string(m_scheme == Scheme::Https ? "https" : "http")
            + "://[::1]:" + std::to_string(m_port) + path;
    }
    [[nodiscard]] uint16_t port() const { return m_port; }

    // Replaces an earlier answer for the same path and wins over the built-in ones. Give the path
    // without a query: serve() cuts the query off before the lookup, so a key such as "/a?x=1"
    // would never match. It may be called while the peer is serving; requests already looked up
    // keep the answer they copied.
    void route(const std::string& path, Response response)
    {
        std::lock_guard lock(m_lock);
        m_routes[path] = std::move(response);
    }

    // Requests that reached the path (its query left out).
    [[nodiscard]] int hits(const std::string& path)
    {
        std::lock_guard lock(m_lock);
        // The lookup inserts a zero for a path not seen yet, which is why this method is not
        // const. A request is counted before its answer is sent, so a client that has its answer
        // finds its own hit included.
        return m_hits[path];
    }

    // The range header of each request to the path, in order ("" for none).
    [[nodiscard]] std::vector<std::string> ranges(const std::string& path)
    {
        std::lock_guard lock(m_lock);
        return m_ranges[path];
    }

    // Connections being served now.
    [[nodiscard]] size_t open_connections()
    {
        std::lock_guard lock(m_lock);
        // A connection counts from its accept, TLS handshake included, until finish() removes it.
        // That can be shortly after the client has read the full answer, so a test expecting zero
        // has to wait for it.
        return m_open.size();
    }

    // The raw head and body of the last request that reached /echo.
    [[nodiscard]] std::string last_echo()
    {
        std::lock_guard lock(m_lock);
        return m_last_echo;
    }

private:
    // A plain view of one connection that frees nothing itself; finish() releases both the
    // descriptor and the TLS state.
    struct Conn {
        int fd { -1 };
        SSL* tls { nullptr };
        ssize_t recv(char* b, size_t n) const
        {
            return tls ? SSL_read(tls, b, int(n)) : ::recv(fd, b, n, 0);
        }
        // Loops because a single write may take only part of the data. False means the client is
        // gone or the connection was shut down, and callers then stop answering.
        bool send(std::string_view data) const
        {
            size_t sent = 0;
            while (sent < data.size()) {
                const ssize_t n = tls
                    ? SSL_write(tls, data.data() + sent, int(data.size() - sent))
                    : ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return false;
                sent += size_t(n);
            }
            return true;
        }
    };

    void accept_loop()
    {
        while (!m_stop) {
            pollfd p[2] { { m_socket, POLLIN, 0 }, { m_socket6, POLLIN, 0 } };
            // Without an IPv6 socket only the first entry is polled; the second keeps its negative
            // descriptor and is skipped below. The 20 ms timeout bounds how long a stop request
            // goes unnoticed.
            if (::poll(p, m_socket6 >= 0 ? 2 : 1, 20) <= 0) continue;
            for (const auto& ready : p) {
                if (ready.fd < 0 || !(ready.revents & POLLIN)) continue;
                const int fd = ::accept4(ready.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                // Registering the descriptor and starting its worker happen under one lock, so the
                // destructor sees both or neither, and even a worker that ends at once cannot
                // reach the erase in finish() before this is done.
                std::lock_guard lock(m_lock);
                m_open.push_back(fd);
                m_workers.emplace_back([this, fd] { serve(fd); });
            }
        }
    }

    // Waits in 20 ms steps so that m_stop is noticed. True also covers a hang-up, which the
    // following recv reports as zero or less; false means the peer is stopping or poll failed.
    bool wait_readable(const Conn& c)
    {
        // OpenSSL may already hold decrypted bytes from an earlier record. The socket itself would
        // not turn readable for those, so polling alone could wait for data that has arrived.
        if (c.tls && SSL_pending(c.tls) > 0) return true;
        while (!m_stop) {
            pollfd p { c.fd, POLLIN, 0 };
            const int r = ::poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0) return false;
        }
        return false;
    }

    // Runs on the worker thread. Every way out must pass through finish() exactly once, or the
    // descriptor would stay open and listed in m_open; the answer functions therefore just return
    // and leave closing to this method.
    void serve(int fd)
    {
        Conn c { fd, nullptr };
        if (m_tls) {
            c.tls = SSL_new(m_tls);
            SSL_set_fd(c.tls, fd);
            if (SSL_accept(c.tls) != 1) {
                finish(c);
                return;
            }
        }
        std::string req;
        char buf[16384];
        size_t head_end = std::string::npos;
        while ((head_end = req.find("\r\n\r\n")) == std::string::npos) {
            if (!wait_readable(c)) return finish(c);
            const ssize_t n = c.recv(buf, sizeof buf);
            if (n <= 0) return finish(c);
            req.append(buf, size_t(n));
        }
        const std::string head = req.substr(0, head_end);
        // The read that completed the head may have brought the start of the body along, so the
        // loop below asks only for what is still lacking.
        std::string body = req.substr(head_end + 4);
        size_t length = 0;
        // lower() keeps the length, so an offset found in the lowered copy is valid in the
        // original. The 16 skips the line feed and "content-length:", and stoul passes over the
        // space before the digits. Without the header the length stays 0 and no body is awaited.
        if (auto at = lower(head).find("\ncontent-length:"); at != std::string::npos)
            length = std::stoul(head.substr(at + 16));
        while (body.size() < length) {
            if (!wait_readable(c)) return finish(c);
            const ssize_t n = c.recv(buf, sizeof buf);
            if (n <= 0) return finish(c);
            body.append(buf, size_t(n));
        }
        const size_t sp1 = head.find(' ');
        const size_t sp2 = head.find(' ', sp1 + 1);
        std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        path = path.substr(0, path.find('?'));
        std::string range;
        if (const size_t at = lower(head).find("\r\nrange:"); at != std::string::npos) {
            const size_t end = head.find("\r\n", at + 2);
            // The head was cut before its final blank line, so a range header in last place has no
            // line ending after it; end is then npos and the rest of the head is taken.
            range = head.substr(at + 8, end == std::string::npos ? end : end - at - 8);
            range.erase(0, range.find_first_not_of(' '));
        }
        // The answer is copied under the lock and sent after its release, so a delayed or stalled
        // answer holds up neither other connections nor route(). The copy still shares the resume
        // flag with the test.
        std::optional<Response> canned;
        {
            std::lock_guard lock(m_lock);
            ++m_hits[path];
            m_ranges[path].push_back(range);
            if (auto it = m_routes.find(path); it != m_routes.end()) canned = it->second;
        }
        if (canned)
            answer_canned(c, std::move(*canned), range);
        else
            answer(c, head, body, path);
        finish(c);
    }

    void answer_canned(const Conn& c, Response response, const std::string& range)
    {
        // Slept in 10 ms steps to notice a stop, so delays round up: 25 ms becomes three steps, 30
        // ms.
        for (int waited = 0; waited < response.delay_ms && !m_stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (response.ranges && range.starts_with("bytes=")) {
            const size_t from = std::strtoull(range.c_str() + 6, nullptr, 10);
            const size_t size = response.body.size();
            if (from >= size) {
                response.status = 416;
                response.headers.push_back("Content-Range: bytes */" + std::to_string(size));
                response.body.clear();
            } else {
                response.status = 206;
                response.headers.push_back("Content-Range: bytes " + std::to_string(from) + "-"
                    + std::to_string(size - 1) + "/" + std::to_string(size));
                response.body = response.body.substr(from);
            }
        }
        std::string extra;
        for (const auto& h : response.headers)
            extra += h + "\r\n";
        if (!response.stall_after) {
            plain(c, response.status, response.body, extra);
            return;
        }
        // Content-Length announces the whole body although only its first part follows, so the
        // client keeps waiting for the rest. After a range, stall_after counts from the start of
        // the remaining part.
        if (!c.send("HTTP/1.1 " + std::to_string(response.status)
                + " X\r\nContent-Length: " + std::to_string(response.body.size())
                + "\r\nConnection: close\r\n" + extra + "\r\n")
            || !c.send(std::string_view(response.body).substr(0, *response.stall_after)))
            return;
        if (response.resume) {
            // The socket is not watched here, so a client that hangs up meanwhile is noticed only
            // when the send fails. A stopping peer also leaves the loop.
            while (!*response.resume && !m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            c.send(std::string_view(response.body).substr(*response.stall_after));
            return;
        }
        // Until the client hangs up (or the peer stops).
        char b[4096];
        while (wait_readable(c))
            if (c.recv(b, sizeof b) <= 0) return;
    }

    void finish(Conn& c)
    {
        if (c.tls) {
            SSL_shutdown(c.tls);
            SSL_free(c.tls);
        }
        // Erasing and closing share one lock hold. Were the descriptor closed while still listed,
        // the kernel could reuse its number and the destructor would shut down an unrelated
        // socket.
        std::lock_guard lock(m_lock);
        std::erase(m_open, c.fd);
        ::close(c.fd);
    }

    static std::string lower(std::string s)
    {
        for (char& ch : s)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    }

    // Repeats the alphabet, so byte i is predictable: 28 bytes end in "zab". Tests can thus spot
    // lost or reordered parts.
    static std::string filler(size_t n)
    {
        std::string s(n, 'a');
        for (size_t i = 0; i < n; ++i)
            s[i] = char('a' + i % 26);
        return s;
    }

    static bool plain(
        const Conn& c, int status, std::string_view body, const std::string& extra = {})
    {
        // Connection: close tells the client not to reuse the connection, since serve() reads a
        // single request.
        return c.send("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: "
                   + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n")
            && c.send(body);
    }

    void answer(
        const Conn& c, const std::string& head, const std::string& body, const std::string& path)
    {
        auto number
            = [&](std::string_view prefix) { return std::stoull(path.substr(prefix.size())); };
        if (path.starts_with("/status/")) {
            const auto n = number("/status/");
            plain(c, int(n), "status " + std::to_string(n));
        } else if (path.starts_with("/text/")) {
            plain(c, 200, filler(number("/text/")), "Content-Type: text/plain\r\n");
        } else if (path.starts_with("/chunked/")) {
            const std::string all = filler(number("/chunked/"));
            if (!c.send(
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
                return;
            for (size_t at = 0; at < all.size(); at += 4000) {
                // 10,000 bytes go out as chunks of 4,000, 4,000 and 2,000, announced in hex as
                // fa0, fa0 and 7d0. For n = 0 just the closing zero chunk is sent.
                const std::string part = all.substr(at, 4000);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                if (!c.send(size) || !c.send(part) || !c.send("\r\n")) return;
            }
            c.send("0\r\n\r\n");
        } else if (path.starts_with("/stream/")) {
            const auto n = number("/stream/");
            if (!c.send(
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
                return;
            const std::string block(65536, '\0');
            for (uint64_t sent = 0; sent < n;) {
                const size_t take = size_t(std::min<uint64_t>(block.size(), n - sent));
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", take);
                // Size line, data and line ending are joined into one send, so a chunk is not
                // split over separate writes by this code. 100,000 bytes make chunks of 65,536 and
                // 34,464.
                if (!c.send(size + block.substr(0, take) + "\r\n")) return;
                sent += take;
            }
            c.send("0\r\n\r\n");
        } else if (path.starts_with("/bytes/")) {
            const std::string hex = path.substr(7);
            if (!c.send(
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
                return;
            // Takes two digits at a time: "0aff" sends the bytes 0x0a and 0xff as two chunks. A
            // lone last digit is left out.
            for (size_t at = 0; at + 1 < hex.size(); at += 2) {
                const char byte = char(std::stoi(hex.substr(at, 2), nullptr, 16));
                if (!c.send("1\r\n" + std::string(1, byte) + "\r\n")) return;
            }
            c.send("0\r\n\r\n");
        } else if (path == "/gzip") {
            const std::string text = "hello gzip";
            // Matches only when gzip is the first encoding listed after a single space, in any
            // letter case.
            if (lower(head).find("accept-encoding: gzip") == std::string::npos) {
                plain(c, 200, text);
                return;
            }
            z_stream z {};
            // Window bits of 31 are zlib's 15 plus 16, which asks for a gzip wrapper instead of
            // the zlib one. The 256-byte buffer holds the short text with room to spare, so one
            // deflate call with Z_FINISH completes it.
            deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
            std::string out(256, '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
            z.avail_in = uInt(text.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, Z_FINISH);
            out.resize(z.total_out);
            deflateEnd(&z);
            plain(c, 200, out, "Content-Encoding: gzip\r\n");
        } else if (path == "/json") {
            // X-Twice is sent on two lines, giving the client a repeated header to handle.
            plain(c, 200, R"({"ok":true,"n":1})",
                "Content-Type: application/json\r\nX-Twice: one\r\nX-Twice: two\r\n");
        } else if (path == "/echo") {
            {
                std::lock_guard lock(m_lock);
                // Stored before the answer goes out, so a client that has received the echo can
                // rely on last_echo() returning it, as long as no other echo request came in
                // between.
                m_last_echo = head + "\r\n\r\n" + body;
            }
            plain(c, 200, head + "\r\n\r\n" + body);
        } else if (path.starts_with("/redirect/")) {
            const auto n = number("/redirect/");
            if (n == 0)
                plain(c, 200, "landed");
            else
                plain(c, 302, "", "Location: /redirect/" + std::to_string(n - 1) + "\r\n");
        } else if (path == "/loop") {
            plain(c, 302, "", "Location: /loop\r\n");
        } else if (path.starts_with("/to/")) {
            plain(c, 302, "", "Location: " + path.substr(4) + "://127.0.0.1/etc/passwd\r\n");
        } else if (path == "/silent") {
            // Whatever else the client sends is read and dropped, which is how its hang-up gets
            // noticed.
            while (wait_readable(c)) {
                char b[256];
                if (c.recv(b, sizeof b) <= 0) break;
            }
        } else if (path == "/reset") {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + filler(100));
            // Lingering with a zero timeout makes the close in finish() abort the connection with
            // a reset instead of ending it in order, 900 bytes short of the announced length.
            linger hard { 1, 0 };
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        } else if (path.starts_with("/big/")) {
            const auto n = number("/big/");
            if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n"))
                return;
            // One 1 MiB block is sent again and again, so a huge n costs no matching memory.
            const std::string block(1 << 20, '\0');
            for (uint64_t sent = 0; sent < n;) {
                const size_t take = size_t(std::min<uint64_t>(block.size(), n - sent));
                if (!c.send(std::string_view(block).substr(0, take))) return;
                sent += take;
            }
        } else if (path.starts_with("/fixture/") && path.find("..") == std::string::npos) {
            // substr(8) keeps the slash after "/fixture", so "/fixture/a.txt" opens a.txt in the
            // parent of the certificate folder.
            std::ifstream in(
                std::string(ZRV_NET_PEER_FIXTURES "/..") + path.substr(8), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            // Tests the file stream, not the buffer: a failed open leaves it in error, while an
            // empty file does not and is answered with 200 and an empty body.
            if (in)
                plain(c, 200, bytes.str());
            else
                plain(c, 404, "not found");
        } else {
            plain(c, 404, "not found");
        }
    }

    Scheme m_scheme;
    SSL_CTX* m_tls { nullptr };
    int m_socket { -1 };
    int m_socket6 { -1 };
    uint16_t m_port { 0 };
    // Atomic because the accept thread and the workers poll it without taking m_lock.
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    // Guards the members declared below it, which the tests, the accept thread and the workers
    // share.
    std::mutex m_lock;
    std::vector<int> m_open;
    // Finished threads stay here until the destructor joins them, so the list grows by one per
    // connection.
    std::vector<std::thread> m_workers;
    std::string m_last_echo;
    std::map<std::string, Response> m_routes;
    std::map<std::string, int> m_hits;
    std::map<std::string, std::vector<std::string>> m_ranges;
};

} // namespace zrv::test
