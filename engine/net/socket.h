#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/bridge_services.h"
#include "engine/js/forward.h"

// Raw TCP connections and UDP sockets of mini programs and games (wx.createTCPSocket,
// wx.createUDPSocket) and the LAN address of wx.getLocalIPAddress. Every socket of the process
// lives on one "zorv-sock" thread: non-blocking POSIX sockets under poll(), commands handed over
// through a queue and an eventfd, host names resolved on a two-thread "zorv-dns" pool, so no
// call on the engine thread waits on the network. Sockets, their events and the bytes they
// received are kept per (owner, socket id): one runtime never reads, sends on or closes
// another's, and two runtimes may both use id 1.
namespace zrv::net::socket {

// What a socket thread is told to do; `name` of command() is the word its failures begin with.
struct Command {
    enum class Kind { Write, Send, Connect, SetTtl, Close };
    Kind kind { Kind::Close };
    std::string bytes;
    std::string address;
    uint16_t port { 0 };
    bool broadcast { false };
    uint32_t ttl { 64 };
};

// Starts connecting; "connect" or "error" then "close" follow as events. Port 0 or above
// 65535: "connect:fail invalid port"; an id in use: "connect:fail socket is already connected".
// The time-out is raised to 1 ms. The empty text when started.
std::string tcp_connect(
    uint64_t owner, uint32_t id, const std::string& host, uint64_t port, uint64_t timeout_ms);

// Binds a UDP socket on all interfaces ("0.0.0.0" or "[::]"), port 0 letting the system choose,
// and queues "listening". The bound port, or "bind:fail …".
Result<uint16_t, std::string> udp_bind(uint64_t owner, uint32_t id, uint64_t port, bool ipv6);

// Queues a command for the socket: the empty text, or "<name>:fail socket is not connected".
std::string command(uint64_t owner, uint32_t id, Command cmd, const char* name);

// The owner's events in the order they happened; each "message" event's bytes move to the
// owner's stash, where take_bytes() finds them in the same order.
std::vector<js::ResolverEvent> take_events(uint64_t owner);
std::optional<std::string> take_bytes(uint64_t owner, uint32_t id);
// True while the owner has events waiting or sockets open.
bool has_pending(uint64_t owner);
// Closes the owner's sockets without further events and drops what they left behind.
void forget_owner(uint64_t owner);

// The machine's LAN address and its interface's net mask, found by the route to a public
// address (nothing is sent); the system's error text without a route.
struct LocalAddress {
    std::string ip;
    std::string netmask;
};
Result<LocalAddress, std::string> local_ip();

// The socket natives of one app's bridge, bound to its owner: __native_tcp_connect,
// __native_udp_bind, __native_udp_connect, __native_udp_ttl, __native_net_close,
// __native_local_ip and the binary senders __native_tcp_write_bin, __native_udp_send_bin and
// __native_udp_write_bin.
Result<void> register_natives(js::JsRuntime& rt, uint64_t owner);

} // namespace zrv::net::socket
