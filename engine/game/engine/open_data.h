#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/forward.h"
#include "engine/js/guards.h"
#include "engine/json/json.h"

namespace zrv::game::canvas {
class GameCanvases;
}
namespace zrv::game::image {
class ImageStore;
}

namespace zrv::game {

// State the game's open-data natives share with the engine: messages waiting for the context,
// whether the game asked for it, and what the context wants to tell the host. Engine thread.
struct OpenDataShared {
    // Ids of host calls made from the open-data context start here, apart from the game's own.
    static constexpr uint32_t kFirstCallId = 16'777'217;

    std::vector<std::string> inbox;
    bool wanted { false };
    bool wants_frames { false };
    std::vector<std::string> log_lines;
    std::vector<JsonValue> host_calls;
    uint32_t next_call { 0 };
    std::set<uint32_t> pending_calls;
};

// The natives of the game's main context: "__game_od_open" and "__game_od_post".
Result<void> register_open_data_main(
    js::JsRuntime& runtime, std::shared_ptr<OpenDataShared> shared, bool declared);

// The open-data context of one game: a second JavaScript runtime on the engine thread that
// runs the package's open-data folder with its own guards. Owned by the game engine.
class OpenData {
public:
    struct Setup {
        std::filesystem::path root;
        std::string folder;
        uint64_t watchdog_ms { 0 };
        std::string system_info_json;
        std::vector<std::string> host_apis;
        // The game's canvases and images: the context draws the shared canvas of the set.
        std::shared_ptr<canvas::GameCanvases> canvases;
        std::shared_ptr<image::ImageStore> images;
    };
    static Result<std::unique_ptr<OpenData>> build(
        const Setup& setup, std::shared_ptr<OpenDataShared> shared);
    ~OpenData();

    // Delivers the waiting messages, then one tick of the context's timers (and animation
    // frames when `animate`). Errors become lines of the host log.
    void tick(double now_ms, bool animate);
    // The host's answer to a relation-chain call of the context.
    void reply(uint32_t id, bool ok, std::string_view result_json);
    // Image completions the context asked for itself.
    void image_done(std::string_view id, std::string_view result_json);
    [[nodiscard]] uint64_t heap_bytes() const;

private:
    OpenData() = default;
    template <typename Call> void guarded(Call&& call);

    std::unique_ptr<js::JsRuntime> m_runtime;
    std::shared_ptr<OpenDataShared> m_shared;
    js::Watchdog m_watchdog = js::Watchdog::with_budget_us(0);
    js::RejectionList m_rejections;
};

} // namespace zrv::game
