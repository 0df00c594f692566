#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/game/webgl/ctx.h"
#include "engine/json/json.h"

namespace zrv::game::canvas {
class GameCanvases;
}

namespace zrv::game::webgl {

// The WebGL side of one running game: one context per canvas that asked for one, the canvas
// made current last, and the messages for the developer. Engine thread only.
class WebGl {
public:
    // `preference` is the game's backend choice ("auto" and the like; ZORV_WEBGL wins over
    // it); `samples` the MSAA sample count of antialiased drawing buffers.
    // `fault` simulates a driver loss: "lost@N" loses the main canvas's context at its N-th
    // drawn frame (ZORV_GPU_FAULT wins over it).
    WebGl(std::string preference, bool prefer_software, uint32_t samples,
        std::optional<std::string> fault = std::nullopt);
    ~WebGl();

    // The effective attributes as compact JSON, or none when no backend gives a context. The
    // canvas keeps the context kind it was granted.
    std::optional<std::string> create(
        canvas::GameCanvases& canvases, uint32_t id, int version, const JsonValue& attrs);
    // The canvas's context made current (also when lost), or none.
    GlCtx* current(uint32_t id);
    void resize(uint32_t id, uint32_t width, uint32_t height);
    void free(uint32_t id);
    // Copies the canvas's drawing buffer into its CPU pixels when it was drawn since.
    void sync(canvas::GameCanvases& canvases, uint32_t id);
    // Frame end: the main canvas's drawing buffer into its CPU pixels when it was drawn this
    // frame (or, presenting into a window, left in the window's back buffer); true when the
    // canvas changed. `rotated`: the engine turns its frames itself.
    bool present(canvas::GameCanvases& canvases, bool rotated = false);

    // Presenting into a host window (an X11 window id as the layer handle): the main canvas's
    // context draws into a window surface and each frame is shown by a swap; CPU-made frames
    // and the engine's overlays are drawn there by a small helper context.
    struct WindowFrame {
        uint32_t width { 0 };
        uint32_t height { 0 };
        // RGBA, top row first; empty: unchanged since the last one handed over.
        std::vector<uint8_t> rgba;
    };
    // Kind 0: the whole CPU frame; 1: the overlay layer (premultiplied); 2: the overlay layer,
    // empty when unchanged. None when there is nothing.
    using FrameFn = std::function<std::optional<WindowFrame>(int kind)>;
    // Whether the layer has exactly that size now (the host is told the size wanted).
    using LayerSizeFn = std::function<bool(uint32_t width, uint32_t height)>;
    struct Presented {
        bool presented { false };
        // 1 swapped, 0 nothing new, -1 the layer has another size, -2 helper or swap failed.
        int32_t code { 0 };
    };
    Presented present_window(uint32_t id, void* layer, bool refused, bool force_cpu,
        bool overlay_visible, const FrameFn& frame, const LayerSizeFn& layer_size);
    // Mode 0 a CPU frame; 1 the new WebGL frame in the back buffer, kept as the snapshot; 2 the
    // snapshot drawn again. With `overlay`, the overlay (the pixels, else the last uploaded)
    // is blended on top. The code as above.
    int32_t blit(uint32_t id, uint32_t width, uint32_t height, const std::vector<uint8_t>* pixels,
        int mode, bool overlay);
    void detach_window();
    [[nodiscard]] bool window_attached() const { return m_window != nullptr; }
    // Marks the canvas's context lost, as WEBGL_lose_context asks.
    void lose(uint32_t id);
    // Replaces a lost context by a new one of the same version and attributes; false when the
    // context is not lost, or none can be made (the canvas then has no context).
    bool restore(canvas::GameCanvases& canvases, uint32_t id);
    struct Event {
        uint32_t id { 0 };
        const char* type { "" };
    };
    // Context events for the game's script, in order.
    std::vector<Event> take_events() { return std::exchange(m_events, {}); }
    // Messages not yet handed to the host log.
    std::vector<std::string> take_messages() { return std::exchange(m_messages, {}); }
    void note(std::string message) { m_messages.push_back(std::move(message)); }

    // The attributes answered to script, as compact JSON with sorted keys.
    [[nodiscard]] static std::string attrs_json(const GlCtx& ctx);

private:
    bool copy_out(canvas::GameCanvases& canvases, uint32_t id, GlCtx& ctx);

    struct WindowPresent;
    std::unique_ptr<WindowPresent> m_window;
    // The window state still waits for its first full frame.
    [[nodiscard]] bool m_window_first_frame() const;
    void* m_failed_layer { nullptr };
    bool m_cpu_present { false };
    bool m_window_frame_pending { false };

    std::string m_preference;
    bool m_prefer_software { false };
    uint32_t m_samples { 4 };
    uint64_t m_fault_at { 0 };
    uint64_t m_drawn_frames { 0 };
    std::vector<std::string> m_announced;
    bool m_fallback_told { false };
    std::map<uint32_t, std::unique_ptr<GlCtx>> m_contexts;
    std::optional<uint32_t> m_current;
    std::vector<std::string> m_messages;
    std::vector<Event> m_events;
    std::vector<uint8_t> m_scratch;
};

} // namespace zrv::game::webgl
