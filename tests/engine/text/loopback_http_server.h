/*
 * Serves canned responses from one background thread, which starts in the constructor and is
 * joined in the destructor. The test thread adds routes and reads hit counts while the server
 * thread looks them up, so both maps are used under one mutex. A stalled response keeps the server
 * thread busy, and other clients wait in the listen queue until it ends.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zrv::text::test {

// A tiny HTTP/1.0 server on 127.0.0.1 with canned answers per path, for font downloads.
// Each connection is answered on the server thread, one at a time.
class LoopbackHttpServer {
public:
    struct Response {
        int status { 200 };
        std::string body;
        // Whole header lines without the line ending, which serve() adds.
        std::vector<std::string> headers;
        // Sends the headers and this many body bytes, then stalls until the client gives up.
        std::optional<size_t> stall_after;
    };

    LoopbackHttpServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below. The socket
        // listens before the thread starts, so a client may connect as soon as the constructor
        // returns.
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
        // The order matters: the thread must have ended before the socket is closed, or it could
        // poll a descriptor that is closed or reused.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }

    void route(const std::string& path, Response response)
    {
        std::lock_guard lock(m_lock);
        m_routes[path] = std::move(response);
    }

    [[nodiscard]] std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    [[nodiscard]] int hits(const std::string& path)
    {
        std::lock_guard lock(m_lock);
        // A path not yet requested is inserted with count 0, which is why this method is not
        // const.
        return m_hits[path];
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p { m_socket, POLLIN, 0 };
            // The 20 ms limit lets the loop notice m_stop even when no client connects.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            serve(client);
            ::close(client);
        }
    }

    void serve(int client)
    {
        std::string request;
        char buffer[4096];
        // Searches all the bytes so far, since the blank line may be split across two reads. A
        // client silent for a second is dropped unanswered.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p { client, POLLIN, 0 };
            if (::poll(&p, 1, 1000) <= 0)
                return;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
        const auto first_space = request.find(' ');
        const auto second_space = request.find(' ', first_space + 1);
        // "GET /a.ttf?v=1 HTTP/1.0" gives "/a.ttf", so routes and hit counts leave out the query.
        std::string path = request.substr(first_space + 1, second_space - first_space - 1);
        path = path.substr(0, path.find('?'));
        Response response;
        {
            // The response is copied so that the lock is free during sending; a stall would
            // otherwise block route() and hits().
            std::lock_guard lock(m_lock);
            ++m_hits[path];
            auto it = m_routes.find(path);
            response = it != m_routes.end() ? it->second : Response { 404, "not found", {}, std::nullopt };
        }
        std::string head = "HTTP/1.0 " + std::to_string(response.status) + " X\r\n";
        // Gives the full body size even for a stall: with 1000 bytes and stall_after 100, the
        // client is told 1000 and receives 100.
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        for (const auto& h : response.headers)
            head += h + "\r\n";
        head += "\r\n";
        send_all(client, head);
        if (response.stall_after) {
            send_all(client, response.body.substr(0, *response.stall_after));
            // Wait for the client to hang up (or the server to stop).
            while (!m_stop) {
                pollfd p { client, POLLIN, 0 };
                if (::poll(&p, 1, 20) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0)
                    return;
            }
            return;
        }
        send_all(client, response.body);
    }

    static void send_all(int fd, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would by
            // default end the test process. A send may also take only part of the data, hence the
            // loop.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }

    int m_socket { -1 };
    uint16_t m_port { 0 };
    std::atomic<bool> m_stop { false };
    // Started in the constructor body, when the members declared below it already exist.
    std::thread m_thread;
    std::mutex m_lock;
    std::map<std::string, Response> m_routes;
    std::map<std::string, int> m_hits;
};

} // namespace zrv::text::test
