#pragma once

#include "engine/compositor/frame/footprint.h"
#include "engine/host/overlay/draw.h"
#include "engine/host/overlay/states.h"

#include <optional>
#include <string>
#include <vector>

namespace zrv::overlay {

struct TipIcon {
    enum class Kind { Success, Error, Loading, Image, None };
    Kind kind { Kind::Success };
    std::string path;

    [[nodiscard]] static TipIcon of(std::string_view icon, std::string_view image);
    bool operator==(const TipIcon&) const = default;
};

// The tip box in logical pixels.
struct TipBox {
    std::vector<std::string> lines;
    bool has_icon { false };
    float icon_x { 0 }, icon_y { 0 }, icon_side { 0 };
    float x { 0 }, y { 0 }, width { 0 }, height { 0 };
    float font_size { 14 };
    float line_height { 19.6f };
    float text_top { 0 };
    float text_cx { 0 };
};

namespace geometry {
[[nodiscard]] TipBox tip_box(std::string_view title, const TipIcon& icon,
    const text::TextRenderer* fonts, float view_w, float view_h);
}

namespace tip {
compositor::Footprint render_tip(const Target& t, std::string_view title, const TipIcon& icon,
    uint32_t step, float scale, const text::TextRenderer* fonts);
}

// The tip shown: a visible loading wins over a visible toast.
[[nodiscard]] std::optional<std::pair<std::string, TipIcon>> shown_tip(
    const ToastState* toast, const LoadingState* loading);
[[nodiscard]] bool tip_spinning(const ToastState* toast, const LoadingState* loading);
[[nodiscard]] bool tip_blocks_input(const ToastState* toast, const LoadingState* loading);
[[nodiscard]] bool tip_needs_recompose(
    const ToastState* toast, const LoadingState* loading, double seconds);
// The spinner phase drawn last on this thread.
[[nodiscard]] std::optional<uint32_t> drawn_step();
void set_drawn_step(std::optional<uint32_t> step);

} // namespace zrv::overlay
