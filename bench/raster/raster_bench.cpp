// The raster canvas side by side with cairo's image surfaces on the same scenes, with a plain
// memcpy of the same bytes as the physical limit. Prints each ratio at the end.
//   build-*/bench/raster/bench_raster [--benchmark_filter=...]

#include "engine/canvas/canvas.h"
#include "engine/canvas/images.h"
#include "engine/canvas/par_rows.h"
#include "engine/compositor/blit_pool.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zrv;

// The full-screen scenes cover 2,073,600 pixels, 8,294,400 bytes at 4 bytes each; the throughput
// figures count these bytes per iteration.
constexpr uint32_t kW = 1080;
constexpr uint32_t kH = 1920;

// Starts out opaque white, as CairoTarget does, so both sides blend over the same background.
Canvas make_canvas(uint32_t w = kW, uint32_t h = kH)
{
    Canvas c = Canvas::create(w, h).release_value();
    c.clear(0xFFFFFFFFu);
    return c;
}

// Owns the surface and its context and frees both at the end of the scope. Use it as a local or by
// reference: a copy would free the same two pointers again.
struct CairoTarget {
    cairo_surface_t* surface;
    cairo_t* cr;
    // The context is made from the surface, so `surface` has to stay declared ahead of `cr`:
    // members are initialised in order of declaration.
    explicit CairoTarget(int w = kW, int h = kH)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h))
        , cr(cairo_create(surface))
    {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    ~CairoTarget()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// A layer with every kind of alpha: transparent margins, opaque blocks, translucent gradients.
std::vector<uint32_t> make_layer()
{
    // Straight, not premultiplied, RGBA with red in the low byte. cairo_layer converts this same
    // data, so both libraries blend one picture.
    std::vector<uint32_t> layer(size_t(kW) * kH);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            uint32_t a;
            // Rows 0 to 99 and the last 100 are transparent; between them bands of up to 200 rows
            // alternate. Row 150 gives 150 / 200 = 0, opaque; row 250 gives 1, a gradient, where
            // column 10 gets alpha 260 % 256 = 4.
            if (y < 100 || y >= kH - 100)
                a = 0;
            else if ((y / 200) % 2 == 0)
                a = 255;
            else
                a = (x + y) % 256;
            layer[size_t(y) * kW + x]
                = (x & 0xFF) | ((y & 0xFF) << 8) | (((x ^ y) & 0xFF) << 16) | (a << 24);
        }
    }
    return layer;
}

// The same layer premultiplied in cairo's native-endian ARGB.
cairo_surface_t* cairo_layer(const std::vector<uint32_t>& layer)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    // cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards;
    // without the latter it may go on using stale contents.
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    // The stride is in bytes and is cairo's choice, so rows are stepped on the byte pointer before
    // the cast to pixels.
    const int stride = cairo_image_surface_get_stride(s);
    for (uint32_t y = 0; y < kH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t p = layer[size_t(y) * kW + x];
            const uint32_t a = p >> 24;
            // Premultiplies, rounding down: red 200 at alpha 128 becomes 25,600 / 255 = 100. Red
            // and blue also change places, since cairo keeps red above green and blue.
            const uint32_t r = (p & 0xFF) * a / 255;
            const uint32_t g = ((p >> 8) & 0xFF) * a / 255;
            const uint32_t b = ((p >> 16) & 0xFF) * a / 255;
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    cairo_surface_mark_dirty(s);
    // The caller owns the surface and has to destroy it.
    return s;
}

// ---- memcpy ---------------------------------------------------------------------------------

void Memcpy(benchmark::State& state)
{
    std::vector<uint32_t> a(size_t(kW) * kH, 1), b(size_t(kW) * kH, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        // Makes the compiler assume the written memory is read, so it can't drop the copy as dead
        // work.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()) * 4);
}
// RatioReporter looks benchmarks up by these names. After a rename that isn't made there too, the
// ratio line silently disappears.
BENCHMARK(Memcpy)->Name("copy_1080x1920/memcpy")->Unit(benchmark::kMicrosecond);

// ---- Opaque rectangle fills ------------------------------------------------------------------

void FillOpaqueZorvane(benchmark::State& state)
{
    Canvas c = make_canvas();
    for (auto _ : state) {
        c.fill_rect({ 0, 0, float(kW), float(kH) }, Color::rgba(30, 60, 90));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(FillOpaqueZorvane)->Name("fill_opaque_1080x1920/zorvane")->Unit(benchmark::kMicrosecond);

void FillOpaqueCairo(benchmark::State& state)
{
    CairoTarget t;
    for (auto _ : state) {
        // cairo takes channels from 0 to 1, so the byte values are divided by 255 to give the same
        // colour as the canvas scene.
        cairo_set_source_rgb(t.cr, 30 / 255.0, 60 / 255.0, 90 / 255.0);
        cairo_rectangle(t.cr, 0, 0, kW, kH);
        cairo_fill(t.cr);
        // Makes cairo finish any pending drawing inside the timed loop.
        cairo_surface_flush(t.surface);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(FillOpaqueCairo)->Name("fill_opaque_1080x1920/cairo")->Unit(benchmark::kMicrosecond);

// Many mid-sized rectangles, as page backgrounds and borders are.
void FillRectsZorvane(benchmark::State& state)
{
    Canvas c = make_canvas();
    for (auto _ : state) {
        // No rectangle is clipped: x stays below 800 and y below 1700, so the far edges stay under
        // 1060 and 1820. The last one, i = 199, lands at x = 995 % 800 = 195 and y = 1791 % 1700 =
        // 91.
        for (int i = 0; i < 200; ++i)
            c.fill_rect({ float(i * 5 % 800), float(i * 9 % 1700), 260, 120 },
                Color::rgba(uint8_t(i), 60, 90));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FillRectsZorvane)->Name("fill_rects_200/zorvane")->Unit(benchmark::kMicrosecond);

void FillRectsCairo(benchmark::State& state)
{
    CairoTarget t;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            cairo_set_source_rgb(t.cr, i / 255.0, 60 / 255.0, 90 / 255.0);
            // The same integer positions as in the canvas version; the two formulas must be
            // changed together.
            cairo_rectangle(t.cr, i * 5 % 800, i * 9 % 1700, 260, 120);
            cairo_fill(t.cr);
        }
        cairo_surface_flush(t.surface);
    }
}
BENCHMARK(FillRectsCairo)->Name("fill_rects_200/cairo")->Unit(benchmark::kMicrosecond);

// ---- Opaque copies ---------------------------------------------------------------------------

void CopyZorvane(benchmark::State& state)
{
    Canvas c = make_canvas();
    // Alpha is 255 in every pixel, which fits a call that copies rows as opaque.
    std::vector<uint32_t> src(size_t(kW) * kH, 0xFF102030u);
    for (auto _ : state) {
        c.copy_opaque_rows(0, 0, src, kW);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(CopyZorvane)->Name("copy_1080x1920/zorvane")->Unit(benchmark::kMicrosecond);

void CopyCairo(benchmark::State& state)
{
    CairoTarget t;
    CairoTarget src;
    for (auto _ : state) {
        // SOURCE replaces the destination, where cairo's default operator would blend over it;
        // that makes this a copy like the others.
        cairo_set_operator(t.cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(t.cr, src.surface, 0, 0);
        cairo_paint(t.cr);
        cairo_surface_flush(t.surface);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(CopyCairo)->Name("copy_1080x1920/cairo")->Unit(benchmark::kMicrosecond);

// ---- Source-over blend of a full layer --------------------------------------------------------

void BlendZorvane(benchmark::State& state)
{
    const auto layer = make_layer();
    Canvas c = make_canvas();
    for (auto _ : state) {
        // The canvas isn't reset between iterations, so each blend goes over the result of the
        // last.
        c.blend_pixels(0, 0, layer, kW);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BlendZorvane)->Name("blend_layer_1080x1920/zorvane")->Unit(benchmark::kMicrosecond);

void BlendCairo(benchmark::State& state)
{
    const auto layer = make_layer();
    // Converted before the loop, so the premultiplying isn't part of cairo's time.
    cairo_surface_t* src = cairo_layer(layer);
    CairoTarget t;
    for (auto _ : state) {
        cairo_set_source_surface(t.cr, src, 0, 0);
        cairo_paint(t.cr);
        cairo_surface_flush(t.surface);
    }
    // Gives up only this function's reference. The context still holds its own, as src is its
    // current source, until t is destroyed.
    cairo_surface_destroy(src);
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BlendCairo)->Name("blend_layer_1080x1920/cairo")->Unit(benchmark::kMicrosecond);

// A translucent full-screen colour (a dimming mask over the page).
void BlendColorZorvane(benchmark::State& state)
{
    Canvas c = make_canvas();
    for (auto _ : state) {
        // Alpha 100 of 255 covers about 39 %, so the destination has to be read and mixed, unlike
        // in the opaque fill. Repeated over the same canvas it darkens towards black.
        c.fill_rect({ 0, 0, float(kW), float(kH) }, Color::rgba(0, 0, 0, 100));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BlendColorZorvane)->Name("blend_color_1080x1920/zorvane")->Unit(benchmark::kMicrosecond);

void BlendColorCairo(benchmark::State& state)
{
    CairoTarget t;
    for (auto _ : state) {
        cairo_set_source_rgba(t.cr, 0, 0, 0, 100 / 255.0);
        cairo_rectangle(t.cr, 0, 0, kW, kH);
        cairo_fill(t.cr);
        cairo_surface_flush(t.surface);
    }
}
BENCHMARK(BlendColorCairo)->Name("blend_color_1080x1920/cairo")->Unit(benchmark::kMicrosecond);

// Whether drawing many mid-sized fills band by band (each band over every fill before the next
// band) would keep pixels in cache that drawing fill after fill must fetch again: 300 blends of
// one colour (two in three translucent) over 200 x 200 boxes on a 750 x 1334 backing (4 MB, more
// than a core's L2 cache; each box 160 KB, less), the boxes scattered as a draw list's fills
// are, all on one box (the best case: always in cache), and scattered but drawn 32 rows at a
// time over all boxes.
enum class BoxOrder { Scattered, SameBox, Banded };
void FillBoxes(benchmark::State& state, BoxOrder order)
{
    constexpr int32_t kBw = 750, kBh = 1334, kBox = 200;
    std::vector<uint32_t> px(size_t(kBw) * kBh, 0xFF808080u);
    // A fixed seed, whose sequence the standard defines, gives the three orders the same boxes and
    // colours, so their times differ only by the order of drawing.
    std::mt19937 rng(5);
    struct Box {
        int32_t x, y;
        uint32_t color;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 300; ++i) {
        // x stays below 550 and, in the next line, y below 1134, so a box of 200 lies wholly
        // inside the backing. Nothing further down clips.
        const auto x = int32_t(rng() % (kBw - kBox));
        const auto y = int32_t(rng() % (kBh - kBox));
        // Opaque for i = 0, 3, 6 and so on: 100 opaque boxes and 200 translucent ones.
        const uint32_t alpha = i % 3 ? 0x80u : 0xFFu;
        boxes.push_back({ x, y, uint32_t(rng() & 0x00FFFFFFu) | alpha << 24 });
    }
    // One row of a box as a span into the backing, with no bounds check; it relies on the ranges
    // the boxes were drawn from.
    auto row = [&](int32_t x, int32_t y) {
        return std::span<uint32_t>(px.data() + size_t(y) * kBw + x, kBox);
    };
    for (auto _ : state) {
        if (order == BoxOrder::Banded) {
            for (int32_t y0 = 0; y0 < kBh; y0 += par_rows::kBandRows)
                for (const Box& b : boxes) {
                    // The part of the box inside this band. With bands of 32 rows, a box at y = 50
                    // gets rows 50 to 63 in the band at 32 and rows 224 to 249 in the band at 224.
                    // A box outside the band has hi <= lo and the loop does nothing.
                    const int32_t lo = std::max(y0, b.y);
                    const int32_t hi = std::min(y0 + par_rows::kBandRows, b.y + kBox);
                    // Within a band the boxes keep their list order, so each row is blended in the
                    // same sequence as in the scattered case and ends with the same pixels.
                    for (int32_t y = lo; y < hi; ++y)
                        par_rows::fill_line(row(b.x, y), b.color);
                }
        } else {
            for (const Box& b : boxes) {
                // SameBox changes the position only; the number of fills and their colours stay as
                // in the scattered case.
                const int32_t x = order == BoxOrder::SameBox ? 100 : b.x;
                const int32_t y = order == BoxOrder::SameBox ? 100 : b.y;
                for (int32_t r = 0; r < kBox; ++r)
                    par_rows::fill_line(row(x, y + r), b.color);
            }
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(FillBoxes, scattered, BoxOrder::Scattered)
    ->Name("fill_boxes_300x40000/scattered")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FillBoxes, same_box, BoxOrder::SameBox)
    ->Name("fill_boxes_300x40000/same_box")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FillBoxes, banded, BoxOrder::Banded)
    ->Name("fill_boxes_300x40000/banded")
    ->Unit(benchmark::kMicrosecond);

// ---- Anti-aliased path fills -----------------------------------------------------------------

struct Shape {
    std::vector<Point> points; // closed polygon
};

// Goes round the centre in 2 * tips steps, outer and inner radius in turn. With 5 tips a step is
// 36 degrees, and the start at minus 90 degrees puts the first tip straight above the centre, y
// pointing down.
std::vector<Point> star_points(float cx, float cy, float outer, float inner, int tips)
{
    std::vector<Point> pts;
    for (int i = 0; i < tips * 2; ++i) {
        const float r = i % 2 ? inner : outer;
        const float a
            = float(i) * std::numbers::pi_v<float> / float(tips) - std::numbers::pi_v<float> / 2;
        pts.push_back({ cx + r * std::cos(a), cy + r * std::sin(a) });
    }
    return pts;
}

// Needs at least one point. The path is built anew on every call, inside the timed loop, as it is
// for cairo.
void ZorvanePolygon(Canvas& c, const std::vector<Point>& pts, Color color)
{
    Path p;
    p.move_to(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i)
        p.line_to(pts[i].x, pts[i].y);
    p.close();
    c.draw_path(p, { PaintStyle::Fill, color, 1, true });
}

void CairoPolygon(cairo_t* cr, const std::vector<Point>& pts, Color color)
{
    cairo_set_source_rgba(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0);
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i)
        cairo_line_to(cr, pts[i].x, pts[i].y);
    cairo_close_path(cr);
    // cairo_fill also empties the context's path, so the outline has to be given again for each
    // draw.
    cairo_fill(cr);
}

void CirclesZorvane(benchmark::State& state)
{
    Canvas c = make_canvas();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            Path p;
            // Ten circles to a row, 100 apart, rows 180 apart: with a radius of 45 none touch, and
            // the last centre, (960.3, 1700.7), keeps its circle inside the canvas. The fractions
            // keep the centres off whole pixels.
            p.add_circle(60.3f + float(i % 10) * 100, 80.7f + float(i / 10) * 180, 45);
            c.draw_path(
                p, { PaintStyle::Fill, Color::rgba(200, uint8_t(i * 2), 40, 220), 1, true });
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CirclesZorvane)->Name("aa_circles_100_r45/zorvane")->Unit(benchmark::kMicrosecond);

void CirclesCairo(benchmark::State& state)
{
    CairoTarget t;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            cairo_set_source_rgba(t.cr, 200 / 255.0, i * 2 / 255.0, 40 / 255.0, 220 / 255.0);
            // The fill before this emptied the path, so there is no current point and cairo adds
            // no line from the previous circle to this arc.
            cairo_arc(
                t.cr, 60.3 + (i % 10) * 100, 80.7 + (i / 10) * 180, 45, 0, 2 * std::numbers::pi);
            cairo_fill(t.cr);
        }
        cairo_surface_flush(t.surface);
    }
}
BENCHMARK(CirclesCairo)->Name("aa_circles_100_r45/cairo")->Unit(benchmark::kMicrosecond);

void StarZorvane(benchmark::State& state)
{
    Canvas c = make_canvas();
    // Computed before the loop, so the trigonometry isn't timed. The outer radius of 500 round
    // this centre stays within the 1080 x 1920 canvas.
    const auto pts = star_points(540.5f, 960.25f, 500, 200, 5);
    for (auto _ : state) {
        ZorvanePolygon(c, pts, Color::rgba(250, 200, 0, 230));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(StarZorvane)->Name("aa_star_r500/zorvane")->Unit(benchmark::kMicrosecond);

void StarCairo(benchmark::State& state)
{
    CairoTarget t;
    const auto pts = star_points(540.5f, 960.25f, 500, 200, 5);
    for (auto _ : state) {
        CairoPolygon(t.cr, pts, Color::rgba(250, 200, 0, 230));
        cairo_surface_flush(t.surface);
    }
}
BENCHMARK(StarCairo)->Name("aa_star_r500/cairo")->Unit(benchmark::kMicrosecond);

// Text-like: many small shapes about the size of glyphs (14 px), each a few curves.
Path glyph_like(float x, float y, int i)
{
    // Three outlines in turn by i: a rounded box, a ring of two ovals, and an upside-down V. Each
    // fits the cell of 13 x 22 pixels that the callers lay out.
    Path p;
    switch (i % 3) {
    case 0:
        p.add_round_rect(x, y, 9, 13, 2.5f);
        break;
    case 1:
        p.add_oval(x + 5, y + 7, 4.5f, 6.5f);
        p.add_oval(x + 5, y + 7, 2, 4); // a counter, as in "o"
        break;
    default:
        p.move_to(x, y + 13)
            .line_to(x + 4.5f, y)
            .line_to(x + 9, y + 13)
            .line_to(x + 7, y + 13)
            .line_to(x + 4.5f, y + 5)
            .line_to(x + 2, y + 13)
            .close();
        break;
    }
    return p;
}

// Replays a canvas path into cairo, so both sides fill the same geometry. It only adds to the
// context's path; the caller fills it.
void CairoPath(cairo_t* cr, const Path& p)
{
    for (const PathCommand& c : p.commands()) {
        switch (c.kind) {
        case PathCommand::Kind::MoveTo:
            cairo_move_to(cr, c.v[0], c.v[1]);
            break;
        case PathCommand::Kind::LineTo:
            cairo_line_to(cr, c.v[0], c.v[1]);
            break;
        case PathCommand::Kind::QuadTo: {
            // cairo has no quadratic curves, so this one is raised to an equal cubic: each control
            // point lies two thirds of the way from an end to the quadratic's control. On one
            // axis, start 0, control 30 and end 60 give 20 and 40.
            double x0, y0;
            // The curve starts where the last command ended, so the path must have moved somewhere
            // before; cairo answers (0, 0) when there is no current point.
            cairo_get_current_point(cr, &x0, &y0);
            cairo_curve_to(cr, x0 + 2.0 / 3 * (c.v[0] - x0), y0 + 2.0 / 3 * (c.v[1] - y0),
                c.v[2] + 2.0 / 3 * (c.v[0] - c.v[2]), c.v[3] + 2.0 / 3 * (c.v[1] - c.v[3]), c.v[2],
                c.v[3]);
            break;
        }
        case PathCommand::Kind::CubicTo:
            cairo_curve_to(cr, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]);
            break;
        case PathCommand::Kind::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

void GlyphsZorvane(benchmark::State& state)
{
    Canvas c = make_canvas();
    // The shapes are made once, before the timing. They stand in 25 rows of 80, from (10.3, 20.6)
    // to (1037.3, 548.6), so none reaches an edge of the canvas.
    std::vector<Path> glyphs;
    for (int i = 0; i < 2000; ++i)
        glyphs.push_back(glyph_like(10.3f + float(i % 80) * 13, 20.6f + float(i / 80) * 22, i));
    for (auto _ : state) {
        for (const Path& g : glyphs)
            c.draw_path(g, { PaintStyle::Fill, Color::rgba(20, 20, 20), 1, true });
        benchmark::ClobberMemory();
    }
}
BENCHMARK(GlyphsZorvane)->Name("aa_glyph_shapes_2000/zorvane")->Unit(benchmark::kMicrosecond);

void GlyphsCairo(benchmark::State& state)
{
    CairoTarget t;
    // With even-odd the inner oval stays a hole whichever way the two ovals run. Under cairo's
    // default winding rule that would depend on their directions.
    cairo_set_fill_rule(t.cr, CAIRO_FILL_RULE_EVEN_ODD);
    std::vector<Path> glyphs;
    for (int i = 0; i < 2000; ++i)
        glyphs.push_back(glyph_like(10.3f + float(i % 80) * 13, 20.6f + float(i / 80) * 22, i));
    for (auto _ : state) {
        cairo_set_source_rgb(t.cr, 20 / 255.0, 20 / 255.0, 20 / 255.0);
        for (const Path& g : glyphs) {
            // Timed together with the fill: cairo_fill empties the path, so every glyph is
            // replayed in every iteration.
            CairoPath(t.cr, g);
            cairo_fill(t.cr);
        }
        cairo_surface_flush(t.surface);
    }
}
BENCHMARK(GlyphsCairo)->Name("aa_glyph_shapes_2000/cairo")->Unit(benchmark::kMicrosecond);

// ---- Polyline strokes --------------------------------------------------------------------------

std::vector<Point> zigzag()
{
    std::vector<Point> pts;
    // The fixed seed gives both stroke benchmarks the same line. x runs from 20.5 to 1059.5 and y
    // from 20.5 to about 1895.8, so the stroke of width 4 stays on the canvas.
    std::mt19937 rng(3);
    for (int i = 0; i < 400; ++i)
        pts.push_back({ 20.5f + float(rng() % 1040), 20.5f + float(i) * 4.7f });
    return pts;
}

void StrokeZorvane(benchmark::State& state)
{
    Canvas c = make_canvas();
    const auto pts = zigzag();
    // Built once and left open: 400 points make 399 segments, and the loop times only the
    // stroking.
    Path p;
    p.move_to(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i)
        p.line_to(pts[i].x, pts[i].y);
    for (auto _ : state) {
        c.draw_path(p, { PaintStyle::Stroke, Color::rgba(0, 90, 200), 4, true });
        benchmark::ClobberMemory();
    }
}
BENCHMARK(StrokeZorvane)->Name("stroke_polyline_400_w4/zorvane")->Unit(benchmark::kMicrosecond);

void StrokeCairo(benchmark::State& state)
{
    CairoTarget t;
    const auto pts = zigzag();
    cairo_set_line_width(t.cr, 4);
    // Asked for explicitly because cairo's default is a mitre join, which would draw the sharp
    // turns of this line differently. The settings live in the context and hold for all
    // iterations.
    cairo_set_line_join(t.cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(t.cr, CAIRO_LINE_CAP_BUTT);
    for (auto _ : state) {
        cairo_set_source_rgb(t.cr, 0, 90 / 255.0, 200 / 255.0);
        cairo_move_to(t.cr, pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i)
            cairo_line_to(t.cr, pts[i].x, pts[i].y);
        // Like a fill, a stroke empties the path, which is why the points are added again in each
        // iteration.
        cairo_stroke(t.cr);
        cairo_surface_flush(t.surface);
    }
}
BENCHMARK(StrokeCairo)->Name("stroke_polyline_400_w4/cairo")->Unit(benchmark::kMicrosecond);

// ---- Down-scaling a 2048 x 2048 image to 720 wide
// ---------------------------------------------------
// draw_image reduces by more than 1.2x with an area average: here 3 x 3 samples per pixel, each
// colour weighted by its alpha (the source is straight RGBA), quotients rounded exactly. cairo's
// bilinear filter reads 2 x 2 premultiplied samples whatever the scale, so it skips about 30 %
// of the source rows and columns; cairo's good filter is the one that averages the area as ours
// does.

// An opaque photo, or with `translucent` one whose alpha runs from 128 to 191 across every 64
// columns (a picture with a soft transparent overlay).
std::vector<uint8_t> photo(bool translucent = false)
{
    // 2048 x 2048 pixels of 4 bytes are 16 MiB.
    std::vector<uint8_t> img(size_t(2048) * 2048 * 4);
    for (uint32_t y = 0; y < 2048; ++y)
        for (uint32_t x = 0; x < 2048; ++x) {
            uint8_t* p = img.data() + (size_t(y) * 2048 + x) * 4;
            // The casts wrap at 256, so neighbouring pixels differ and a filter has real values to
            // average. Column 40 of row 0 gives 280, stored as 24.
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t((x ^ y) * 5);
            // Column 100 gives 100 & 63 = 36 and so alpha 164.
            p[3] = translucent ? uint8_t(128 + (x & 63)) : 255;
        }
    return img;
}

void ScaleZorvane(benchmark::State& state)
{
    // First argument: 1 for a single thread, 0 for the pool. The second is 1 for the translucent
    // picture. Both end up in the reported name as "/1/0" and the like.
    const bool serial = state.range(0) == 1;
    const auto img = photo(state.range(1) == 1);
    Canvas c = make_canvas(720, 720);
    // The switch lies outside the canvas and outlasts this function, so it is put back after the
    // loop; otherwise the benchmarks that follow would run on one thread too.
    images::set_serial(serial);
    for (auto _ : state) {
        c.draw_image({ img, 2048, 2048 }, ImageFit::ScaleToFill, { 0, 0, 720, 720 }, 0);
        benchmark::ClobberMemory();
    }
    images::set_serial(false);
}
BENCHMARK(ScaleZorvane)
    ->Name("scale_2048_to_720/zorvane_1_thread")
    ->Args({ 1, 0 })
    ->Unit(benchmark::kMicrosecond);
// Work done on pool threads is missing from the measuring thread's CPU time, so this one runs on
// wall time. The "pool" in its name is what makes RatioReporter choose wall time as well.
BENCHMARK(ScaleZorvane)
    ->Name("scale_2048_to_720/zorvane_pool")
    ->Args({ 0, 0 })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(ScaleZorvane)
    ->Name("scale_translucent_2048_to_720/zorvane_1_thread")
    ->Args({ 1, 1 })
    ->Unit(benchmark::kMicrosecond);

// The same reduction from a source that stays in the caches (512 x 512 to 180).
void ScaleSmallZorvane(benchmark::State& state)
{
    // 512 x 512 pixels of 4 bytes, 1 MiB against the 16 MiB of the large picture.
    std::vector<uint8_t> img(size_t(512) * 512 * 4, 200);
    Canvas c = make_canvas(180, 180);
    for (auto _ : state) {
        c.draw_image({ img, 512, 512 }, ImageFit::ScaleToFill, { 0, 0, 180, 180 }, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ScaleSmallZorvane)->Name("scale_512_to_180/zorvane")->Unit(benchmark::kMicrosecond);

// The same picture through cairo: every byte 200, so a translucent one (alpha 200) that stays in
// the caches, where the arithmetic rather than memory decides.
void ScaleSmallCairo(benchmark::State& state)
{
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
    cairo_surface_flush(src);
    auto* data = cairo_image_surface_get_data(src);
    // Colour 200 premultiplied by alpha 200: 40,000 / 255 = 156. The three channels are equal, so
    // their order doesn't matter here.
    const uint32_t c = 200u * 200 / 255;
    // Written as one run without regard to the stride: a row of 512 four-byte pixels is 2,048
    // bytes and needs no padding.
    for (size_t i = 0; i < size_t(512) * 512; ++i)
        reinterpret_cast<uint32_t*>(data)[i] = 200u << 24 | c << 16 | c << 8 | c;
    cairo_surface_mark_dirty(src);
    CairoTarget t(180, 180);
    for (auto _ : state) {
        // Save and restore keep the scale to one iteration. Without them the factors would
        // multiply, and the second picture would be 63 pixels wide instead of 180.
        cairo_save(t.cr);
        cairo_scale(t.cr, 180.0 / 512, 180.0 / 512);
        // Has to follow the scaling: cairo ties a source to the transformation in force when it is
        // set.
        cairo_set_source_surface(t.cr, src, 0, 0);
        // The filter belongs to the pattern, and setting a source surface makes a new pattern, so
        // it must be chosen again each time.
        cairo_pattern_set_filter(cairo_get_source(t.cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(t.cr);
        cairo_restore(t.cr);
        cairo_surface_flush(t.surface);
    }
    cairo_surface_destroy(src);
}
BENCHMARK(ScaleSmallCairo)->Name("scale_512_to_180/cairo_bilinear")->Unit(benchmark::kMicrosecond);

void ScaleCachedZorvane(benchmark::State& state)
{
    const auto img = photo();
    Canvas c = make_canvas(720, 720);
    for (auto _ : state) {
        // Only the first iteration finds the cache empty; the rest reuse what it stored under
        // "photo", and they are what this benchmark is about.
        c.draw_image_cached(
            "photo", { img, 2048, 2048 }, ImageFit::ScaleToFill, { 0, 0, 720, 720 }, 0);
        benchmark::ClobberMemory();
    }
    // The first-frame benchmark uses the same key, at times for the translucent picture, so
    // nothing may stay behind under it.
    images::clear_scaled_image_caches();
}
BENCHMARK(ScaleCachedZorvane)
    ->Name("scale_2048_to_720/zorvane_cached_frame")
    ->Unit(benchmark::kMicrosecond);

// The page painter's first draw of a picture, on one thread: draw_image_cached with empty
// caches makes the mip level (an area average of the source), the copy at the drawn size, and
// blends that copy.
void ScaleFirstFrameZorvane(benchmark::State& state)
{
    // Here the first argument is the translucency and the second the single thread, the other way
    // round from ScaleZorvane.
    const auto img = photo(state.range(0) == 1);
    Canvas c = make_canvas(720, 720);
    images::set_serial(state.range(1) == 1);
    for (auto _ : state) {
        // Inside the loop on purpose: without it, every iteration after the first would measure a
        // cached draw. The clearing itself is timed with the rest.
        images::clear_scaled_image_caches();
        c.draw_image_cached(
            "photo", { img, 2048, 2048 }, ImageFit::ScaleToFill, { 0, 0, 720, 720 }, 0);
        benchmark::ClobberMemory();
    }
    images::clear_scaled_image_caches();
    images::set_serial(false);
}
// Opaque, on one thread.
BENCHMARK(ScaleFirstFrameZorvane)
    ->Name("scale_2048_to_720/zorvane_cached_first_frame")
    ->Args({ 0, 1 })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ScaleFirstFrameZorvane)
    ->Name("scale_translucent_2048_to_720/zorvane_cached_first_frame")
    ->Args({ 1, 1 })
    ->Unit(benchmark::kMicrosecond);
// The same over the blit pool, as the painter and the prefetch worker make it (wall time).
BENCHMARK(ScaleFirstFrameZorvane)
    ->Name("scale_translucent_2048_to_720/zorvane_cached_first_frame_pool")
    ->Args({ 1, 0 })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void ScaleCairo(benchmark::State& state)
{
    // Benchmark arguments are integers, so the filter comes in as its enum value and is cast back.
    const cairo_filter_t filter = cairo_filter_t(state.range(0));
    auto img = photo(state.range(1) == 1);
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2048, 2048);
    cairo_surface_flush(src);
    auto* data = cairo_image_surface_get_data(src);
    // Premultiplied, native-endian ARGB.
    for (size_t i = 0; i < size_t(2048) * 2048; ++i) {
        const uint8_t* p = img.data() + i * 4;
        const uint32_t a = p[3];
        // Bytes 0, 1 and 2 are red, green and blue, each scaled by alpha and placed where cairo
        // expects it. This happens before the loop, so cairo's time has no conversion in it. A row
        // of 2048 pixels has no padding, so one index covers the whole surface.
        reinterpret_cast<uint32_t*>(data)[i] = a << 24 | (uint32_t(p[0]) * a / 255) << 16
            | (uint32_t(p[1]) * a / 255) << 8 | uint32_t(p[2]) * a / 255;
    }
    cairo_surface_mark_dirty(src);
    CairoTarget t(720, 720);
    for (auto _ : state) {
        cairo_save(t.cr);
        cairo_scale(t.cr, 720.0 / 2048, 720.0 / 2048);
        cairo_set_source_surface(t.cr, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(t.cr), filter);
        cairo_paint(t.cr);
        cairo_restore(t.cr);
        cairo_surface_flush(t.surface);
    }
    cairo_surface_destroy(src);
}
// First the filter, then 0 for the opaque or 1 for the translucent picture. The peers in
// print_ratios are named without these arguments, which find() allows by matching the start of a
// name.
BENCHMARK(ScaleCairo)
    ->Name("scale_2048_to_720/cairo_bilinear")
    ->Args({ CAIRO_FILTER_BILINEAR, 0 })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ScaleCairo)
    ->Name("scale_2048_to_720/cairo_good")
    ->Args({ CAIRO_FILTER_GOOD, 0 })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ScaleCairo)
    ->Name("scale_translucent_2048_to_720/cairo_bilinear")
    ->Args({ CAIRO_FILTER_BILINEAR, 1 })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ScaleCairo)
    ->Name("scale_translucent_2048_to_720/cairo_good")
    ->Args({ CAIRO_FILTER_GOOD, 1 })
    ->Unit(benchmark::kMicrosecond);

// ---- Ratios -------------------------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // CPU time of the measuring thread: the machine may be shared, and wall time then
        // counts other processes. Runs spread over the blit pool are compared by wall time.
        for (const Run& run : runs) {
            // The full name, with arguments and, for repeated runs, a suffix such as "_median".
            const std::string name = run.benchmark_name();
            // Adjusted times are per iteration in the benchmark's own unit. A ratio has meaning
            // only if both sides use the same one, so keep every benchmark on microseconds.
            m_times[name] = name.find("pool") != std::string::npos ? run.GetAdjustedRealTime()
                                                                   : run.GetAdjustedCPUTime();
        }
        // The base class still prints the usual table; this override only notes the times on the
        // way.
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const
    {
        std::printf(
            "\nRatios (time of the peer / time of zorvane; above 1 means zorvane is faster):\n");
        // The first name of a pair is ours, the second the peer, both matched as the start of a
        // reported name. The trailing slash on the translucent first-frame entry lets it match
        // ".../1/1" but not the name that goes on with "_pool".
        const std::vector<std::pair<std::string, std::string>> against_cairo = {
            { "fill_opaque_1080x1920/zorvane", "fill_opaque_1080x1920/cairo" },
            { "fill_rects_200/zorvane", "fill_rects_200/cairo" },
            { "copy_1080x1920/zorvane", "copy_1080x1920/cairo" },
            { "blend_layer_1080x1920/zorvane", "blend_layer_1080x1920/cairo" },
            { "blend_color_1080x1920/zorvane", "blend_color_1080x1920/cairo" },
            { "aa_circles_100_r45/zorvane", "aa_circles_100_r45/cairo" },
            { "aa_star_r500/zorvane", "aa_star_r500/cairo" },
            { "aa_glyph_shapes_2000/zorvane", "aa_glyph_shapes_2000/cairo" },
            { "stroke_polyline_400_w4/zorvane", "stroke_polyline_400_w4/cairo" },
            { "scale_2048_to_720/zorvane_1_thread", "scale_2048_to_720/cairo_bilinear" },
            { "scale_2048_to_720/zorvane_pool", "scale_2048_to_720/cairo_bilinear" },
            { "scale_2048_to_720/zorvane_cached_frame", "scale_2048_to_720/cairo_bilinear" },
            { "scale_2048_to_720/zorvane_1_thread", "scale_2048_to_720/cairo_good" },
            { "scale_2048_to_720/zorvane_cached_first_frame", "scale_2048_to_720/cairo_bilinear" },
            { "scale_translucent_2048_to_720/zorvane_1_thread",
                "scale_translucent_2048_to_720/cairo_bilinear" },
            { "scale_translucent_2048_to_720/zorvane_cached_first_frame/",
                "scale_translucent_2048_to_720/cairo_bilinear" },
            { "scale_translucent_2048_to_720/zorvane_cached_first_frame_pool",
                "scale_translucent_2048_to_720/cairo_bilinear" },
            { "scale_translucent_2048_to_720/zorvane_1_thread",
                "scale_translucent_2048_to_720/cairo_good" },
            { "scale_512_to_180/zorvane", "scale_512_to_180/cairo_bilinear" },
        };
        for (const auto& [ours, peer] : against_cairo)
            print(ours, peer);
        std::printf(
            "\nShare of memcpy bandwidth (memcpy time / zorvane time over the same bytes):\n");
        // memcpy moves as many bytes as one of these fills or copies writes, so 0.50 means half
        // its speed.
        print("fill_opaque_1080x1920/zorvane", "copy_1080x1920/memcpy");
        print("copy_1080x1920/zorvane", "copy_1080x1920/memcpy");
        print("fill_opaque_1080x1920/cairo", "copy_1080x1920/memcpy");
        print("copy_1080x1920/cairo", "copy_1080x1920/memcpy");
        std::printf(
            "\nBlended boxes kept in cache (scattered time / time; above 1 means faster):\n");
        // Scattered stands in the peer's place, so a result above 1 means that the other order is
        // quicker.
        print("fill_boxes_300x40000/same_box", "fill_boxes_300x40000/scattered");
        print("fill_boxes_300x40000/banded", "fill_boxes_300x40000/scattered");
    }

private:
    void print(const std::string& ours, const std::string& peer) const
    {
        auto a = find(ours);
        auto b = find(peer);
        // Peer over ours: 6 ms against our 2 ms prints 3.00. If a filter left either one out, the
        // line is skipped.
        if (a && b) std::printf("  %-42s vs %-36s %6.2f\n", ours.c_str(), peer.c_str(), *b / *a);
    }
    // The run of that name: its median when repeated, else the plain run (arguments appended).
    std::optional<double> find(const std::string& prefix) const
    {
        // Names come in sorted order, so with several matches the first plain one is kept, while a
        // median ends the search at once. Mean, deviation and variation aren't timings of a run
        // and are passed over.
        std::optional<double> plain;
        for (const auto& [name, time] : m_times) {
            // Found at position 0 or not at all: this tests only whether the name starts with the
            // prefix.
            if (name.rfind(prefix, 0) != 0) continue;
            if (name.ends_with("_median")) return time;
            if (!name.ends_with("_mean") && !name.ends_with("_stddev") && !name.ends_with("_cv")
                && !plain)
                plain = time;
        }
        return plain;
    }
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags, such as the filter, out of argc and argv before anything
    // runs.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Only after the run: the times are gathered while the benchmarks report.
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
