#pragma once

#include "engine/base/result.h"
#include "engine/gfx/color.h"
#include "engine/gfx/geometry.h"
#include "engine/gfx/path.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv {

enum class PaintStyle : uint32_t { Fill = 0, Stroke = 1, FillAndStroke = 2 };

// How a shape or path is painted. Each drawing operation says which fields it reads.
struct Paint {
    PaintStyle style { PaintStyle::Fill };
    Color color;
    float stroke_width { 1 };
    bool anti_alias { true };
};

// The drawing clip in whole pixels: a pixel is inside when x0 <= x < x1 and y0 <= y < y1.
struct DrawBounds {
    int32_t x0 { 0 };
    int32_t x1 { 0 };
    int32_t y0 { 0 };
    int32_t y1 { 0 };

    [[nodiscard]] bool contains(int32_t x, int32_t y) const
    {
        return x >= x0 && x < x1 && y >= y0 && y < y1;
    }
    [[nodiscard]] bool is_empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const DrawBounds&) const = default;
};

// A byte mask over the canvas pixels [x, x + width) x [y, y + height), `width` bytes a row.
struct MaskRect {
    uint8_t* data { nullptr };
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// The anti-aliased fill of polylines (canvas pixels, the thread's fill rule) as alpha bytes
// into a zeroed mask, within `bounds` cut to the mask: the alphas a fill at `alpha` leaves on
// transparent pixels (a single axis-aligned rectangle by its own rule, as fill_path takes it).
void fill_path_mask(std::span<const Polyline> polylines, const MaskRect& mask,
    const DrawBounds& bounds, uint32_t alpha = 255);

// What save() keeps and restore() puts back.
struct CanvasState {
    std::optional<Rect> clip;
    std::optional<Rect> structural_clip;
    Point translation;
};

// One (row, colour) pair of Canvas::fill_rows.
struct RowColor {
    int32_t row { 0 };
    Color color;
};

// A decoded straight-alpha RGBA8 image: 4 bytes per pixel in the order R, G, B, A, rows
// without gaps. `generation` tells apart two decodes of the same source (a rewritten file),
// so caches keyed by the source never show stale pixels: decoders take a fresh one from
// next_image_generation() per decode.
struct ImageView {
    std::span<const uint8_t> rgba;
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint64_t generation { 0 };

    [[nodiscard]] bool has_all_pixels() const
    {
        return uint64_t(rgba.size()) >= uint64_t(width) * uint64_t(height) * 4;
    }
};

[[nodiscard]] uint64_t next_image_generation();

// "aspectFit" and "aspectFill" keep the aspect ratio; every other text stretches.
enum class ImageFit { ScaleToFill, AspectFit, AspectFill };

// Where a canvas's pixels live. Default: small canvases on the heap, larger ones in a mapping
// of their own. LargePages: from 256 KiB on, a mapping a whole number of 2 MiB pages long
// (which the kernel places on a large-page boundary), so the whole raster can be backed by
// large pages; it may commit up to 2 MiB less 4 KiB more than the pixels need once its last
// rows are written.
enum class CanvasBacking { Default, LargePages };
[[nodiscard]] ImageFit image_fit_from_text(std::string_view text);
[[nodiscard]] std::string_view image_fit_text(ImageFit fit);

// A down-sampled copy of an image, kept in the mip cache.
struct MipLevel {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> rgba;

    [[nodiscard]] ImageView view(uint64_t generation) const
    {
        return { rgba, width, height, generation };
    }
};

using SharedPixels = std::shared_ptr<const std::vector<uint32_t>>;

// Produces the pixels of one canvas row for Canvas::blend_rows_with: appends at most `count`
// pixels, the first for canvas column `first_column` (the operation already cut to the drawing
// bounds). Fewer leave the rest of the row untouched. Called from several threads at once for
// different rows.
using RowProducer = std::function<void(
    int32_t row, int32_t first_column, size_t count, std::vector<uint32_t>& out)>;

// The engine's software raster surface: straight-alpha RGBA words (red in the low byte), a
// state stack with a translation and two clips, and every drawing operation of the engine.
// A movable value used by one thread at a time; only row bands reach the blit pool's workers.
class Canvas {
public:
    // The most pixels one canvas may hold (512 MiB).
    static constexpr uint64_t kMaxPixels = 134'217'728;

    // An empty 0 x 0 canvas.
    Canvas() = default;
    ~Canvas();
    Canvas(Canvas&& other) noexcept;
    Canvas& operator=(Canvas&& other) noexcept;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // A transparent canvas. Sizes beyond kMaxPixels shrink (the height first, or to a single
    // row when the width alone is too large). Pages are committed only when written.
    // `CanvasBacking::LargePages` suits the window-sized rasters of the frame, which are
    // written whole on the first frame.
    static Result<Canvas> create(
        uint32_t width, uint32_t height, CanvasBacking backing = CanvasBacking::Default);

    [[nodiscard]] uint32_t width() const { return m_width; }
    [[nodiscard]] uint32_t height() const { return m_height; }
    [[nodiscard]] size_t pixel_count() const { return m_count; }
    // Every row in order, `width()` words apart: puts renamed rows back in order first, so
    // only the canvas's own thread calls it while rows may be renamed.
    [[nodiscard]] std::span<uint32_t> pixels()
    {
        linearize();
        return { m_memory, m_count };
    }
    [[nodiscard]] std::span<const uint32_t> pixels() const
    {
        linearize();
        return { m_memory, m_count };
    }
    [[nodiscard]] uint32_t pixel(uint32_t x, uint32_t y) const { return row(y)[x]; }
    [[nodiscard]] Color color_at(uint32_t x, uint32_t y) const
    {
        return Color::from_word(pixel(x, y));
    }
    // One row's `width()` words. The next row need not follow it in memory (rename_rows);
    // rows_in_sequence says how many do.
    [[nodiscard]] uint32_t* row(uint32_t y) { return m_memory + size_t(memory_row(y)) * m_width; }
    [[nodiscard]] const uint32_t* row(uint32_t y) const
    {
        return m_memory + size_t(memory_row(y)) * m_width;
    }
    // How many rows from y on, up to y1, follow each other in memory from row(y).
    [[nodiscard]] uint32_t rows_in_sequence(uint32_t y, uint32_t y1) const;
    // Whether rows are renamed (rename_rows) and still out of their own places.
    [[nodiscard]] bool rows_renamed() const { return !m_order.empty(); }
    // How many times renamed rows were put back in order (pixels(), release_rows, ...).
    [[nodiscard]] uint64_t linearizations() const { return m_linearizations; }

    // Drawing state. The fields may also be set directly by painting routines.
    void save();
    void restore();
    void clip_rect(const Rect& rect);
    // Narrows the drawing clip only: what containers consider visible stays as it is.
    void clip_damage(const Rect& rect);
    [[nodiscard]] DrawBounds draw_bounds() const;
    [[nodiscard]] DrawBounds structural_bounds() const;
    [[nodiscard]] const std::optional<Rect>& clip() const { return m_state.clip; }
    [[nodiscard]] const std::optional<Rect>& structural_clip() const
    {
        return m_state.structural_clip;
    }
    [[nodiscard]] Point translation() const { return m_state.translation; }
    void set_clip(std::optional<Rect> clip) { m_state.clip = clip; }
    void set_structural_clip(std::optional<Rect> clip) { m_state.structural_clip = clip; }
    void set_translation(Point translation) { m_state.translation = translation; }
    void translate(float dx, float dy)
    {
        m_state.translation.x += dx;
        m_state.translation.y += dy;
    }
    [[nodiscard]] size_t saved_state_count() const { return m_saved.size(); }

    // Single pixels and unblended writes. Colours as words: red in the low byte.
    void set_pixel(int32_t x, int32_t y, uint32_t color);
    void clear(uint32_t value);
    void clear_area(const Rect& rect, uint32_t value);
    void clear_band(int32_t y0, int32_t y1, uint32_t value);
    // Moves the rows of `area` by dy inside the canvas (scroll reuse); returns what was written.
    std::optional<IRect> shift_rows(const IRect& area, int32_t dy);
    // The same pixels as shift_rows, moving only the words beside the moved columns and the
    // rows the move only reads: the rows' memory is renamed (row(y) follows), so a move of
    // most of a row's width costs a fraction of copying it. `SideColumns::Even` is the
    // caller's word that the columns beside the moved ones hold the same words in every row
    // from the first source to the last written row: then they are left where they are.
    enum class SideColumns { Any, Even };
    std::optional<IRect> rename_rows(
        const IRect& area, int32_t dy, SideColumns sides = SideColumns::Any);
    // The rows a move of `area` by dy reads or writes, [first, second): what rename_rows turns
    // round. None when nothing would move.
    [[nodiscard]] std::optional<std::pair<uint32_t, uint32_t>> moved_row_span(
        const IRect& area, int32_t dy) const;
    // Gives the whole pages of rows [y0, y1) back to the system; their content becomes
    // undefined until painted again. Returns the bytes released.
    size_t release_rows(uint32_t y0, uint32_t y1);
    void copy_from(const Canvas& other);
    [[nodiscard]] std::vector<uint8_t> to_rgba() const;
    [[nodiscard]] Result<void> save_png(const std::string& path) const;

    // Block blending. Canvas pixel coordinates, never the translation; clipped to the drawing
    // bounds unless said otherwise.
    void blend_pixels(int32_t x, int32_t y, std::span<const uint32_t> src, uint32_t row_width);
    void blend_row_opaque_fast(
        int32_t x, int32_t y, std::span<const uint32_t> row, DrawBounds bounds);
    void blend_pixels_opacity(
        int32_t x, int32_t y, std::span<const uint32_t> src, uint32_t row_width, float opacity);
    void blend_mask(
        int32_t x, int32_t y, std::span<const uint8_t> mask, uint32_t mask_width, uint32_t color);
    // Glyph drawing: coverage holds rows.size() x columns.size() bytes; the colour's alpha is
    // ignored (the caller folds it into the table).
    void blend_coverage(std::span<const int32_t> columns, std::span<const int32_t> rows,
        std::span<const uint8_t> coverage, std::span<const uint8_t, 256> alpha_table,
        uint32_t color);
    // Coverage bitmaps (width x height bytes, top-left pixel at x, y) blended a canvas row at
    // a time, each row's bitmaps in their order: every pixel takes the bitmaps over it in the
    // order given, so the result is that of blending them one after another with
    // blend_coverage at consecutive columns and rows.
    struct PlacedCoverage {
        std::span<const uint8_t> coverage;
        uint32_t width { 0 };
        uint32_t height { 0 };
        int32_t x { 0 };
        int32_t y { 0 };
    };
    void blend_coverage_rows(std::span<const PlacedCoverage> placed,
        std::span<const uint8_t, 256> alpha_table, uint32_t color);
    // What blend_coverage_rows blends for a set of placed bitmaps, worked out once so that the
    // same set can be blended again at other whole-pixel origins: the runs of each row in the
    // order they blend, ends with coverage 0 trimmed, at offsets from the origin. Holds its
    // own bytes.
    struct CoverageRuns {
        struct Run {
            int32_t dy { 0 };
            int32_t dx { 0 };
            uint32_t length { 0 };
            uint32_t offset { 0 }; // into bytes
        };
        std::vector<Run> runs;
        std::vector<uint8_t> bytes;
    };
    // The runs of `placed` (positions taken from `origin_x`, `origin_y`) for an alpha table
    // whose coverage 0 is alpha 0; nothing is clipped.
    // None when an offset or the bytes outgrow 32 bits.
    [[nodiscard]] static std::optional<CoverageRuns> gather_coverage_runs(
        std::span<const PlacedCoverage> placed, int32_t origin_x, int32_t origin_y);
    // Blends runs at an origin, clipped to the drawing bounds: the same pixels as
    // blend_coverage_rows of the bitmaps they were gathered from, moved to that origin. The
    // table's coverage 0 must be alpha 0.
    void blend_coverage_runs(const CoverageRuns& runs, int32_t x, int32_t y,
        std::span<const uint8_t, 256> alpha_table, uint32_t color);
    // Copies without blending; clipped to the canvas only.
    void copy_opaque_rows(int32_t x, int32_t y, std::span<const uint32_t> src, uint32_t row_width);
    // Copies without blending; clipped to the drawing bounds.
    void copy_opaque_pixels(
        int32_t x, int32_t y, std::span<const uint32_t> src, uint32_t row_width);
    void fill_span(int32_t x0, int32_t x1, int32_t y, uint32_t color);
    void fill_rows(int32_t x0, int32_t x1, std::span<const RowColor> rows);
    void blend_rows_with(
        int32_t x0, int32_t x1, int32_t y0, int32_t y1, const RowProducer& producer);

    // Shapes. These add the translation.
    void fill_rect(const Rect& rect, const Color& color);
    void draw_rect(const Rect& rect, const Paint& paint);
    // Anti-aliased axis-aligned rectangle from edges already in canvas pixels, over the
    // inclusive candidate rows [row_from, row_to].
    void fill_axis_rect_aa(
        float x0, float x1, float y0, float y1, int32_t row_from, int32_t row_to, uint32_t color);
    void fill_circle(uint32_t color, bool anti_alias, float cx, float cy, float r);
    void stroke_circle(const Paint& paint, float cx, float cy, float r);
    void draw_circle(const Paint& paint, float cx, float cy, float r);
    void fill_round_rect(uint32_t color, float x, float y, float width, float height, float radius);
    // One pixel wide whatever the paint's stroke width.
    void draw_line(const Paint& paint, float x0, float y0, float x1, float y1);

    // Paths. draw_path and fill_quad_aa add the translation; fill_path and stroke_path take
    // polylines already in canvas pixels. The fill rule comes from fill_rule::scoped.
    void draw_path(const Path& path, const Paint& paint);
    void fill_path(std::span<const Polyline> polylines, uint32_t color, bool anti_alias);
    void stroke_path(std::span<const Polyline> polylines, const Paint& paint);
    void fill_quad_aa(const Point (&points)[4], const Paint& paint);

    // Images. `dest` is before the translation; `radius` > 0 rounds the destination's corners.
    void draw_image(const ImageView& image, ImageFit fit, const Rect& dest, float radius);
    // Draws 1:1 when the fitted size equals the image's own size within a pixel. False means
    // the caller must fall back to draw_image.
    bool blit_image_exact(const ImageView& image, ImageFit fit, const Rect& dest, float radius);
    // Image nodes: reuses mip levels, ready-scaled copies and background crops across frames.
    // An empty key disables the caches.
    void draw_image_cached(
        std::string_view key, const ImageView& image, ImageFit fit, const Rect& dest, float radius);
    [[nodiscard]] static SharedPixels image_scaled(std::string_view key, const ImageView& image,
        ImageFit fit, float fx, float fy, float w, float h, float radius);
    [[nodiscard]] static std::shared_ptr<const MipLevel> image_mip(
        std::string_view key, const ImageView& image, ImageFit fit, float w, float h);

private:
    Canvas(uint32_t width, uint32_t height, uint32_t* pixels, size_t count, bool mapped);
    void release_memory();
    void fill_path_aa(
        std::span<const Polyline> polylines, uint32_t color, int32_t row_from, int32_t row_to);
    void fill_path_plain(
        std::span<const Polyline> polylines, uint32_t color, int32_t row_from, int32_t row_to);
    void draw_image_rows(const ImageView& image, ImageFit fit, const Rect& dest, float radius);
    [[nodiscard]] uint32_t memory_row(uint32_t y) const { return m_order.empty() ? y : m_order[y]; }
    void linearize() const
    {
        if (!m_order.empty()) put_rows_in_order();
    }
    void put_rows_in_order() const;

    // Rows in memory order; row(y) is memory row memory_row(y).
    uint32_t* m_memory { nullptr };
    // Which memory row holds each canvas row while rows are renamed; empty while every row is
    // in its own place.
    mutable std::vector<uint32_t> m_order;
    mutable uint64_t m_linearizations { 0 };
    size_t m_count { 0 };
    uint32_t m_width { 0 };
    uint32_t m_height { 0 };
    bool m_mapped { false };
    CanvasBacking m_backing { CanvasBacking::Default };
    CanvasState m_state;
    std::vector<CanvasState> m_saved;
};

} // namespace zrv
