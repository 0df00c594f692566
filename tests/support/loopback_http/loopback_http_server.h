#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zrv::test {

// A tiny HTTP/1.0 server on 127.0.0.1 with canned answers per path, for downloads in tests.
// Plain HTTP, or HTTPS with the cloud fake's test certificate (for 127.0.0.1 and localhost,
// signed by tests/fixtures/cloud/test_ca.pem). Each connection is answered on the server
// thread, one at a time.
class LoopbackHttpServer {
public:
    enum class Scheme { Http, Https };

    // The authority that signed the HTTPS certificate; clients trust it in tests.
    static std::string test_ca_path() { return std::string(ZRV_LOOPBACK_FIXTURES "/test_ca.pem"); }

    struct Response {
        int status { 200 };
        std::string body;
        std::vector<std::string> headers;
        // Sends the headers and this many body bytes, then stalls until the client gives up.
        std::optional<size_t> stall_after;
        // Waits this long before answering at all.
        int delay_ms { 0 };
        // Answers "Range: bytes=N-" with 206 and the rest of the body, or 416 when N is at or
        // past its end; without a range header the whole body as usual.
        bool ranges { false };
    };

    explicit LoopbackHttpServer(Scheme scheme = Scheme::Http)
        : m_scheme(scheme)
    {
        if (m_scheme == Scheme::Https) {
            // OpenSSL writes with plain write(): a client hanging up mid-answer (a body cut off
            // at its limit) must end the write with EPIPE, not the test process.
            ::signal(SIGPIPE, SIG_IGN);
            m_tls = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_chain_file(m_tls, ZRV_LOOPBACK_FIXTURES "/server.pem");
            SSL_CTX_use_PrivateKey_file(
                m_tls, ZRV_LOOPBACK_FIXTURES "/server.key", SSL_FILETYPE_PEM);
        }
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_socket, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }

    ~LoopbackHttpServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
        if (m_tls) SSL_CTX_free(m_tls);
    }

    void route(const std::string& path, Response response)
    {
        std::lock_guard lock(m_lock);
        m_routes[path] = std::move(response);
    }

    [[nodiscard]] std::string url(const std::string& path) const
    {
        return std::string(m_scheme == Scheme::Https ? "https" : "http")
            + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

    [[nodiscard]] int hits(const std::string& path)
    {
        std::lock_guard lock(m_lock);
        return m_hits[path];
    }

    // The range header of each request to the path, in order ("" for none).
    [[nodiscard]] std::vector<std::string> ranges(const std::string& path)
    {
        std::lock_guard lock(m_lock);
        return m_ranges[path];
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p { m_socket, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            timeval timeout { 2, 0 };
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            Connection connection { client, nullptr };
            if (m_tls) {
                connection.tls = SSL_new(m_tls);
                SSL_set_fd(connection.tls, client);
                if (SSL_accept(connection.tls) != 1) {
                    SSL_free(connection.tls);
                    ::close(client);
                    continue;
                }
            }
            serve(connection);
            if (connection.tls) {
                SSL_shutdown(connection.tls);
                SSL_free(connection.tls);
            }
            ::close(client);
        }
    }

    struct Connection {
        int fd;
        SSL* tls;
        ssize_t receive(char* buffer, size_t size) const
        {
            if (tls) return SSL_read(tls, buffer, int(size));
            return ::recv(fd, buffer, size, 0);
        }
    };

    void serve(const Connection& client)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!client.tls || SSL_pending(client.tls) == 0) {
                pollfd p { client.fd, POLLIN, 0 };
                if (::poll(&p, 1, 1000) <= 0) return;
            }
            const ssize_t n = client.receive(buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, static_cast<size_t>(n));
        }
        const auto first_space = request.find(' ');
        const auto second_space = request.find(' ', first_space + 1);
        std::string path = request.substr(first_space + 1, second_space - first_space - 1);
        path = path.substr(0, path.find('?'));
        std::string range;
        {
            std::string lower = request;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            const auto at = lower.find("\r\nrange:");
            if (at != std::string::npos) {
                const auto end = request.find("\r\n", at + 2);
                range = request.substr(at + 8, end - at - 8);
                range.erase(0, range.find_first_not_of(' '));
            }
        }
        Response response;
        {
            std::lock_guard lock(m_lock);
            ++m_hits[path];
            m_ranges[path].push_back(range);
            auto it = m_routes.find(path);
            response = it != m_routes.end() ? it->second
                                            : Response { 404, "not found", {}, std::nullopt };
        }
        if (response.delay_ms > 0) {
            for (int waited = 0; waited < response.delay_ms && !m_stop; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (response.ranges && range.rfind("bytes=", 0) == 0) {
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
        std::string head = "HTTP/1.0 " + std::to_string(response.status) + " X\r\n";
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        for (const auto& h : response.headers)
            head += h + "\r\n";
        head += "\r\n";
        send_all(client, head);
        if (response.stall_after) {
            send_all(client, response.body.substr(0, *response.stall_after));
            // Wait for the client to hang up (or the server to stop).
            while (!m_stop) {
                pollfd p { client.fd, POLLIN, 0 };
                if (::poll(&p, 1, 20) > 0 && client.receive(buffer, sizeof buffer) <= 0) return;
            }
            return;
        }
        send_all(client, response.body);
    }

    static void send_all(const Connection& client, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = client.tls
                ? SSL_write(client.tls, data.data() + sent, int(data.size() - sent))
                : ::send(client.fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    Scheme m_scheme;
    SSL_CTX* m_tls { nullptr };
    int m_socket { -1 };
    uint16_t m_port { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    std::mutex m_lock;
    std::map<std::string, Response> m_routes;
    std::map<std::string, int> m_hits;
    std::map<std::string, std::vector<std::string>> m_ranges;
};

} // namespace zrv::test
