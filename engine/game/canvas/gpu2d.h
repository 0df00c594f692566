#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/result.h"

namespace zrv::game::canvas {

class Gpu2dGl;

// Composites (numbered as the renderer's, 0 source-over ... 10 xor) that change pixels outside
// the drawn shape.
[[nodiscard]] inline bool unbounded(uint8_t composite)
{
    return composite == 1 || composite == 2 || composite == 5 || composite == 7 || composite == 9;
}

// What the route hands the GPU 2D renderer.
struct Gpu2dTypes {
    // A clip mask: one coverage byte per canvas pixel (a shorter one is ignored).
    using Clip = std::shared_ptr<const std::vector<uint8_t>>;
    // A gradient in device pixels. Linear: t = dot(p - g0.xy, g0.zw) / g1; radial: t =
    // (|p - g0.xy| - g0.z) / (g0.w - g0.z); conic: the angle of p around g0.xy less g0.z, as
    // a fraction of a turn. Up to 8 stops of an offset and straight RGBA in 0..1.
    struct Gradient {
        uint8_t kind { 0 };
        float g0[4] {};
        float g1 { 0 };
        uint32_t count { 0 };
        float offsets[8] {};
        float colours[8][4] {};
        bool operator==(const Gradient&) const = default;
    };
    // An image source: a decoded image of the store, a CPU canvas (its pixels and their
    // change count), or another GPU canvas (its texture is sampled).
    struct Source {
        enum Kind : uint8_t { Decoded, CpuCanvas, GpuCanvas } kind { Decoded };
        std::shared_ptr<const std::vector<uint8_t>> pixels;
        std::span<const uint8_t> canvas_pixels;
        uint32_t canvas { 0 };
        uint64_t writes { 0 };
        uint32_t width { 0 };
        uint32_t height { 0 };
    };
    // Counters since the last reset: draw calls, read-backs, direct copies, submit time,
    // vertex bytes.
    struct Stats {
        uint64_t draws { 0 };
        uint64_t tile_bytes { 0 };
        uint64_t clip_uploads { 0 };
        uint64_t clip_bytes { 0 };
        uint64_t read_backs { 0 };
        uint64_t copies { 0 };
        uint64_t frames { 0 };
        uint64_t submit_ns { 0 };
        uint64_t vertex_bytes { 0 };
    };
    // Presenting into a host window (an X11 window id as the layer handle).
    struct Overlay {
        uint32_t width { 0 };
        uint32_t height { 0 };
        // Premultiplied RGBA, top row first; stretched over the whole canvas.
        std::span<const uint8_t> rgba;
    };
    // Asked with the canvas's pixel size before each present: whether the host can take a
    // frame of that size now.
    using HostHook = bool (*)(void* context, uint32_t width, uint32_t height);
    struct Presented {
        bool presented { false };
        // 1 drawn and swapped; -1 the host declined (nothing drawn) or not presented; -2 drawn
        // but the swap failed.
        int32_t value { -1 };
    };
};

// The GPU side of the 2D canvases, as the engine thread sees it. The drawing calls are
// recorded (their vertices, tile rows, changed canvas pixels and state) and a frame's record
// goes to a GL thread of the renderer's own at its end, so that the driver's work on one frame
// (vertex set-up, binning, uploads) overlaps the game's recording of the next: a game's frame
// then costs the slower of the two, not their sum. At most one frame is in flight beside the
// one being recorded: ending a frame waits for the one before. What answers or reads pixels
// (making a texture, write, read, presenting, copies, the counters) waits for the thread and
// sees every earlier draw. ZORV_2D_THREAD=0 runs the renderer on the engine thread instead.
// Engine thread only.
class Gpu2d : public Gpu2dTypes {
public:
    // The first backend of the preference order that gives a context; the reason when none
    // does ("没有可用的 EGL 后端" when the order is empty).
    static Result<std::unique_ptr<Gpu2d>> make(std::string_view preference, bool prefer_software);
    ~Gpu2d();
    Gpu2d(const Gpu2d&) = delete;
    Gpu2d& operator=(const Gpu2d&) = delete;

    [[nodiscard]] std::string_view backend() const { return m_backend; }
    [[nodiscard]] bool share_group() const { return m_share_group; }
    // The context was lost (here, or on the GL thread).
    [[nodiscard]] bool lost() const;
    // Tests only: the next call that needs the context finds it lost.
    void fail_next_make_current() { m_fail_next = true; }
    // Whether the renderer runs on a thread of its own.
    [[nodiscard]] bool threaded() const { return m_thread.joinable(); }

    // The canvas has a texture of that size (sides below 1 count as 1), made blank when new
    // or resized.
    bool ensure(uint32_t id, uint32_t width, uint32_t height);
    void free(uint32_t id);
    // Whole-canvas upload and read-back, straight RGBA rows of width x 4 bytes.
    bool write(uint32_t id, std::span<const uint8_t> rgba);
    bool read(uint32_t id, std::span<uint8_t> rgba);
    // One filled rectangle in device pixels, packed straight RGBA8 colour (or a gradient
    // under the global alpha), composite 0..10 (source-over ... xor); false when the canvas
    // has no surface or the renderer is lost.
    bool rect(uint32_t id, float x0, float y0, float x1, float y1, uint32_t rgba, uint8_t composite,
        const Clip& clip = nullptr, const Gradient* gradient = nullptr, float global_alpha = 1);
    // Makes the integer rectangle transparent.
    bool clear(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    // A region drawn on the CPU: straight RGBA rows of the integer rectangle, composited as
    // they are, or as coverage of the gradient under the global alpha.
    bool tile(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
        std::span<const uint8_t> rgba, const Gradient* gradient, float global_alpha,
        const Clip& clip, uint8_t composite);
    // One image quad: corners p0..p3 in device pixels (x, y pairs), their texture
    // coordinates, the coordinate bounds (umin, umax, vmin, vmax), LINEAR sampling when
    // smoothing, the edge ramp when anti-aliased. A CPU canvas's pixels are taken now.
    bool image(uint32_t id, const Source& source, const float corners[8], const float uv[8],
        const float bounds[4], bool smoothing, bool anti_alias, float global_alpha,
        uint8_t composite, const Clip& clip = nullptr);
    // The frame's record goes to the GL thread (after the frame before is done).
    void end_frame();
    // Waits until the GL thread has made every call recorded so far.
    void finish();

    // Frames counted since the counters were last taken.
    uint64_t frames { 0 };
    // The counters, with every call recorded so far made, then reset.
    Stats take_stats();

    // The canvas, opaque over black, then the overlay blended over it, into a window surface
    // made for the layer on first use (one surface per layer; a new layer replaces it). The
    // hook is asked on the calling thread.
    Presented present_window(uint32_t id, void* layer, std::optional<Overlay> overlay,
        void* hook_context, HostHook hook);
    // Forgets the window surface (the host took the layer away).
    void detach_window();
    // The layer the window surface belongs to, or null.
    [[nodiscard]] void* window_layer() const { return m_window_layer; }
    // Copies the canvas into a texture of another context of the display's share group:
    // the whole texture (re)defined at the canvas size without a placement, else at (x, y) of
    // its storage. None when it cannot (not in a share group, no surface, lost).
    std::optional<std::pair<uint32_t, uint32_t>> copy_to(uint32_t id, uint32_t destination,
        std::optional<std::pair<int32_t, int32_t>> placement, bool flip, bool premultiply);

    // One recorded call.
    struct Call;
    // A frame's record: the calls and what they point into.
    struct Record {
        std::vector<Call> calls;
        std::vector<uint8_t> bytes;
        std::vector<Gradient> gradients;
        void clear();
    };

private:
    Gpu2d();
    // False (and lost) when the context is gone or a failure was asked for.
    bool live();
    // Appends a call to the record.
    Call& record();
    // Runs the task on the GL thread once every recorded call is made, and waits for it.
    void run_task(const std::function<void()>& task);
    // The same with the renderer (not run when there is none).
    void run(const std::function<void(Gpu2dGl&)>& f);
    // Waits for the GL thread to be idle, then hands it the record.
    void hand_over();
    void wait_idle(std::unique_lock<std::mutex>& lock);
    void loop();

    std::unique_ptr<Gpu2dGl> m_gl;
    std::string m_backend;
    bool m_share_group { false };
    bool m_lost { false };
    bool m_fail_next { false };
    void* m_window_layer { nullptr };
    // The sizes of the canvases' textures, and the change count of each CPU canvas whose
    // pixels went with a call.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_sizes;
    std::map<uint32_t, uint64_t> m_sent;
    std::unique_ptr<Record> m_recording;

    // The GL thread's side: the record handed over (with its spare), a call to make, both
    // under the lock.
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::unique_ptr<Record> m_handed;
    std::unique_ptr<Record> m_spare;
    const std::function<void()>* m_task { nullptr };
    bool m_busy { false };
    bool m_quit { false };
};

} // namespace zrv::game::canvas
