/*
 * Opens GPU compositors, either on request or ahead of time on a background thread, and presents
 * or verifies frames on them. warmup() settles preference and size, spawn_open() asks the gate and
 * starts the thread, and the resulting handle waits in a process-wide slot until take_early()
 * moves it out and join() yields the compositor or the CPU verdict. The installed opener and that
 * slot are the shared state, each under its own mutex. Presenting and verifying work on a
 * compositor the caller already holds and touch neither.
 */
#include "engine/host/frame/gpu.h"
#include "engine/base/elapsed.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "engine/base/numeric.h"
#include "engine/base/thread.h"
#include "engine/compositor/backend/diag.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/host/frame/frame_stats.h"
#include "engine/host/frame/gpu_open.h"
#include "engine/text/text_renderer.h"

namespace zrv::host::frame {

namespace {

std::mutex g_opener_lock;
GpuOpener g_opener;

std::mutex g_early_lock;
std::optional<std::pair<std::pair<uint32_t, uint32_t>, WarmHandle>> g_early;

} // namespace

void set_gpu_opener(GpuOpener opener)
{
    std::lock_guard lock(g_opener_lock);
    g_opener = std::move(opener);
}

bool gpu_compiled()
{
    std::lock_guard lock(g_opener_lock);
    return backend::kGpuCompiled || bool(g_opener);
}

OpenResult open_gpu_compositor(const OpenOptions& options, std::optional<SurfaceSpec> surface)
{
    // The opener is copied under the lock and called after its release, so a long open does not
    // hold up gpu_compiled() or set_gpu_opener().
    GpuOpener opener;
    {
        std::lock_guard lock(g_opener_lock);
        opener = g_opener;
    }
    if (opener) return opener(options, surface);
    // The GL compositor built into this engine, unless a test installed its own opener.
    if (backend::kGpuCompiled) return open_gl(options, surface);
    return backend::BackendStatus::cpu(
        options.select.pref, options.select.source, "未编译 GPU 支持");
}

PresentOutcome present_on(GpuCompositor* gpu, const compositor::FrameLayers& layers)
{
    if (!gpu) return NoGpu {};
    GpuPresentResult r = gpu->present(layers);
    if (auto* e = std::get_if<GpuError>(&r)) return PresentFailed { e->text, gpu->frame_count() };
    if (auto* s = std::get_if<GpuSkipped>(&r)) return *s;
    return std::get<GpuPresented>(r);
}

VerifyLog::~VerifyLog()
{
    if (frames && !mismatches) backend::diag::emit(backend::diag::verify_summary(frames));
}

void verify_frame(GpuCompositor& gpu, const compositor::FrameLayers& layers, VerifyLog& log)
{
    ++log.frames;
    // Has to be on before the compose below, so that a passthrough frame yields CPU words for the
    // whole frame.
    gpu.set_full_reference(true);
    auto read = gpu.compose_read_back(layers);
    if (read.is_error()) {
        // A failed read-back counts as a mismatch too, which also keeps the log's closing summary
        // from being printed.
        ++log.mismatches;
        std::fprintf(stderr, "❌ GPU 校验失败（帧#%llu）：%s\n",
            static_cast<unsigned long long>(log.frames), read.error().message.c_str());
        return;
    }
    // A passthrough frame is held to the CPU words it took: overlays animate by wall clock,
    // so a second CPU composition would be at another phase.
    std::vector<uint32_t> cpu;
    std::span<const uint32_t> words;
    if (auto pass = gpu.last_passthrough()) {
        words = *pass;
    } else {
        cpu.assign(size_t(layers.width) * layers.height, 0);
        (void)compositor::cpu::compose(cpu, layers);
        words = cpu;
    }
    const std::vector<uint8_t>& rgba = read.value();
    const size_t n = std::min(words.size(), rgba.size() / 4);
    const uint32_t w = std::max<uint32_t>(layers.width, 1);
    for (size_t i = 0; i < n; ++i) {
        // Packs the read-back bytes in the layout of the CPU words: 12 34 56 FF becomes 0x123456.
        // Alpha is left out here and the CPU word's top byte is masked off below, so only colour
        // is compared.
        const uint32_t g
            = uint32_t { rgba[4 * i] } << 16 | uint32_t { rgba[4 * i + 1] } << 8 | rgba[4 * i + 2];
        if (g == (words[i] & 0xFFFFFF)) continue;
        // The first differing pixel ends the check, so a frame adds at most one mismatch. With w =
        // 100, index 250 is reported as x 50, y 2.
        ++log.mismatches;
        backend::diag::emit(backend::diag::verify_mismatch(
            log.frames, uint32_t(i % w), uint32_t(i / w), words[i], g));
        return;
    }
}

struct WarmHandle::Shared {
    std::mutex lock;
    std::optional<OpenResult> result;
    std::thread thread;
};

WarmHandle::WarmHandle() = default;
WarmHandle::WarmHandle(WarmHandle&&) noexcept = default;
WarmHandle& WarmHandle::operator=(WarmHandle&& other) noexcept
{
    if (this != &other) {
        // Destroying a joinable std::thread calls std::terminate, so the old warm-up is detached
        // before its state is let go.
        if (m_shared && m_shared->thread.joinable()) m_shared->thread.detach();
        m_shared = std::move(other.m_shared);
    }
    return *this;
}

WarmHandle::~WarmHandle()
{
    // A dropped warm-up is left to finish; its compositor goes with the shared state.
    if (m_shared && m_shared->thread.joinable()) m_shared->thread.detach();
}

std::optional<OpenResult> WarmHandle::join()
{
    if (!m_shared) return std::nullopt;
    if (m_shared->thread.joinable()) m_shared->thread.join();
    std::lock_guard lock(m_shared->lock);
    auto result = std::move(m_shared->result);
    // A moved-from optional still counts as holding a value; the reset is what makes a second
    // join() return none.
    m_shared->result.reset();
    return result;
}

std::optional<WarmHandle> spawn_open(backend::BackendPref pref, backend::PrefSource source,
    backend::DeviceInfo device, uint32_t w, uint32_t h, const backend::HostEnv& env)
{
    backend::SelectInput input;
    input.source = source;
    input.platform = kPlatform;
    input.pref = pref;
    input.gpu_built = gpu_compiled();
    // The gate is asked as if a window were there, although the warm-up opens without one. The
    // same input travels on to the opener.
    input.has_surface = true;
    input.device = &device;
    if (auto verdict = backend::select::pre_gpu(input)) {
        std::fprintf(stderr, "🎨 GPU 不预热：%s\n", verdict->reason.c_str());
        return std::nullopt;
    }
    OpenOptions options;
    options.select = input;
    // The input points at this function's own parameter, which may be gone when the thread runs.
    // The pointer is cleared here and set again inside the thread, to the device copy the closure
    // owns.
    options.select.device = nullptr;
    options.device = device;
    if (const auto* spec = env.gpu_fault.valid()) options.fault = *spec;
    options.log = env.gpu_log;
    options.width = w;
    options.height = h;
    options.canvas_w = w;
    options.window_later = true;
    WarmHandle handle;
    handle.m_shared = std::make_shared<WarmHandle::Shared>();
    auto shared = handle.m_shared;
    try {
        shared->thread = std::thread([shared, options]() mutable {
            set_current_thread_name("zorv-gpu-warm");
            const std::string pinned = affinity::pin_current_thread();
            if (options.log) std::fprintf(stderr, "%s\n", pinned.c_str());
            const auto start = std::chrono::steady_clock::now();
            options.select.device = &options.device;
            OpenResult r = open_gpu_compositor(options, std::nullopt);
            const bool opened = std::holds_alternative<Opened>(r);
            std::fprintf(stderr, "🎨 GPU 预热%s：%llums（与建引擎 / 首页启动并行）\n",
                opened ? "完成" : "没过门槛", static_cast<unsigned long long>(ms_since(start)));
            std::lock_guard lock(shared->lock);
            shared->result = std::move(r);
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return handle;
}

void put_early(uint32_t w, uint32_t h, WarmHandle handle)
{
    std::lock_guard lock(g_early_lock);
    // Dropping an earlier handle detaches its thread, so only the newest warm-up can be taken.
    g_early.reset();
    g_early.emplace(std::pair { w, h }, std::move(handle));
}

std::optional<std::pair<std::pair<uint32_t, uint32_t>, WarmHandle>> take_early()
{
    std::lock_guard lock(g_early_lock);
    auto out = std::move(g_early);
    g_early.reset();
    return out;
}

bool warmup(uint32_t width, uint32_t height, std::optional<backend::BackendPref> pref,
    backend::DeviceInfo device, float ratio)
{
    try {
        // Fonts load on their own detached thread. If it cannot start, the GPU part still goes
        // ahead, and the return value says nothing about fonts.
        std::thread([] {
            set_current_thread_name("zorv-font-warm");
            (void)affinity::pin_current_thread();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = text::shared_fonts() != nullptr;
            std::fprintf(stderr, "🔤 字体预热%s：%llums\n", ok ? "完成" : "失败",
                static_cast<unsigned long long>(ms_since(start)));
        }).detach();
    } catch (const std::system_error&) {
    }
    const backend::HostEnv env = backend::HostEnv::from_process();
    // The host's ratio and sizes are outside input: an infinite or huge product saturates.
    const float r = std::isfinite(ratio) && ratio > 0.1f ? ratio : 1.0f;
    // A ratio that is not finite or not above 0.1 counts as 1: 360 x 800 at 2.5 gives 900 x 2000,
    // at 0 it stays 360 x 800. Zero sides are raised to 1 first.
    const uint32_t w = saturate_cast<uint32_t>(float(std::max<uint32_t>(width, 1)) * r);
    const uint32_t h = saturate_cast<uint32_t>(float(std::max<uint32_t>(height, 1)) * r);
    backend::BackendPref effective = backend::BackendPref::Cpu;
    backend::PrefSource source = backend::PrefSource::Default;
    // A valid environment setting beats the host's preference; with neither, the preference is the
    // CPU. The source is carried along with the choice into the gate.
    if (const auto* over = env.backend.valid()) {
        effective = *over;
        source = backend::PrefSource::Env;
    } else if (pref) {
        effective = *pref;
        source = backend::PrefSource::Host;
    }
    auto handle = spawn_open(effective, source, device, w, h, env);
    if (!handle) return false;
    put_early(w, h, std::move(*handle));
    return true;
}

} // namespace zrv::host::frame
