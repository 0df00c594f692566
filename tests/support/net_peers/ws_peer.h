#pragma once

#include <memory>
#include <string>

namespace zrv::test {

// A WebSocket peer on 127.0.0.1 and ::1 (one port) for the network tests; each connection on a
// thread of its own.
// The path picks its behaviour:
//   /echo             sends every message back as it came (text or binary)
//   /close-nostatus   answers the handshake, then a close frame without a status
//   /close-1006       a close frame with 1006, a code no close frame may carry
//   /drop             answers the handshake, then drops the connection
//   /silent           answers the handshake, then reads and never answers a close frame
//   /proto            answers with the subprotocol "other" whatever was offered
//   /big              sends one binary message of 64 MiB + 1 bytes
// Over TLS (wss, the cloud fake's test certificate for 127.0.0.1) every path echoes.
class WsPeer {
public:
    enum class Scheme { Ws, Wss };

    explicit WsPeer(Scheme scheme = Scheme::Ws);
    ~WsPeer();
    WsPeer(const WsPeer&) = delete;
    WsPeer& operator=(const WsPeer&) = delete;

    [[nodiscard]] std::string base() const;
    // The same peer by its IPv6 loopback address.
    [[nodiscard]] std::string base6() const;

private:
    // Boost.Beast's server lives in ws_peer.cpp, compiled once for every test that uses it.
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zrv::test
