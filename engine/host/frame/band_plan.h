#pragma once

#include <optional>
#include <vector>

#include "engine/host/frame/damage.h"

// The last step of damage planning: given the painted band, the wanted window around the
// viewport and the damage of this tick, how much to repaint. No engine state; any thread.
namespace zrv::host::frame {

struct BandInput {
    PaintedBand band;
    // Viewport rows in page pixels, the page canvas height and the frame width.
    float top { 0 };
    float bottom { 0 };
    float canvas_height { 0 };
    float width { 0 };
    bool compose_wanted { false };
    // The page's data changed this tick: damage even when nothing moved.
    bool data_changed { false };
    bool chrome { false };
    bool tab_bar { false };
    std::optional<Rect> union_rect;
    // Relayout damage parts, queued rects, due animated images, sticky rects, held animations.
    std::vector<Rect> parts;
    std::vector<Rect> pending;
    std::vector<Rect> images_due;
    std::vector<Rect> sticky;
    std::vector<Rect> held;
    // The page's animation rects while its animations run.
    bool anim_pending { false };
    std::vector<Rect> anim_rects;
};

struct BandDecision {
    RedrawKind kind { RedrawKind::Idle };
    PagePass pass;
    PaintedBand band;
    // The page's animations all lie outside the band: they need no frames for now.
    bool anim_left_band { false };
};

[[nodiscard]] BandDecision decide_band(const BandInput& in);

} // namespace zrv::host::frame
