/*
 * Puts the main canvas on the host's window through the GPU, with the overlays as a separate
 * transparent layer. webgl_present_window takes one of two ways by the slot: a WebGL canvas goes
 * to m_webgl, which asks for frames through a callback, and a 2D canvas on the GPU goes to gpu2d.
 * When the 2D way cannot be used or fails, the canvas is demoted and the result tells the caller
 * whether the window was presented.
 */
#include <algorithm>

#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/gpu2d.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/webgl/webgl.h"

namespace zrv::game {

// With if_changed set, a layer equal to the last one comes back with its size but no bytes.
GameEngine::Frame GameEngine::overlay_layer(bool if_changed)
{
    // The overlays only draw over opaque pixels: composed once over black and once over
    // white, the two results give their colour (premultiplied, the black one) and their
    // coverage (255 minus what of the white shows through).
    const OverlaySize size = overlay_compose_size(m_window_width, m_window_height, m_pixel_ratio);
    const size_t count = size_t(size.width) * size.height;
    std::vector<uint8_t> black(count * 4), white(count * 4, 255);
    for (size_t i = 0; i < count; ++i)
        black[i * 4 + 3] = 255;
    std::vector<uint8_t> over_black, over_white;
    (void)compose_on(black, over_black);
    (void)compose_on(white, over_white);
    m_overlay_scratch.assign(count * 4, 0);
    for (size_t i = 0; i < count && (i + 1) * 4 <= std::min(over_black.size(), over_white.size());
         ++i) {
        // Half-covering red is about (128, 0, 0) over black and (255, 127, 127) over white. Each
        // channel gives 255 - 127 = 128, so the layer pixel is (128, 0, 0) with alpha 128. The
        // largest of the three is used, as rounding can make them differ.
        int alpha = 0;
        for (int c = 0; c < 3; ++c)
            alpha
                = std::max(alpha, 255 - (int(over_white[i * 4 + c]) - int(over_black[i * 4 + c])));
        alpha = std::clamp(alpha, 0, 255);
        // A premultiplied colour may not exceed its alpha, so it is capped there.
        for (int c = 0; c < 3; ++c)
            m_overlay_scratch[i * 4 + c] = uint8_t(std::min<int>(over_black[i * 4 + c], alpha));
        m_overlay_scratch[i * 4 + 3] = uint8_t(alpha);
    }
    if (if_changed && m_overlay_scratch == m_overlay_layer) return { size.width, size.height, {} };
    // The old layer's buffer becomes the scratch space of the next call.
    m_overlay_layer.swap(m_overlay_scratch);
    return { size.width, size.height, m_overlay_layer };
}

GameEngine::WindowPresented GameEngine::webgl_present_window(
    void* window, bool cpu_locked, void* hook_context, LayerHook hook)
{
    if (!m_canvases->main) return {};
    const uint32_t id = *m_canvases->main;
    auto notes = [&] {
        if (m_webgl)
            for (std::string& message : m_webgl->take_messages())
                host_log(std::move(message));
        for (std::string& note : std::exchange(m_canvases->notes, {}))
            host_log(std::move(note));
    };
    const canvas::Slot* slot = m_canvases->slot(id);
    if (m_webgl && slot
        && (slot->kind == canvas::kKindWebGl1 || slot->kind == canvas::kKindWebGl2)) {
        const webgl::WebGl::FrameFn frame
            = [&](int kind) -> std::optional<webgl::WebGl::WindowFrame> {
            // Kind 1 asks for the overlay layer, 2 for the layer only if it changed, and other
            // kinds for the whole composed frame.
            const Frame f = kind == 1 || kind == 2 ? overlay_layer(kind == 2) : frame_rgba();
            return webgl::WebGl::WindowFrame { f.width, f.height,
                std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()) };
        };
        // Without a hook every layer size is accepted.
        const webgl::WebGl::LayerSizeFn size
            = [&](uint32_t w, uint32_t h) { return !hook || hook(hook_context, w, h); };
        const auto out = m_webgl->present_window(
            id, window, cpu_locked, m_rotation.has_value(), overlay_visible(), frame, size);
        notes();
        return { out.presented, out.code };
    }
    if (!slot || slot->gpu == canvas::GpuState::CpuOnly) return {};
    // Drawing straight to the window needs a window the CPU has not locked and no engine rotation;
    // otherwise the canvas is demoted, with the reason given.
    if (cpu_locked || !window || m_rotation) {
        m_canvases->demote(id, "主画布上屏走 CPU（窗口被 CPU 锁过 / 引擎内旋转）");
        notes();
        return {};
    }
    std::optional<canvas::Gpu2d::Overlay> overlay;
    if (overlay_visible()) {
        // Asks for the layer unconditionally, because an unchanged one would come back without
        // bytes.
        const Frame layer = overlay_layer(false);
        overlay = canvas::Gpu2d::Overlay { layer.width, layer.height, layer.bytes };
    }
    m_canvases->gpu_ready_main();
    canvas::Gpu2d::Presented out;
    if (m_canvases->gpu2d)
        out = m_canvases->gpu2d->present_window(id, window, overlay, hook_context, hook);
    if (!out.presented) m_canvases->demote(id, "建不了窗口 surface");
    notes();
    return { out.presented, out.value };
}

void GameEngine::webgl_detach_window()
{
    // Both are told, whichever of them presented last.
    if (m_webgl) m_webgl->detach_window();
    if (m_canvases->gpu2d) m_canvases->gpu2d->detach_window();
}

} // namespace zrv::game
