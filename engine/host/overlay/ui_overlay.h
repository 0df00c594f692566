#pragma once

#include "engine/compositor/frame/frame_layers.h"
#include "engine/host/overlay/draw.h"
#include "engine/host/overlay/states.h"
#include "engine/json/forward.h"

#include <optional>
#include <utility>
#include <vector>

// The front of the native overlays: the tip and modal states, drawing them in a fixed order
// when the compositor asks, the rows they touch, and pointer input before the page. Engine
// thread.
namespace zrv::overlay::ui_overlay {

// Applies one feedback event to the engine's states; events of other kinds come back.
std::optional<UiEvent> apply_feedback_event(UiEvent event, std::optional<ToastState>& toast,
    std::optional<LoadingState>& loading, std::optional<ModalState>& modal);

// The modal with its mask, then the tip above it, into rows [row_from, row_to).
compositor::Footprint render_ui_overlay(const Target& t, const ToastState* toast,
    const LoadingState* loading, const ModalState* modal, const text::TextRenderer* fonts,
    float scale, double seconds, uint32_t row_from, uint32_t row_to);

// Rows the overlays will write, and the part of them that needs the page beneath.
std::pair<compositor::Footprint, compositor::Footprint> overlay_reach(uint32_t width,
    uint32_t height, const ToastState* toast, const LoadingState* loading, const ModalState* modal,
    const text::TextRenderer* fonts, float scale);

// Frame areas the modal panel (dim 0.6) and the tip box (dim 0) hide.
std::vector<std::pair<Rect, float>> overlay_cover(uint32_t width, uint32_t height,
    const ToastState* toast, const LoadingState* loading, const ModalState* modal,
    const text::TextRenderer* fonts, float scale);

// Who takes a press after the sheet overlays declined it (first taker wins).
enum class PressTaker { TipMask, Modal, Below };
[[nodiscard]] PressTaker route_press(
    const ToastState* toast, const LoadingState* loading, const ModalState* modal);

// The sheet overlays (action sheet, then the image preview): pointer input in logical pixels,
// true when consumed. The second finger goes to the image preview.
bool sheet_overlay_press(float x, float y, float width, float height);
bool sheet_overlay_move(float x, float y);
bool sheet_overlay_release(ScriptSink& scripts, float x, float y, float width, float height);
bool sheet_overlay_pointer2(int32_t phase, float x, float y, float width, float height);
[[nodiscard]] bool sheet_overlay_visible();
[[nodiscard]] bool sheet_overlay_animating();
[[nodiscard]] bool sheet_overlay_wants_frames();
// Closes the sheet overlays; the action sheet's caller is answered "cancel".
void clear_sheet_overlays(ScriptSink* scripts);
// The queued "actionSheet" and "previewImage" requests; true when something changed.
bool take_sheet_requests(std::span<const JsonValue> action_sheet_requests, ScriptSink& scripts,
    std::span<const JsonValue> preview_requests = {});

// The compositor's view of these overlays. Install one per engine thread.
class Painter final : public compositor::UiOverlays {
public:
    std::pair<compositor::Footprint, compositor::Footprint> overlay_reach(
        const compositor::FrameLayers& layers) const override;
    compositor::Footprint render_sheet_overlays(std::span<uint32_t> buf,
        const compositor::FrameLayers& layers, compositor::RowWindow window) const override;
    compositor::Footprint render_ui_overlay(std::span<uint32_t> buf,
        const compositor::FrameLayers& layers, compositor::RowWindow window) const override;
    compositor::Footprint render_action_sheet(std::span<uint32_t> buf,
        std::span<const uint32_t> base, const compositor::FrameLayers& layers,
        uint32_t end) const override;
    bool action_sheet_visible() const override;
    bool image_preview_visible() const override;
    bool image_preview_covers_page() const override;
    std::optional<std::tuple<int32_t, uint32_t, uint32_t, uint64_t>>
    sheet_gpu_layer() const override;
    std::optional<PanelPixels> sheet_panel_pixels() const override;
    void set_sheet_panel_on_gpu(bool on) const override;
    std::span<const compositor::SheetBandRun> sheet_band_runs() const override;
    void sheet_edge_alphas(uint32_t width, uint32_t height, std::vector<float>& out) const override;
    bool sheet_edge_alphas_unchanged(
        uint32_t width, uint32_t height, int32_t from_row) const override;
    std::optional<compositor::DimTable> first_mask(
        const compositor::FrameLayers& layers) const override;
};

} // namespace zrv::overlay::ui_overlay
