// Backend choice: the verdict in force, the GPU slots and their moves, and the warm-ups.

#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "engine/compositor/backend/diag.h"
#include "engine/host/mini_engine.h"

namespace zrv::host {

using backend::BackendKind;
using backend::BackendPref;
using backend::BackendStatus;
using backend::PrefSource;

namespace {

// Reasons carried by a CPU verdict: this one when a GPU open gets a null pointer, the next when
// only a surface kind is known.
constexpr std::string_view kNoSurface = "未挂载 surface（宿主需调用 zrv_app_attach_surface）";
constexpr std::string_view kKindOnly
    = "只挂了 surface 种类、没有原生指针，GPU 无从上屏（用 attach_native_surface）";

std::string adapter_text(const frame::GpuCompositor& gpu)
{
    return fmt::format("{} · {}", backend::display_name(gpu.api()), gpu.adapter_name());
}

} // namespace

// A valid environment override beats the host's preference, which beats the CPU default, and
// `source` records which one won. `device` points into m_fs, so the result must not outlive the
// engine.
backend::SelectInput MiniEngine::select_input(bool surface) const
{
    backend::SelectInput in;
    in.device = &m_fs.device_info;
    if (const auto* over = m_env.backend.valid()) {
        in.pref = *over;
        in.source = PrefSource::Env;
    } else if (m_fs.backend_pref) {
        in.pref = *m_fs.backend_pref;
        in.source = PrefSource::Host;
    } else {
        in.pref = BackendPref::Cpu;
        in.source = PrefSource::Default;
    }
    in.platform = frame::kPlatform;
    in.gpu_built = frame::gpu_compiled();
    in.has_surface = surface;
    return in;
}

// The host is flagged only when the active backend itself changes and the caller asks for it; a
// verdict that differs just in its reason is still logged and stored.
void MiniEngine::store_verdict(BackendStatus verdict, bool announce)
{
    if (verdict == m_backend) return;
    if (announce && verdict.active != m_backend.active) m_fs.backend_changed = true;
    // Logged before the move below, which empties `verdict`.
    backend::diag::emit(backend::diag::selected(verdict));
    m_backend = std::move(verdict);
}

// Used when there is no native surface. Even if nothing rules the GPU out beforehand, the answer
// is CPU, because there is no pointer to present to.
BackendStatus MiniEngine::select_backend() const
{
    const backend::SelectInput in = select_input(m_fs.surface_kind.has_value());
    if (auto verdict = backend::select::pre_gpu(in)) return *verdict;
    return BackendStatus::cpu(in.pref, in.source, std::string(kKindOnly));
}

// With a native surface the refresh stores the verdict itself; only without one does the choice
// rest on the surface kind.
void MiniEngine::reselect_backend(bool announce)
{
    if (refresh_native_backend(announce)) return;
    store_verdict(select_backend(), announce);
}

// Returns false, changing nothing, without a native surface. Otherwise it takes the first that
// applies: a verdict that rules the GPU out, a remembered failure, the compositor in use, a
// finished warm-up, a spare, and last a fresh open.
bool MiniEngine::refresh_native_backend(bool announce)
{
    if (!m_fs.host_surface) return false;
    const backend::SelectInput in = select_input(true);
    BackendStatus verdict;
    if (auto gate = backend::select::pre_gpu(in)) {
        // A verdict against the GPU empties all three slots, but only losing the compositor in use
        // is a structural change.
        m_fs.gpu_spare.reset();
        m_fs.gpu_warm.reset();
        if (std::exchange(m_fs.gpu, nullptr)) mark_structural();
        // A remembered failure is final for this branch: its text becomes the reason and no new
        // open is tried.
        verdict = *gate;
    } else if (m_fs.gpu_failed) {
        verdict = BackendStatus::cpu(in.pref, in.source, *m_fs.gpu_failed);
    } else if (m_fs.gpu) {
        verdict = BackendStatus::gpu(in.pref, in.source, adapter_text(*m_fs.gpu));
    } else {
        std::optional<BackendStatus> decided;
        if (m_fs.gpu_warm) {
            frame::WarmHandle handle = std::move(*m_fs.gpu_warm);
            // Moving from an optional leaves it engaged, so the reset is what empties the slot
            // that prewarm_gpu tests.
            m_fs.gpu_warm.reset();
            const auto start = std::chrono::steady_clock::now();
            auto result = handle.join();
            const double waited = std::chrono::duration<double, std::milli>(
                std::chrono::steady_clock::now() - start)
                                      .count();
            if (waited > 1.0)
                std::fprintf(stderr, "🎨 挂 surface 时 GPU 预热还没完，等了 %.0fms\n", waited);
            // An opened compositor becomes the spare and goes through the reattach below. A status
            // settles the verdict and skips the open, while an empty result falls through to it.
            if (result) {
                if (auto* opened = std::get_if<frame::Opened>(&*result))
                    m_fs.gpu_spare = std::move(opened->gpu);
                else
                    decided = std::get<BackendStatus>(*result);
            }
        }
        if (!decided && m_fs.gpu_spare) {
            // Taken out of the slot first, so a spare that cannot be reattached is destroyed at
            // the end of this block, before open_gpu creates another.
            std::unique_ptr<frame::GpuCompositor> spare = std::move(m_fs.gpu_spare);
            if (m_fs.host_surface->pointer) {
                const auto start = std::chrono::steady_clock::now();
                auto attached
                    = spare->reattach_surface(*m_fs.host_surface, frame_width(), frame_height());
                const double ms = std::chrono::duration<double, std::milli>(
                    std::chrono::steady_clock::now() - start)
                                      .count();
                if (attached.is_ok()) {
                    std::fprintf(stderr,
                        "🎨 GPU 合成器复用：只换 surface（%.1fms，不重开设备、不重跑自检）\n", ms);
                    // The adapter text is read while `spare` still owns the compositor; the next
                    // line gives it away.
                    decided = BackendStatus::gpu(in.pref, in.source, adapter_text(*spare));
                    m_fs.gpu = std::move(spare);
                    m_fs.damage.force_compose = true;
                } else {
                    std::fprintf(stderr, "🎨 GPU 合成器复用失败（%s），重开\n",
                        attached.error().message.c_str());
                }
            }
        }
        if (!decided) decided = open_gpu(m_fs.host_surface->kind, m_fs.host_surface->pointer, in);
        verdict = std::move(*decided);
    }
    store_verdict(std::move(verdict), announce);
    return true;
}

// On success the new compositor is placed in m_fs.gpu and a structural change is marked. On
// failure m_fs.gpu is left alone and the CPU status explains why.
BackendStatus MiniEngine::open_gpu(
    backend::SurfaceKind kind, void* pointer, const backend::SelectInput& input)
{
    if (!pointer) return BackendStatus::cpu(input.pref, input.source, std::string(kNoSurface));
    frame::OpenOptions options;
    options.select = input;
    options.device = m_fs.device_info;
    if (const auto* spec = m_env.gpu_fault.valid()) options.fault = *spec;
    options.log = m_env.gpu_log;
    options.width = frame_width();
    options.height = frame_height();
    options.canvas_w = frame_width();
    frame::OpenResult result
        = frame::open_gpu_compositor(options, frame::SurfaceSpec { kind, pointer });
    if (auto* cpu = std::get_if<BackendStatus>(&result)) return *cpu;
    auto& opened = std::get<frame::Opened>(result);
    m_fs.gpu = std::move(opened.gpu);
    mark_structural();
    return opened.status;
}

// The preference is stored even when the environment overrides it; the conflict is logged only if
// the two differ.
void MiniEngine::set_backend_pref(BackendPref pref)
{
    m_fs.backend_pref = pref;
    if (const auto* over = m_env.backend.valid(); over && *over != pref)
        backend::diag::emit(backend::diag::env_overrides_host(*over, pref));
    reselect_backend(true);
}

void MiniEngine::set_device_info(const backend::DeviceInfo& info)
{
    m_fs.device_info = info;
    reselect_backend(true);
}

// Detaching first clears the native surface, so the reselect decides by kind alone. The result is
// returned instead of being announced.
BackendKind MiniEngine::attach_surface(backend::SurfaceKind kind)
{
    detach_native_surface();
    m_fs.surface_kind = kind;
    reselect_backend(false);
    return m_backend.active;
}

void MiniEngine::detach_surface()
{
    detach_native_surface();
    m_fs.surface_kind.reset();
    reselect_backend(false);
}

BackendKind MiniEngine::attach_native_surface(backend::SurfaceKind kind, void* pointer)
{
    detach_native_surface();
    m_fs.surface_kind = kind;
    if (pointer)
        m_fs.host_surface = frame::SurfaceSpec { kind, pointer };
    else
        m_fs.host_surface.reset();
    (void)refresh_native_backend(false);
    return m_backend.active;
}

// Parks the compositor as the spare so that the next attach can swap the surface without opening
// the device again. The verdict is not touched here; the callers reselect afterwards.
void MiniEngine::detach_native_surface()
{
    m_fs.host_surface.reset();
    if (!m_fs.gpu) return;
    m_fs.gpu->detach_surface();
    m_fs.gpu_spare = std::move(m_fs.gpu);
    m_fs.damage.force_compose = true;
}

// Returns true only when a warm-up now sits in the slot. A compositor in use, a spare, a running
// warm-up or an earlier failure each rule it out.
bool MiniEngine::prewarm_gpu()
{
    if (m_fs.gpu || m_fs.gpu_spare || m_fs.gpu_warm || m_fs.gpu_failed) {
        std::fprintf(stderr, "🎨 GPU 不预热：已有合成器 / 正在预热 / 本实例失败过\n");
        return false;
    }
    const uint32_t w = frame_width();
    const uint32_t h = frame_height();
    if (auto early = frame::take_early()) {
        // An early warm-up is used only if its size equals the frame's, say 1170 x 2532 for both;
        // otherwise it is dropped and a new one is started.
        if (early->first == std::pair { w, h }) {
            m_fs.gpu_warm = std::move(early->second);
            return true;
        }
        std::fprintf(stderr, "%s\n",
            fmt::format("🎨 GPU 预热的尺寸 ({}, {}) 与引擎 ({}, {}) 不一致，重开",
                early->first.first, early->first.second, w, h)
                .c_str());
    }
    const backend::SelectInput in = select_input(true);
    auto handle = frame::spawn_open(in.pref, in.source, m_fs.device_info, w, h, m_env);
    if (!handle) return false;
    m_fs.gpu_warm = std::move(*handle);
    return true;
}

} // namespace zrv::host
