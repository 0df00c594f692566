#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/result.h"
#include "engine/js/forward.h"

// WebSocket tasks of mini programs (wx.connectSocket): every task of the process runs on one
// "zorv-ws" thread with one io_context (resolve, connect, TLS with SNI and host check,
// handshake under timers, one read outstanding per task, commands posted in order). Tasks and
// their events are kept per (owner, task id); at most 5 tasks exist at once.
namespace zrv::net::websocket {

// Installs the WebSocket side of the bridge's socket service (a service a host or a test
// installed stays). Idempotent; any thread.
void install_socket_service();

// The natives of one app's bridge, bound to its owner: __native_socket_connect,
// __native_socket_send, __native_socket_close, __native_socket_send_bin and
// __native_bin_take.
Result<void> register_natives(js::JsRuntime& rt, uint64_t owner);

// What the natives do for `owner`: start task `id` on `url` (ws or wss), send a text or
// binary message, close with a code RFC 6455 lets a close frame carry. Each answers "" or the
// failure the program is told; the task's events come through the socket service's
// take_websocket_events().
[[nodiscard]] std::string connect(uint64_t owner, uint32_t id, const std::string& url,
    const std::string& header_json, const std::string& protocols_json, uint64_t timeout_ms);
[[nodiscard]] std::string send(uint64_t owner, uint32_t id, std::string data, bool binary);
[[nodiscard]] std::string close(uint64_t owner, uint32_t id, uint32_t code, std::string reason);
// The bytes of the task's oldest binary message whose event was taken.
[[nodiscard]] std::optional<std::string> take_bytes(uint64_t owner, uint32_t id);

// Tests only: an extra certificate authority that wss trusts beside the system's store.
void set_test_ca(std::optional<std::string> path);

} // namespace zrv::net::websocket
