#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/forward.h"

namespace zrv::js {

// The services a mini program's logic side hands work to and collects results from once per
// frame: HTTP, sockets, audio, canvas drawing and open files. Each subsystem installs its
// implementation when it is linked and started; until then the base classes stand in, and
// they report nothing (no results, nothing pending) and forget nothing. The network's stand-in
// is the exception: it fails every submitted job on the next frame, without touching the
// network, so a program's callbacks still run. Installation is process-wide and thread-safe;
// the methods are called on the engine thread.

using Header = std::pair<std::string, std::string>;

// One finished HTTP job (request, download or upload).
struct HttpCompletion {
    uint32_t id { 0 };
    uint16_t status { 0 };
    std::vector<Header> headers;
    std::string body;
    std::optional<std::string> error;
};

// One HTTP job as a mini program started it. Download and upload use the fields of their kind
// (file path; field name and form data); the body, binary and chunked are a request's.
struct HttpJob {
    enum class Kind { Request, Download, Upload };
    Kind kind { Kind::Request };
    uint32_t id { 0 };
    std::string method;
    std::string url;
    std::string header_json;
    std::string body;
    std::string file_path;
    std::string field_name;
    std::string form_data_json;
    // 0: the service's default.
    uint64_t timeout_ms { 0 };
    bool binary { false };
    bool chunked { false };
};

// The API name a job's failure texts begin with: "request", "downloadFile" or "uploadFile".
[[nodiscard]] const char* job_api(HttpJob::Kind kind);

// One event of a streamed request.
struct StreamEvent {
    enum class Kind { Headers, Chunk, Progress };
    uint32_t id { 0 };
    Kind kind { Kind::Headers };
    uint16_t status { 0 };
    std::vector<Header> headers;
    uint64_t written { 0 };
    uint64_t expected { 0 };
};

// One event for a JavaScript resolver taking (id, type, JSON text): WebSocket events already
// turned into their type and JSON, TCP/UDP socket events, audio events.
struct ResolverEvent {
    uint32_t id { 0 };
    std::string type;
    std::string json;
};

class NetworkService {
public:
    virtual ~NetworkService() = default;
    // A fresh owner id recorded as live. The stand-in counts up from 1.
    virtual uint64_t new_owner();
    virtual void forget_owner(uint64_t) { }
    // Starts a job for the owner; its completion comes back through take_completed(). Never
    // waits.
    virtual void submit(uint64_t /*owner*/, HttpJob) { }
    virtual std::vector<HttpCompletion> take_completed(uint64_t) { return {}; }
    virtual std::vector<StreamEvent> take_stream_events(uint64_t) { return {}; }
    [[nodiscard]] virtual bool has_pending(uint64_t) { return false; }
    // Registers the natives that hand streamed blocks and bodies to one app's bridge, bound
    // to its owner; called with the runtime's lock held. The stand-in registers none.
    virtual Result<void> register_natives(JsRuntime&, uint64_t /*owner*/) { return {}; }
};

class SocketService {
public:
    virtual ~SocketService() = default;
    virtual void forget_websockets(uint64_t) { }
    virtual void forget_sockets(uint64_t) { }
    virtual std::vector<ResolverEvent> take_websocket_events(uint64_t) { return {}; }
    [[nodiscard]] virtual bool websocket_has_pending(uint64_t) { return false; }
    virtual std::vector<ResolverEvent> take_socket_events(uint64_t) { return {}; }
    [[nodiscard]] virtual bool socket_has_pending(uint64_t) { return false; }
};

class AudioService {
public:
    virtual ~AudioService() = default;
    // Advances the inner audio contexts of the calling thread to the app's clock.
    virtual void tick(std::chrono::steady_clock::time_point /*now*/) { }
    virtual std::vector<ResolverEvent> take_events() { return {}; }
    [[nodiscard]] virtual bool has_pending() { return false; }
    // Stops and forgets every inner audio context of the calling thread.
    virtual void reset() { }
    // Registers __native_audio and the natives that go with it; called with the runtime's lock
    // held. The stand-in registers none.
    virtual Result<void> register_natives(JsRuntime&) { return {}; }
};

struct EventQueue;

class CanvasService {
public:
    virtual ~CanvasService() = default;
    virtual void execute_draw(
        const std::string& /*canvas_key*/, const std::string& /*commands_json*/)
    {
    }
    // Registers the canvas natives that answer from the pixels; `events` is the bridge's queue,
    // whose batches for one canvas they run first. Called with the runtime's lock held. The
    // stand-in registers none.
    virtual Result<void> register_natives(JsRuntime&, std::shared_ptr<EventQueue> /*events*/)
    {
        return {};
    }
};

class FileService {
public:
    virtual ~FileService() = default;
    virtual void close_owner_fds(uint64_t) { }
    // Registers the file and media natives of one app's bridge, bound to its owner; called
    // with the runtime's lock held. The stand-in registers none.
    virtual Result<void> register_natives(JsRuntime&, uint64_t /*owner*/) { return {}; }
};

// The failure the network's stand-in completes every job with: "<api>:fail " and this reason.
inline constexpr const char* kNoNetworkReason = "这一版引擎还没有网络";

// The installed service, or the stand-in. Never null.
[[nodiscard]] std::shared_ptr<NetworkService> network_service();
[[nodiscard]] std::shared_ptr<SocketService> socket_service();
[[nodiscard]] std::shared_ptr<AudioService> audio_service();
[[nodiscard]] std::shared_ptr<CanvasService> canvas_service();
[[nodiscard]] std::shared_ptr<FileService> file_service();

// Whether the service is the network's stand-in (so that the engine's own may replace it).
[[nodiscard]] bool is_network_stand_in(const NetworkService& service);

// Null puts the stand-in back.
void set_network_service(std::shared_ptr<NetworkService> service);
void set_socket_service(std::shared_ptr<SocketService> service);
void set_audio_service(std::shared_ptr<AudioService> service);
void set_canvas_service(std::shared_ptr<CanvasService> service);
void set_file_service(std::shared_ptr<FileService> service);

// Set after network, socket or audio results were handed to JavaScript; the frame pump reads
// and clears it.
[[nodiscard]] std::atomic<bool>& net_dirty();

} // namespace zrv::js
