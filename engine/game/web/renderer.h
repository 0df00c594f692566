#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/result.h"
#include "engine/game/remote.h"

namespace zrv::game::web {

// The plus mode's replay side on the desktop: a replay-only game engine (real canvases, images
// and WebGL on the software GL, no game script) owned by the thread "wg-renderer", which
// carries out the page's call batches one at a time and steps the engine every 8 ms between
// them. Scripts the engine meant for the page go to `push_js`; its other events to `sink`.
// replay() and frame() may be called from any thread; they block until the thread answered.
class Renderer {
public:
    struct Picture {
        uint32_t width { 0 };
        uint32_t height { 0 };
        std::vector<uint8_t> rgba;
    };
    using TextSink = std::function<void(std::string)>;

    // `app_id` is the web game's (WebGame::app_id): the replay engine logs and keeps its data
    // under it.
    static Result<std::unique_ptr<Renderer>> spawn(const std::filesystem::path& app_dir,
        const std::optional<std::string>& data_dir, uint32_t width, uint32_t height, float ratio,
        const std::string& app_id, TextSink push_js, TextSink sink);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // One batch through the replay channel: the step's answer, none when the thread has ended
    // (or ends before it answered) instead of waiting for it.
    std::optional<remote::ReplayOut> replay(std::vector<uint8_t> batch);
    Picture frame();

    // Where one event of the replay engine goes: a "wgr" event's script to `push_js`, a "wgr"
    // event without one nowhere, any other text (JSON or not) to `sink`.
    static void route(const std::string& event, const TextSink& push_js, const TextSink& sink);

private:
    Renderer() = default;
    struct Cmd {
        std::vector<uint8_t> batch;
        bool frame { false };
        std::optional<remote::Rendezvous::Sender> replayed;
        std::promise<Picture> picture;
    };
    void run(const std::filesystem::path& app_dir, std::optional<std::string> data_dir,
        uint32_t width, uint32_t height, float ratio, const std::string& app_id,
        std::promise<std::string> started);
    bool enqueue(std::unique_ptr<Cmd> cmd);

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::unique_ptr<Cmd>> m_cmds;
    bool m_closed { false };
    bool m_running { false };
    TextSink m_push_js;
    TextSink m_sink;
    std::thread m_thread;
};

} // namespace zrv::game::web
