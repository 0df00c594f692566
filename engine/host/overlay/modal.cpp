/*
 * Lays out a modal dialog, paints it and turns pointer presses into a script call. Drawing and
 * hit-testing both get their rectangles from modal_geom, so what is seen and what is hit agree as
 * long as both pass the same logical view size. A press stores the button's name in the state,
 * drawing tints that button, and the release clears it and reports the result only if it lands on
 * the same button.
 */
#include "engine/host/overlay/modal.h"

#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>

namespace zrv::overlay {

namespace {

// Packs to 0x00RRGGBB, the form of the colour literals used below.
uint32_t kit_color(Color c)
{
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

} // namespace

namespace geometry {

// All lengths are logical units. The body height E is settled first, then the 56-high button row
// is added and the panel is centred.
ModalGeom modal_geom(const ModalState& m, const text::TextRenderer* fonts, float W, float H)
{
    ModalGeom g;
    // Both branches meet at W = 352, where W - 32 is 320. Below 128 the floor of 96 eats into the
    // side margins.
    const float P = W >= 352 ? 320.0f : std::max(W - 32, 96.0f);
    const float T = P - 48;
    if (!m.title.empty()) g.title_lines = draw::wrap_lines(fonts, m.title, 3, true, 17, T);
    const bool content_bold = m.title.empty();
    if (!m.content.empty())
        g.content_lines = draw::wrap_lines(fonts, m.content, 0, content_bold, 17, T);
    g.headline = m.title.empty();
    // Body limit that keeps body and button row together within 90% of the view height.
    const float B = 0.9f * H - 56;

    float E = 0, D = 0, C = 0;
    // Run again after each cut, since E, D and C follow from the line count. One title line and
    // two content lines give D = 71.8 and E = 151.4. A single line without a title is centred in a
    // 40-high box, so E = 104 and C = 40.1.
    auto measure = [&] {
        const size_t n = g.content_lines.size();
        const float c = 23.8f * float(n);
        if (!m.title.empty()) {
            D = 23.8f * float(g.title_lines.size()) + 32 + (n == 0 ? 32 : 16);
            E = D + (n == 0 ? 0 : c + 32);
            C = 0;
        } else {
            const float G = std::max(c, 40.0f);
            E = G + 64;
            D = 0;
            C = (G - c) / 2 + 32;
        }
    };
    measure();
    // Cut long content so the panel fits, the last line ending in an ellipsis.
    while (E > B && g.content_lines.size() >= 2) {
        // The shortened line count must be measured again or the loop would not end. One line is
        // kept even if the panel still exceeds the limit.
        g.content_lines.pop_back();
        g.content_lines.back()
            = draw::ellipsize(fonts, g.content_lines.back() + "…", content_bold, 17, T);
        measure();
    }
    g.width = P;
    g.height = E + 56;
    g.x = (W - P) / 2;
    g.y = (H - g.height) / 2;
    g.title_top = g.y + 32;
    g.content_top = g.y + D + C;
    g.button_top = g.y + g.height - 56;
    return g;
}

} // namespace geometry

namespace modal {

compositor::Footprint render_modal(const Target& t, const ModalState& m,
    const text::TextRenderer* fonts, uint32_t row_from, uint32_t row_to, float s)
{
    compositor::Footprint fp;
    fp.dim(draw::dim(t, row_from, row_to, kMaskLight));
    // Rejects zero, negative, NaN and infinite scales before the divisions below; the dimming is
    // already recorded in the footprint.
    if (!(s > 0) || !std::isfinite(s)) return fp;
    const ModalGeom g = geometry::modal_geom(m, fonts, float(t.width) / s, float(t.height) / s);
    draw::fill_rrect_aa(
        t, Rect { g.x * s, g.y * s, g.width * s, g.height * s }, 0xFFFFFF, kAllCorners, 12 * s, 1);

    // Painted over the panel but under the dividers and labels. Only the panel's outer corners are
    // rounded, so a half-width tint rounds just one.
    if (m.pressed) {
        Rect r { g.x * s, g.button_top * s, g.width * s, 56 * s };
        Corners corners = kBottomLeft | kBottomRight;
        if (m.show_cancel) {
            r.width = g.width / 2 * s;
            if (*m.pressed == "cancel") {
                corners = kBottomLeft;
            } else {
                r.x = (g.x + g.width / 2) * s;
                corners = kBottomRight;
            }
        }
        draw::fill_rrect_aa(t, r, 0xECECEC, corners, 12 * s, 1);
    }
    draw::fill_rrect_aa(
        t, Rect { g.x * s, g.button_top * s, g.width * s, 0.5f * s }, 0x000000, 0, 0, 0.1f);
    if (m.show_cancel)
        draw::fill_rrect_aa(t, Rect { (g.x + g.width / 2) * s, g.button_top * s, 0.5f * s, 56 * s },
            0x000000, 0, 0, 0.1f);

    if (fonts) {
        const float size = 17 * s;
        auto centred
            = [&](const std::string& line, uint32_t color, bool bold, float cx, float baseline) {
                  const float w = fonts->measure_text_weighted(line, size, bold, 0);
                  draw::draw_text_line(t, fonts, line, color, cx - w / 2, baseline, size, bold);
              };
        const float cx = (g.x + g.width / 2) * s;
        // Baselines sit 0.34 of the font size below the line's centre: at scale 1, 11.9 + 5.78 =
        // 17.68 below the line's top.
        for (size_t i = 0; i < g.title_lines.size(); ++i)
            centred(g.title_lines[i], 0x1A1A1A, true, cx,
                0.34f * size + s * (g.title_top + 23.8f * float(i) + 11.9f));
        for (size_t i = 0; i < g.content_lines.size(); ++i)
            centred(g.content_lines[i], g.headline ? 0x1A1A1A : 0x808080, g.headline, cx,
                0.34f * size + s * (g.content_top + 23.8f * float(i) + 11.9f));
        const float baseline = s * (g.button_top + 28) + 0.34f * size;
        if (m.show_cancel) {
            centred(
                m.cancel_text, kit_color(m.cancel_color), true, (g.x + g.width / 4) * s, baseline);
            centred(m.confirm_text, kit_color(m.confirm_color), true, (g.x + g.width * 3 / 4) * s,
                baseline);
        } else {
            centred(m.confirm_text, kit_color(m.confirm_color), true, cx, baseline);
        }
    }
    fp.touch(s * g.y, s * (g.y + g.height), t.height);
    return fp;
}

} // namespace modal

namespace modal_hit {

ButtonRow modal_layout(
    const ModalState& m, const text::TextRenderer* fonts, float view_w, float view_h)
{
    const ModalGeom g = geometry::modal_geom(m, fonts, view_w, view_h);
    return { g.x, g.width, g.button_top, 56 };
}

std::optional<std::string> modal_button_at(const ButtonRow& row, bool show_cancel, float x, float y)
{
    // Edges count as inside, and the negated test also turns NaN coordinates away. The midline
    // belongs to confirm.
    if (!(y >= row.top && y <= row.top + row.height && x >= row.x && x <= row.x + row.width))
        return std::nullopt;
    if (show_cancel && x < row.x + row.width / 2) return std::string("cancel");
    return std::string("confirm");
}

bool modal_press(
    ModalState* m, const text::TextRenderer* fonts, float view_w, float view_h, float x, float y)
{
    if (!m || !m->visible) return false;
    // A press outside the buttons clears any earlier one.
    m->pressed = modal_button_at(modal_layout(*m, fonts, view_w, view_h), m->show_cancel, x, y);
    return m->pressed.has_value();
}

bool modal_release(ModalState* m, ScriptSink& scripts, const text::TextRenderer* fonts,
    float view_w, float view_h, float x, float y)
{
    if (!m) return false;
    // Cleared before the early returns, so no outcome leaves a button tinted.
    const std::optional<std::string> pressed = std::exchange(m->pressed, std::nullopt);
    if (!m->visible || !pressed) return false;
    if (modal_button_at(modal_layout(*m, fonts, view_w, view_h), m->show_cancel, x, y) != pressed)
        return false;
    scripts.eval(
        *pressed == "confirm" ? "__handleModalResult(true)" : "__handleModalResult(false)");
    return true;
}

} // namespace modal_hit

} // namespace zrv::overlay
