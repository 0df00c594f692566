#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/renderer/components/canvas/state.h"

namespace zrv::game::canvas {

using components::canvas::Canvas2DContext;
class Gpu2d;
class Operands;
}
namespace zrv::game::image {
class ImageStore;
}
namespace zrv::game::canvas {

// Which copy of a canvas's pixels is current. The values are fixed: the frame pump and the
// presenting hooks compare against them.
enum class GpuState : uint8_t { Synced = 0, GpuNewer = 1, CpuNewer = 2, CpuOnly = 255 };

// How a game's 2D canvases are drawn: only Gpu lets a canvas move to the GPU renderer.
enum class Mode2d : uint8_t { Cpu = 0, Gpu = 1, Auto = 2 };

// ZORV_2D when set, else the game's "canvas2d" option: exactly "cpu" or "off" give Cpu, "gpu"
// gives Gpu (surrounding white space trimmed), anything else Auto.
[[nodiscard]] Mode2d parse_mode(std::optional<std::string_view> option);
// The same rule over one text, without looking at the environment.
[[nodiscard]] Mode2d mode_of(std::string_view text);

// Context kinds a canvas may be granted; a canvas never changes kind once granted.
enum : uint8_t { kKindNone = 0, kKind2d = 1, kKindWebGl1 = 2, kKindWebGl2 = 3 };

// One canvas: its 2D context with its own pixels, the font the text ops read, and what the
// frame pump and caches key on.
struct Slot {
    Canvas2DContext ctx;
    std::string font_family { "sans-serif" };
    float font_size { 10 };
    uint16_t font_weight { 400 };
    uint8_t font_style { 0 };
    uint64_t writes { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    GpuState gpu { GpuState::CpuOnly };
    uint8_t kind { kKindNone };

    // A blank canvas: its context is at least 1 x 1 even when a side asked for is 0.
    static Slot make(uint32_t id, uint32_t width, uint32_t height);
};

// The 2D canvases of one running game, addressed by small ids that are never reused. Shared
// by the engine and the natives of the game's runtimes; engine thread only.
class GameCanvases {
public:
    static constexpr uint32_t kMaxSide = 4096;

    GameCanvases(uint32_t window_width, uint32_t window_height);
    ~GameCanvases();
    GameCanvases(const GameCanvases&) = delete;
    GameCanvases& operator=(const GameCanvases&) = delete;

    struct Created {
        uint32_t id { 0 };
        uint32_t width { 0 };
        uint32_t height { 0 };
        bool main { false };
    };
    // The first canvas is the main canvas, of the window size; later ones are 300 x 150.
    Created create();
    // The open-data context's shared canvas, of the window size, made on first use (and made
    // again under a new id after it was freed).
    Created shared_canvas();
    // Replaces the canvas by a blank one; sides are truncated, capped at 4096, and anything
    // not finite and positive becomes 0. None for an unknown id.
    std::optional<std::pair<uint32_t, uint32_t>> resize(uint32_t id, double width, double height);
    // Frees a canvas; the main canvas stays.
    void free(uint32_t id);
    [[nodiscard]] size_t live() const;

    [[nodiscard]] Slot* slot(uint32_t id)
    {
        return id < slots.size() && slots[id] ? &*slots[id] : nullptr;
    }
    [[nodiscard]] const Slot* slot(uint32_t id) const
    {
        return id < slots.size() && slots[id] ? &*slots[id] : nullptr;
    }
    [[nodiscard]] bool is_main(uint32_t id) const { return main && *main == id; }
    // Counts a pixel change of a canvas.
    void cpu_wrote(uint32_t id);
    // Takes the main canvas's changed flag.
    bool take_main_dirty() { return std::exchange(main_dirty, false); }

    // The GPU route. A canvas that gets its 2D context in mode Gpu is backed by a texture of
    // the GPU renderer (made on first need); the operations the renderer draws exactly go
    // there, everything else to the CPU copy, and the two are brought in step on demand.
    void choose_2d(uint32_t id);
    // The CPU copy is current afterwards (read back when the texture was newer).
    bool sync_cpu(uint32_t id);
    // The texture is current and about to be drawn into (uploaded when the CPU copy was newer).
    bool sync_gpu(uint32_t id);
    // Offers a drawing op to the GPU; false when the CPU must draw it.
    bool gpu_op(uint32_t id, int32_t op, const Operands& in);
    // Offers drawImage (operands: source kind, source id, smoothing, argument count, numbers)
    // to the GPU; false when the CPU must draw it.
    bool gpu_draw_image(image::ImageStore* images, uint32_t id, const Operands& in);
    void demote(uint32_t id, std::string_view reason);
    // Every canvas back to the CPU without reading back; the renderer goes for good.
    void lost_all(std::string_view reason);
    // Once per tick: gives up the GPU when its context was lost.
    void gpu_frame_end();
    // Before presenting the main canvas from the GPU: its texture made current.
    void gpu_ready_main();
    // What a WebGL texture last received from a GPU canvas, so an unchanged canvas is not
    // copied again.
    struct LastCopy {
        uint32_t canvas { 0 };
        uint64_t writes { 0 };
        std::optional<std::pair<int32_t, int32_t>> placement;
        bool flip { false };
        bool premultiply { false };
        bool valid { false };
    };
    // The canvas copied on the GPU into a WebGL texture; none tells the caller to upload the
    // CPU copy instead (the canvas is not on the GPU, or the contexts share no textures).
    std::optional<std::pair<uint32_t, uint32_t>> gpu_copy_to_webgl(uint32_t id,
        uint32_t destination, std::optional<std::pair<int32_t, int32_t>> placement, bool flip,
        bool premultiply, LastCopy& last);

    std::vector<std::optional<Slot>> slots;
    std::unique_ptr<Gpu2d> gpu2d;
    std::string gl_backend;
    std::vector<std::string> notes;
    std::optional<uint32_t> main;
    std::optional<uint32_t> shared;
    std::optional<uint32_t> cover;
    uint32_t window_width { 1 };
    uint32_t window_height { 1 };
    uint64_t cover_writes { 0 };
    bool main_dirty { false };
    bool prefer_software_gl { false };
    bool gpu_failed { false };
    Mode2d mode { Mode2d::Auto };
};

} // namespace zrv::game::canvas
