// The GPU compositor (OpenGL ES on whatever EGL offers: llvmpipe on a machine without a GPU)
// beside the CPU compositor on the same 1080 x 1920 frames: a steady scroll of a 10,300-row
// page, a rotating 780 x 780 transform layer, a modal over the page and an action sheet sliding
// in and out. The compositor runs as the engine runs it, its GL calls on its own thread. Each
// GPU row's time is the calling thread's CPU time per frame (preparation, the rows copied for
// upload, handing the frame over: the engine thread's share), measured without the wait for
// the GPU; its counters give the wall time of the same calls, the CPU composition of overlay
// rows inside it, the GL thread's CPU time per frame (the driver's calls), the completion time
// (from the call's return until the frame is drawn: the GL thread and llvmpipe's
// rasterisation, no goal) and the rows uploaded (mean and largest). Each CPU row composes the same
// frames with cpu::compose on one thread, so both sides count the work, not the machine's load.

#include "bench/compositor/gpu_rows.h"

#include "engine/compositor/blit_pool.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/compositor/gpu/compositor.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/states.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/json/json.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace zrv::bench_gpu {

namespace {

using namespace zrv::compositor;

constexpr uint32_t kW = 1080;
constexpr uint32_t kH = 1920;
constexpr uint32_t kPageH = 10300;

enum class Kind { Scroll, Rotate, Modal, Sheet };

Canvas make_raster(uint32_t w, uint32_t h)
{
    Canvas c = Canvas::create(w, h).release_value();
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t* row = c.row(y);
        for (uint32_t x = 0; x < w; ++x)
            row[x] = (x & 0xFF) | ((y & 0xFF) << 8) | (((x ^ y) & 0xFF) << 16) | 0xFF000000u;
    }
    return c;
}

double thread_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The frames of one kind, one per call, with the overlays of this thread set up for them.
struct Scene {
    PageCanvas page { make_raster(kW, kPageH) };
    Canvas card = make_raster(780, 780);
    std::vector<XformLayer> xforms;
    overlay::ui_overlay::Painter painter;
    overlay::RecordingScripts scripts;
    overlay::ModalState modal = overlay::ModalState::make("标题", "内容");
    Kind kind;
    int frame = 0;
    double clock = 100;

    explicit Scene(Kind k)
        : kind(k)
    {
        set_ui_overlays(&painter);
    }
    ~Scene()
    {
        overlay::action_sheet::clear(nullptr);
        overlay::action_sheet::set_frame_time(std::nullopt);
        sheet_base::release();
        set_ui_overlays(nullptr);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    FrameLayers next()
    {
        FrameLayers l;
        l.width = kW;
        l.height = kH;
        l.scale = 3;
        l.page = &page;
        l.page_bg = 0xF5F5F5;
        l.scroll_px = 777;
        switch (kind) {
        case Kind::Scroll: {
            // 16 rows a frame down the page and back.
            const int32_t span = int32_t(kPageH - kH);
            const int32_t p = (frame * 16) % (2 * span);
            l.scroll_px = p < span ? p : 2 * span - p;
            break;
        }
        case Kind::Rotate: {
            xforms.assign(1, XformLayer {});
            XformLayer& x = xforms[0];
            x.src = &card;
            x.serial = 1;
            x.src_pos = { 150, 600 };
            x.center = { 540, 990 };
            x.transform.rotate = float(frame % 360);
            l.xforms = xforms;
            break;
        }
        case Kind::Modal:
            l.overlays.modal = &modal;
            break;
        case Kind::Sheet: {
            // Slides in over 0.3 s, rests, slides out, and opens again: 60 frames a second.
            const int phase = frame % 48;
            clock += 1.0 / 60;
            if (phase == 0) {
                overlay::action_sheet::set_frame_time(clock);
                const JsonValue req { { "id", uint64_t(frame + 1) },
                    { "itemList", { "拍照", "从相册选择", "保存图片" } } };
                overlay::action_sheet::take_requests(std::span(&req, 1), scripts);
            } else if (phase == 24) {
                // A tap on the mask closes it.
                overlay::action_sheet::set_frame_time(clock);
                (void)overlay::action_sheet::on_press(0, 10, 360, 640);
                (void)overlay::action_sheet::on_release(scripts, 0, 10, 360, 640);
            }
            overlay::action_sheet::set_frame_time(clock);
            break;
        }
        }
        ++frame;
        return l;
    }
};

std::unique_ptr<gpu::Compositor> open_gpu()
{
    auto device = gpu::open(backend::GpuNeeds::for_output(kW, kH, kW, kH, 400));
    if (device.is_error()) return nullptr;
    auto made = gpu::Compositor::from_gpu(device.release_value(), 400, std::nullopt, false);
    if (made.is_error()) return nullptr;
    auto c = made.release_value();
    c->set_threaded(true);
    return c;
}

void Gpu(benchmark::State& state, Kind kind)
{
    auto c = open_gpu();
    if (!c) {
        state.SkipWithError("no GL device");
        return;
    }
    Scene scene(kind);
    // Untimed: the first view's uploads, the driver's shader variants, and for the scroll
    // every row of the page ring touched once (two views 1152 rows apart cover its 3072 rows),
    // as a page scrolled for a while has it: a fresh ring row would cost a page fault.
    if (kind == Kind::Scroll) {
        scene.frame = 228;
        (void)c->compose_offscreen(scene.next(), true);
        scene.frame = 300;
    }
    for (int i = 0; i < 3; ++i)
        (void)c->compose_offscreen(scene.next(), true);
    double wall = 0, done = 0, bytes = 0, rows_max = 0, pass = 0;
    const double gl0 = c->gl_thread_ms();
    for (auto _ : state) {
        const FrameLayers l = scene.next();
        const double cpu0 = thread_ms();
        const auto start = std::chrono::steady_clock::now();
        auto r = c->compose_offscreen(l, false);
        const double spent = thread_ms() - cpu0;
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
        if (r.is_error()) {
            state.SkipWithError(r.error().display().c_str());
            return;
        }
        state.SetIterationTime(spent / 1e3);
        const auto idle = std::chrono::steady_clock::now();
        (void)c->wait_idle();
        done += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - idle)
                    .count();
        bytes += double(r.value().upload_bytes);
        pass += r.value().pass_compose_ms;
        rows_max = std::max(rows_max, double(r.value().upload_bytes) / (kW * 4.0));
    }
    const double n = double(state.iterations());
    state.counters["wall_ms"] = wall / n;
    // The CPU composition inside a passthrough frame (the overlay's rows), wall time.
    state.counters["pass_compose_ms"] = pass / n;
    state.counters["gpu_done_ms"] = done / n;
    state.counters["gl_thread_ms"] = (c->gl_thread_ms() - gl0) / n;
    state.counters["upload_rows"] = bytes / n / (kW * 4.0);
    state.counters["upload_rows_max"] = rows_max;
}

void Cpu(benchmark::State& state, Kind kind)
{
    compose::set_blit_thread_count_for_testing(1);
    Scene scene(kind);
    std::vector<uint32_t> frame(size_t(kW) * kH, 0);
    for (int i = 0; i < 3; ++i)
        (void)cpu::compose(frame, scene.next());
    for (auto _ : state) {
        const FrameLayers l = scene.next();
        const double cpu0 = thread_ms();
        (void)cpu::compose(frame, l);
        state.SetIterationTime((thread_ms() - cpu0) / 1e3);
        benchmark::DoNotOptimize(frame.data());
    }
    compose::set_blit_thread_count_for_testing(0);
}

// llvmpipe renders a 1080 x 1920 frame in hundreds of milliseconds on a busy machine: a fixed
// number of frames keeps the rows short.
void rows()
{
    struct Row {
        const char* name;
        Kind kind;
    };
    for (const Row& r : { Row { "scroll_10300", Kind::Scroll }, Row { "rotate_780", Kind::Rotate },
             Row { "modal", Kind::Modal }, Row { "action_sheet_slide", Kind::Sheet } }) {
        benchmark::RegisterBenchmark((std::string("gpu/") + r.name + "/gpu").c_str(),
            [k = r.kind](benchmark::State& s) { Gpu(s, k); })
            ->UseManualTime()
            ->Iterations(48)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("gpu/") + r.name + "/cpu_compose").c_str(),
            [k = r.kind](benchmark::State& s) { Cpu(s, k); })
            ->UseManualTime()
            ->Iterations(480)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

void register_rows()
{
    rows();
}

const char* const kRowNames[] = { "scroll_10300", "rotate_780", "modal", "action_sheet_slide" };

} // namespace zrv::bench_gpu
