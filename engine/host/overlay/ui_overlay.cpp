#include "engine/host/overlay/ui_overlay.h"

#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/icons.h"
#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/overlay/modal.h"
#include "engine/host/overlay/tip.h"

#include <algorithm>
#include <cmath>

namespace zrv::overlay::ui_overlay {

std::optional<UiEvent> apply_feedback_event(UiEvent event, std::optional<ToastState>& toast,
    std::optional<LoadingState>& loading, std::optional<ModalState>& modal)
{
    using namespace ui_event;
    if (auto* e = std::get_if<ShowToast>(&event)) {
        loading.reset();
        toast = ToastState { e->title, e->icon, e->image, e->duration_ms, e->mask, true };
    } else if (auto* e = std::get_if<HideToast>(&event)) {
        toast.reset();
        if (!e->no_conflict) loading.reset();
    } else if (auto* e = std::get_if<ShowLoading>(&event)) {
        toast.reset();
        loading = LoadingState { e->title, e->mask, true };
    } else if (auto* e = std::get_if<HideLoading>(&event)) {
        loading.reset();
        if (!e->no_conflict) toast.reset();
    } else if (auto* e = std::get_if<ShowModal>(&event)) {
        ModalState m = ModalState::make(e->title, e->content);
        m.show_cancel = e->show_cancel;
        m.cancel_text = e->cancel_text;
        m.confirm_text = e->confirm_text;
        m.cancel_color = hex_color(e->cancel_color, 0x000000);
        m.confirm_color = hex_color(e->confirm_color, 0x576B95);
        modal = std::move(m);
    } else if (std::holds_alternative<HideModal>(event)) {
        modal.reset();
    } else {
        return event;
    }
    return std::nullopt;
}

compositor::Footprint render_ui_overlay(const Target& t, const ToastState* toast,
    const LoadingState* loading, const ModalState* modal, const text::TextRenderer* fonts,
    float scale, double seconds, uint32_t row_from, uint32_t row_to)
{
    compositor::Footprint fp;
    if (modal && modal->visible)
        fp = modal::render_modal(t, *modal, fonts, row_from, row_to, scale);
    if (auto shown = shown_tip(toast, loading)) {
        const uint32_t step = icons::spinner_step(seconds);
        if (shown->second.kind == TipIcon::Kind::Loading) set_drawn_step(step);
        fp.then(tip::render_tip(t, shown->first, shown->second, step, scale, fonts));
    }
    return fp;
}

namespace {

void add_box_rows(compositor::Footprint& fp, float top, float bottom, float s, uint32_t h)
{
    fp.touch(s * top, s * bottom, h);
}

} // namespace

std::pair<compositor::Footprint, compositor::Footprint> overlay_reach(uint32_t width,
    uint32_t height, const ToastState* toast, const LoadingState* loading, const ModalState* modal,
    const text::TextRenderer* fonts, float s)
{
    if (!(s > 0) || !std::isfinite(s)) return {};
    if (image_preview::visible())
        return { compositor::Footprint::whole(), compositor::Footprint::whole() };
    auto [rows, base] = action_sheet::reach(width, height, fonts, s);
    const float W = float(width) / s, H = float(height) / s;
    if (modal && modal->visible) {
        const ModalGeom g = geometry::modal_geom(*modal, fonts, W, H);
        add_box_rows(rows, g.y, g.y + g.height, s, height);
        base = rows;
    }
    if (auto shown = shown_tip(toast, loading)) {
        const TipBox b = geometry::tip_box(shown->first, shown->second, fonts, W, H);
        add_box_rows(rows, b.y, b.y + b.height, s, height);
        add_box_rows(base, b.y, b.y + b.height, s, height);
    }
    return { rows, base };
}

std::vector<std::pair<Rect, float>> overlay_cover(uint32_t width, uint32_t height,
    const ToastState* toast, const LoadingState* loading, const ModalState* modal,
    const text::TextRenderer* fonts, float s)
{
    std::vector<std::pair<Rect, float>> cover;
    if (!(s > 0) || !std::isfinite(s)) return cover;
    const float W = float(width) / s, H = float(height) / s;
    if (modal && modal->visible) {
        const ModalGeom g = geometry::modal_geom(*modal, fonts, W, H);
        cover.push_back({ Rect { g.x * s, g.y * s, g.width * s, g.height * s }, 0.6f });
    }
    if (auto shown = shown_tip(toast, loading)) {
        const TipBox b = geometry::tip_box(shown->first, shown->second, fonts, W, H);
        cover.push_back({ Rect { b.x * s, b.y * s, b.width * s, b.height * s }, 0.0f });
    }
    return cover;
}

PressTaker route_press(
    const ToastState* toast, const LoadingState* loading, const ModalState* modal)
{
    if (tip_blocks_input(toast, loading)) return PressTaker::TipMask;
    if (modal && modal->visible) return PressTaker::Modal;
    return PressTaker::Below;
}

bool sheet_overlay_press(float x, float y, float width, float height)
{
    if (action_sheet::on_press(x, y, width, height)) return true;
    return image_preview::input::on_press(width, height, x, y);
}

bool sheet_overlay_move(float x, float y)
{
    // An open action sheet swallows every move.
    if (action_sheet::visible()) return true;
    return image_preview::input::on_move(x, y);
}

bool sheet_overlay_release(ScriptSink& scripts, float x, float y, float width, float height)
{
    if (action_sheet::on_release(scripts, x, y, width, height)) return true;
    return image_preview::input::on_release(x, y);
}

bool sheet_overlay_pointer2(int32_t phase, float x, float y, float width, float height)
{
    return image_preview::input::on_pointer2(phase, width, height, x, y);
}

bool sheet_overlay_visible()
{
    return action_sheet::visible() || image_preview::visible();
}

bool sheet_overlay_animating()
{
    if (action_sheet::visible()) return action_sheet::animating();
    return image_preview::animating();
}

bool sheet_overlay_wants_frames()
{
    if (action_sheet::visible()) return action_sheet::animating();
    return image_preview::wants_frames();
}

void clear_sheet_overlays(ScriptSink* scripts)
{
    action_sheet::clear(scripts);
    image_preview::clear();
}

bool take_sheet_requests(std::span<const JsonValue> requests, ScriptSink& scripts,
    std::span<const JsonValue> preview_requests)
{
    const bool sheet = action_sheet::take_requests(requests, scripts);
    const bool preview = image_preview::take_requests(preview_requests);
    return sheet || preview;
}

std::pair<compositor::Footprint, compositor::Footprint> Painter::overlay_reach(
    const compositor::FrameLayers& l) const
{
    return ui_overlay::overlay_reach(l.width, l.height, l.overlays.toast, l.overlays.loading,
        l.overlays.modal, l.overlays.text, l.scale);
}

compositor::Footprint Painter::render_sheet_overlays(
    std::span<uint32_t> buf, const compositor::FrameLayers& l, compositor::RowWindow window) const
{
    // The viewer darkens and covers the whole frame, whatever the window.
    const bool preview = image_preview::visible();
    if (preview) image_preview::draw::render(buf, l.width, l.height, l.overlays.text, l.scale);
    compositor::Footprint fp = action_sheet::render(
        Target::of(buf, l.width, l.height), l.overlays.text, window.start, window.end, l.scale);
    if (preview) fp.full = true;
    return fp;
}

compositor::Footprint Painter::render_ui_overlay(
    std::span<uint32_t> buf, const compositor::FrameLayers& l, compositor::RowWindow window) const
{
    return ui_overlay::render_ui_overlay(Target::of(buf, l.width, l.height), l.overlays.toast,
        l.overlays.loading, l.overlays.modal, l.overlays.text, l.scale, l.overlays.anim_secs,
        window.start, window.end);
}

compositor::Footprint Painter::render_action_sheet(std::span<uint32_t> buf,
    std::span<const uint32_t> base, const compositor::FrameLayers& l, uint32_t end) const
{
    return action_sheet::render_over(
        Target::of(buf, l.width, l.height), base, l.overlays.text, 0, end, l.scale);
}

bool Painter::action_sheet_visible() const
{
    return action_sheet::visible();
}

bool Painter::image_preview_visible() const
{
    return image_preview::visible();
}

bool Painter::image_preview_covers_page() const
{
    return image_preview::covers_page();
}

std::optional<std::tuple<int32_t, uint32_t, uint32_t, uint64_t>> Painter::sheet_gpu_layer() const
{
    const auto layer = action_sheet::gpu_layer();
    if (!layer || layer->second == 0) return std::nullopt;
    return std::tuple { layer->first.row, layer->first.band_rows, layer->first.panel_rows,
        layer->second };
}

std::optional<compositor::UiOverlays::PanelPixels> Painter::sheet_panel_pixels() const
{
    const auto px = action_sheet::raster_pixels();
    if (!px) return std::nullopt;
    return PanelPixels { px->words, px->width, px->rows };
}

void Painter::set_sheet_panel_on_gpu(bool on) const
{
    action_sheet::set_panel_on_gpu(on);
}

std::span<const compositor::SheetBandRun> Painter::sheet_band_runs() const
{
    return action_sheet::band_runs();
}

void Painter::sheet_edge_alphas(uint32_t width, uint32_t height, std::vector<float>& out) const
{
    action_sheet::edge_alphas(width, height, out);
}

bool Painter::sheet_edge_alphas_unchanged(uint32_t width, uint32_t height, int32_t from_row) const
{
    return action_sheet::edge_alphas_unchanged(width, height, from_row);
}

std::optional<compositor::DimTable> Painter::first_mask(const compositor::FrameLayers& l) const
{
    // The modal dims its window before drawing anything; the action sheet would draw first.
    if (!l.overlays.modal || !l.overlays.modal->visible || action_sheet::visible())
        return std::nullopt;
    return compositor::lut_round(modal::kMaskLight);
}

} // namespace zrv::overlay::ui_overlay
