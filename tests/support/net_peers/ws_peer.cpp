/*
 * Serves WebSocket connections on one port of both loopback addresses, plain or over TLS. Each
 * address has its own accepting thread, and each connection gets a worker that blocks in
 * synchronous calls. On a plain connection the request path picks the behaviour, such as echoing,
 * closing with odd frames or staying silent; a TLS connection echoes whatever the path. To stop,
 * the destructor ends the accepting threads first, then shuts the open connections down so that
 * their blocked workers return and can be joined.
 */
#include "tests/support/net_peers/ws_peer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace zrv::test {

class WsPeer::Impl {
public:
    explicit Impl(Scheme scheme)
        : m_acceptor(m_io)
        , m_acceptor6(m_io)
        , m_tls_context(boost::asio::ssl::context::tls_server)
        , m_secure(scheme == Scheme::Wss)
    {
        if (m_secure) {
            m_tls_context.use_certificate_chain_file(ZRV_NET_PEER_FIXTURES "/server.pem");
            m_tls_context.use_private_key_file(
                ZRV_NET_PEER_FIXTURES "/server.key", boost::asio::ssl::context::pem);
        }
        // A port free on both addresses.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // The kernel picks the IPv4 port and ::1 must then accept the same one. If it is taken
            // there, both acceptors are closed so that they can be opened again on another port.
            boost::system::error_code ec;
            open(m_acceptor, { boost::asio::ip::make_address("127.0.0.1"), 0 }, ec);
            if (ec) continue;
            m_port = m_acceptor.local_endpoint().port();
            open(m_acceptor6, { boost::asio::ip::make_address("::1"), m_port }, ec);
            if (!ec) break;
            m_acceptor.close(ec);
            m_acceptor6.close(ec);
        }
        m_thread = std::thread([this] { accept_loop(m_acceptor); });
        m_thread6 = std::thread([this] { accept_loop(m_acceptor6); });
    }

    ~Impl()
    {
        m_stop = true;
        boost::system::error_code ec;
        // Wakes the accept that waits on the server thread.
        ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
        ::shutdown(m_acceptor6.native_handle(), SHUT_RDWR);
        // Once both accepting threads are joined no worker can be added, so the list taken below
        // is complete.
        m_thread.join();
        m_thread6.join();
        m_acceptor.close(ec);
        m_acceptor6.close(ec);
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(m_lock);
            // Through a duplicate of each open connection's descriptor: the worker may be
            // closing its socket object right now, and the duplicate stays valid until the
            // worker is done.
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
            // Moved out so that the joins run without the lock: a finishing worker takes m_lock to
            // remove its descriptor, and joining it with the lock held would deadlock.
            workers = std::move(m_workers);
        }
        for (auto& w : workers)
            w.join();
    }

    [[nodiscard]] std::string base() const
    {
        return (m_secure ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(m_port);
    }
    // The same peer by its IPv6 loopback address.
    [[nodiscard]] std::string base6() const
    {
        return (m_secure ? "wss://[::1]:" : "ws://[::1]:") + std::to_string(m_port);
    }

private:
    using tcp = boost::asio::ip::tcp;

    // Each step runs only if the one before succeeded, so ec holds the first failure.
    static void open(
        tcp::acceptor& acceptor, const tcp::endpoint& at, boost::system::error_code& ec)
    {
        acceptor.open(at.protocol(), ec);
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(at, ec);
        if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    }

    void accept_loop(tcp::acceptor& acceptor)
    {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(m_io);
            boost::system::error_code ec;
            acceptor.accept(*socket, ec);
            if (ec || m_stop) return;
            // Held until the worker is stored, so a connection that ends at once waits here before
            // it removes its descriptor.
            std::lock_guard lock(m_lock);
            const int fd = ::fcntl(socket->native_handle(), F_DUPFD_CLOEXEC, 0);
            m_open.push_back(fd);
            m_workers.emplace_back([this, socket, fd]() mutable {
                serve(std::move(socket));
                // The connection ends with its worker: the duplicate kept it open so far.
                std::lock_guard lock(m_lock);
                std::erase(m_open, fd);
                ::close(fd);
            });
        }
    }

    void serve_tls(std::shared_ptr<tcp::socket> socket)
    {
        namespace beast = boost::beast;
        boost::system::error_code ec;
        boost::asio::ssl::stream<tcp::socket&> tls(*socket, m_tls_context);
        tls.handshake(boost::asio::ssl::stream_base::server, ec);
        if (ec) return;
        beast::websocket::stream<boost::asio::ssl::stream<tcp::socket&>&> ws(tls);
        ws.accept(ec);
        while (!ec) {
            beast::flat_buffer message;
            ws.read(message, ec);
            if (ec) return;
            // Answers in the type of the message received, text or binary.
            ws.text(ws.got_text());
            ws.write(message.data(), ec);
        }
    }

    void serve(std::shared_ptr<tcp::socket> socket)
    {
        if (m_secure) {
            serve_tls(std::move(socket));
            return;
        }
        namespace beast = boost::beast;
        namespace http = beast::http;
        namespace websocket = beast::websocket;
        boost::system::error_code ec;
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        // The request is read by hand, since its path is needed before the handshake is answered;
        // accept then takes the parsed request.
        http::read(*socket, buffer, req, ec);
        if (ec) return;
        const std::string path(req.target());
        websocket::stream<tcp::socket&> ws(*socket);
        ws.read_message_max(std::size_t(128) << 20);
        // For "/proto" the handshake names a subprotocol whatever the client asked for; the
        // connection then falls through to the final drain.
        ws.set_option(websocket::stream_base::decorator([path](websocket::response_type& res) {
            if (path == "/proto") res.set(http::field::sec_websocket_protocol, "other");
        }));
        ws.accept(req, ec);
        if (ec) return;
        auto raw = [&](std::string bytes) {
            boost::asio::write(*socket, boost::asio::buffer(bytes), ec);
        };
        // Reads the client's answer to a close frame, then ends the connection as a server does.
        auto answer_then_close = [&] {
            char sink[256];
            socket->read_some(boost::asio::buffer(sink), ec);
            // This closes just the socket object's descriptor. The duplicate in m_open keeps the
            // connection up until the worker returns and closes that too.
            socket->close(ec);
        };
        // Discards input without answering, close frames included. A read that blocks is ended by
        // the destructor's shutdown.
        auto drain = [&] {
            char sink[4096];
            while (!m_stop) {
                socket->read_some(boost::asio::buffer(sink), ec);
                if (ec) return;
            }
        };
        if (path == "/echo") {
            for (;;) {
                beast::flat_buffer message;
                ws.read(message, ec);
                if (ec) return;
                ws.text(ws.got_text());
                ws.write(message.data(), ec);
                if (ec) return;
            }
        } else if (path == "/close-nostatus") {
            // A close frame with an empty payload. The explicit length is needed because the zero
            // byte would otherwise end the string after one byte.
            raw(std::string("\x88\x00", 2));
            answer_then_close();
        } else if (path == "/close-1006") {
            // A close frame with two payload bytes, the status code in network order: 0x03 * 256 +
            // 0xee = 768 + 238 = 1006.
            raw(std::string("\x88\x02\x03\xee", 4));
            answer_then_close();
        } else if (path == "/drop") {
            // Ends after a completed handshake without sending a close frame.
            socket->close(ec);
        } else if (path == "/silent") {
            drain();
        } else if (path == "/big") {
            // The client stops reading when the message passes its limit and closes; the
            // writer ends when the connection goes.
            ws.binary(true);
            // 67108865 bytes, one more than 64 MiB.
            const std::string message((std::size_t(64) << 20) + 1, 'x');
            boost::system::error_code write_ec;
            // Written from a second thread because the write can block while the client has
            // stopped reading, and this thread must be free to read the client's close. The writer
            // has its own error code, as ec is in use here.
            std::thread writer([&] { ws.write(boost::asio::buffer(message), write_ec); });
            answer_then_close();
            writer.join();
        } else {
            drain();
        }
    }

    // Never run: the calls on it are all synchronous. Declared first because the acceptors are
    // built from it and must be destroyed before it.
    boost::asio::io_context m_io;
    tcp::acceptor m_acceptor;
    tcp::acceptor m_acceptor6;
    boost::asio::ssl::context m_tls_context;
    bool m_secure { false };
    uint16_t m_port { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    std::thread m_thread6;
    // Guards m_open and m_workers, which the accepting threads, the workers and the destructor
    // share.
    std::mutex m_lock;
    // Duplicates of the open connections' descriptors, for the destructor to shut them down.
    std::vector<int> m_open;
    std::vector<std::thread> m_workers;
};

WsPeer::WsPeer(Scheme scheme)
    : m_impl(std::make_unique<Impl>(scheme))
{
}

// Defaulted here, where Impl is complete; destroying it blocks until its threads have ended.
WsPeer::~WsPeer() = default;

std::string WsPeer::base() const
{
    return m_impl->base();
}

std::string WsPeer::base6() const
{
    return m_impl->base6();
}

} // namespace zrv::test
