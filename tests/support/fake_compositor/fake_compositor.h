#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/host/frame/gpu.h"

// A stand-in GPU compositor for tests. Its script says how each present answers (presented by
// default); a log shared with the test records opens, presents, detaches and reattaches.
namespace zrv::test_support {

struct FakeGpuLog {
    uint32_t opens { 0 };
    uint32_t presents { 0 };
    uint32_t detaches { 0 };
    uint32_t reattaches { 0 };
    size_t last_xforms { 0 }; // transform layers handed to the last present
    // Answers for the coming presents, first first; empty means "presented".
    std::vector<host::frame::GpuPresentResult> script;
    // When set, the next reattach fails with this text.
    std::optional<std::string> reattach_error;
    // When set, opening fails with a CPU verdict of this reason.
    std::optional<std::string> open_refusal;
};

class FakeGpu final : public host::frame::GpuCompositor {
public:
    explicit FakeGpu(std::shared_ptr<FakeGpuLog> log)
        : m_log(std::move(log))
    {
    }
    host::frame::GpuPresentResult present(const compositor::FrameLayers& layers) override;
    void detach_surface() override { ++m_log->detaches; }
    Result<void> reattach_surface(const host::frame::SurfaceSpec&, uint32_t, uint32_t) override;
    [[nodiscard]] bool supports_xform() const override { return true; }
    [[nodiscard]] backend::GpuApi api() const override { return backend::GpuApi::Vulkan; }
    [[nodiscard]] std::string adapter_name() const override { return "Fake Adapter"; }
    [[nodiscard]] uint32_t frame_count() const override { return m_frames; }

private:
    std::shared_ptr<FakeGpuLog> m_log;
    uint32_t m_frames { 0 };
};

// Installs an opener that makes FakeGpus sharing `log`; the GPU then counts as compiled in.
// Removed again when the value goes.
class FakeGpuInstall {
public:
    explicit FakeGpuInstall(std::shared_ptr<FakeGpuLog> log);
    ~FakeGpuInstall();
    FakeGpuInstall(const FakeGpuInstall&) = delete;
    FakeGpuInstall& operator=(const FakeGpuInstall&) = delete;
};

} // namespace zrv::test_support
