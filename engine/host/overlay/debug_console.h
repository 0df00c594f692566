#pragma once

#include "engine/compositor/frame/frame_layers.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The on-screen log of debug mode: a badge at the bottom right ("调试", red with the error
// count) that opens a dark panel over the lower 62 % of the screen with the logged lines,
// coloured by level and scrolled by a finger with inertia. One per engine, on its thread.
namespace zrv::overlay::debug_console {

// 0 information, 1 warning, 2 error.
[[nodiscard]] uint8_t level_of(std::string_view text);

struct Entry {
    std::string line_text;
    // The last wrap: the width it was made for and its lines.
    mutable std::optional<std::pair<float, std::vector<std::string>>> wrapped;
    float pushed_at { 0 };
    uint8_t level { 0 };
};

class DebugConsole final : public compositor::OutputPainter {
public:
    static constexpr size_t kLimit = 1000;
    static constexpr size_t kMaxChars = 2000;

    explicit DebugConsole(bool enabled = false);

    void set_enabled(bool on);
    [[nodiscard]] bool enabled() const { return m_enabled; }
    [[nodiscard]] bool expanded() const { return m_expanded; }
    void push(std::string_view text);

    // Pointer input in logical pixels; each answers whether the console took it.
    bool press(float view_w, float view_h, float x, float y);
    bool drag(float x, float y);
    bool release(float view_w, float view_h, float x, float y);
    bool cancel();

    // One step of inertial scrolling at `now` (seconds on the input clock).
    void step(double now);
    // A step with the input clock, then whether a redraw is needed (clears it).
    bool take_dirty();
    // Whether the engine should keep ticking: a redraw is due or a fling runs.
    [[nodiscard]] bool wants_frames() const { return m_dirty || m_fling.has_value(); }
    bool scroll_by(float dy);

    [[nodiscard]] const std::deque<Entry>& lines() const { return m_lines; }
    // The lines' texts, oldest first.
    [[nodiscard]] std::vector<std::string> entries() const;
    [[nodiscard]] std::array<uint32_t, 3> counts() const { return m_counts; }
    [[nodiscard]] std::pair<size_t, float> scroll() const { return { m_offset, m_partial }; }
    [[nodiscard]] std::optional<float> fling_velocity() const
    {
        return m_fling ? std::optional(m_velocity) : std::nullopt;
    }

    std::optional<compositor::Footprint> reach(uint32_t height, float scale) const override;
    compositor::Footprint render(std::span<uint32_t> buf, uint32_t width, uint32_t height,
        float scale, text::TextRenderer* fonts, compositor::RowWindow window) const override;

private:
    [[nodiscard]] std::optional<uint8_t> region_at(float w, float h, float x, float y) const;
    void tap(uint8_t region);
    [[nodiscard]] float entry_height(size_t from_newest) const;

    std::deque<Entry> m_lines;
    std::optional<std::vector<std::pair<double, float>>> m_samples;
    float m_press_y { 0 };
    float m_last_y { 0 };
    bool m_dragging { false };
    uint8_t m_region { 0 };
    double m_created { 0 };
    std::optional<double> m_fling;
    float m_velocity { 0 };
    size_t m_offset { 0 };
    float m_partial { 0 };
    std::array<uint32_t, 3> m_counts {};
    bool m_enabled { false };
    bool m_expanded { false };
    bool m_dirty { false };
};

} // namespace zrv::overlay::debug_console
