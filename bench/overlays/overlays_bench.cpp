// The image preview and the picker sheet beside general libraries doing the same work:
//   - resampling a 4000 x 3000 picture into a 1170 x 2532 screen (1170 x 877) on one thread,
//     beside libswscale (SWS_AREA) and cairo (CAIRO_FILTER_GOOD), with the PSNR between them
//     and of each against the exact area average;
//   - one open preview frame at 1170 x 2532 (backdrop, fitted raster, chrome) beside a memcpy
//     of the frame;
//   - one three-column picker sheet frame at 1170 x 2532, scale 3, beside cairo and Pango
//     drawing the same mask, panel, lines and labels (the page under it put back untimed).
//     The mask goes on through the frame's blit workers; ZORV_BLIT_THREADS=1 keeps it on the
//     calling thread like cairo's.
//   build/bench/overlays/bench_overlays [--benchmark_filter=...]

#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/overlay/image_preview/motion.h"
#include "engine/host/overlay/image_preview/raster.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/interactions.h"
#include "engine/text/text_renderer.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zrv;

constexpr uint32_t kPw = 4000, kPh = 3000;
constexpr uint32_t kW = 1170, kH = 2532;

// The source picture as R, G, B, A bytes, 48,000,000 in all, built on the first call and shared
// from then on. main resamples it before the benchmarks start, so building it falls outside their
// timing.
const std::vector<uint8_t>& photo()
{
    static const std::vector<uint8_t> p = [] {
        std::vector<uint8_t> v(size_t(kPw) * kPh * 4);
        for (uint32_t y = 0; y < kPh; ++y)
            for (uint32_t x = 0; x < kPw; ++x) {
                uint8_t* q = &v[(size_t(y) * kPw + x) * 4];
                // Smooth gradients with fine detail, as a photograph has both.
                q[0] = uint8_t(128 + 100 * std::sin(x * 0.003) + 20 * std::sin(x * 0.9 + y * 0.7));
                // Red and green stay between 8 and 248, so the casts to a byte don't wrap. Their
                // fine waves repeat about every 7 and 5 pixels, close to the 3.4 source pixels
                // that go into one output pixel, so the way a scaler weighs its pixels shows in
                // the result.
                q[1] = uint8_t(128 + 100 * std::cos(y * 0.002) + 20 * std::sin(y * 1.3));
                // A diagonal ramp that reaches 577 before the modulo, so it drops from 255 to 0
                // twice across the picture and leaves two hard edges.
                q[2] = uint8_t((x * 7 + y * 3) / 64 % 256);
                q[3] = 255;
            }
        return v;
    }();
    return p;
}

// Width is the tighter side, 4000 / 1170 = 3.42 against 3000 / 2532 = 1.18, so the picture fills
// the width and its height becomes 877. All the scalers here and exact_area write this size, which
// psnr needs to compare them pixel by pixel.
const std::pair<uint32_t, uint32_t> kFit
    = overlay::image_preview::raster::fit_size(kPw, kPh, kW, kH);

std::vector<uint32_t> ours()
{
    return overlay::image_preview::raster::resample(photo(), kPw, kPh, kFit.first, kFit.second);
}

// The context is made and freed on each call, so its set-up counts in the benchmark's time.
std::vector<uint32_t> swscaled()
{
    // BGR0 puts blue first in memory, so a little-endian uint32_t reads as 0x00RRGGBB, the layout
    // exact_area packs and psnr compares.
    SwsContext* ctx = sws_getContext(int(kPw), int(kPh), AV_PIX_FMT_RGBA, int(kFit.first),
        int(kFit.second), AV_PIX_FMT_BGR0, SWS_AREA, nullptr, nullptr, nullptr);
    std::vector<uint32_t> out(size_t(kFit.first) * kFit.second);
    const uint8_t* src[1] = { photo().data() };
    const int src_stride[1] = { int(kPw * 4) };
    uint8_t* dst[1] = { reinterpret_cast<uint8_t*>(out.data()) };
    const int dst_stride[1] = { int(kFit.first * 4) };
    sws_scale(ctx, src, src_stride, 0, int(kPh), dst, dst_stride);
    sws_freeContext(ctx);
    return out;
}

// The photo in cairo's own pixel form, built once and kept for the life of the process, so callers
// must not destroy it. main calls cairo_scaled before the benchmarks, which keeps this conversion
// out of the timing.
cairo_surface_t* photo_surface()
{
    static cairo_surface_t* s = [] {
        cairo_surface_t* surface
            = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kPw), int(kPh));
        uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (uint32_t y = 0; y < kPh; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
            for (uint32_t x = 0; x < kPw; ++x) {
                const uint8_t* q = &photo()[(size_t(y) * kPw + x) * 4];
                // ARGB32 is a native-endian word with premultiplied colour. Alpha is 255
                // throughout, so the colour bytes go in unchanged.
                row[x] = 0xFF000000u | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
            }
        }
        // cairo has to be told after its pixels are written directly, or it may go on using what
        // it knew of them before.
        cairo_surface_mark_dirty(surface);
        return surface;
    }();
    return s;
}

std::vector<uint32_t> cairo_scaled()
{
    cairo_surface_t* dst
        = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(kFit.first), int(kFit.second));
    cairo_t* cr = cairo_create(dst);
    // Set before the source, so that the photo is placed in the scaled space and shrinks with it.
    // The axes have their own factors, 1170 / 4000 = 0.2925 and 877 / 3000 = 0.2923, so the
    // picture fills the output to its edges.
    cairo_scale(cr, double(kFit.first) / kPw, double(kFit.second) / kPh);
    cairo_set_source_surface(cr, photo_surface(), 0, 0);
    // The filter belongs to the pattern that cairo_set_source_surface has just made, so it must be
    // set after that call and before the paint.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
    std::vector<uint32_t> out(size_t(kFit.first) * kFit.second);
    const int stride = cairo_image_surface_get_stride(dst);
    // Copied row by row, because cairo chooses the stride and it may be wider than the pixels of a
    // row.
    for (uint32_t y = 0; y < kFit.second; ++y)
        std::memcpy(&out[size_t(y) * kFit.first],
            cairo_image_surface_get_data(dst) + size_t(y) * size_t(stride), kFit.first * 4);
    cairo_surface_destroy(dst);
    return out;
}

// The exact area average: each output pixel the mean of the picture under it, partly covered
// source pixels weighted by the part covered, rounded. The yardstick for all three.
std::vector<uint32_t> exact_area()
{
    const uint32_t fw = kFit.first, fh = kFit.second;
    const double sx = double(kPw) / fw, sy = double(kPh) / fh;
    // How much of source pixel `i` lies within the span from a0 to a1, from 0 to 1. With 3.419
    // source columns to an output column, output 0 takes columns 0 to 2 whole and 0.419 of column
    // 3; output 1 takes the other 0.581 of column 3.
    auto cover = [](double a0, double a1, uint32_t i) {
        return std::max(0.0, std::min(a1, double(i + 1)) - std::max(a0, double(i)));
    };
    std::vector<uint32_t> out(size_t(fw) * fh);
    for (uint32_t y = 0; y < fh; ++y)
        for (uint32_t x = 0; x < fw; ++x) {
            const double a0 = sy * y, a1 = sy * (y + 1), b0 = sx * x, b1 = sx * (x + 1);
            double sum[3] = {}, weight = 0;
            // The end is rounded up to take in the partly covered last row, and held to kPh
            // because rounding in sy * (y + 1) could carry it one row past the picture. The
            // columns below do the same with kPw.
            for (auto r = uint32_t(a0); r < std::min(uint32_t(std::ceil(a1)), kPh); ++r)
                for (auto c = uint32_t(b0); c < std::min(uint32_t(std::ceil(b1)), kPw); ++c) {
                    const double w = cover(a0, a1, r) * cover(b0, b1, c);
                    const uint8_t* q = &photo()[(size_t(r) * kPw + c) * 4];
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] += w * q[ch];
                    weight += w;
                }
            uint32_t px = 0;
            // Dividing by the summed weight rather than sx * sy keeps the mean right when the edge
            // covers carry rounding errors. Channel 0 goes to bits 16 to 23 and channel 2 to bits
            // 0 to 7; the top byte stays 0.
            for (int ch = 0; ch < 3; ++ch)
                px |= uint32_t(std::lround(sum[ch] / weight)) << (16 - 8 * ch);
            out[size_t(y) * fw + x] = px;
        }
    return out;
}

// Peak signal to noise ratio in dB over the three colour bytes; the top byte is left out, as it
// holds no colour. A mean squared error of 1 gives 48.13 dB. Equal pictures would divide by zero,
// so they answer 99. `b` must hold at least as many pixels as `a`.
double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int sh : { 0, 8, 16 }) {
            const double d = double((a[i] >> sh) & 0xFF) - double((b[i] >> sh) & 0xFF);
            se += d * d;
        }
    const double mse = se / (double(a.size()) * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_ResampleOurs(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ours());
}
BENCHMARK(BM_ResampleOurs)->Unit(benchmark::kMillisecond);

void BM_ResampleSwscaleArea(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(swscaled());
}
BENCHMARK(BM_ResampleSwscaleArea)->Unit(benchmark::kMillisecond);

void BM_ResampleCairoGood(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(cairo_scaled());
}
BENCHMARK(BM_ResampleCairoGood)->Unit(benchmark::kMillisecond);

// An open viewer at rest on a picture whose raster is in the cache.
void open_preview()
{
    using namespace overlay::image_preview;
    overlay::action_sheet::set_frame_time(100);
    overlay::input_clock::set(100);
    raster::clear_cache();
    raster::reset_jobs_for_testing();
    {
        // Queues a finished raster as if a job had just delivered it, under the key of name and
        // screen size. The name must match the first url opened below. The inner block lets the
        // jobs lock go before the viewer is opened.
        auto [lock, jobs] = raster::jobs();
        jobs->done.push_back({ { "photo", kW, kH },
            raster::Fitted {
                std::make_shared<const std::vector<uint32_t>>(ours()), kFit.first, kFit.second } });
    }
    auto req = json::parse(R"({"urls":["photo","b","c"]})");
    open(*req);
    overlay::action_sheet::set_frame_time(101);
    (void)take_requests({});
}

void BM_PreviewFrame(benchmark::State& state)
{
    open_preview();
    const auto fonts = text::shared_fonts();
    // Unlike the sheet's frame, this one is not refilled between passes, so from the second pass
    // on the preview is drawn over its own last output.
    std::vector<uint32_t> frame(size_t(kW) * kH, 0x808080);
    for (auto _ : state) {
        (void)overlay::image_preview::covers_page();
        overlay::image_preview::draw::render(frame, kW, kH, fonts.get(), 3);
        benchmark::DoNotOptimize(frame.data());
    }
    overlay::image_preview::clear();
}
BENCHMARK(BM_PreviewFrame)->Unit(benchmark::kMillisecond);

void BM_FrameMemcpy(benchmark::State& state)
{
    // Both vectors are filled when made, so their memory is already mapped before the loop starts.
    // One pass copies 1170 * 2532 * 4 = 11,849,760 bytes.
    std::vector<uint32_t> a(size_t(kW) * kH, 1), b(size_t(kW) * kH);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

const std::vector<std::vector<std::string>> kColumns = {
    { "北京市", "天津市", "河北省", "山西省", "内蒙古自治区", "辽宁省", "吉林省" },
    { "市辖区", "石家庄市", "唐山市", "秦皇岛市", "邯郸市", "邢台市", "保定市" },
    { "东城区", "西城区", "朝阳区", "丰台区", "石景山区", "海淀区", "门头沟区" },
};

host::picker_sheet::PickerSheetState open_sheet()
{
    wxml_renderer::PickerBinding b;
    b.id = "p";
    b.mode = "multiSelector";
    // Index 3 is chosen in each column, the same entry that the cairo side draws in its middle
    // row, so both sides lay out the same labels.
    b.value = "[3, 3, 3]";
    b.header_text = "选择地区";
    b.columns = kColumns;
    overlay::action_sheet::set_frame_time(100);
    auto s = host::picker_sheet::build(b);
    // In logical units: 390 x 844 at scale 3 is the 1170 x 2532 frame.
    s.view = { 390, 844 };
    overlay::action_sheet::set_frame_time(101);
    return s;
}

void BM_SheetFrame(benchmark::State& state)
{
    const auto s = open_sheet();
    const auto fonts = text::shared_fonts();
    std::vector<uint32_t> frame(size_t(kW) * kH, 0x808080);
    for (auto _ : state) {
        // The page under the sheet is put back outside the timing, on both sides.
        state.PauseTiming();
        // The mask is laid over what the frame already holds, so without this refill each pass
        // would start from the last one's finished sheet.
        std::fill(frame.begin(), frame.end(), 0x808080u);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            host::picker_sheet::render::render(frame, kW, kH, s, fonts.get(), 0, kH, 3));
    }
}
BENCHMARK(BM_SheetFrame)->Unit(benchmark::kMillisecond);

void BM_SheetFrameCairoPango(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(kW), int(kH));
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // The sheet's measures in pixels: its top edge at 1737, a bar of 135 and rows of 132. The 265
    // units of panel are the 45 of the bar plus five rows of 44, and they reach the bottom of the
    // frame.
    const double s = 3, top = (844 - 265) * s, bar = 45 * s, row = 44 * s;
    // Draws one line of text centred on `cx` with its top at `y`, in the grey `g`. The absolute
    // size is in pixels times PANGO_SCALE, so the screen's dpi plays no part. The layout copies
    // the font description, which can therefore be freed at once. Font and text must both be set
    // before the width is measured.
    auto label = [&](const std::string& text, double size, double cx, double y, double g) {
        PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC");
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, text.c_str(), -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        cairo_set_source_rgb(cr, g, g, g);
        cairo_move_to(cr, cx - w / 2.0, y);
        pango_cairo_show_layout(cr, layout);
    };
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the opaque grey page back; without it the half-black mask would take the page from
        // 0.5 to 0.25 and then 0.125 on later passes. The flush finishes this work before the
        // clock runs again.
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_paint(cr);
        cairo_surface_flush(surface);
        state.ResumeTiming();
        cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, top, kW, 265 * s);
        cairo_fill(cr);
        // Two full-width characters at 51 px are about 102 px wide, so a centre at 98 puts the
        // left edge near the 48 px margin. The label on the right mirrors this.
        label("取消", 17 * s, 16 * s + 50, top + 20, 0.53);
        label("确定", 17 * s, kW - 16 * s - 50, top + 20, 0.34);
        label("选择地区", 17 * s, kW / 2.0, top + 20, 0.1);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        // One-pixel lines at 2136 and 2267, the first and last pixel rows of the middle row, which
        // holds the chosen entry.
        cairo_rectangle(cr, 0, top + bar + 2 * row, kW, 1);
        cairo_rectangle(cr, 0, top + bar + 3 * row - 1, kW, 1);
        cairo_fill(cr);
        const double cw = kW / 3.0;
        for (size_t c = 0; c < kColumns.size(); ++c)
            for (int i = 1; i <= 5; ++i) {
                // Distance from the chosen entry: rows 1 to 5 give 2, 1, 0, 1, 2. The type shrinks
                // from 17 to 16 and 15 units as the distance grows, and the grey goes from 0 to
                // 112 and 176 of 255.
                const double d = std::min(std::fabs(double(i) - 3), 2.0);
                label(kColumns[c][size_t(i)], (17 - d) * s, cw * double(c) + cw / 2,
                    top + bar + (i - 1) * row + 20, (d <= 1 ? 112 * d : 112 + 64 * (d - 1)) / 255);
            }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_SheetFrameCairoPango)->Unit(benchmark::kMillisecond);

// The console table, and then each of ours beside its peer (medians when repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            // With repetitions the library also reports the mean, the deviation and other
            // aggregates; of these the median alone is kept. It replaces a plain run, and a later
            // plain run can't replace it. Without repetitions the latest plain run stands.
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            Times& t = m_times[r.run_name.function_name];
            // Adjusted times are in each benchmark's own unit. The ratios hold because all the
            // benchmarks here are registered in milliseconds, so a new one in a pair must be too.
            if (median || !t.median)
                t = { r.GetAdjustedRealTime(), r.GetAdjustedCPUTime(), median };
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Needs the times that ReportRuns collects, so it has to run after the benchmarks.
    void print_ratios() const
    {
        const struct {
            const char* what;
            const char* peer;
            const char* ours;
        } pairs[] = {
            { "resampling, swscale / ours", "BM_ResampleSwscaleArea", "BM_ResampleOurs" },
            { "resampling, cairo / ours", "BM_ResampleCairoGood", "BM_ResampleOurs" },
            { "preview frame, ours / memcpy", "BM_PreviewFrame", "BM_FrameMemcpy" },
            { "sheet frame, cairo+Pango / ours", "BM_SheetFrameCairoPango", "BM_SheetFrame" },
        };
        // The ratio is always `peer` over `ours`. For the preview the two names are swapped, so
        // that row tells how many memcpys one frame costs and lower is better, while in the other
        // rows above 1 means ours is faster.
        for (const auto& p : pairs) {
            const auto a = m_times.find(p.peer), b = m_times.find(p.ours);
            // A benchmark left out by --benchmark_filter has no entry, and its pair is skipped.
            if (a == m_times.end() || b == m_times.end()) continue;
            std::printf("%-34s %.2fx wall, %.2fx CPU\n", p.what, a->second.real / b->second.real,
                a->second.cpu / b->second.cpu);
        }
    }

private:
    struct Times {
        double real { 0 }, cpu { 0 };
        bool median { false };
    };
    std::map<std::string, Times> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv first. The four pictures are then made whatever
    // the filter says, which also builds the shared photo and its cairo surface before anything is
    // timed.
    benchmark::Initialize(&argc, argv);
    const auto a = ours(), s = swscaled(), c = cairo_scaled(), exact = exact_area();
    std::printf(
        "fit %u x %u; PSNR ours/swscale %.2f dB, ours/cairo %.2f dB, swscale/cairo %.2f dB\n",
        kFit.first, kFit.second, psnr(a, s), psnr(a, c), psnr(s, c));
    // All three weigh a span's edge pixels by their cover; the second line shows how close
    // each comes to doing so exactly.
    std::printf(
        "PSNR against the exact area average: ours %.2f dB, swscale %.2f dB, cairo %.2f dB\n",
        psnr(a, exact), psnr(s, exact), psnr(c, exact));
    RatioReporter reporter;
    // The library borrows the reporter without owning it, so it can live on the stack and still be
    // asked for its ratios afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
