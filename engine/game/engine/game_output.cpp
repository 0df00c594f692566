/*
 * Produces the game's picture as RGBA bytes on the CPU. main_pixels syncs the main canvas from the
 * GPU and hands out its pixels; frame_rgba copies them, or scales them and has the overlays
 * composed on top, and then turns the result if the engine rotates. The finished frame stays in
 * m_out, and m_needs_frame and m_overlay_dirty decide whether it can be handed out again. The
 * scaled variants build a separate picture without overlays and leave that kept frame alone.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/file.h"
#include "engine/base/numeric.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/game/canvas/compose.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/engine/game_engine.h"

namespace zrv::game {

namespace {

// Straight RGBA over black: each channel c with alpha a becomes (c * a + 127) / 255.
// Exact for a = 255 too ((c * 255 + 127) / 255 = c), so the loop has no branch to vectorise
// around.
inline uint32_t opaque(uint32_t word)
{
    const uint32_t a = word >> 24;
    const uint32_t r = ((word & 0xFF) * a + 127) / 255;
    const uint32_t g = (((word >> 8) & 0xFF) * a + 127) / 255;
    const uint32_t b = (((word >> 16) & 0xFF) * a + 127) / 255;
    return r | g << 8 | b << 16 | 0xFF000000u;
}

void fill_black(std::vector<uint8_t>& out, uint32_t width, uint32_t height)
{
    // Widened to size_t before multiplying, so large sizes do not wrap at 32 bits.
    out.resize(size_t(width) * height * 4);
    uint32_t* words = reinterpret_cast<uint32_t*>(out.data());
    // On a little-endian machine this word is the bytes 0, 0, 0, 255.
    std::fill(words, words + size_t(width) * height, 0xFF000000u);
}

} // namespace

// src must hold sw * sh pixels, and out must be a different buffer, as it is resized and written
// while src is read. A rotation other than CounterClockwise is treated as clockwise.
void rotate_rgba(Rotation rotation, std::span<const uint8_t> src, uint32_t sw, uint32_t sh,
    std::vector<uint8_t>& out)
{
    out.resize(size_t(sw) * sh * 4);
    const uint32_t* in = reinterpret_cast<const uint32_t*>(src.data());
    uint32_t* o = reinterpret_cast<uint32_t*>(out.data());
    // Output is sh wide and sw tall.
    for (uint32_t i = 0; i < sw; ++i) {
        for (uint32_t j = 0; j < sh; ++j) {
            // A source 3 wide and 2 tall becomes 2 wide and 3 tall. Counter-clockwise, output row
            // 0 reads x = 2 with y = 0, 1: the right column downwards. Clockwise, it reads x = 0
            // with y = 1, 0: the left column upwards.
            const uint32_t x = rotation == Rotation::CounterClockwise ? sw - 1 - i : i;
            const uint32_t y = rotation == Rotation::CounterClockwise ? j : sh - 1 - j;
            o[size_t(i) * sh + j] = in[size_t(y) * sw + x];
        }
    }
}

// Null when there is no main canvas, its slot is gone or it has no backing yet; callers show black
// or report 0 by 0 then.
const Canvas* GameEngine::main_pixels() const
{
    if (!m_canvases->main) return nullptr;
    // What the GPU drew reaches the CPU copy before it is read.
    m_canvases->sync_cpu(*m_canvases->main);
    const canvas::Slot* slot = m_canvases->slot(*m_canvases->main);
    return slot && slot->ctx.backing() ? &slot->ctx.backing()->pixels : nullptr;
}

GameEngine::Frame GameEngine::frame_rgba()
{
    // m_out already holds the turned picture with its sizes swapped, so it goes out as it is and
    // is not turned a second time.
    if (!m_needs_frame && !m_overlay_dirty && !m_out.empty())
        return { m_out_width, m_out_height, m_out };
    const Canvas* canvas = main_pixels();
    if (!canvas) {
        // With no canvas to read, the frame is black at the window's size.
        m_out_width = m_window_width;
        m_out_height = m_window_height;
        fill_black(m_out, m_out_width, m_out_height);
    } else if (overlay_visible()) {
        const OverlaySize size
            = overlay_compose_size(m_window_width, m_window_height, m_pixel_ratio);
        // The game is scaled to the overlay size, still unturned, so overlays are drawn upright
        // and the rotation below turns both together.
        scaled_unrotated_into(size.width, size.height, m_compose_background);
        const Frame composed = compose_on(m_compose_background, m_out);
        m_out_width = composed.width;
        m_out_height = composed.height;
    } else {
        // The size handed back is the size written: a canvas the raster cut to its pixel limit
        // reports its cut size, never the size the game asked for.
        m_out_width = canvas->width();
        m_out_height = canvas->height();
        m_out.resize(canvas->pixel_count() * 4);
        // Wholly opaque rows (a game that paints its background) are copied as blocks.
        canvas::compose::write_opaque_rows(
            canvas->pixels(), m_out_width, m_out_height, m_out, size_t(m_out_width) * 4);
    }
    m_needs_frame = false;
    m_overlay_dirty = false;
    if (m_rotation) {
        rotate_rgba(*m_rotation, m_out, m_out_width, m_out_height, m_spare);
        // Swapping keeps both allocations for the next frame. The sizes swap as well, because the
        // turned picture is as wide as the source was tall.
        std::swap(m_out, m_spare);
        std::swap(m_out_width, m_out_height);
    }
    return { m_out_width, m_out_height, m_out };
}

std::vector<uint8_t> GameEngine::scaled_unrotated(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out;
    scaled_unrotated_into(width, height, out);
    return out;
}

void GameEngine::scaled_unrotated_into(uint32_t width, uint32_t height, std::vector<uint8_t>& out)
{
    // A zero side becomes 1, so the output has at least one pixel.
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    const Canvas* canvas = main_pixels();
    if (!canvas) {
        fill_black(out, width, height);
        return;
    }
    canvas::compose::scale_rgba_opaque(
        canvas->pixels(), canvas->width(), canvas->height(), width, height, out);
}

// width and height describe the turned result. With a rotation, a request for 300 by 600 is scaled
// to 600 by 300 first and then turned.
std::vector<uint8_t> GameEngine::frame_rgba_scaled(uint32_t width, uint32_t height)
{
    if (!m_rotation) return scaled_unrotated(width, height);
    std::vector<uint8_t> turned;
    const std::vector<uint8_t> src = scaled_unrotated(height, width);
    // Repeats the minimum of 1 that the scaling applied, so the sizes match the buffer when a side
    // was given as 0.
    rotate_rgba(
        *m_rotation, src, std::max<uint32_t>(height, 1), std::max<uint32_t>(width, 1), turned);
    return turned;
}

// True when the output needs more than the main canvas's own pixels: a turn or overlays.
bool GameEngine::rgba_output() const
{
    return m_rotation.has_value() || overlay_visible();
}

// Goes through main_pixels, so even asking for the size syncs the canvas from the GPU.
std::pair<uint32_t, uint32_t> GameEngine::main_canvas_size() const
{
    const Canvas* canvas = main_pixels();
    return canvas ? std::pair { canvas->width(), canvas->height() } : std::pair { 0u, 0u };
}

Result<void> write_png(const std::filesystem::path& path, const GameEngine::Frame& frame)
{
    auto png = codec::encode_png_rgba(
        frame.bytes.data(), frame.width, frame.height, size_t(frame.width) * 4);
    // A failed encoding returns before the path is touched.
    if (png.is_error()) return png.release_error();
    const auto& bytes = png.value();
    return write_file_private(
        path.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace zrv::game
