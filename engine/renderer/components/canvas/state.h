#pragma once

#include "engine/canvas/canvas.h"
#include "engine/canvas/rect_aa.h"
#include "engine/gfx/color.h"
#include "engine/gfx/path.h"
#include "engine/renderer/components/canvas/area_fill.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zrv::text {
class TextRenderer;
}

namespace zrv::components::canvas {

namespace clipdash {
struct Run;
struct StrokeStyle;
}
namespace fx_shadow {
struct Placement;
struct RectCoverage;
}

// The device-pixel raster of a 2D context behind its own lock; shared so that a context reset
// for a new draw keeps the same pixels.
struct Backing {
    std::mutex mutex;
    Canvas pixels;
};

// One entry of a context's current path, in user space as the script gave it.
struct PathCmd {
    enum class Kind : uint8_t { MoveTo, LineTo, Arc, QuadTo, CubicTo, Rect, ClosePath };
    Kind kind { Kind::MoveTo };
    bool anticlockwise { false };
    float v[6] {};
};

struct GradientStop {
    float offset { 0 };
    Color color;
};

// A gradient or image pattern that paints instead of the plain colour. User-space values;
// immutable once stored.
struct LinearSource {
    std::vector<GradientStop> stops;
    float x0 { 0 }, y0 { 0 }, x1 { 0 }, y1 { 0 };
};
struct RadialSource {
    std::vector<GradientStop> stops;
    float x0 { 0 }, y0 { 0 }, r0 { 0 }, x1 { 0 }, y1 { 0 }, r1 { 0 };
};
struct ConicSource {
    std::vector<GradientStop> stops;
    float angle { 0 }, cx { 0 }, cy { 0 };
};
struct PatternSource {
    std::shared_ptr<const std::vector<uint8_t>> rgba;
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool repeat_x { true };
    bool repeat_y { true };
    // Pixels per user unit: above 1 for a picture rendered sharper than its own size (SVG),
    // which tiles at its own size.
    float texels_per_unit_x { 1 };
    float texels_per_unit_y { 1 };
};
using Source = std::variant<LinearSource, RadialSource, ConicSource, PatternSource>;

// The compositing operations of the context, in the order their names are listed.
enum class Composite : uint8_t {
    SourceOver,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    Lighter,
    Copy,
    Xor,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
};
// Unknown names give source-over.
[[nodiscard]] Composite parse_composite(std::string_view name);
// Operators that change pixels where the shape is absent.
[[nodiscard]] bool is_clearing(Composite op);

// A 2D affine matrix: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
    float a { 1 }, b { 0 }, c { 0 }, d { 1 }, e { 0 }, f { 0 };
    [[nodiscard]] Point map(float x, float y) const
    {
        return { a * x + c * y + e, b * x + d * y + f };
    }
    [[nodiscard]] std::optional<Matrix> inverted() const;
    // The mean length of the two column vectors, never below 0.0001.
    [[nodiscard]] float mean_scale() const;
};

// The source rectangle of a drawImage in image pixels and its destination in user space.
struct ImageRect {
    float sx { 0 }, sy { 0 }, sw { 0 }, sh { 0 };
    float dx { 0 }, dy { 0 }, dw { 0 }, dh { 0 };
};

// The direct paths of a source-over image draw without shadow; the source rectangle lies
// inside the image. Straight RGBA pixels `width` wide.
namespace image2d {
// The whole-pixel device offset when the transform is a translation, the rectangle's edges are
// whole pixels and it is drawn at its own size (each within 1e-4).
[[nodiscard]] std::optional<std::pair<int64_t, int64_t>> unit_translation(
    const Matrix& m, const ImageRect& r);
void blit_1to1(Canvas& canvas, std::span<const uint8_t> pixels, uint32_t width, const ImageRect& r,
    int64_t x, int64_t y, float alpha);
// Maps each device pixel back into the image: bilinear when smoothing, else nearest; edges
// anti-aliased under rotation or skew. `owner`, when given, holds `pixels` and never changes
// them while it lives: the premultiplied copy of the source is then kept for its next draw.
// A draw with enough pixels shares its rows among the blit threads (the same bytes).
void sample_affine(Canvas& canvas, std::span<const uint8_t> pixels, uint32_t width, const Matrix& m,
    const ImageRect& r, bool smoothing, float alpha,
    const std::shared_ptr<const std::vector<uint8_t>>* owner = nullptr);
struct QueuedDraws;
} // namespace image2d

// Queued: as Direct, and a resampled draw may wait in the context's image queue while queuing
// is on (see set_queue_images).
enum class ImagePath : uint8_t { Direct, Pattern, Queued };

// How effect drawings shade and composite. Exact: every pixel as the single-point float rules
// give it (the game's GPU route reproduces those bytes, so game canvases stay exact). Fast:
// gradients from a colour table and source-over in integers, premultiplied channels within two
// levels of Exact.
enum class RasterMode : uint8_t { Exact, Fast };

// One line of text drawn through an offscreen bitmap: outlined, squeezed to a target width or
// under a rotating transform. Positions and widths in canvas units, before the transform.
struct OffscreenText {
    bool stroke { false };
    float line_width { 1 };
    const text::TextRenderer* renderer { nullptr };
    std::string_view text;
    float size { 0 };
    // The left end of the alphabetic baseline, alignment and baseline already applied.
    float x { 0 };
    float y { 0 };
    float natural_width { 0 };
    float target_width { 0 };
    bool bold { false };
};

// The box radius of the three-pass blur that approximates a Gaussian of this sigma (backing
// pixels): 0 for no blur, else at least 1.
[[nodiscard]] int shadow_blur_radius(float sigma);

// What save() keeps.
struct ContextState {
    Color fill_color;
    Color stroke_color;
    std::optional<Source> fill_source;
    std::optional<Source> stroke_source;
    float shadow_blur { 0 };
    Color shadow_color;
    float shadow_offset_x { 0 }, shadow_offset_y { 0 };
    Composite composite { Composite::SourceOver };
    float global_alpha { 1 };
    float line_width { 1 };
    float miter_limit { 10 };
    std::vector<float> line_dash;
    float line_dash_offset { 0 };
    float font_size { 10 };
    uint8_t text_align { 0 };
    uint8_t text_baseline { 2 };
    Matrix transform;
    std::shared_ptr<const std::vector<uint8_t>> clip_mask;
    std::optional<IRect> clip_box;
    // Per row of clip_box, columns where clip_mask is 255 (set with the mask).
    std::shared_ptr<const std::vector<clipdash::Run>> clip_inside;
};

struct BlendFills;
struct TextFills;
struct ShadowFills;

// The 2D rendering context of one canvas element: a device-pixel backing, the drawing state,
// its saved states and the current path. Owned by the context manager; one thread at a time.
class Canvas2DContext {
public:
    static Canvas2DContext new_with_dpr(
        std::string id, uint32_t css_width, uint32_t css_height, float ratio);
    // The same id, sizes, ratio, backing and raster mode; every other field at its default.
    [[nodiscard]] Canvas2DContext fresh_sharing_backing() const;

    [[nodiscard]] const std::string& id() const { return m_id; }
    [[nodiscard]] uint32_t css_width() const { return m_css_width; }
    [[nodiscard]] uint32_t css_height() const { return m_css_height; }
    [[nodiscard]] float dpr() const { return m_dpr; }
    [[nodiscard]] const std::shared_ptr<Backing>& backing() const { return m_backing; }
    [[nodiscard]] ContextState& state() { return m_state; }
    [[nodiscard]] const ContextState& state() const { return m_state; }
    [[nodiscard]] size_t saved_count() const { return m_stack.size(); }
    [[nodiscard]] uint8_t line_cap() const { return m_line_cap; }
    [[nodiscard]] uint8_t line_join() const { return m_line_join; }
    [[nodiscard]] RasterMode raster_mode() const { return m_raster_mode; }
    void set_raster_mode(RasterMode mode) { m_raster_mode = mode; }

    void save();
    void restore();

    void set_fill_style(std::string_view css);
    void set_stroke_style(std::string_view css);
    void set_line_cap(std::string_view text);
    void set_line_join(std::string_view text);
    void set_text_align(std::string_view text);
    void set_text_baseline(std::string_view text);
    void set_font(std::string_view text);
    // Refuses a list with a negative or non-finite entry; an odd list is doubled.
    void set_line_dash(std::vector<float> segments);

    void scale(float sx, float sy);
    void rotate(float angle);
    void translate(float tx, float ty);
    void transform_by(const Matrix& m);
    void set_transform_pre(const Matrix& m, float pre_x, float pre_y);

    // Path building, user space.
    void begin_path() { m_path.clear(); }
    void move_to(float x, float y);
    void line_to(float x, float y);
    void quadratic_curve_to(float cpx, float cpy, float x, float y);
    void bezier_curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void rect(float x, float y, float w, float h);
    void arc(bool anticlockwise, float x, float y, float r, float start, float end);
    void close_path();
    void arc_to(float x1, float y1, float x2, float y2, float r);
    void ellipse(float x, float y, float rx, float ry, float rotation, float start, float end,
        bool anticlockwise);
    void round_rect(float x, float y, float w, float h, const float (&radii)[4]);
    [[nodiscard]] const std::vector<PathCmd>& path() const { return m_path; }
    void set_path(std::vector<PathCmd> path) { m_path = std::move(path); }
    [[nodiscard]] Path build_path() const;
    [[nodiscard]] Path rect_path(float x, float y, float w, float h) const;

    // Drawing.
    void fill(bool nonzero);
    void stroke();
    void fill_rect(float x, float y, float w, float h);
    void stroke_rect(float x, float y, float w, float h);
    void clear_rect(float x, float y, float w, float h);
    void clip(bool nonzero);
    // With a renderer (a canvas font's family), text is drawn and measured with it, in bold when
    // asked; else with the shared fonts.
    void fill_text(std::string_view text, float x, float y, std::optional<float> max_width,
        bool stroke, const text::TextRenderer* renderer = nullptr, bool bold = false);
    // Renders the job into a private bitmap at the device resolution (outlined on a 4 x 4
    // supersampled one when stroking), colours it and draws it as an image under the whole
    // transform, stretched to the target width.
    void draw_text_offscreen(const OffscreenText& job, Color color);
    // Straight RGBA pixels of w x h placed at (dx, dy) CSS pixels, no blending.
    void put_image_data(std::span<const uint8_t> rgba, uint32_t w, uint32_t h, float dx, float dy,
        float pre_x, float pre_y);
    // Draws an RGBA image into the user-space box (dx, dy, dw, dh) from its part (sx, sy, sw, sh).
    // Source-over without shadow samples bilinearly when smoothing, else nearest; other
    // operators and shadows paint it as a nearest-pixel pattern.
    void draw_image(const ImageView& image, float sx, float sy, float sw, float sh, float dx,
        float dy, float dw, float dh, bool smoothing = true);
    // The same over pixels the caller shares (straight RGBA, w x h), without copying them.
    // `ImagePath::Pattern` always paints the nearest-pixel pattern (what the game canvas's GPU
    // route reproduces), whatever the operator and smoothing.
    void draw_image_shared(std::shared_ptr<const std::vector<uint8_t>> rgba, uint32_t w, uint32_t h,
        float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh,
        bool smoothing = true, ImagePath path = ImagePath::Direct);

    // While on, plain fills wait and are drawn together, band by band, by flush_fills (or by
    // the next fill that does not wait): rectangle fills (one colour, source-over, no shadow,
    // no clip, an axis-aligned transform), clears under an axis-aligned transform without a
    // clip and, in the fast raster mode, path fills and stroke
    // outlines (one colour, source-over, no shadow, no clip). Whoever turns it on calls
    // flush_fills before anything but fill_rect, clear_rect, stroke_rect, fill, stroke and state
    // changes reaches the context or its backing. Off (the default), each fill draws at once.
    void set_queue_fills(bool on);
    void flush_fills();
    [[nodiscard]] bool has_queued_fills() const { return !m_queued_fills.empty(); }

    // While on, resampled image draws given `ImagePath::Queued` (source-over, no shadow, no clip
    // mask) wait and are drawn together, band by band over the blit threads, by flush_images
    // (or by the next image draw that does not wait). Whoever turns it on calls flush_images
    // before anything but such draws and state changes reaches the context or its backing.
    void set_queue_images(bool on);
    void flush_images();
    [[nodiscard]] bool has_queued_images() const { return m_images_waiting; }

    // Read-back: output pixel (j, i) samples the device pixel under CSS point
    // (x + j + 0.5, y + i + 0.5) scaled by the pre-scale and ratio; transparent outside.
    [[nodiscard]] std::vector<uint8_t> read_rgba(
        float x, float y, uint32_t w, uint32_t h, float pre_x, float pre_y) const;
    // A region (CSS pixels; the whole canvas when absent) as PNG or JPEG bytes, resampled to
    // the target size when both are non-zero.
    [[nodiscard]] Result<std::vector<uint8_t>> encode(bool jpeg, std::optional<Rect> region,
        uint32_t target_width, uint32_t target_height, float quality, float pre_x,
        float pre_y) const;

    // Whether (x, y) in CSS pixels lies in the filled or stroked current path.
    [[nodiscard]] bool is_point_in_path(float x, float y, bool nonzero, bool stroke) const;

private:
    Canvas2DContext() = default;
    void paint_path(const Path& device_path, bool stroke, float width);
    // Paints a stroke's outline (device pixels, nonzero) through the effect path, its coverage
    // scaled by `coverage` (in (0, 1]).
    void paint_outline(const std::vector<Polyline>& outline, float coverage);
    [[nodiscard]] clipdash::StrokeStyle stroke_style(float device_width) const;
    // Has `painter` draw the shape in opaque white into a pooled mask and composites its
    // coverage (with the shadow) in the fill or stroke style.
    template <typename P>
    void paint_with_fx(P&& painter, bool stroke, std::optional<IRect> hint = std::nullopt);
    // The same for polylines filled at `alpha` (device pixels, the thread's fill rule) under an
    // operator that keeps pixels outside the shape: their coverage goes straight into a mask of
    // the painted box, as the fill would leave it on transparent pixels.
    void fill_with_fx(
        std::span<const Polyline> lines, uint32_t alpha, bool stroke, std::optional<IRect> hint);
    // Paints the blurred, offset coverage of `box` in the shadow colour; backing locked. `rect`
    // says when the coverage is that of one axis-aligned rectangle; in the fast raster mode the
    // shadow is then worked out from its edges, and `coverage` may be empty.
    void paint_shadow(std::span<const uint8_t> coverage, const IRect& box, bool stroke,
        const fx_shadow::RectCoverage* rect = nullptr);
    // Where the shadow of painted box `box` lands on the backing; none when outside it.
    [[nodiscard]] std::optional<fx_shadow::Placement> shadow_placement(const IRect& box) const;
    // Whether fill_rect's shadowed fill may wait in the queue: queuing is on, the raster mode
    // fast, no clip mask, the transform axis-aligned and the rectangle an opaque plain colour
    // stored over its shadow (fill_with_fx then hands it to queue_shadow_rect_locked).
    [[nodiscard]] bool may_queue_shadow_rect() const;
    // Queues the shadow of opaque rectangle `rect` (painted box `box`) and then the rectangle
    // itself over candidate rows [row_from, row_to], as paint_shadow and fill_axis_rect_aa
    // would draw them now; backing locked, no raster clip.
    void queue_shadow_rect_locked(
        const fx_shadow::RectCoverage& rect, const IRect& box, int32_t row_from, int32_t row_to);
    void composite_mask(std::span<const uint8_t> coverage, const IRect& region, bool stroke);
    // The same with row y's coverage (region width bytes) at coverage_row(y).
    template <typename Rows>
    void composite_rows(Rows&& coverage_row, const IRect& region, bool stroke);
    // Queues the fill when queuing is on and the fill is a plain one.
    [[nodiscard]] bool queue_fill_rect(float x, float y, float w, float h);
    // Queues the clear (a store of transparent pixels) when queuing is on, the transform
    // axis-aligned and no clip is set.
    [[nodiscard]] bool queue_clear_rect(float x, float y, float w, float h);
    // Queues the resampled draw when image queuing is on and nothing keeps it from waiting.
    [[nodiscard]] bool queue_image(const std::shared_ptr<const std::vector<uint8_t>>& rgba,
        uint32_t w, const ImageRect& r, bool smoothing);
    // Whether a fill (or a stroke's outline) may wait in the queue: queuing is on, the raster
    // mode fast, no clip and no effect.
    [[nodiscard]] bool may_queue_area(bool stroke) const;
    // Queues polylines (device pixels, translated) to be filled by area in `color`; backing
    // locked. False when the fill must be drawn now: the queue has then been drawn.
    // Whether a rectangle fill under a blending operator may wait in the queue (fill_rect's
    // general path then hands its coverage rows to queue_blend_rows_locked).
    [[nodiscard]] bool may_queue_blend_rect() const;
    // Queues the composite of coverage rows `rows` (a fx_mask::RectRows) under the state's
    // operator, colour and global alpha; backing locked.
    void queue_blend_rows_locked(const void* rows);
    // Queues a plain text at device anchor `at` and device size `size` in `color` when its
    // runs come from the text memo: false (the queue drawn, nothing drawn) for a text the
    // caller must draw itself. Queuing is on and there is no clip mask.
    [[nodiscard]] bool queue_text(const text::TextRenderer& fonts, std::string_view text, bool bold,
        Color color, Point at, float size);
    [[nodiscard]] bool queue_area_locked(
        std::span<const Polyline> lines, uint32_t color, area_fill::Rule rule);
    void flush_fills_locked();
    [[nodiscard]] bool has_effects(bool stroke) const;
    [[nodiscard]] Color effective(Color c) const;
    // Runs `draw` and keeps its result only inside the clip mask: source-over draws within the
    // clip's box (only the box, cut to `reach` when the caller knows which device pixels the
    // draw can touch, is kept and blended back), others over a copy of the whole backing; a
    // clip covering nothing skips the draw.
    template <typename F> void clipped(F&& draw, std::optional<IRect> reach = std::nullopt);

    std::string m_id;
    std::vector<PathCmd> m_path;
    std::vector<ContextState> m_stack;
    std::shared_ptr<Backing> m_backing;
    uint32_t m_css_width { 0 };
    uint32_t m_css_height { 0 };
    float m_dpr { 1 };
    uint8_t m_line_cap { 0 };
    uint8_t m_line_join { 0 };
    RasterMode m_raster_mode { RasterMode::Exact };
    ContextState m_state;
    bool m_queue_fills { false };
    std::vector<rect_aa::QueuedFill> m_queued_fills;
    // What queue_fill_rect knows of the backing while fills wait (see there).
    struct QueueCanvas {
        DrawBounds bounds;
        Point translation;
        bool known { false };
    } m_queue_canvas;
    bool m_queue_images { false };
    bool m_images_waiting { false };
    std::shared_ptr<image2d::QueuedDraws> m_queued_images;
    // The shapes of the queue's path fills.
    area_fill::Queue m_queued_shapes;
    // The queue's rectangle fills under blending operators (see fill_queue.cpp), and whether
    // fill_rect's next general fill may join them.
    std::shared_ptr<BlendFills> m_queued_blends;
    // The queue's texts, as the coverage runs of each.
    std::shared_ptr<TextFills> m_queued_texts;
    // The queue's shadows of opaque rectangles (see fill_queue.cpp), and whether fill_rect's
    // next shadowed fill may join them.
    std::shared_ptr<ShadowFills> m_queued_shadows;
    bool m_blend_to_queue { false };
    bool m_shadow_to_queue { false };
};

} // namespace zrv::components::canvas
