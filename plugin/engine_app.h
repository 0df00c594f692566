#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zrv::plugin {

// What starting one mini program takes: folders, the first page, the logical size, the ratio
// and the engine options as JSON text.
struct EngineStart {
    std::string app_dir;
    std::string data_dir;
    std::optional<std::string> route;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    float dpr = 1;
    std::string options;
};

// A rectangle of frame pixels.
struct FrameRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One running mini program as the host drives it: the engine's C interface for one handle,
// behind a small interface so that tests can put a fake engine behind the host. Destroying it
// destroys the engine. Used only on the thread that created it (the host's engine thread).
class EngineApp {
public:
    virtual ~EngineApp() = default;

    // Starts the program; false with last_error() set when it could not start.
    virtual bool launch(const std::optional<std::string>& route) = 0;
    [[nodiscard]] virtual std::string last_error() = 0;

    // One tick: the pump's bit set (new pixels, wants another tick, events queued...).
    virtual std::uint32_t pump(std::uint64_t now_ms) = 0;
    // Frame size in device pixels.
    virtual void pixel_size(std::uint32_t& width, std::uint32_t& height) = 0;
    // Writes the frame with the given row stride; BGRA when `bgra`, else RGBA. Bytes written.
    virtual std::size_t pixels_into(void* dst, std::size_t len, std::uint32_t stride, bool bgra)
        = 0;
    // The part of the frame that changed since the previous call; none when unknown (then
    // the whole frame counts as changed). An engine that keeps no record knows nothing.
    virtual std::optional<FrameRect> frame_damage() { return std::nullopt; }
    // pixels_into for a rectangle of the frame, the rest of `dst` left as it is; an engine
    // without it writes the whole frame.
    virtual std::size_t pixels_rect_into(
        void* dst, std::size_t len, std::uint32_t stride, bool bgra, const FrameRect&)
    {
        return pixels_into(dst, len, stride, bgra);
    }
    // The oldest queued host event, or none.
    virtual std::optional<std::string> poll_event() = 0;

    virtual bool resize(std::uint32_t width, std::uint32_t height, float dpr) = 0;
    virtual void on_show() = 0;
    virtual void on_hide() = 0;
    virtual void trim_memory() = 0;

    virtual void pointer_down(float x, float y) = 0;
    virtual void pointer_move(float x, float y, std::optional<double> t) = 0;
    virtual void pointer_up(float x, float y) = 0;
    virtual void pointer_cancel() = 0;
    virtual void pointer2(std::int32_t phase, float x, float y) = 0;
    virtual void wheel(float dy, bool precise) = 0;
    virtual void text_input(const std::string& text) = 0;
    virtual void key(const std::string& name) = 0;
    virtual bool navigate(const std::string& url) = 0;
    virtual bool back() = 0;
    virtual void set_safe_area(float top, float right, float bottom, float left) = 0;
    virtual void set_keyboard_shift(float shift) = 0;
    virtual void host_reply(std::uint32_t id, bool ok, const std::string& result_json) = 0;
    virtual void native_view_event(
        const std::string& key, const std::string& name, const std::string& detail_json)
        = 0;
    virtual std::int32_t dispatch_event(const std::string& name, const std::string& payload_json)
        = 0;
    // The result text, or none with last_error() set.
    virtual std::optional<std::string> eval(const std::string& code) = 0;
    // Whether a tick now would have work; an engine that cannot tell says yes.
    [[nodiscard]] virtual bool wants_tick() { return true; }
    [[nodiscard]] virtual bool debug_enabled() = 0;
    virtual void set_debug(bool on) = 0;
    virtual void set_debug_allowed(bool allowed) = 0;
};

// Makes the engine for a start; null when the engine refused (it says why on standard error).
// Called on the engine thread.
using EngineFactory = std::function<std::unique_ptr<EngineApp>(const EngineStart&)>;

// The real engine through its C interface.
[[nodiscard]] EngineFactory c_api_engine();

} // namespace zrv::plugin
