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

// Tests only: an extra certificate authority that wss trusts beside the system's store.
void set_test_ca(std::optional<std::string> path);

} // namespace zrv::net::websocket
