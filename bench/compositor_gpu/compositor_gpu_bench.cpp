// The GPU compositor (OpenGL ES on whatever EGL offers: llvmpipe on a machine without a GPU)
// beside the CPU compositor on the same 1080 x 1920 frames: a steady scroll of a 10,300-row
// page and a rotating 780 x 780 transform layer. Per frame: the calling thread's time
// (preparation, uploads and submission: the engine thread's share), the GPU's completion time
// (software rasterisation on llvmpipe) and the bytes uploaded, as counters.
//   build/bench/compositor_gpu/bench_compositor_gpu [--benchmark_filter=...]

#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/compositor/gpu/compositor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace zrv;
using namespace zrv::compositor;

constexpr uint32_t kW = 1080;
constexpr uint32_t kH = 1920;
constexpr uint32_t kPageH = 10300;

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

std::unique_ptr<gpu::Compositor> open_gpu()
{
    auto device = gpu::open(backend::GpuNeeds::for_output(kW, kH, kW, kH, 400));
    if (device.is_error()) return nullptr;
    auto made = gpu::Compositor::from_gpu(device.release_value(), 400, std::nullopt, false);
    return made.is_ok() ? made.release_value() : nullptr;
}

struct Scene {
    PageCanvas page { make_raster(kW, kPageH) };
    Canvas card = make_raster(780, 780);
    std::vector<XformLayer> xforms;
    int frame = 0;

    FrameLayers layers(bool rotating)
    {
        FrameLayers l;
        l.width = kW;
        l.height = kH;
        l.scale = 3;
        l.page = &page;
        l.page_bg = 0xF5F5F5;
        if (rotating) {
            xforms.assign(1, XformLayer {});
            XformLayer& x = xforms[0];
            x.src = &card;
            x.serial = 1;
            x.src_pos = { 150, 600 };
            x.center = { 540, 990 };
            x.transform.rotate = float(frame % 360);
            l.xforms = xforms;
            l.scroll_px = 0;
        } else {
            // 16 rows a frame down the page and back.
            const int32_t span = int32_t(kPageH - kH);
            const int32_t p = (frame * 16) % (2 * span);
            l.scroll_px = p < span ? p : 2 * span - p;
        }
        ++frame;
        return l;
    }
};

void Gpu(benchmark::State& state, bool rotating)
{
    auto c = open_gpu();
    if (!c) {
        state.SkipWithError("no GL device");
        return;
    }
    Scene scene;
    double encode = 0, done = 0, bytes = 0;
    (void)c->compose_offscreen(scene.layers(rotating), true); // uploads the first view
    for (auto _ : state) {
        auto r = c->compose_offscreen(scene.layers(rotating), true);
        if (r.is_error()) {
            state.SkipWithError(r.error().display().c_str());
            return;
        }
        encode += r.value().encode_ms;
        done += r.value().gpu_done_ms.value_or(0);
        bytes += double(r.value().upload_bytes);
    }
    const double n = double(state.iterations());
    state.counters["thread_ms"] = encode / n;
    state.counters["gpu_done_ms"] = done / n;
    state.counters["upload_rows"] = bytes / n / (kW * 4.0);
}

void Cpu(benchmark::State& state, bool rotating)
{
    Scene scene;
    std::vector<uint32_t> frame(size_t(kW) * kH, 0);
    for (auto _ : state) {
        (void)cpu::compose(frame, scene.layers(rotating));
        benchmark::DoNotOptimize(frame.data());
    }
}

BENCHMARK_CAPTURE(Gpu, scroll, false)->Name("scroll/gpu")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cpu, scroll, false)->Name("scroll/cpu")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Gpu, rotate, true)->Name("rotate_780/gpu")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cpu, rotate, true)->Name("rotate_780/cpu")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
