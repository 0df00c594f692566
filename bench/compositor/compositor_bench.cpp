// The CPU compositor beside cairo composing the same frames on image surfaces (SOURCE copy of
// the page, OVER of premultiplied layers, black at 0.6 for the modal mask, bilinear rotation),
// with a memcpy of the frame as the floor. One 1080 x 1920 frame per iteration. Prints the
// ratios at the end.
//   build/bench/compositor/bench_compositor [--benchmark_filter=...]

#include "bench/compositor/gpu_rows.h"
#include "engine/compositor/blit_pool.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/json/json.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zrv;

// Sizes in physical pixels: at scale 3 the frame is 360 x 640 units. With the band and the tab bar
// in place, the page keeps rows 264 to 1769, which is 1506 rows.
constexpr uint32_t kW = 1080;
constexpr uint32_t kH = 1920;
constexpr uint32_t kPageH = 6000;
constexpr uint32_t kBandRows = 264;
constexpr uint32_t kTabRows = 150;

// Packs red in the lowest byte, then green, blue and alpha. The colour is not scaled by the alpha,
// so a pixel with alpha 0 still carries colour here.
uint32_t pattern(uint32_t x, uint32_t y, uint32_t a)
{
    return (x & 0xFF) | ((y & 0xFF) << 8) | (((x ^ y) & 0xFF) << 16) | (a << 24);
}

// A translucent raster repeats every 192 rows: 64 rows fully transparent, 64 opaque, 64 with a
// mixed alpha. At x 200, y 130 the third kind applies and the alpha is 330 % 256 = 74. One layer
// thus puts empty, solid and blended runs of pixels before both compositors.
Canvas make_raster(uint32_t w, uint32_t h, bool translucent)
{
    Canvas c = Canvas::create(w, h).release_value();
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t* row = c.row(y);
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t a = 255;
            if (translucent) a = (y / 64) % 3 == 0 ? 0 : ((y / 64) % 3 == 1 ? 255 : (x + y) % 256);
            row[x] = pattern(x, y, a);
        }
    }
    return c;
}

// A round card with transparent corners, as a rotated element looks.
Canvas make_card()
{
    Canvas c = Canvas::create(600, 600).release_value();
    c.fill_round_rect(0xFF3060C0u, 0, 0, 600, 600, 80);
    c.fill_rect(Rect { 40, 200, 520, 60 }, Color::rgba(230, 70, 60, 200));
    return c;
}

// A cairo surface of the same pixels, premultiplied.
cairo_surface_t* cairo_of(const Canvas& c)
{
    cairo_surface_t* s
        = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(c.width()), int(c.height()));
    // Cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards.
    // Without the second call it may go on using what it knew of the surface before the write.
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (uint32_t y = 0; y < c.height(); ++y) {
        // Rows are found through cairo's stride, in bytes, which may be larger than four times the
        // width.
        auto* out = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        const uint32_t* in = c.row(y);
        for (uint32_t x = 0; x < c.width(); ++x) {
            const uint32_t p = in[x], a = p >> 24;
            // Integer division rounds down: a channel of 200 at alpha 128 becomes 100. The result
            // never exceeds the alpha, as premultiplied pixels require.
            const uint32_t r = (p & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255,
                           b = ((p >> 16) & 0xFF) * a / 255;
            // Red and blue change places: the canvas has red in the low byte, while cairo's ARGB32
            // is a native-endian word with blue there.
            out[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// The layers that both sides draw. The transform layers and the FrameLayers handed out hold
// pointers into this object, so it must stay in place and outlive them; a copied Scene would still
// point at the card of the first.
struct Scene {
    compositor::PageCanvas page { make_raster(kW, kPageH, false) };
    compositor::LayerCanvas fixed { make_raster(kW, kH, true) };
    compositor::LayerCanvas band { make_raster(kW, kBandRows, true) };
    compositor::LayerCanvas tab { make_raster(kW, kTabRows, false) };
    Canvas card { make_card() };
    std::vector<compositor::XformLayer> xforms;

    Scene()
    {
        // Four cards in a two by two grid, in page coordinates: centres at (400, 800), (600, 800),
        // (400, 1500) and (600, 1500), turned by 17, 40, 63 and 86 degrees. They overlap, and they
        // all share one source canvas under different serials.
        for (int i = 0; i < 4; ++i) {
            compositor::XformLayer l;
            l.src = &card;
            l.serial = uint64_t(i + 1);
            l.src_pos = { 100.0f + 200 * float(i % 2), 500.0f + 700 * float(i / 2) };
            l.center = { l.src_pos.x + 300, l.src_pos.y + 300 };
            l.transform.rotate = 17.0f + 23 * float(i);
            l.content = compose::content_bounds(card);
            xforms.push_back(l);
        }
    }

    // Levels add up: 0 is the page alone, 1 adds the fixed layer, 2 adds the top band and the tab
    // bar. `rotated` takes that many cards from the front of the list and must not exceed 4, as
    // the span is made without a check.
    compositor::FrameLayers layers(int level, size_t rotated = 0) const
    {
        compositor::FrameLayers l;
        l.width = kW;
        l.height = kH;
        l.scale = 3;
        l.page = &page;
        // CairoScene::compose writes the same 777 out as a number. Change both together, or the
        // two sides draw different parts of the page.
        l.scroll_px = 777;
        l.page_bg = 0x00EEEEEE;
        if (level >= 1) {
            l.fixed = &fixed;
            l.fixed_rows = std::pair { 0u, kH - 1 };
        }
        if (level >= 2) {
            l.top = compositor::TopBand { kBandRows, &band };
            l.has_tabbar = true;
            l.tabbar = &tab;
            l.tabbar_px = kTabRows;
        }
        l.xforms = std::span(xforms.data(), rotated);
        return l;
    }
};

// Built on the first call and shared by the rows from then on; no row changes it.
Scene& scene()
{
    static Scene s;
    return s;
}

// Cairo's copies of the same layers. The initialisers call scene(), so building this one builds
// that one first if needed. The target is RGB24, which takes 32 bits a pixel but has no alpha,
// since the finished frame is opaque.
struct CairoScene {
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_surface_t* page = cairo_of(scene().page.read());
    cairo_surface_t* fixed = cairo_of(scene().fixed.read());
    cairo_surface_t* band = cairo_of(scene().band.read());
    cairo_surface_t* tab = cairo_of(scene().tab.read());
    cairo_surface_t* card = cairo_of(scene().card);

    // Draws from the bottom up: page, cards, tab bar, fixed layer, top band, mask. `level` and
    // `rotated` mean the same as in Scene::layers, and the order matters because the translucent
    // layers blend with what is already there.
    void compose(int level, size_t rotated, bool dim)
    {
        cairo_t* cr = cairo_create(frame);
        // The page area ends at row 1770 when there is a tab bar and starts at row 264 when there
        // is a band; otherwise it is the whole frame.
        const double content = level >= 2 ? kH - kTabRows : kH;
        const double top = level >= 2 ? kBandRows : 0;
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_rectangle(cr, 0, top, kW, content - top);
        // Shifts the page so that its row 777 lands on the first row of the page area: the offset
        // is -777 without the band and 264 - 777 = -513 with it.
        cairo_set_source_surface(cr, page, 0, top - 777);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (size_t i = 0; i < rotated; ++i) {
            const auto& x = scene().xforms[i];
            // The save and restore pair drops the clip and the transform after each card;
            // otherwise the next card would be placed relative to this one.
            cairo_save(cr);
            cairo_rectangle(cr, 0, top, kW, content - top);
            cairo_clip(cr);
            // Cairo applies the last transform to the card first: move its middle to the origin,
            // turn it, then move it to its centre on screen. At level 0 the first card's centre
            // lies at 800 - 777 = 23, so much of the card is cut off by the top edge.
            cairo_translate(cr, x.center.x, x.center.y + top - 777);
            cairo_rotate(cr, x.transform.rotate * M_PI / 180);
            cairo_translate(cr, -300, -300);
            cairo_set_source_surface(cr, card, 0, 0);
            // The filter belongs to the source pattern, so it has to be set after the source; a
            // new source would come with the default filter again.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        if (level >= 2) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, tab, 0, content);
            cairo_rectangle(cr, 0, content, kW, kTabRows);
            cairo_fill(cr);
            // Back to blending before the fixed layer and the band: under SOURCE their transparent
            // pixels would replace the page instead of letting it show through.
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        }
        if (level >= 1) {
            // The fixed layer starts below the band, so at level 2 its first 1656 rows reach the
            // frame.
            cairo_set_source_surface(cr, fixed, 0, top);
            cairo_paint(cr);
        }
        if (level >= 2) {
            cairo_set_source_surface(cr, band, 0, 0);
            cairo_paint(cr);
        }
        // Only the mask is drawn here, over the whole frame including the bars: a channel of 200
        // comes out as 80.
        if (dim) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
            cairo_paint(cr);
        }
        cairo_destroy(cr);
        // Finishes any pending drawing inside the timed call.
        cairo_surface_flush(frame);
    }
};

CairoScene& cairo_scene()
{
    static CairoScene s;
    return s;
}

// The target of the memcpy, Ours and Sheet rows, 8,294,400 bytes. It is not cleared between rows;
// cairo draws into a surface of its own.
std::vector<uint32_t>& frame()
{
    static std::vector<uint32_t> f(size_t(kW) * kH);
    return f;
}

void Memcpy(benchmark::State& state)
{
    std::vector<uint32_t> src(size_t(kW) * kH, 0x123456);
    for (auto _ : state) {
        std::memcpy(frame().data(), src.data(), src.size() * 4);
        // The two calls make the compiler assume that the copied bytes are read, so it cannot drop
        // the memcpy.
        benchmark::DoNotOptimize(frame().data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Memcpy)->Name("frame/memcpy")->Unit(benchmark::kMicrosecond);

// The layers, painter and modal state are set up once before the loop, so an iteration times the
// composition alone. The overlays hold a pointer to the local modal state, which therefore has to
// live until the loop ends.
void Ours(benchmark::State& state, int level, size_t rotated, size_t threads, bool modal)
{
    compose::set_blit_thread_count_for_testing(threads);
    const overlay::ui_overlay::Painter painter;
    compositor::set_ui_overlays(&painter);
    compositor::FrameLayers l = scene().layers(level, rotated);
    const overlay::ModalState m = overlay::ModalState::make("", "");
    if (modal) l.overlays.modal = &m;
    for (auto _ : state) {
        (void)compositor::cpu::compose(frame(), l);
        benchmark::DoNotOptimize(frame().data());
    }
    // The painter is local and registered globally, so it is taken out before it goes away. The
    // thread count is put back too, as later rows run in the same process.
    compositor::set_ui_overlays(nullptr);
    compose::set_blit_thread_count_for_testing(0);
}

void Cairo(benchmark::State& state, int level, size_t rotated, bool dim)
{
    for (auto _ : state)
        cairo_scene().compose(level, rotated, dim);
}

// The captured numbers are level, rotated cards, threads and modal; for Cairo they are level,
// rotated cards and dimming. print_ratios finds rows by these names, so a renamed row silently
// loses its ratio, and "pool" in a name selects wall time.
BENCHMARK_CAPTURE(Ours, page, 0, 0, 1, false)->Name("page/zorvane")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Cairo, page, 0, 0, false)->Name("page/cairo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, fixed, 1, 0, 1, false)
    ->Name("page_fixed/zorvane")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Cairo, fixed, 1, 0, false)
    ->Name("page_fixed/cairo")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, band, 2, 0, 1, false)
    ->Name("page_fixed_band_tab/zorvane")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Cairo, band, 2, 0, false)
    ->Name("page_fixed_band_tab/cairo")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, modal, 2, 0, 1, true)
    ->Name("full_modal_dim/zorvane")
    ->Unit(benchmark::kMicrosecond);
// With UseRealTime the library sizes the run by wall time, as the calling thread's CPU time misses
// the work of the pool. It also appends "/real_time" to the name, which RatioReporter::find allows
// for.
BENCHMARK_CAPTURE(Ours, page4, 0, 0, 4, false)
    ->Name("page/zorvane_pool_4")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Ours, band4, 2, 0, 4, false)
    ->Name("page_fixed_band_tab/zorvane_pool_4")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Ours, modal4, 2, 0, 4, true)
    ->Name("full_modal_dim/zorvane_pool_4")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Cairo, modal, 2, 0, true)
    ->Name("full_modal_dim/cairo")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, rot1_t1, 0, 1, 1, false)
    ->Name("rotated_1/zorvane_1_thread")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, rot1_t4, 0, 1, 4, false)
    ->Name("rotated_1/zorvane_pool_4")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Cairo, rot1, 0, 1, false)->Name("rotated_1/cairo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, rot2_t1, 0, 2, 1, false)
    ->Name("rotated_2/zorvane_1_thread")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, rot2_t4, 0, 2, 4, false)
    ->Name("rotated_2/zorvane_pool_4")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Cairo, rot2, 0, 2, false)->Name("rotated_2/cairo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, rot4_t1, 0, 4, 1, false)
    ->Name("rotated_4/zorvane_1_thread")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, rot4_t4, 0, 4, 4, false)
    ->Name("rotated_4/zorvane_pool_4")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Cairo, rot4, 0, 4, false)->Name("rotated_4/cairo")->Unit(benchmark::kMicrosecond);

// An open, settled action sheet over the full frame: composed in full each time, or through the
// cached sheet base.
void Sheet(benchmark::State& state, bool base)
{
    // One thread: the ratio compares the work of the two paths.
    compose::set_blit_thread_count_for_testing(1);
    overlay::RecordingScripts scripts;
    // The sheet opens at time 10 and is drawn at time 20, long after its slide of a fraction of a
    // second, so the timed frames show it at rest.
    overlay::action_sheet::set_frame_time(10.0);
    const JsonValue req = { { "id", 1 }, { "itemList", { "a", "b", "c" } } };
    overlay::action_sheet::take_requests(std::span(&req, 1), scripts);
    overlay::action_sheet::set_frame_time(20.0);
    const overlay::ui_overlay::Painter painter;
    compositor::set_ui_overlays(&painter);
    const compositor::FrameLayers l = scene().layers(2);
    // The base path goes through compose. The other one calls the row composer directly for rows 0
    // to 1920, so each iteration redraws the full frame; the time of overlay_reach counts in it,
    // though its result is dropped.
    auto one_frame = [&] {
        if (base) {
            (void)compositor::cpu::compose(frame(), l);
        } else {
            (void)compositor::cpu::overlay_reach(l);
            (void)compositor::cpu::compose_rows(frame(), l, { 0, kH });
        }
    };
    // Both rows time steady frames of the open sheet: the panel raster (and, for the base row,
    // the page image under it) is made by an untimed first frame, not by whichever iteration
    // comes first.
    one_frame();
    for (auto _ : state) {
        one_frame();
        benchmark::DoNotOptimize(frame().data());
    }
    // The sheet, its clock, the cached base and the painter are global state. All are reset here
    // so that the next row does not start with an open sheet or a pointer to a dead painter.
    compositor::set_ui_overlays(nullptr);
    overlay::action_sheet::clear(nullptr);
    overlay::action_sheet::set_frame_time(std::nullopt);
    compositor::sheet_base::release();
    compose::set_blit_thread_count_for_testing(0);
}
BENCHMARK_CAPTURE(Sheet, full, false)
    ->Name("action_sheet/full_frame")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sheet, base, true)
    ->Name("action_sheet/sheet_base")
    ->Unit(benchmark::kMicrosecond);

// Prints the usual table and also keeps the times by row name, because a ratio needs two rows that
// finish at different moments. If a name is reported more than once, the last run wins.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            // Time per iteration in the row's own unit. Rows that are compared must therefore be
            // registered with the same unit, or the ratio is off by the factor between them.
            m_cpu[name] = run.GetAdjustedCPUTime();
            m_real[name] = run.GetAdjustedRealTime();
            for (const char* c : { "gl_thread_ms", "gpu_done_ms" })
                if (auto it = run.counters.find(c); it != run.counters.end())
                    m_counters[name + ":" + c] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Call after the run, when the maps are filled. The goals are only printed, not enforced.
    // print divides the second row's time by the first's, so a larger figure favours the first: 6
    // ms for the full sheet against 1.5 ms with the base gives 4.00.
    void print_ratios() const
    {
        std::printf("\nprocessors online: %u\n", std::thread::hardware_concurrency());
        print_load("load average at the end");
        std::printf("\nShare of memcpy bandwidth (goal >= 0.50):\n");
        print("page/zorvane", "frame/memcpy");
        std::printf("\nRatios (cairo time / zorvane time; goals: frames and dimming >= 1.5, "
                    "rotated on one thread >= 1.0, on four >= 2.5):\n");
        for (const char* s : { "page", "page_fixed", "page_fixed_band_tab", "full_modal_dim" })
            print(std::string(s) + "/zorvane", std::string(s) + "/cairo");
        for (const char* s : { "page", "page_fixed_band_tab", "full_modal_dim" })
            print(std::string(s) + "/zorvane_pool_4", std::string(s) + "/cairo");
        for (const char* s : { "rotated_1", "rotated_2", "rotated_4" }) {
            print(std::string(s) + "/zorvane_1_thread", std::string(s) + "/cairo");
            print(std::string(s) + "/zorvane_pool_4", std::string(s) + "/cairo");
        }
        std::printf("\nSheet base (full frame time / sheet-base frame time; goal >= 3):\n");
        print("action_sheet/sheet_base", "action_sheet/full_frame");
        std::printf("\nGPU frames (engine-thread CPU time per GPU frame / cpu::compose of the "
                    "same frames on one thread; goal <= 0.25):\n");
        for (const char* s : bench_gpu::kRowNames) {
            const std::string row = std::string("gpu/") + s;
            // These rows use manual time, which the library reports as real time. The value they
            // set is the CPU time of the calling thread, so m_real holds CPU time here.
            auto a = find(m_real, row + "/gpu"), b = find(m_real, row + "/cpu_compose");
            // Counter keys are the full run name, then a colon and the counter, and the run name
            // may carry suffixes such as the iteration count. Hence the match on both ends of the
            // key; a counter that was not recorded reads as 0.
            auto counter = [&](std::string_view which) {
                double out = 0;
                for (const auto& [name, v] : m_counters)
                    if (name.rfind(row + "/gpu", 0) == 0 && name.ends_with(which)) out = v;
                return out;
            };
            // Here our time is on top, unlike in print, so smaller is better: 1 ms against 4 ms
            // gives 0.25.
            if (a && b)
                std::printf("  %-36s %.3f ms vs %.3f ms  %6.2f   (GL thread %.3f ms, done %.3f "
                            "ms; no goal)\n",
                    row.c_str(), *a, *b, *a / *b, counter(":gl_thread_ms"),
                    counter(":gpu_done_ms"));
        }
    }

    static void print_load(const char* when)
    {
        double load[3] = {};
        // getloadavg returns how many samples it filled in; with fewer than three nothing is
        // printed.
        if (::getloadavg(load, 3) == 3)
            std::printf("%s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
    }

private:
    // The CPU time of the measuring thread on both sides; where our side spreads over the
    // pool, wall time on both sides instead, so a busy machine, which makes the pool wait for
    // processors, also lengthens the peer's one thread by the time it waits.
    void print(const std::string& ours, const std::string& peer) const
    {
        // Both times are stored for every run, so the peer can be read by wall time even if it was
        // not registered with UseRealTime. A pair with a missing row, as after --benchmark_filter,
        // is left out.
        const bool wall = ours.find("pool") != std::string::npos;
        const auto& times = wall ? m_real : m_cpu;
        auto a = find(times, ours), b = find(times, peer);
        if (a && b)
            std::printf("  %-36s vs %-28s %6.2f%s\n", ours.c_str(), peer.c_str(), *b / *a,
                wall ? "  (wall time)" : "");
    }
    // Accepts the exact name or the name followed by "/" and a suffix. "page/zorvane_pool_4" finds
    // "page/zorvane_pool_4/real_time", while "page/zorvane" does not match it, because an
    // underscore follows instead of a slash.
    static std::optional<double> find(
        const std::map<std::string, double>& times, const std::string& prefix)
    {
        for (const auto& [name, time] : times)
            if (name == prefix || name.rfind(prefix + "/", 0) == 0) return time;
        return std::nullopt;
    }
    std::map<std::string, double> m_cpu;
    std::map<std::string, double> m_real;
    std::map<std::string, double> m_counters;
};

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argc and argv, and must come before the rows are run.
    benchmark::Initialize(&argc, argv);
    // Build both scenes first: made on first use, they would land in the first timed iteration
    // of whichever row came first (the cairo page row runs a single, far too long iteration).
    (void)scene();
    (void)cairo_scene();
    // The rows in this file register themselves before main starts; the GPU rows are added at run
    // time and have to be in place before the run below.
    bench_gpu::register_rows();
    RatioReporter reporter;
    RatioReporter::print_load("load average at the start");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
