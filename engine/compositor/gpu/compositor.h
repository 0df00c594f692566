#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/result.h"
#include "engine/compositor/backend/fault.h"
#include "engine/compositor/frame/frame_layers.h"
#include "engine/compositor/gpu/device.h"
#include "engine/compositor/gpu/mirror.h"
#include "engine/compositor/gpu/offscreen.h"
#include "engine/compositor/gpu/pipeline.h"

// The GPU compositor: the same output pixels as the CPU compositor from the same frame layers,
// composed by one full-screen shader over GPU copies of the layer canvases. Only what changed
// is uploaded; frames with an overlay the shader cannot reproduce take the CPU's rows for that
// overlay (passthrough frames). Draws into an X11 window surface or an offscreen target.
// One thread at a time: opened on the warm-up or engine thread, then used on the engine thread.
// Threaded, the GL calls run on the device's GL thread: a call returns once its frame is
// recorded and handed over, and a failure there reaches the frame after it; read-backs and the
// waits wait for every frame before them.
namespace zrv::compositor::gpu {

// Transform layers composed by the shader, on until the self-test finds them off the CPU's
// threshold; process-wide.
inline constexpr uint32_t kXfSlots = 4;
void disable_gpu_xform();
[[nodiscard]] bool gpu_xform_off();

// Figures of one GPU frame, ms, and the bytes uploaded.
struct GpuFrameStats {
    float encode_ms { 0 };
    std::optional<float> gpu_done_ms;
    float acquire_ms { 0 };
    uint64_t upload_bytes { 0 };
    bool passthrough { false };
    uint32_t gpu_frame { 0 };
    float prepare_ms { 0 };
    float pass_compose_ms { 0 };
    float present_ms { 0 };
    // A passthrough frame whose inputs all equal the previous one's: its rows were not composed
    // again.
    bool pass_reused { false };
};

// A presented frame, or one the window could not take now (the host schedules another).
struct Presented {
    GpuFrameStats stats;
};
struct Skipped {
    std::string reason;
};
using PresentOutcome = std::variant<Presented, Skipped>;

class Compositor {
public:
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // A compositor on an opened device; the pipeline is compiled here.
    [[nodiscard]] static Result<std::unique_ptr<Compositor>> from_gpu(std::unique_ptr<Gpu> gpu,
        uint32_t margin_px, std::optional<backend::fault::FaultSpec> fault, bool log);

    // Attaches an X11 window (its id) of the device's display; an error text when the device
    // cannot present into it.
    [[nodiscard]] Result<void> attach_surface(uint64_t window, uint32_t width, uint32_t height);
    void detach_surface();
    [[nodiscard]] bool has_surface() const { return m_surface != EGL_NO_SURFACE; }

    // Composes the frame into the window and presents it.
    [[nodiscard]] Result<PresentOutcome, GpuError> present(const FrameLayers& layers);
    // Composes into the offscreen target; with `wait`, blocks until the GPU is done.
    [[nodiscard]] Result<GpuFrameStats, GpuError> compose_offscreen(
        const FrameLayers& layers, bool wait);
    // The latest offscreen frame as RGBA bytes, rows top down, alpha 255.
    [[nodiscard]] Result<std::vector<uint8_t>, GpuError> read_back();
    // The CPU words the latest frame took as a passthrough frame; none for a layered frame.
    [[nodiscard]] std::optional<std::span<const uint32_t>> last_passthrough() const;
    // Memory warning: drops what is rebuilt on demand.
    void release_caches();
    // Forgets every uploaded layer: the next frame uploads them all.
    void reset_mirrors();

    [[nodiscard]] bool supports_xform() const { return !gpu_xform_off(); }
    [[nodiscard]] const backend::AdapterFacts& facts() const { return m_gpu->facts(); }
    [[nodiscard]] uint32_t gpu_frame() const { return m_gpu_frame; }
    void set_gpu_frame(uint32_t n) { m_gpu_frame = n; }
    void set_selftesting(bool on) { m_selftesting = on; }
    [[nodiscard]] Gpu& gpu() { return *m_gpu; }
    // Releases the context from this thread before the compositor moves to another one
    // (nothing to do with a GL thread, which keeps it).
    void release_current();
    // GL calls on a thread of their own (on) or on the calling thread (off).
    void set_threaded(bool on);
    [[nodiscard]] bool threaded() const { return m_gpu->threaded(); }
    // Waits until every frame handed over is drawn.
    [[nodiscard]] Result<void, GpuError> wait_idle();
    // The GL thread's CPU time so far, ms.
    [[nodiscard]] double gl_thread_ms() const { return m_gpu->gl_thread_ms(); }
    // Page rows moved in GPU memory so far (the current page mirror).
    [[nodiscard]] uint64_t gpu_shifts() const { return m_page ? m_page->gpu_shifts() : 0; }
    [[nodiscard]] const PageMirror* page_mirror() const { return m_page ? &*m_page : nullptr; }

    bool full_reference { false };
    bool log { false };

private:
    struct Prepared {
        uint64_t upload_bytes { 0 };
        const char* pass_why { nullptr };
        float ms { 0 };
        Uniforms u;
    };
    Compositor() = default;

    [[nodiscard]] Result<void, GpuError> make_current();
    // Where the GL calls run: the context current with `surface` (or none).
    [[nodiscard]] Result<void, GpuError> current_here(EGLSurface surface);
    [[nodiscard]] Result<void> make_surface(uint64_t window, uint32_t width, uint32_t height);
    void destroy_surface();
    [[nodiscard]] std::optional<GpuError> swap(EGLSurface surface);
    [[nodiscard]] Result<Prepared, GpuError> prepare(const FrameLayers& layers);
    [[nodiscard]] Result<GpuFrameStats, GpuError> draw_submit(
        const Prepared& prep, uint32_t width, uint32_t height, bool window);
    [[nodiscard]] std::optional<GpuError> fatal();
    std::pair<uint64_t, bool> sync_pass(const FrameLayers& layers, Uniforms& u);
    // The bytes uploaded, or none when the frame must take the plain passthrough path.
    std::optional<uint64_t> sync_sheet_layer(const FrameLayers& layers, Uniforms& u, int32_t top,
        uint32_t corner, uint32_t rows, uint64_t id);
    uint64_t sync_xforms(const FrameLayers& layers);
    // Rows [y0, y1) of the scratch into the pass texture, those the texture already holds
    // skipped. The bytes uploaded.
    uint64_t upload_pass_rows(uint32_t width, uint32_t height, uint32_t y0, uint32_t y1);

    std::unique_ptr<Gpu> m_gpu;
    std::unique_ptr<Pipeline> m_pipe;
    uint32_t m_max_ring_layers { 1 };
    uint32_t m_margin_px { 400 };

    std::optional<PageMirror> m_page;
    uint64_t m_page_gen { 0 };
    LayerSlot m_tabbar;
    LayerSlot m_fixed;
    LayerSlot m_top;
    std::optional<Tex> m_shot_tex;
    std::optional<uint64_t> m_shot_id;
    std::optional<Tex> m_pull;
    struct XfSlot {
        uint64_t serial { 0 };
        std::optional<Tex> tex;
    };
    std::array<XfSlot, kXfSlots> m_xf;

    std::optional<Tex> m_pass;
    std::vector<uint32_t> m_pass_scratch;
    // What the pass texture holds: a copy of its rows, and which of them were uploaded.
    std::vector<uint32_t> m_pass_shown;
    std::vector<bool> m_pass_row_shown;
    std::optional<std::pair<uint32_t, uint32_t>> m_pass_shown_size;
    float m_pass_compose_ms { 0 };
    // The inputs of the latest modal-only passthrough composition and what it set, while the
    // scratch and the pass texture still hold its rows.
    struct StillPass;
    std::unique_ptr<StillPass> m_still;
    bool m_pass_reused { false };
    // The action sheet's panel raster, uploaded once per raster id; the rows below its rounded
    // corners come from it.
    std::optional<Tex> m_sheet_tex;
    std::optional<uint64_t> m_sheet_id;
    // The rounded band above the panel, drawn by the shader: per pixel kBandCopy (the raster's
    // pixel), 0 (the dimmed page) or the bits of the alpha the panel's white edge goes on with.
    // The words the texture holds but for the rows marked dirty, and the placement they are for.
    struct BandPlacement {
        int32_t top { 0 };
        uint32_t width { 0 };
        uint32_t height { 0 };
        bool operator==(const BandPlacement&) const = default;
    };
    static constexpr uint32_t kBandCopy = 0xFFFFFFFFu;
    std::optional<Tex> m_band_tex;
    std::vector<uint32_t> m_band_words;
    std::vector<bool> m_band_dirty;
    std::optional<BandPlacement> m_band_placed;
    std::vector<float> m_edge_alphas;
    bool m_last_pass { false };

    // The GL side: the offscreen target and the window's size after the latest swap (none
    // until a frame was shown) are touched only where the GL calls run.
    Offscreen m_offscreen;
    bool m_offscreen_failed { false };
    std::optional<std::pair<uint32_t, uint32_t>> m_surface_size;
    bool m_offscreen_drawn { false };
    EGLSurface m_surface { EGL_NO_SURFACE };

    std::optional<backend::fault::FaultSpec> m_fault;
    uint32_t m_gpu_frame { 0 };
    bool m_selftesting { false };
};

// Why a frame is a passthrough frame (the first overlay the shader cannot draw), or none.
[[nodiscard]] const char* pass_reason(const FrameLayers& layers);

// Largest channel difference and differing pixels between two RGBA images, alpha ignored.
struct XformDiff {
    uint32_t bad { 0 };
    uint32_t worst { 0 };
};
[[nodiscard]] XformDiff rgb_diff(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Composes a synthetic frame with two transform layers on the GPU and on the CPU; beyond the
// threshold (10 differing pixels per 1000 of layer area, largest difference 2) turns GPU
// transform layers off. The verdict, or the text of a GPU failure.
[[nodiscard]] Result<bool, std::string> xform_check(
    Compositor& gpu, uint32_t width, uint32_t height);
// Whether a difference passes for that layer area.
[[nodiscard]] bool xform_within(XformDiff diff, uint64_t area);

} // namespace zrv::compositor::gpu
