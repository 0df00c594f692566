#pragma once

#include "engine/json/forward.h"
#include "engine/renderer/components/canvas/lifecycle.h"
#include "engine/renderer/components/canvas/state.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::components::canvas {

namespace batch_json {
struct Batch;
}

// The process-wide registry of canvas contexts by canvas key, with the logs of what was drawn
// on each so that a context rebuilt at a new size draws again. Reached only under lock();
// any thread holding it.
class CanvasContextManager {
public:
    // Legacy canvases keep this many batches, 2d canvases this many actions.
    static constexpr size_t kMaxBatches = 2000;
    static constexpr size_t kMaxActions = 50'000;
    // Every context's backing together stays below this; the least recently drawn contexts
    // not painted in the last frame are dropped first.
    static constexpr uint64_t kMaxBytes = uint64_t(1) << 30;

    CanvasContextManager();
    ~CanvasContextManager();
    CanvasContextManager(const CanvasContextManager&) = delete;
    CanvasContextManager& operator=(const CanvasContextManager&) = delete;

    // Makes the key's context match a CSS size and ratio, replaying its log when rebuilt.
    void sync_backing(const std::string& key, uint32_t css_width, uint32_t css_height, float ratio);
    // The size the page's layout gives the key's canvas, known before it is painted: a context
    // made for it later starts at that size, and one not painted yet is rebuilt to it. A poster
    // canvas parked outside the visible page is never painted, so without this it would be
    // drawn and exported at the default size.
    void note_layout_size(
        const std::string& key, uint32_t css_width, uint32_t css_height, float ratio);
    // Runs one batch (the JSON text of an array of actions) on the key's context.
    void execute_commands(const std::string& key, std::string_view batch);

    [[nodiscard]] Canvas2DContext* context(const std::string& key);
    // Marks the start of a frame's painting: contexts painted from here on count as on screen.
    void begin_frame() { ++m_frame; }
    void note_painted(const std::string& key);

    [[nodiscard]] size_t context_count() const { return m_entries.size(); }
    [[nodiscard]] bool log_truncated(const std::string& key) const;

private:
    // A logged batch: its text and the run of its actions to replay.
    struct LoggedBatch {
        std::string text;
        uint32_t first { 0 };
        uint32_t count { 0 };
    };
    struct Entry {
        std::unique_ptr<Canvas2DContext> context;
        std::vector<std::string> batches; // legacy keys
        std::vector<LoggedBatch> log; // "2d#" keys since the last reset
        size_t logged { 0 }; // actions in the log
        bool has_actions { false };
        // The log lost actions past its cap: a rebuild resamples the old pixels instead.
        bool truncated { false };
        uint64_t last_drawn { 0 };
        uint64_t last_painted { 0 };
        // From note_layout_size; zero while unknown.
        uint32_t layout_width { 0 };
        uint32_t layout_height { 0 };
        float layout_ratio { 1 };
    };
    // A batch's actions, scanned or as a parsed tree.
    struct Actions {
        const batch_json::Batch* scanned { nullptr };
        const JsonValue* tree { nullptr };
        [[nodiscard]] size_t size() const;
        [[nodiscard]] bool is_reset(size_t i) const;
        void run(Canvas2DContext& ctx, size_t i) const;
    };
    void run_2d(const std::string& key, std::string_view batch, Actions actions);
    // Empties m_scanned after a batch, dropping the storage of a very large one.
    void release_scanned();
    static void replay(Canvas2DContext& ctx, const LoggedBatch& logged);
    Entry& entry(const std::string& key);
    Canvas2DContext& ensure_context(const std::string& key);
    void enforce_budget(const std::string& keep);

    std::map<std::string, Entry> m_entries;
    // The last scanned batch, kept for its storage: the next batch is read into it.
    std::unique_ptr<batch_json::Batch> m_scanned;
    uint64_t m_clock { 0 };
    uint64_t m_frame { 1 };
};

namespace manager {

// The process-wide manager and its lock.
[[nodiscard]] std::unique_lock<std::mutex> lock();
[[nodiscard]] CanvasContextManager& instance(const std::unique_lock<std::mutex>& held);

// Runs one queued batch under the lock and marks canvases changed.
void execute_canvas_draw(const std::string& key, std::string_view batch);
// Runs legacy actions: "__draw" starts a new draw, the rest go to run_command.
void run_old_batch(std::unique_ptr<Canvas2DContext>& ctx, const JsonValue& actions);

} // namespace manager

} // namespace zrv::components::canvas
