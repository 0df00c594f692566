#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "engine/base/result.h"
#include "engine/canvas/canvas.h"
#include "engine/js/forward.h"

namespace zrv::game {

// Stand-in for the game canvases until they are built: one CPU main canvas that takes solid
// fills and clears, enough for a game that draws rectangles. Shared by the engine and its
// canvas native; engine thread only.
class MainCanvas {
public:
    MainCanvas(uint32_t window_width, uint32_t window_height)
        : m_window_width(window_width)
        , m_window_height(window_height)
    {
    }

    // The main canvas once the game has made it.
    [[nodiscard]] const Canvas* canvas() const { return m_canvas ? &*m_canvas : nullptr; }
    [[nodiscard]] uint32_t window_width() const { return m_window_width; }
    [[nodiscard]] uint32_t window_height() const { return m_window_height; }
    // Whether the main canvas changed since the last call; clears the flag.
    bool take_dirty() { return std::exchange(m_dirty, false); }

    void set_window(uint32_t width, uint32_t height)
    {
        m_window_width = width;
        m_window_height = height;
    }
    Result<void> resize(uint32_t width, uint32_t height);
    void fill_rect(float x, float y, float width, float height, uint32_t rgba_word);
    void clear_rect(float x, float y, float width, float height);

    // "__game_standin_2d"(op, ...): "size" w h, "fill" x y w h css-colour, "clear" x y w h.
    static Result<void> register_native(js::JsRuntime& runtime, std::shared_ptr<MainCanvas> canvas);

private:
    std::optional<Canvas> m_canvas;
    uint32_t m_window_width;
    uint32_t m_window_height;
    bool m_dirty { false };
};

} // namespace zrv::game
