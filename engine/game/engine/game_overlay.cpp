/*
 * Keeps, routes touches to and draws what lies over the game: toast, loading, modal, action sheet,
 * buttons, cover canvas and debug console. apply_overlay_requests takes in new requests and sets
 * m_overlay_dirty and m_needs_frame when something changed, which makes frame_rgba call
 * compose_on. overlay_touch offers each touch to the console and then to the tips, and remembers
 * the finger each has taken in m_console_grab and m_overlay_grab. The overlays' answers run as
 * scripts in the game, and animations read the frame clock, set for the length of a step.
 */
#include <algorithm>
#include <cmath>

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/game/buttons.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/debug.h"
#include "engine/game/engine/console_clock.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/image/image_store.h"
#include "engine/host/feedback_event.h"
#include "engine/host/frame/frame_clock.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/debug_console.h"
#include "engine/host/overlay/modal.h"
#include "engine/host/overlay/tip.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/runtime/app.h"
#include "engine/text/text_renderer.h"

namespace zrv::game {

namespace {

// The overlays' answers (modal results, action-sheet choices) go to the game's JavaScript.
class GameScripts final : public zrv::overlay::ScriptSink {
public:
    // Holds a plain reference, so it must not outlive the app; the callers here make one on the
    // stack for a single step.
    explicit GameScripts(runtime::MiniApp& app)
        : m_app(app)
    {
    }
    // Goes to the app directly, past GameEngine::eval, so neither the watchdog nor after_js runs.
    // A failed script is ignored.
    void eval(std::string_view script) override { (void)m_app.eval(script); }

private:
    runtime::MiniApp& m_app;
};

// Frame-clock time for overlay animations for the length of one step.
class FrameClockScope {
public:
    explicit FrameClockScope(std::optional<host::frame_clock::Instant> at)
    {
        host::frame_clock::set(at);
    }
    // Clears the clock and does not restore an earlier value, so a scope nested in another would
    // end the outer one's time early.
    ~FrameClockScope() { host::frame_clock::set(std::nullopt); }
};

// The cover canvas when its id names a canvas that is still there.
const canvas::Slot* live_cover(const canvas::GameCanvases& canvases)
{
    return canvases.cover ? canvases.slot(*canvases.cover) : nullptr;
}

} // namespace

OverlaySize overlay_compose_size(uint32_t width, uint32_t height, float ratio)
{
    // A ratio that is not finite counts as 1, and overlays are composed at no more than twice the
    // window size: 375 by 667 at ratio 3 gives scale 2 and 750 by 1334.
    const float s = std::clamp(std::isfinite(ratio) ? ratio : 1.0f, 1.0f, 2.0f);
    return { std::max<uint32_t>(saturate_round<uint32_t>(float(width) * s), 1),
        std::max<uint32_t>(saturate_round<uint32_t>(float(height) * s), 1), s };
}

// The overlays that take a new press away from the game. Buttons, the cover and the console are
// left out here and only count in overlay_visible.
bool GameEngine::tips_visible() const
{
    return (m_toast && m_toast->visible) || (m_loading && m_loading->visible)
        || (m_modal && m_modal->visible) || zrv::overlay::ui_overlay::sheet_overlay_visible();
}

bool GameEngine::overlay_visible() const
{
    return tips_visible() || m_buttons->any_visible() || live_cover(*m_canvases) || m_debug_open;
}

bool GameEngine::apply_overlay_requests()
{
    bool changed = false;
    for (const runtime::UiEvent& event : m_app->take_ui_events()) {
        const bool showing_toast = std::holds_alternative<js::bridge_event::ShowToast>(event);
        (void)zrv::overlay::ui_overlay::apply_feedback_event(
            host::to_overlay_event(event), m_toast, m_loading, m_modal);
        // A new toast restarts the time from this frame, even if another was showing. One of 1500
        // ms ends on the first tick at least 1500 ms later.
        if (showing_toast && m_toast) m_toast_started = m_frame_instant;
        changed = true;
    }
    // A toast ends after its duration on the game's own time line.
    if (m_toast && m_toast->visible && m_toast_started
        && m_frame_instant - *m_toast_started >= std::chrono::milliseconds(m_toast->duration_ms)) {
        m_toast.reset();
        m_toast_started.reset();
        changed = true;
    }
    {
        // Set before the sheet requests are handled, so an animation begun here starts at this
        // frame's time.
        FrameClockScope clock(m_frame_instant);
        GameScripts scripts(*m_app);
        const auto requests = m_app->take_host_requests("actionSheet");
        if (!requests.empty() && zrv::overlay::ui_overlay::take_sheet_requests(requests, scripts))
            changed = true;
    }
    // A tip in the middle of an animation needs a new frame though no event came in.
    if (zrv::overlay::tip_needs_recompose(
            m_toast ? &*m_toast : nullptr, m_loading ? &*m_loading : nullptr, m_overlay_time))
        changed = true;
    if (m_buttons->take_changed()) changed = true;
    // The cover counts as changed when it was drawn into, replaced or cleared since the last
    // tick (its native marks every choice as a change).
    const canvas::Slot* cover = live_cover(*m_canvases);
    // No cover counts as 0 writes, so a cover with writes that goes away differs from the stored
    // count and is noticed.
    const uint64_t cover_writes = cover ? cover->writes : 0;
    if (cover_writes != m_canvases->cover_writes) {
        m_canvases->cover_writes = cover_writes;
        changed = true;
    }
    {
        ConsoleClockScope console_clock(console_seconds());
        // take_dirty stands first so that it is called with the console closed too; changes to a
        // closed console cost no frame.
        if (m_console->take_dirty() && m_debug_open) changed = true;
    }
    const bool visible = overlay_visible();
    // Catches the last overlay going away as well: the game needs one more frame to be shown
    // without it.
    if (visible != m_overlay_was_visible) changed = true;
    m_overlay_was_visible = visible;
    if (changed) {
        m_overlay_dirty = true;
        m_needs_frame = true;
    }
    return changed;
}

// Phase 0 is a press, 1 a move, 2 a release and other values a cancel. True means an overlay took
// the touch. A finger belongs to whoever took its press until it lifts or is cancelled, even if it
// moves off that overlay.
bool GameEngine::overlay_touch(uint32_t phase, int32_t id, float x, float y)
{
    const float w = float(m_window_width), h = float(m_window_height);
    FrameClockScope clock(m_frame_instant);
    const text::TextRenderer* fonts = text::shared_fonts().get();
    // The debug console's badge and panel come before the game and the other overlays.
    ConsoleClockScope console_clock(console_seconds());
    if (m_console_grab) {
        // While the console holds a finger, other fingers and new presses are swallowed without
        // effect.
        if (phase == 0 || *m_console_grab != id) return true;
        if (phase == 1) {
            (void)m_console->drag(x, y);
        } else {
            if (phase == 2)
                (void)m_console->release(w, h, x, y);
            else
                (void)m_console->cancel();
            m_console_grab.reset();
        }
        m_overlay_dirty = m_needs_frame = true;
        return true;
    }
    // Tried only while no tip holds a finger, so the two grabs are not held together. A press the
    // console does not want falls through to the tips.
    if (phase == 0 && !m_overlay_grab && m_debug_open && m_console->press(w, h, x, y)) {
        m_console_grab = id;
        m_overlay_dirty = m_needs_frame = true;
        return true;
    }
    if (phase != 0) {
        // A finger whose press no overlay took is not kept from the game, so a touch begun before
        // a modal appeared can still end there.
        if (!m_overlay_grab || *m_overlay_grab != id) return false;
        if (phase == 1) {
            (void)zrv::overlay::ui_overlay::sheet_overlay_move(x, y);
        } else {
            // Let go before any answer script runs.
            m_overlay_grab.reset();
            GameScripts scripts(*m_app);
            if (phase == 2) {
                // The action sheet gets the release first. The modal gets it only if the sheet did
                // not take it and neither toast nor loading blocks input.
                if (!zrv::overlay::ui_overlay::sheet_overlay_release(scripts, x, y, w, h) && m_modal
                    && m_modal->visible
                    && !zrv::overlay::tip_blocks_input(
                        m_toast ? &*m_toast : nullptr, m_loading ? &*m_loading : nullptr)) {
                    // True means the modal is finished, so it is dropped.
                    if (zrv::overlay::modal_hit::modal_release(
                            &*m_modal, scripts, fonts, w, h, x, y))
                        m_modal.reset();
                }
            } else if (m_modal) {
                // A cancelled touch only lifts the pressed look; the modal stays open and gives no
                // answer.
                m_modal->pressed.reset();
            }
            // The answer scripts bypassed GameEngine::eval, so their logs and events are collected
            // here and do not wait for the next script.
            after_js();
        }
        m_overlay_dirty = m_needs_frame = true;
        return true;
    }
    if (!tips_visible()) return false;
    // A second finger while an overlay holds the first is swallowed.
    if (m_overlay_grab) {
        m_overlay_dirty = true;
        return true;
    }
    // Taken even if the press hits no button, so the rest of this finger's touch stays with the
    // overlay.
    m_overlay_grab = id;
    if (!zrv::overlay::ui_overlay::sheet_overlay_press(x, y, w, h)) {
        // Decides by what is showing who gets the press; toast and loading need no action of their
        // own here.
        const auto taker = zrv::overlay::ui_overlay::route_press(m_toast ? &*m_toast : nullptr,
            m_loading ? &*m_loading : nullptr, m_modal ? &*m_modal : nullptr);
        if (taker == zrv::overlay::ui_overlay::PressTaker::Modal)
            (void)zrv::overlay::modal_hit::modal_press(&*m_modal, fonts, w, h, x, y);
    }
    m_overlay_dirty = m_needs_frame = true;
    return true;
}

// background is RGBA at the overlay compose size; extra pixels are cut off and missing ones stay
// black. Layers go on from bottom to top: buttons, cover, action sheet, tips, console.
GameEngine::Frame GameEngine::compose_on(
    std::span<const uint8_t> background, std::vector<uint8_t>& out)
{
    const OverlaySize size = overlay_compose_size(m_window_width, m_window_height, m_pixel_ratio);
    const size_t count = size_t(size.width) * size.height;
    // A member, so its allocation is reused from frame to frame.
    std::vector<uint32_t>& words = m_compose_words;
    // The frame as 0x00RRGGBB words, the form the overlays draw on; rows it lacks stay black.
    auto to_words = [&](const uint8_t* rgba, size_t n) {
        overlay::rgba_to_u32(std::span<const uint8_t>(rgba, std::min(n, count) * 4), words);
        words.resize(count, 0);
    };
    // A cover drawn on the GPU is read back first (a no-op for one the CPU holds).
    if (m_canvases->cover && live_cover(*m_canvases))
        (void)m_canvases->sync_cpu(*m_canvases->cover);
    // Looked up after the read-back, so no slot pointer is held across sync_cpu.
    const canvas::Slot* cover = live_cover(*m_canvases);
    // Without buttons or a cover the frame is converted directly and the raster canvas is skipped.
    if (!m_buttons->any_visible() && !cover) {
        to_words(background.data(), background.size() / 4);
    } else {
        // Buttons and the cover draw on a raster canvas over the frame, kept while the size
        // stays.
        if (!m_compose_canvas || m_compose_canvas->width() != size.width
            || m_compose_canvas->height() != size.height) {
            // Freed before the new one is made, so the two are not in memory together. If creation
            // fails it stays null and the black path below is used.
            m_compose_canvas.reset();
            if (auto made = Canvas::create(size.width, size.height); made.is_ok())
                m_compose_canvas = std::make_unique<Canvas>(made.release_value());
        }
        if (m_compose_canvas) {
            Canvas& canvas = *m_compose_canvas;
            const size_t n = std::min(canvas.pixel_count(), background.size() / 4);
            const uint32_t* src = reinterpret_cast<const uint32_t*>(background.data());
            std::span<uint32_t> px = canvas.pixels();
            for (size_t i = 0; i < n; ++i)
                px[i] = src[i] | 0xFF000000u;
            // The canvas is reused, so pixels the background does not reach would otherwise show
            // the previous composition.
            std::fill(px.begin() + ptrdiff_t(n), px.end(), 0u);
            const auto pressed = m_buttons->pressed();
            for (const Button& b : m_buttons->list()) {
                if (!b.visible) continue;
                // An image button shows its picture once the image store has decoded it.
                std::shared_ptr<const image::Decoded> picture;
                // The shared pointer keeps the decoded pixels alive while the view below points
                // into them. Until there is a picture the button is drawn without one.
                if (b.is_image && b.image) picture = m_images->get(*b.image);
                std::optional<ImageView> view;
                if (picture && picture->pixels)
                    view = ImageView { *picture->pixels, picture->width, picture->height, 0 };
                buttons::draw(b, canvas, view ? &*view : nullptr, pressed && *pressed == b.id,
                    text::shared_fonts().get(), size.scale);
            }
            if (cover) {
                const auto& backing = cover->ctx.backing();
                // Held while the cover's pixels are read.
                std::lock_guard lock(backing->mutex);
                const Canvas& c = backing->pixels;
                // Blended unscaled at the top left corner, over the buttons drawn before it.
                canvas.blend_pixels_opacity(0, 0, c.pixels(), c.width(), 1.0f);
            }
            to_words(
                reinterpret_cast<const uint8_t*>(canvas.pixels().data()), canvas.pixel_count());
        } else {
            // No raster to draw on: the overlays go over black.
            words.assign(count, 0);
        }
    }
    words.resize(count, 0);
    {
        FrameClockScope clock(m_frame_instant);
        const zrv::overlay::Target target
            = zrv::overlay::Target::of(words, size.width, size.height);
        (void)zrv::overlay::action_sheet::render(
            target, text::shared_fonts().get(), 0, size.height, size.scale);
        (void)zrv::overlay::ui_overlay::render_ui_overlay(target, m_toast ? &*m_toast : nullptr,
            m_loading ? &*m_loading : nullptr, m_modal ? &*m_modal : nullptr,
            text::shared_fonts().get(), size.scale, m_overlay_time, 0, size.height);
        // Drawn last and so on top, matching overlay_touch, which asks the console first.
        if (m_debug_open)
            (void)m_console->render(words, size.width, size.height, size.scale,
                text::shared_fonts().get(), compositor::RowWindow { 0, size.height });
    }
    // Back to R, G, B, 255 bytes, a whole pixel per store (the engine runs little-endian).
    out.resize(count * 4);
    uint32_t* rgba = reinterpret_cast<uint32_t*>(out.data());
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        // Swaps red and blue: 0x00112233 becomes 0xFF332211, stored as the bytes 11, 22, 33, FF in
        // hex.
        rgba[i] = 0xFF000000u | (w & 0xFFu) << 16 | (w & 0xFF00u) | (w >> 16 & 0xFFu);
    }
    return { size.width, size.height, out };
}

} // namespace zrv::game
