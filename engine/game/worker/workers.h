#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/game/worker/worker_thread.h"
#include "engine/js/forward.h"

namespace zrv::game {
struct GameConfig;
}

// The game side of a mini game's worker: at most one at a time, started on a thread of its
// own. Owned by the game engine (shared with the natives it registers); the engine's thread
// only.
namespace zrv::game::worker {

class Workers {
public:
    Workers(std::filesystem::path root, const GameConfig& config);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Starts the worker whose script `path` names; the error text is what createWorker throws.
    Result<void> create(std::string_view path);
    // Stops the active worker, if any: later messages of its thread are lost.
    void terminate();
    [[nodiscard]] bool active() const { return m_active.has_value(); }
    [[nodiscard]] const std::optional<std::string>& dir() const { return m_dir; }

    // What waits for the game, oldest first: the notes as "warn" lines, then every message
    // the worker has sent so far.
    std::vector<FromWorker> take();
    // The last message the game has not taken yet.
    void set_inbox(Packet packet) { m_inbox = std::move(packet); }

    // __game_worker, __game_worker_post and __game_worker_take.
    static Result<void> register_natives(js::JsRuntime& runtime, std::shared_ptr<Workers> workers);

private:
    void post(Packet packet);

    std::filesystem::path m_root;
    std::optional<std::string> m_dir;
    std::optional<Link> m_active;
    // Workers told to stop whose threads may still be winding down.
    std::vector<std::shared_ptr<Stop>> m_ending;
    std::vector<std::string> m_notes;
    std::optional<Packet> m_inbox;
};

} // namespace zrv::game::worker
