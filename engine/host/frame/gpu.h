#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/result.h"
#include "engine/compositor/backend/backend_types.h"
#include "engine/compositor/backend/fault.h"
#include "engine/compositor/backend/host_env.h"
#include "engine/compositor/backend/select.h"
#include "engine/compositor/frame/frame_layers.h"

// The engine's view of a GPU compositor: what the backend slots of an engine hold and how
// frames are presented on one. No GPU compositor is built into this engine yet, so the
// process-wide opener is absent and every GPU preference ends in the gate's CPU verdict; tests
// install a fake one. Engine thread, except for the warm-up threads named below.
namespace zrv::host::frame {

// A native surface handed in by the host, which keeps it alive until detach or destroy.
struct SurfaceSpec {
    backend::SurfaceKind kind { backend::SurfaceKind::MetalLayer };
    void* pointer { nullptr };
};

struct OpenOptions {
    backend::SelectInput select;
    backend::DeviceInfo device;
    std::optional<backend::fault::FaultSpec> fault;
    bool log { false };
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint32_t canvas_w { 0 };
    uint32_t margin_px { 400 };
    bool use_verdict { true };
    // Opened ahead of a window the host attaches later (the warm-up): the device opens where
    // that window lives, so attaching it needs no new device and no second self-test.
    bool window_later { false };
};

// Timing figures of one GPU present, ms, and the bytes uploaded.
struct PresentStats {
    float prepare_ms { 0 };
    float compose_ms { 0 };
    float wait_ms { 0 };
    float encode_ms { 0 };
    float submit_ms { 0 };
    uint64_t uploaded { 0 };
};

struct GpuPresented {
    PresentStats stats;
};
struct GpuSkipped {
    std::string reason;
};
struct GpuError {
    std::string text;
};
using GpuPresentResult = std::variant<GpuPresented, GpuSkipped, GpuError>;

class GpuCompositor {
public:
    virtual ~GpuCompositor() = default;
    virtual GpuPresentResult present(const compositor::FrameLayers& layers) = 0;
    // Releases the surface and its textures; device and pipelines stay for the next surface.
    virtual void detach_surface() = 0;
    virtual Result<void> reattach_surface(const SurfaceSpec& surface, uint32_t w, uint32_t h) = 0;
    [[nodiscard]] virtual bool supports_xform() const = 0;
    [[nodiscard]] virtual backend::GpuApi api() const = 0;
    [[nodiscard]] virtual std::string adapter_name() const = 0;
    // Frames presented so far.
    [[nodiscard]] virtual uint32_t frame_count() const = 0;

    // For the frame verification: composes the frame into an offscreen target and reads it
    // back as RGBA bytes, rows top down.
    [[nodiscard]] virtual Result<std::vector<uint8_t>> compose_read_back(
        const compositor::FrameLayers& layers)
    {
        (void)layers;
        return Error::make(ErrorKind::Unsupported, "没有离屏合成");
    }
    // The CPU words of the latest passthrough frame; none after a layered frame.
    [[nodiscard]] virtual std::optional<std::span<const uint32_t>> last_passthrough() const
    {
        return std::nullopt;
    }
    // Passthrough frames compose the whole frame on the CPU (for the verification).
    virtual void set_full_reference(bool on) { (void)on; }
    // Memory warning: drops what is rebuilt on demand.
    virtual void release_caches() { }
};

// ZORV_GPU_VERIFY: every presented GPU frame composed again offscreen and held to the CPU
// compositor's frame. The summary line is printed when the log goes, if nothing differed.
struct VerifyLog {
    uint64_t frames { 0 };
    uint64_t mismatches { 0 };
    VerifyLog() = default;
    VerifyLog(const VerifyLog&) = delete;
    VerifyLog& operator=(const VerifyLog&) = delete;
    ~VerifyLog();
};
void verify_frame(GpuCompositor& gpu, const compositor::FrameLayers& layers, VerifyLog& log);

// An opened compositor with its GPU verdict, or the CPU verdict that explains why none opened.
struct Opened {
    std::unique_ptr<GpuCompositor> gpu;
    backend::BackendStatus status;
};
using OpenResult = std::variant<Opened, backend::BackendStatus>;
// Opens a compositor on a surface (or headless without one). Any thread.
using GpuOpener = std::function<OpenResult(const OpenOptions&, std::optional<SurfaceSpec>)>;

// The process's opener; installing one means GPU support is compiled in. Null removes it.
void set_gpu_opener(GpuOpener opener);
[[nodiscard]] bool gpu_compiled();
[[nodiscard]] OpenResult open_gpu_compositor(
    const OpenOptions& options, std::optional<SurfaceSpec> surface);

// What frame composition acts on after asking the presenting compositor.
struct NoGpu { };
struct PresentFailed {
    std::string text;
    uint32_t frame { 0 };
};
using PresentOutcome = std::variant<NoGpu, PresentFailed, GpuSkipped, GpuPresented>;
[[nodiscard]] PresentOutcome present_on(GpuCompositor* gpu, const compositor::FrameLayers& layers);

// A background open of a compositor without surface ("zorv-gpu-warm"). Dropping the handle
// detaches the thread; its compositor is freed when the thread ends.
class WarmHandle {
public:
    WarmHandle();
    ~WarmHandle();
    WarmHandle(WarmHandle&&) noexcept;
    WarmHandle& operator=(WarmHandle&&) noexcept;
    // Waits for the thread; none when it ended without a result.
    [[nodiscard]] std::optional<OpenResult> join();
    struct Shared;

private:
    friend std::optional<WarmHandle> spawn_open(backend::BackendPref, backend::PrefSource,
        backend::DeviceInfo, uint32_t, uint32_t, const backend::HostEnv&);
    std::shared_ptr<Shared> m_shared;
};

// Starts a background open when the gate would let a surface through.
[[nodiscard]] std::optional<WarmHandle> spawn_open(backend::BackendPref pref,
    backend::PrefSource source, backend::DeviceInfo device, uint32_t w, uint32_t h,
    const backend::HostEnv& env);

// The process-wide early warm-up slot: ((w, h), handle), filled before any engine exists.
void put_early(uint32_t w, uint32_t h, WarmHandle handle);
[[nodiscard]] std::optional<std::pair<std::pair<uint32_t, uint32_t>, WarmHandle>> take_early();

// Process level, before any engine: starts the font and GPU warm-ups. True when a GPU
// warm-up runs afterwards.
bool warmup(uint32_t width, uint32_t height, std::optional<backend::BackendPref> pref,
    backend::DeviceInfo device, float ratio);

// The platform code of this build in the backend gates (0: a desktop GPU path without tiers).
inline constexpr backend::Platform kPlatform = 0;

} // namespace zrv::host::frame
