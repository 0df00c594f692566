// Box painting beside its peers: outer shadows of a 686 x 240 px card, cold (mask built) and
// cached, beside a bare blend of a mask of the same size; a 400 x 300 linear gradient at 45
// degrees, first draw and repeated draws (rows from the row cache), and a radial gradient,
// beside cairo's pattern fills. Chromium's canvas shadowBlur on the same card is timed by
// chromium_shadow.py beside this file. Prints each ratio at the end.
//   build/bench/box_paint/bench_box_paint [--benchmark_filter=...]

#include "engine/canvas/canvas.h"
#include "engine/renderer/components/gradient.h"
#include "engine/renderer/components/radial_gradient_paint.h"
#include "engine/renderer/components/row_cache.h"
#include "engine/renderer/components/shadow.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zrv;
using namespace zrv::components;

// Draws the same shapes with the engine and with a peer, then pairs the timings by benchmark name.
// A case makes its target once and repeats the draw in the timed loop. The mask and row caches
// outlive a single case, so the cases that use them clear them first, and the cold ones clear them
// again before each draw. RatioReporter collects the times while the library prints them, and main
// asks it for the ratios after the run.
constexpr float kCardW = 686, kCardH = 240;

Canvas make_canvas(uint32_t w, uint32_t h)
{
    Canvas c = Canvas::create(w, h).release_value();
    c.clear(0xFFFFFFFFu);
    return c;
}

// Both modes start with an empty cache, so masks of an earlier case cannot help. In cached mode
// the first timed draw still builds the mask and the later ones can reuse it; in cold mode the
// clearing itself is part of the measured time.
void shadow(benchmark::State& state, bool cold)
{
    const float blur = float(state.range(0));
    Canvas canvas = make_canvas(900, 480);
    const gradient::Radii radii { 16, 16, 16, 16 };
    const Color color = Color::rgba(0, 0, 0, 80);
    shadow::clear_cache();
    for (auto _ : state) {
        if (cold) shadow::clear_cache();
        shadow::draw_outer_shadow(canvas, 0, 8, blur, 0, color, 100, 100, kCardW, kCardH, radii);
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
}

void bare_blend(benchmark::State& state)
{
    // The margin comes from the engine's own blur_span, so the mask covers the card plus the
    // blur's reach on each side. A margin of 20 would give 726 x 280. The blend starts at 108 -
    // margin vertically because the shadow is drawn with an offset of 8.
    const int32_t margin = shadow::blur_span(int32_t(state.range(0))).margin;
    const uint32_t w = uint32_t(kCardW) + 2 * uint32_t(margin);
    const uint32_t h = uint32_t(kCardH) + 2 * uint32_t(margin);
    std::vector<uint8_t> mask(size_t(w) * h);
    // 7 has no common factor with 256, so the bytes run through all 256 coverage values before
    // repeating, and the blend meets empty, partial and full coverage.
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = uint8_t(i * 7);
    Canvas canvas = make_canvas(900, 480);
    for (auto _ : state) {
        canvas.blend_mask(100 - margin, 108 - margin, mask, w, Color::rgba(0, 0, 0, 80).word());
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
}

// Built on the first call and returned by reference afterwards, so later draws do not pay for
// allocating the stops.
const LinearGradientSpec& linear_spec()
{
    static const LinearGradientSpec g { 45,
        { { 0, Color::rgba(102, 126, 234) }, { 1, Color::rgba(118, 75, 162) } } };
    return g;
}

const RadialGradientBg& radial_spec()
{
    static const RadialGradientBg g { { { 0, Color::rgba(255, 255, 255) },
        { 0.6f, Color::rgba(241, 196, 15) }, { 1, Color::rgba(230, 126, 34) } } };
    return g;
}

void linear(benchmark::State& state, bool repeated)
{
    Canvas canvas = make_canvas(440, 340);
    row_cache::clear();
    // Untimed draws put the rows in the cache before measuring. Without them the first timed draw
    // would include the work that this mode leaves out.
    if (repeated)
        for (int i = 0; i < 2; ++i)
            gradient::draw_linear_gradient(canvas, linear_spec(), {}, 20, 20, 400, 300, 1);
    for (auto _ : state) {
        if (!repeated) row_cache::clear();
        gradient::draw_linear_gradient(canvas, linear_spec(), {}, 20, 20, 400, 300, 1);
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
    // Leaves no rows behind for the cases that run next.
    row_cache::clear();
}

void radial(benchmark::State& state)
{
    Canvas canvas = make_canvas(440, 340);
    for (auto _ : state) {
        radial_gradient::draw_radial_gradient(canvas, radial_spec(), {}, 20, 20, 400, 300, 1);
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
}

// Owns a cairo surface and its context for one benchmark. The surface must stay declared before
// cr, because members are initialised in that order and cr is created from it.
struct CairoTarget {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 440, 340);
    cairo_t* cr = cairo_create(surface);
    CairoTarget()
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

void cairo_linear(benchmark::State& state)
{
    CairoTarget t;
    // The CSS 45 degree line of a 400 x 300 box: through the centre, half length (w + h) / 2 /
    // sqrt 2.
    const double half = (400 * std::sqrt(0.5) + 300 * std::sqrt(0.5)) / 2;
    // The centre is 20 + 400 / 2 and 20 + 300 / 2. half is about 247.5, so dx = 175 and dy = -175,
    // and the line runs from (45, 345) to (395, -5): bottom left to top right, as y grows
    // downwards.
    const double cx = 220, cy = 170, dx = half * std::sqrt(0.5), dy = -half * std::sqrt(0.5);
    for (auto _ : state) {
        cairo_pattern_t* p = cairo_pattern_create_linear(cx - dx, cy - dy, cx + dx, cy + dy);
        cairo_pattern_add_color_stop_rgb(p, 0, 102 / 255.0, 126 / 255.0, 234 / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, 118 / 255.0, 75 / 255.0, 162 / 255.0);
        // The context takes its own reference, so destroying p below releases just the one held
        // here.
        cairo_set_source(t.cr, p);
        cairo_rectangle(t.cr, 20, 20, 400, 300);
        cairo_fill(t.cr);
        cairo_pattern_destroy(p);
        // Finishes pending drawing before the pixel pointer is read.
        cairo_surface_flush(t.surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(t.surface));
    }
}

void cairo_radial(benchmark::State& state)
{
    CairoTarget t;
    // A circle reaching the corners: the same pixels and stops as our farthest-corner shape.
    const double r = std::hypot(200.0, 150.0);
    // r is 250, the distance from the centre (220, 170) to a corner of the box, so the last stop
    // falls exactly on the corners.
    for (auto _ : state) {
        cairo_pattern_t* p = cairo_pattern_create_radial(220, 170, 0, 220, 170, r);
        cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(p, 0.6, 241 / 255.0, 196 / 255.0, 15 / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, 230 / 255.0, 126 / 255.0, 34 / 255.0);
        cairo_set_source(t.cr, p);
        cairo_rectangle(t.cr, 20, 20, 400, 300);
        cairo_fill(t.cr);
        cairo_pattern_destroy(p);
        cairo_surface_flush(t.surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(t.surface));
    }
}

// The captured names and arguments form names such as shadow/cold/20, which print_ratios looks up
// as text. A renamed case drops out of the ratios without an error.
BENCHMARK_CAPTURE(shadow, cold, true)->Arg(4)->Arg(20)->Arg(40);
BENCHMARK_CAPTURE(shadow, cached, false)->Arg(4)->Arg(20)->Arg(40);
BENCHMARK(bare_blend)->Arg(4)->Arg(20)->Arg(40);
BENCHMARK_CAPTURE(linear, first, false);
BENCHMARK_CAPTURE(linear, repeated, true);
BENCHMARK(cairo_linear);
BENCHMARK(radial);
BENCHMARK(cairo_radial);

// Prints as the console reporter does and also keeps the CPU time per benchmark name. The library
// reports in batches, so the ratios can be printed only after the run. A later run with the same
// name replaces the earlier time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const
    {
        std::printf(
            "\nRatios (time of the peer / time of zorvane; above 1 means zorvane is faster):\n");
        for (const char* blur : { "4", "20", "40" }) {
            print(std::string("shadow/cached/") + blur, std::string("bare_blend/") + blur);
            print(std::string("shadow/cold/") + blur, std::string("bare_blend/") + blur);
        }
        print("linear/first", "cairo_linear");
        print("linear/repeated", "cairo_linear");
        print("radial", "cairo_radial");
        // The stored time is in the benchmark's unit, nanoseconds by default, so 1e6 turns it into
        // milliseconds. Setting another unit on a case would upset this line and the ratios.
        if (auto a = find("shadow/cold/20"))
            std::printf(
                "  shadow/cold/20 per draw: %.3f ms (compare chromium_shadow.py)\n", *a / 1e6);
    }

private:
    // Prints nothing when either time is absent, as happens under a filter. 2 ns for ours and 3 ns
    // for the peer print 1.50.
    void print(const std::string& ours, const std::string& peer) const
    {
        auto a = find(ours), b = find(peer);
        if (a && b) std::printf("  %-24s vs %-18s %6.2f\n", ours.c_str(), peer.c_str(), *b / *a);
    }
    std::optional<double> find(const std::string& name) const
    {
        auto it = m_times.find(name);
        if (it == m_times.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
