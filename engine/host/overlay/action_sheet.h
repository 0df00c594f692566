#pragma once

#include "engine/compositor/frame/footprint.h"
#include "engine/compositor/frame/frame_layers.h"
#include "engine/host/overlay/draw.h"
#include "engine/host/overlay/states.h"
#include "engine/json/forward.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// `wx.showActionSheet`: a panel of up to six choices sliding up over a darkening mask. The open
// sheet, its cached panel raster and the raster's placement live on the engine thread.
namespace zrv::overlay::action_sheet {

inline constexpr int32_t kCancelRow = -1;
inline constexpr int32_t kInertRow = INT32_MIN;
inline constexpr double kSlideSeconds = 0.3;

struct ActionSheet {
    std::string alert;
    std::vector<std::string> items;
    bool pressed_active { false };
    int32_t pressed_row { 0 };
    double opened_at { 0 };
    std::optional<double> closing_at;
    uint64_t id { 0 };
    Color item_color { Color::rgba(0, 0, 0) };
    bool press_started { false };
    bool settled { false };
};

// None: the mask; otherwise an item index, kCancelRow or kInertRow.
using SheetHit = std::optional<int32_t>;

[[nodiscard]] float content_height(const ActionSheet& sheet);
[[nodiscard]] float panel_top(const ActionSheet& sheet, float view_h, double now);

// The frame clock of this thread in seconds (tests and snapshots set it; none: the process clock).
void set_frame_time(std::optional<double> seconds);
[[nodiscard]] double frame_time();

// Opens sheets for the queued "actionSheet" requests; true when something changed.
bool take_requests(std::span<const JsonValue> requests, ScriptSink& scripts);
[[nodiscard]] SheetHit hit(const ActionSheet& sheet, float y, float view_h, double now);
bool on_press(float x, float y, float view_w, float view_h);
bool on_release(ScriptSink& scripts, float x, float y, float view_w, float view_h);
void resolve(ScriptSink& scripts, uint64_t id, std::optional<int32_t> tap_index,
    std::optional<std::string> error);
[[nodiscard]] bool visible();
[[nodiscard]] bool animating();
[[nodiscard]] std::optional<float> last_drawn_top();
// The mask's dim (0..0.6) when the sheet was last drawn.
[[nodiscard]] float last_drawn_mask();
[[nodiscard]] const ActionSheet* current();
// Closes the sheet; its caller is answered "cancel" so its promise settles.
void clear(ScriptSink* scripts);

// Rows the sheet writes (from a row above the panel down) and the rows of them that need the
// page beneath (the rounded corner band). Fixes the clock for the frame's drawing.
std::pair<compositor::Footprint, compositor::Footprint> reach(
    uint32_t width, uint32_t height, const text::TextRenderer* fonts, float scale);
compositor::Footprint render(const Target& t, const text::TextRenderer* fonts, uint32_t row_from,
    uint32_t row_to, float scale);
// The same over a copy of the page rows: rows [row_from, row_to) come from `base`, dimmed.
compositor::Footprint render_over(const Target& t, std::span<const uint32_t> base,
    const text::TextRenderer* fonts, uint32_t row_from, uint32_t row_to, float scale);
void draw_panel(const Target& raster, const text::TextRenderer* fonts, const ActionSheet& sheet,
    float scale, float top);

// The placement of the cached raster this frame: top row, band rows, panel rows, raster id.
struct Placement {
    int32_t row { 0 };
    uint32_t band_rows { 0 };
    uint32_t panel_rows { 0 };
};
[[nodiscard]] std::optional<std::pair<Placement, uint64_t>> gpu_layer();
// While set, the sheet draws its panel only into the rows of the composition window: the GPU
// compositor takes the rows below the rounded corners from its own copy of the raster.
void set_panel_on_gpu(bool on);

// The cached raster's panel rows (from its top row down, 0x00RRGGBB), for the GPU compositor's
// copy; none without a raster. Valid until the next frame of this thread draws the sheet.
struct PanelPixels {
    std::span<const uint32_t> words;
    uint32_t width { 0 };
    uint32_t rows { 0 };
};
[[nodiscard]] std::optional<PanelPixels> raster_pixels();

// The cached raster's rounded band as runs.
using BandRun = compositor::SheetBandRun;
[[nodiscard]] std::span<const BandRun> band_runs();
// For a compositor that lays the edge itself: for each pixel of the band runs that are not
// copied, run after run, the alpha the frame's drawing lays white on it with at this frame's
// placement on a width x height frame (0 or less: the dimmed page as it is). Empty without a
// placed raster.
void edge_alphas(uint32_t width, uint32_t height, std::vector<float>& out);
// Whether edge_alphas at this frame's placement gives what it gave with the panel's top at row
// `from_row` (same raster, same frame size), told without working them out.
[[nodiscard]] bool edge_alphas_unchanged(uint32_t width, uint32_t height, int32_t from_row);

// Runs `frame` with a fixed sheet open (two items, the first pressed, at rest), then puts back
// the sheet, raster and placement this thread had.
void with_selftest_sheet(const std::function<void()>& frame);

} // namespace zrv::overlay::action_sheet
