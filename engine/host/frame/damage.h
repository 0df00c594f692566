#pragma once

#include "engine/base/source_location.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gfx/geometry.h"

// Damage planning's vocabulary: what producers mark between ticks, the kinds of redraw a plan
// can choose and the order it hands to the page render pass. Engine thread.
namespace zrv::host::frame {

// How a tick's frame comes about; the values are stable (the damage log prints the label).
enum class RedrawKind : uint8_t {
    FullStructure = 0,
    FullData = 1,
    FullAnimation = 2,
    FullMedia = 3,
    FullScrollArea = 4,
    FullReference = 5,
    Idle = 6,
    ComposeOnly = 7,
    Partial = 8,
    FillBand = 9
};
[[nodiscard]] std::string_view label(RedrawKind kind);
[[nodiscard]] bool repaints_whole_band(RedrawKind kind);

// The order from damage planning to the render passes.
struct PagePass {
    enum class Kind : uint8_t { Full, Rects, NoPage };
    Kind kind { Kind::Full };
    // Rects: at most four merged rects in page pixels, the unmerged list behind them, and
    // whether the animation rects of this paint replace the kept ones.
    std::vector<Rect> rects;
    std::vector<Rect> backdrop;
    bool replace_regions { false };
    bool chrome { false };
    bool tab_bar { false };

    [[nodiscard]] static PagePass full(bool chrome = true, bool tab_bar = true)
    {
        return { Kind::Full, {}, {}, false, chrome, tab_bar };
    }
    [[nodiscard]] static PagePass no_page(bool chrome, bool tab_bar)
    {
        return { Kind::NoPage, {}, {}, false, chrome, tab_bar };
    }
};

// Rows of the page canvas (page pixels) the last band paint holds.
struct PaintedBand {
    bool valid { false };
    float top { 0 };
    float bottom { 0 };
};

// Where a structural redraw was asked for, printed by the damage log.
struct Cause {
    std::string file;
    uint32_t line { 0 };

    [[nodiscard]] static Cause from(const SourceLocation& at);
};

// The engine's damage record: many writers mark, one plan per tick consumes.
struct DamageState {
    std::vector<Rect> anim_rects;
    std::vector<Rect> fixed_rects;
    std::vector<Rect> pending_rects;
    std::optional<std::string> data_cause;
    std::optional<std::string> tabbar_page;
    std::optional<std::string> frame_log;
    std::optional<float> scroll_override;
    std::optional<Cause> structure_cause;
    std::optional<Rect> union_rect;
    std::optional<Rect> fixed_box;
    std::optional<Rect> fixed_union;
    // None, or a mark with an optional area.
    std::optional<std::optional<Rect>> fixed_move_area;
    bool no_damage { false };
    bool damage_log { false };
    bool force_compose { false };
    bool anim_pending { false };
    bool fixed_anim { false };
    bool fixed_dirty { false };
    bool fixed_marked { false };
    bool fixed_moved { false };
    RedrawKind last_kind { RedrawKind::Idle };
};

// Empty when width or height is not above 0.
[[nodiscard]] bool is_empty(const Rect& r);
// a when b is empty, else the bounding box of both (a is not tested).
[[nodiscard]] Rect union_of(const Rect& a, const Rect& b);
// Folds b into an optional running union.
void fold(std::optional<Rect>& into, const Rect& b);
// The part of r inside the box; none unless it has positive width and height.
[[nodiscard]] std::optional<Rect> clip(const Rect& r, float x0, float y0, float x1, float y1);
[[nodiscard]] bool overlaps(const Rect& a, const Rect& b);

// Reduces a damage list to at most four rects, merging the pair that wastes least first.
[[nodiscard]] std::vector<Rect> merge_rects(std::vector<Rect> rects);

// " {w}x{h}@({x},{y})" per rect, concatenated.
[[nodiscard]] std::string rect_list_text(const std::vector<Rect>& rects);

} // namespace zrv::host::frame
