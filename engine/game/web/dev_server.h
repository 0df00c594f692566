#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/base/result.h"
#include "engine/game/web/renderer.h"
#include "engine/game/web/web_game.h"

namespace zrv::game::web {

// What the server reads of a request's head: the request line's first two words (target "/"
// when missing) and the headers it uses, names in any case; Content-Length is a decimal with
// an optional "+" (anything else 0), the last one counting.
struct RequestHead {
    std::string method;
    std::string target;
    uint64_t length { 0 };
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::string cookie;
};

// The order in which the page's post batches are applied: batch `done` + 1 is next.
struct Order {
    uint64_t done { 0 };
    std::map<uint64_t, std::string> pending;
};

// Serves one web game to a browser over HTTP on 127.0.0.1 (a free port): the boot page,
// scripts and files, the page's posts, calls and poll. Only the page that loaded the boot page
// with the server's token (and so holds its cookie) is answered, and only under the server's
// own Host and Origin. Connections are read on one I/O thread; complete requests are answered
// concurrently by a bounded pool of threads; the
// game is behind one lock, taken after the order lock. The host's event sink is called on
// server threads, never under the game's lock; it may call back into the server.
class DevServer {
public:
    using EventSink = std::function<void(const std::string&)>;

    static Result<std::unique_ptr<DevServer>> start(std::unique_ptr<WebGame> game, EventSink sink);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    [[nodiscard]] uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>/__wg.html?t=<token>": the address to open in the browser.
    [[nodiscard]] std::string url() const;
    [[nodiscard]] const std::string& token() const { return m_token; }

    // Plus mode: the replay side that carries out the page's call batches ("/__wg/rcall"),
    // attached before the page is opened. Without one every batch answers nothing.
    void attach_renderer(std::unique_ptr<Renderer> renderer);
    [[nodiscard]] Renderer* renderer() const { return m_renderer.get(); }
    // Whether the game is in plus mode (it wants a renderer).
    [[nodiscard]] bool with_remote() const { return m_remote; }

    // Runs `f` on the game under its lock, then hands the game's queued events to the sink.
    void with_game(const std::function<void(WebGame&)>& f);

    // The value of `key` in the target's query: the first "key=<decimal>" piece (an optional
    // "+", digits only, no overflow).
    [[nodiscard]] static std::optional<uint64_t> query_num(
        std::string_view target, std::string_view key);

    // The head up to (not including) its empty line.
    [[nodiscard]] static RequestHead parse_head(std::string_view head);
    // Where the head ends in what a connection has read so far: `head` just past the "\n"
    // before the empty line ("\n" or "\r\n"), `body` just past that line. `scanned` is how
    // much of `data` an earlier call already looked at, so each read is scanned once.
    struct HeadEnd {
        size_t head;
        size_t body;
    };
    [[nodiscard]] static std::optional<HeadEnd> head_end(std::string_view data, size_t scanned);

    // Largest request body accepted; larger ones are answered 413 before anything is read.
    static constexpr uint64_t kMaxBody = uint64_t(64) << 20;
    // Workers answering complete requests, and complete requests that may wait for one (more
    // are dropped). Connections still being read hold neither.
    static constexpr size_t kPoolThreads = 8;
    static constexpr size_t kMaxWaiting = 64;

    struct Impl;
    struct Request;
    struct Reply;
    // The answer to one complete request; may block (a sync call waits for its batches, a
    // replayed call for the renderer). Called on the workers.
    Reply answer(Request& req);

private:
    DevServer() = default;
    void take_events_locked(WebGame& game);
    void deliver_events();

    std::unique_ptr<Impl> m_impl;
    std::unique_ptr<Renderer> m_renderer;
    std::unique_ptr<WebGame> m_game;
    std::mutex m_game_lock;
    std::mutex m_order_lock;
    std::condition_variable m_order_cv;
    Order m_order;
    EventSink m_sink;
    std::mutex m_outbox_lock;
    std::vector<std::string> m_outbox;
    std::mutex m_deliver_lock;
    std::string m_token;
    uint16_t m_port { 0 };
    bool m_remote { false };
};

} // namespace zrv::game::web
