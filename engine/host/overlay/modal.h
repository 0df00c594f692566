#pragma once

#include "engine/compositor/frame/footprint.h"
#include "engine/host/overlay/draw.h"
#include "engine/host/overlay/states.h"

#include <optional>
#include <string>
#include <vector>

namespace zrv::overlay {

// The dialog's layout in logical pixels.
struct ModalGeom {
    std::vector<std::string> title_lines;
    std::vector<std::string> content_lines;
    float x { 0 }, y { 0 }, width { 0 }, height { 0 };
    float title_top { 0 }, content_top { 0 };
    float font_size { 17 };
    float line_height { 23.8f };
    float button_top { 0 };
    bool headline { false };
};

namespace geometry {
[[nodiscard]] ModalGeom modal_geom(
    const ModalState& modal, const text::TextRenderer* fonts, float view_w, float view_h);
}

namespace modal {
// The light the modal's mask leaves (it dims the whole window first).
constexpr float kMaskLight = 0.4f;
compositor::Footprint render_modal(const Target& t, const ModalState& modal,
    const text::TextRenderer* fonts, uint32_t row_from, uint32_t row_to, float scale);
}

namespace modal_hit {

struct ButtonRow {
    float x { 0 }, width { 0 }, top { 0 }, height { 56 };
};
[[nodiscard]] ButtonRow modal_layout(
    const ModalState& m, const text::TextRenderer* fonts, float view_w, float view_h);
[[nodiscard]] std::optional<std::string> modal_button_at(
    const ButtonRow& row, bool show_cancel, float x, float y);
bool modal_press(
    ModalState* m, const text::TextRenderer* fonts, float view_w, float view_h, float x, float y);
// Answers the script on a release over the pressed button; the caller then drops the modal
// when this returns true.
bool modal_release(ModalState* m, ScriptSink& scripts, const text::TextRenderer* fonts,
    float view_w, float view_h, float x, float y);

} // namespace modal_hit

} // namespace zrv::overlay
