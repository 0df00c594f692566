#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/compositor/frame/page_canvas.h"
#include "engine/compositor/gpu/device.h"

// GPU copies of the CPU canvases: the page as a ring of 1024-row slices that follows the
// canvas's write log, the whole-layer canvases uploaded by generation, and the range
// arithmetic behind the ring's one interval of rows known to match the canvas.
namespace zrv::compositor::gpu {

inline constexpr uint32_t kSliceRows = 1024;

// Canvas rows [a, b); empty when b <= a.
struct Rows {
    int32_t a { 0 };
    int32_t b { 0 };
    [[nodiscard]] int64_t len() const { return std::max<int64_t>(int64_t { b } - a, 0); }
    bool operator==(const Rows&) const = default;
};

// `valid` without the rows of `cut`: the longer remainder (the upper one loses a tie).
[[nodiscard]] std::optional<Rows> subtract(std::optional<Rows> valid, Rows cut);
// The parts of `need` outside `valid`, top first.
[[nodiscard]] std::vector<Rows> missing(std::optional<Rows> valid, Rows need);
// `valid` grown by `need` when they touch and the union fits the ring, else `need`.
[[nodiscard]] std::optional<Rows> merged(std::optional<Rows> valid, Rows need, uint32_t ring_rows);

// Row moves inside GPU memory, on until a self-test finds them wrong; process-wide.
void disable_gpu_shift();
[[nodiscard]] bool gpu_shift_off();
// Tests: row moves on again, so a test that turned them off leaves the next one as a process
// starts.
void enable_gpu_shift_for_testing();

// The page canvas's GPU copy: canvas row r at ring row r mod ring_rows of a 2D array texture
// of 1024-row layers. Lives in the device's context; its GL work goes where the device runs it.
class PageMirror {
public:
    PageMirror() = default;
    ~PageMirror();
    PageMirror(PageMirror&& other) noexcept;
    PageMirror& operator=(PageMirror&& other) noexcept;
    PageMirror(const PageMirror&) = delete;
    PageMirror& operator=(const PageMirror&) = delete;

    [[nodiscard]] static PageMirror make(const Gpu& gpu, uint32_t width, uint32_t layers);

    // Replays the canvas's writes since the cursor, then uploads what `visible` still misses.
    // Returns the bytes uploaded.
    uint64_t sync(const Gpu& gpu, const PageCanvas& page, Rows visible);
    // Forgets every row: the next sync uploads the whole visible range.
    void invalidate(uint64_t page_gen);

    [[nodiscard]] GLuint texture() const { return m_tex; }
    [[nodiscard]] uint32_t width() const { return m_width; }
    [[nodiscard]] uint32_t layers() const { return m_layers; }
    [[nodiscard]] uint32_t ring_rows() const { return m_layers * kSliceRows; }
    [[nodiscard]] std::optional<Rows> valid() const { return m_valid; }
    [[nodiscard]] PageCursor cursor() const { return m_cursor; }
    [[nodiscard]] uint64_t gpu_shifts() const { return m_gpu_shifts; }

private:
    uint64_t upload(const Gpu& gpu, const Canvas& canvas, Rows rows, int32_t x0, int32_t x1);
    void shift_rows(const Gpu& gpu, Rows source, int32_t dy, int32_t x0, int32_t x1);
    void release();

    const Gpu* m_gpu { nullptr };
    EGLContext m_context { EGL_NO_CONTEXT };
    GLuint m_tex { 0 };
    GLuint m_scratch { 0 };
    uint32_t m_width { 0 };
    uint32_t m_layers { 1 };
    PageCursor m_cursor;
    std::optional<Rows> m_valid;
    uint64_t m_gpu_shifts { 0 };
};

// The GPU copy of a whole-layer canvas (tab bar, fixed layer, navigation bar).
struct LayerSlot {
    std::optional<Tex> tex;
    uint64_t gen { 0 };
    std::optional<std::pair<uint32_t, uint32_t>> rows;
};

// Uploads the layer when its generation moved: only the rows its last partial write changed
// when possible; for the fixed layer only its painted rows (inclusive `rows`), none without.
// Textures only grow, so a layer that changes size keeps one size class. Returns the bytes.
uint64_t sync_layer(LayerSlot& slot, const Gpu& gpu, const LayerCanvas* canvas,
    std::optional<std::pair<uint32_t, uint32_t>> rows, bool fixed);

// The CPU's 0x00RRGGBB words as RGBA bytes with alpha 255.
[[nodiscard]] std::vector<uint8_t> cpu_rgba(std::span<const uint32_t> words);
struct Mismatch {
    uint32_t x { 0 };
    uint32_t y { 0 };
    uint32_t cpu { 0 };
    uint32_t gpu { 0 };
    bool operator==(const Mismatch&) const = default;
};
// The first pixel whose four bytes differ, over the shorter array.
[[nodiscard]] std::optional<Mismatch> first_mismatch(
    std::span<const uint8_t> cpu, std::span<const uint8_t> gpu, uint32_t width);

} // namespace zrv::compositor::gpu
