#pragma once

#include "engine/compositor/frame/footprint.h"
#include "engine/compositor/frame/page_canvas.h"
#include "engine/compositor/frame/transform_blit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace zrv::text {
class TextRenderer;
}

namespace zrv::overlay {
struct ToastState;
struct LoadingState;
struct ModalState;
} // namespace zrv::overlay

namespace zrv::compositor {

// Output rows [start, end) a composition is limited to.
struct RowWindow {
    uint32_t start { 0 };
    uint32_t end { 0 };
};

// One animated rotated or scaled subtree lifted out of the page raster by the page painter.
// The fields are exactly what the painter would paste with, so composing the layer equals
// painting it into the page raster.
struct XformLayer {
    const Canvas* src { nullptr };
    uint64_t serial { 0 };
    Point src_pos;
    Point center;
    compose::Transform transform;
    float opacity { 1 };
    std::optional<compose::ContentBox> content;
    const compose::FlatArea* flat { nullptr }; // the source's, a shortcut of the paste
    const compose::MonoAlpha* mono { nullptr }; // likewise
};

// The engine-drawn navigation bar; only the first `rows` rows of its raster are used.
struct TopBand {
    uint32_t rows { 0 };
    const LayerCanvas* canvas { nullptr };
};

// The pull-to-refresh indicator's arguments.
struct PullState {
    float gap_logical { 0 };
    bool refreshing { false };
    float progress { 0 };
    float phase { 0 };
};

// The picture of a page for edge-back swipes and page transitions: 0x00RRGGBB words.
struct PageShot {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint32_t> pixels;
    uint64_t id { 0 };

    // A shot with the next process-wide id.
    [[nodiscard]] static PageShot make(
        uint32_t width, uint32_t height, std::vector<uint32_t> pixels);
    // The pixels in the row run-length format while packed (`pixels` then empty).
    std::optional<std::vector<uint8_t>> packed;

    [[nodiscard]] bool has_pixels() const
    {
        return width && height && pixels.size() == size_t(width) * height;
    }
    // Moves the pixels into their packed form; nothing when empty or packed already.
    void pack();
    // Back to pixels; a stream that does not decode leaves a 0 x 0 shot.
    void unpack();
    // Packed length plus the pixel buffer's capacity.
    [[nodiscard]] size_t bytes() const;
};
[[nodiscard]] uint64_t next_shot_id();

struct EdgeBackFrame {
    uint32_t offset_px { 0 };
    const PageShot* shot { nullptr };
    float progress { 0 };
    bool shot_on_top { false };
};

// A painter that draws straight into the output buffer, owned by a module above the
// compositor. Each answers "nothing to paint" until its module is built.
class OutputPainter {
public:
    virtual ~OutputPainter() = default;
    // Rows it may write at any time (reach), or none when it is not showing.
    [[nodiscard]] virtual std::optional<Footprint> reach(uint32_t height, float scale) const = 0;
    virtual Footprint render(std::span<uint32_t> buf, uint32_t width, uint32_t height, float scale,
        text::TextRenderer* text, RowWindow window) const = 0;
};

// Overlays painted into the output buffer. Plain references for one composition.
struct OverlayRefs {
    float anim_secs { 0 };
    const overlay::ToastState* toast { nullptr };
    const overlay::LoadingState* loading { nullptr };
    const overlay::ModalState* modal { nullptr };
    const OutputPainter* picker { nullptr };
    const OutputPainter* debug { nullptr };
    text::TextRenderer* text { nullptr };

    [[nodiscard]] static OverlayRefs none() { return {}; }
};

// Read-only references to everything one frame shows, built by the frame pipeline per frame.
// The compositor sees nothing else: not layout, events or clocks.
struct FrameLayers {
    uint32_t width { 0 };
    uint32_t height { 0 };
    float scale { 1 };
    const PageCanvas* page { nullptr };
    int32_t scroll_px { 0 };
    uint32_t page_bg { 0 };
    bool has_tabbar { false };
    const LayerCanvas* tabbar { nullptr };
    uint32_t tabbar_px { 0 };
    const LayerCanvas* fixed { nullptr };
    std::optional<std::pair<uint32_t, uint32_t>> fixed_rows;
    std::optional<PullState> pull;
    OverlayRefs overlays;
    std::optional<EdgeBackFrame> edge_back;
    std::optional<TopBand> top;
    uint32_t content_shift { 0 };
    std::span<const XformLayer> xforms;
};

// A run of the action sheet's rounded band, rows from the panel's top row, columns [from, to):
// the cached raster's pixels copied, or the panel's white edge laid over the dimmed page.
struct SheetBandRun {
    uint32_t row { 0 };
    uint32_t from { 0 };
    uint32_t to { 0 };
    bool copy { false };
};

// The toast, loading, modal, image preview and action sheet, owned by the overlay module and
// installed per thread. Until it is, nothing is showing.
class UiOverlays {
public:
    virtual ~UiOverlays() = default;
    // Rows the overlays will write and the part of them that needs the page beneath. Fixes
    // the action sheet's clock for the frame.
    [[nodiscard]] virtual std::pair<Footprint, Footprint> overlay_reach(
        const FrameLayers& layers) const = 0;
    virtual Footprint render_sheet_overlays(
        std::span<uint32_t> buf, const FrameLayers& layers, RowWindow window) const = 0;
    virtual Footprint render_ui_overlay(
        std::span<uint32_t> buf, const FrameLayers& layers, RowWindow window) const = 0;
    // Fills rows above `end` from `base` through the sheet's mask and paints the sheet.
    virtual Footprint render_action_sheet(std::span<uint32_t> buf, std::span<const uint32_t> base,
        const FrameLayers& layers, uint32_t end) const = 0;
    [[nodiscard]] virtual bool action_sheet_visible() const = 0;
    [[nodiscard]] virtual bool image_preview_visible() const = 0;
    [[nodiscard]] virtual bool image_preview_covers_page() const = 0;
    // Top row, rounded-corner rows, panel rows and raster id of the cached sheet panel.
    [[nodiscard]] virtual std::optional<std::tuple<int32_t, uint32_t, uint32_t, uint64_t>>
    sheet_gpu_layer() const = 0;
    // The cached panel's rows from its top row down (0x00RRGGBB), for a GPU copy of them.
    struct PanelPixels {
        std::span<const uint32_t> words;
        uint32_t width { 0 };
        uint32_t rows { 0 };
    };
    [[nodiscard]] virtual std::optional<PanelPixels> sheet_panel_pixels() const
    {
        return std::nullopt;
    }
    // While on, the sheet draws its panel only inside the composition window.
    virtual void set_sheet_panel_on_gpu(bool) const { }
    // For a GPU that lays the sheet's rounded edge itself: the cached panel's band runs, the
    // alpha of each pixel of the runs not copied at this frame's placement (run after run), and
    // whether those equal the alphas with the panel's top at `from_row`.
    [[nodiscard]] virtual std::span<const SheetBandRun> sheet_band_runs() const { return {}; }
    virtual void sheet_edge_alphas(uint32_t, uint32_t, std::vector<float>& out) const
    {
        out.clear();
    }
    [[nodiscard]] virtual bool sheet_edge_alphas_unchanged(uint32_t, uint32_t, int32_t) const
    {
        return false;
    }
    // The table of the mask render_ui_overlay lays over every row of its window (top byte 0)
    // before it draws anything, when render_sheet_overlays draws nothing: the page step may then
    // dim each row as it writes it.
    [[nodiscard]] virtual std::optional<DimTable> first_mask(const FrameLayers&) const
    {
        return std::nullopt;
    }
};

// Fullscreen video and the picture-in-picture window, owned by the media components.
class VideoOverlays {
public:
    virtual ~VideoOverlays() = default;
    [[nodiscard]] virtual bool fullscreen() const = 0;
    virtual void draw_fullscreen(std::span<uint32_t> buf, uint32_t width, uint32_t height,
        float scale, text::TextRenderer* text) const = 0;
    [[nodiscard]] virtual std::optional<std::pair<float, float>> pip_reach(
        float scale, uint32_t height) const = 0;
    virtual void draw_pip(
        std::span<uint32_t> buf, uint32_t width, uint32_t height, float scale) const = 0;
};

// The painters of this thread; null restores the stand-in that shows nothing.
void set_ui_overlays(const UiOverlays* painter);
void set_video_overlays(const VideoOverlays* painter);
[[nodiscard]] const UiOverlays& ui_overlays();
[[nodiscard]] const VideoOverlays& video_overlays();

} // namespace zrv::compositor
