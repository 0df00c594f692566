#include "tests/support/fake_compositor/fake_compositor.h"

namespace zrv::test_support {

host::frame::GpuPresentResult FakeGpu::present(const compositor::FrameLayers& layers)
{
    ++m_log->presents;
    m_log->last_xforms = layers.xforms.size();
    if (m_log->script.empty()) {
        ++m_frames;
        return host::frame::GpuPresented { { 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 4096 } };
    }
    host::frame::GpuPresentResult next = m_log->script.front();
    m_log->script.erase(m_log->script.begin());
    if (std::holds_alternative<host::frame::GpuPresented>(next)) ++m_frames;
    return next;
}

Result<void> FakeGpu::reattach_surface(const host::frame::SurfaceSpec&, uint32_t, uint32_t)
{
    ++m_log->reattaches;
    if (auto error = std::exchange(m_log->reattach_error, std::nullopt))
        return Error::make(ErrorKind::Io, *error);
    return {};
}

FakeGpuInstall::FakeGpuInstall(std::shared_ptr<FakeGpuLog> log)
{
    host::frame::set_gpu_opener(
        [log](const host::frame::OpenOptions& options,
            std::optional<host::frame::SurfaceSpec>) -> host::frame::OpenResult {
            ++log->opens;
            if (log->open_refusal)
                return backend::BackendStatus::cpu(
                    options.select.pref, options.select.source, *log->open_refusal);
            auto gpu = std::make_unique<FakeGpu>(log);
            const std::string adapter
                = std::string(backend::display_name(gpu->api())) + " · " + gpu->adapter_name();
            return host::frame::Opened { std::move(gpu),
                backend::BackendStatus::gpu(options.select.pref, options.select.source, adapter) };
        });
}

FakeGpuInstall::~FakeGpuInstall()
{
    host::frame::set_gpu_opener(nullptr);
}

} // namespace zrv::test_support
