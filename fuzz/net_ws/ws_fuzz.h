#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/base/utf8.h"
#include "engine/js/bridge_services.h"
#include "engine/json/json.h"
#include "engine/net/websocket.h"

namespace zrv::fuzz {

// One fuzz input for the WebSocket client against a hostile server. A listener on 127.0.0.1
// reads the client's upgrade request and answers with the input's bytes, then stops sending.
// The first byte picks how:
//   bit 0   clear: a correct 101 answer (the accept key computed from the request) and the
//           rest as whatever frames it makes; set: the rest is the whole answer, head included
//   bit 1   the client offers the subprotocol "chat" (in a correct answer the server then
//           chooses it when bit 4 is set)
//   bit 2   the client sends a text and a binary message as soon as it is open
//   bit 3   the client closes with 1000 as soon as it is open
// What must hold: the task's events are at most one "open" first, messages only after it, at
// most one "error", and exactly one "close", last, with a code a close may report; an answer
// whose accept key was not computed never opens; an opened task's protocol was offered; every
// message is valid text or bytes that can be taken, and no more bytes arrive than were sent.
// Shared by the libFuzzer target and the corpus replay test.
class HostilePeer {
public:
    static HostilePeer& get()
    {
        static HostilePeer* peer = new HostilePeer;
        return *peer;
    }

    [[nodiscard]] uint16_t port() const { return m_port; }

    // Serves one connection with `answer` (or the correct head and then `answer`) on a thread
    // of its own; the next call waits for it.
    void serve(std::string answer, bool raw, std::string protocol)
    {
        join();
        m_worker = std::thread([this, answer = std::move(answer), raw, protocol] {
            serve_one(answer, raw, protocol);
        });
    }

    void join()
    {
        if (m_worker.joinable()) m_worker.join();
    }

    static std::string accept_key(std::string_view key)
    {
        const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
        unsigned char out[64] = {};
        const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
        return std::string(reinterpret_cast<const char*>(out), size_t(n));
    }

private:
    HostilePeer()
    {
        ::signal(SIGPIPE, SIG_IGN);
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_socket, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }

    static bool readable(int fd, int ms)
    {
        pollfd p { fd, POLLIN, 0 };
        return ::poll(&p, 1, ms) > 0;
    }

    void serve_one(const std::string& answer, bool raw, const std::string& protocol)
    {
        if (!readable(m_socket, 5000)) return;
        const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && readable(fd, 5000)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, size_t(n));
        }
        std::string out;
        if (!raw) {
            std::string key;
            const std::string field = "Sec-WebSocket-Key: ";
            if (auto at = request.find(field); at != std::string::npos)
                key = request.substr(
                    at + field.size(), request.find("\r\n", at) - at - field.size());
            out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                  "Upgrade\r\n"
                  "Sec-WebSocket-Accept: "
                + accept_key(key) + "\r\n";
            if (!protocol.empty()) out += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
            out += "\r\n";
        }
        out += answer;
        for (size_t sent = 0; sent < out.size();) {
            const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        // Whatever the client still says is read and dropped until it hangs up.
        while (readable(fd, 3000) && ::recv(fd, buf, sizeof buf, 0) > 0) { }
        ::close(fd);
    }

    int m_socket { -1 };
    uint16_t m_port { 0 };
    std::thread m_worker;
};

inline bool allowed_reported_code(int64_t code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1005 && code <= 1014)
        || (code >= 3000 && code <= 4999);
}

inline bool ws_input_holds(const std::uint8_t* data, std::size_t size)
{
    static std::mutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    if (size == 0) return true;
    net::websocket::install_socket_service();
    auto service = js::socket_service();
    static std::atomic<uint64_t> next_owner { uint64_t(1) << 40 };
    const uint64_t owner = next_owner++;
    const uint8_t mode = data[0];
    const bool raw = mode & 1;
    const bool offer = mode & 2;
    const bool say = mode & 4;
    const bool close_at_open = mode & 8;
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    HostilePeer& peer = HostilePeer::get();
    peer.serve(answer, raw, offer && (mode & 16) ? "chat" : "");
    const std::string url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/fuzz";
    if (!net::websocket::connect(owner, 1, url, "{}", offer ? R"(["chat"])" : "[]", 5000).empty())
        return false;

    bool opened = false;
    bool closed = false;
    bool errored = false;
    bool ok = true;
    size_t received = 0;
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        for (const auto& e : service->take_websocket_events(owner)) {
            seen += e.type + " " + e.json + "\n";
            if (closed || e.id != 1) ok = false;
            auto parsed = json::parse(e.json);
            if (parsed.is_error() || !parsed.value().is_object()) {
                ok = false;
                continue;
            }
            const JsonValue& v = parsed.value();
            if (e.type == "open") {
                if (opened || errored || raw) ok = false;
                const std::string protocol = v.value("protocol", std::string("?"));
                if (protocol != (offer ? "chat" : "")) ok = false;
                opened = true;
                if (say) {
                    (void)net::websocket::send(owner, 1, "hello", false);
                    (void)net::websocket::send(owner, 1, std::string("\0\1", 2), true);
                }
                if (close_at_open) (void)net::websocket::close(owner, 1, 1000, "bye");
            } else if (e.type == "message") {
                if (!opened || errored) ok = false;
                if (v.value("bin", false)) {
                    auto bytes = net::websocket::take_bytes(owner, 1);
                    if (!bytes) ok = false;
                    received += bytes ? bytes->size() : 0;
                } else {
                    const std::string text = v.value("data", std::string());
                    if (!utf8::is_valid(text)) ok = false;
                    received += text.size();
                }
            } else if (e.type == "error") {
                if (errored) ok = false;
                errored = true;
            } else if (e.type == "close") {
                if (!allowed_reported_code(v.value("code", int64_t(0)))) ok = false;
                closed = true;
            } else {
                ok = false;
            }
        }
        if (!closed) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    peer.join();
    // Invalid UTF-8 in a text message becomes U+FFFD (three bytes for one): the bound is loose
    // by that factor.
    if (received > 3 * size) ok = false;
    service->forget_websockets(owner);
    const bool held = ok && closed && !service->websocket_has_pending(owner);
    // What the task reported, for the one who reads a failure.
    if (!held)
        std::fprintf(stderr, "owner %llu, closed %d, received %zu:\n%s",
            static_cast<unsigned long long>(owner), int(closed), received, seen.c_str());
    return held;
}

} // namespace zrv::fuzz
