/*
 * Runs whole engines through choosing, attaching, losing and warming up a GPU compositor, and
 * checks the resulting verdicts, pump bits and log lines. SlotPackage puts a tiny app on disk,
 * slot_env supplies environment values without touching the process's own, and make_slotted
 * launches an engine from both. Where a fake compositor is installed, that happens before the
 * engine is made; the log shared with it counts opens, detaches and reattaches and scripts how
 * presents end. Time moves only through the values handed to pump_ex.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "engine/host/frame/pump_bits.h"
#include "engine/host/mini_engine.h"
#include "tests/engine/host/frame/stderr_capture.h"
#include "tests/support/fake_compositor/fake_compositor.h"

namespace zrv::host {
namespace {

namespace fs = std::filesystem;
using backend::BackendKind;
using backend::BackendPref;
using backend::SurfaceKind;
using test_support::FakeGpuInstall;
using test_support::FakeGpuLog;

// Owns its folder and deletes it on destruction, so it must outlive the engine running from it;
// the tests declare it first, which makes it go last.
class SlotPackage {
public:
    SlotPackage()
    {
        // The serial number tells packages of one process apart, the process id those of different
        // processes.
        static int s_serial = 0;
        m_base = fs::temp_directory_path()
            / ("zrv-gpu-test-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++));
        fs::create_directories(m_base / "pkg/pages/a");
        fs::create_directories(m_base / "data");
        std::ofstream(m_base / "pkg/app.json") << R"({"pages":["pages/a/a"]})";
        std::ofstream(m_base / "pkg/app.js") << "App({});";
        std::ofstream(m_base / "pkg/pages/a/a.wxml") << "<view>a</view>";
        // The markup written above does not use this class; the spinning-card test swaps in markup
        // that does.
        std::ofstream(m_base / "pkg/pages/a/a.wxss")
            << ".spin{margin:80px;width:90px;height:40px;background:#f80;"
               "animation:spin 2s linear infinite}@keyframes spin{to{transform:rotate(1turn)}}";
        std::ofstream(m_base / "pkg/pages/a/a.js") << "Page({});";
    }
    ~SlotPackage()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(m_base, ec);
    }
    [[nodiscard]] fs::path root() const { return m_base / "pkg"; }
    [[nodiscard]] fs::path data() const { return m_base / "data"; }

private:
    fs::path m_base;
};

backend::HostEnv slot_env(std::optional<std::string> backend_value, bool damage_log = false)
{
    // The lambda holds copies because the lookup may run after this function has returned. Any
    // name it does not know reads as unset, so the real environment cannot leak into a test.
    return backend::HostEnv::from_lookup(
        [backend_value, damage_log](std::string_view name) -> std::optional<std::string> {
            if (name == "ZORV_BACKEND") return backend_value;
            if (name == "ZORV_DAMAGE_LOG" && damage_log) return "";
            return std::nullopt;
        });
}

// Failures are reported with EXPECT because ASSERT needs a function returning void. A failed
// creation gives null, hence the callers' ASSERT_TRUE, while a failed launch still returns the
// engine.
std::unique_ptr<MiniEngine> make_slotted(const SlotPackage& p, backend::HostEnv env = {})
{
    auto engine = MiniEngine::new_with_options(
        p.root(), p.data(), 375, 812, std::move(env), ZRV_MUST(EngineOptions::from_json("")), 2);
    EXPECT_TRUE(engine.is_ok());
    if (engine.is_error()) return nullptr;
    auto e = engine.release_value();
    EXPECT_TRUE(e->launch(std::nullopt).is_ok());
    return e;
}

// Only the address matters: it is a non-null native pointer that lasts as long as the process,
// with no real layer behind it.
int g_layer = 0;
void* const kLayer = &g_layer;

TEST(BackendVerdicts, SurfacesThisBuildCannotPresentTo)
{
    SlotPackage p;
    auto e = make_slotted(p);
    ASSERT_TRUE(e);
    // The expectation on a fresh engine fixes the starting point: without a preference from
    // environment or host it is the CPU, so the attaches below need Auto first.
    EXPECT_EQ(e->backend_status().reason, "偏好 cpu（默认）");
    e->set_backend_pref(BackendPref::Auto);
    EXPECT_EQ(e->attach_surface(SurfaceKind::MetalLayer), BackendKind::Cpu);
    EXPECT_EQ(e->backend_status().reason,
        "只挂了 surface 种类、没有原生指针，GPU 无从上屏（用 attach_native_surface）");
    // The GL compositor of this build presents into X11 windows only.
    EXPECT_EQ(e->attach_native_surface(SurfaceKind::MetalLayer, kLayer), BackendKind::Cpu);
    EXPECT_EQ(e->backend_status().reason, "创建 surface 失败：这个平台只接 X11 窗口（kind 3）");
    EXPECT_FALSE(e->gpu_presenting());

    // The environment beats the host.
    auto g = make_slotted(p, slot_env("gpu"));
    g->set_backend_pref(BackendPref::Cpu);
    EXPECT_EQ(g->backend_status().pref, BackendPref::Gpu);
    EXPECT_EQ(g->backend_status().source, backend::PrefSource::Env);
}

// One engine goes through its whole GPU life here. The steps build on each other and the log's
// counters add up, so their order matters.
TEST(BackendVerdicts, OverAFakeCompositor)
{
    auto log = std::make_shared<FakeGpuLog>();
    FakeGpuInstall install(log);
    SlotPackage p;
    auto e = make_slotted(p);
    ASSERT_TRUE(e);

    // A kind without a pointer cannot present.
    e->set_backend_pref(BackendPref::Auto);
    EXPECT_EQ(e->attach_surface(SurfaceKind::MetalLayer), BackendKind::Cpu);
    EXPECT_EQ(e->backend_status().reason,
        "只挂了 surface 种类、没有原生指针，GPU 无从上屏（用 attach_native_surface）");
    // The exchange reads the flag and clears it, so a later check sees only changes made after
    // this point.
    EXPECT_FALSE(std::exchange(e->frame_state().backend_changed, false))
        << "surface changes never announce";

    EXPECT_EQ(e->attach_native_surface(SurfaceKind::MetalLayer, kLayer), BackendKind::Gpu);
    EXPECT_EQ(e->backend_status().reason, "自动选择");
    EXPECT_EQ(e->backend_status().adapter, "Vulkan · Fake Adapter");
    EXPECT_EQ(log->opens, 1u);

    // A presented frame: bit 1, and the CPU copy is composed only on demand.
    uint64_t now = 1000;
    const uint32_t bits = e->pump_ex(now += 16);
    EXPECT_TRUE(bits & frame::kPumpGpuPresented);
    EXPECT_FALSE(e->frame_state().cpu_frame_written) << "the CPU buffer was not composed";
    EXPECT_TRUE(e->frame_state().cpu_frame_pending);
    // Asking for the pixels is what composes the CPU copy. The pending flag is therefore checked
    // on both sides of this call, and swapping the lines would break the test.
    EXPECT_FALSE(e->rgba().empty());
    EXPECT_FALSE(e->frame_state().cpu_frame_pending);
    EXPECT_TRUE(e->gpu_presenting()) << "the compositor goes back into its slot";

    // A skipped present is owed until one happens.
    log->script = { frame::GpuSkipped { "busy" } };
    // Marking the page as changed makes the next pump attempt a present, which then uses up the
    // scripted outcome.
    e->mark_structural();
    // Either bit satisfies this mask, so the debt itself is checked on the frame state right
    // after.
    EXPECT_TRUE(e->pump_ex(now += 16) & (frame::kPumpGpuOwed | frame::kPumpWantsTick));
    EXPECT_TRUE(e->frame_state().gpu_present_owed);
    // Nothing is marked this time; the owed present alone has to bring the frame out.
    EXPECT_FALSE(e->pump_ex(now += 16) & frame::kPumpGpuOwed) << "the next frame presented";

    // Detach and attach again: the same compositor, only its surface changes.
    e->detach_surface();
    EXPECT_FALSE(e->gpu_presenting());
    EXPECT_EQ(log->detaches, 1u);
    EXPECT_EQ(e->attach_native_surface(SurfaceKind::MetalLayer, kLayer), BackendKind::Gpu);
    EXPECT_EQ(log->opens, 1u);
    EXPECT_EQ(log->reattaches, 1u);

    // A failed present falls back for good, and the frame still reaches the CPU buffer.
    log->script = { frame::GpuError { "device lost" } };
    e->mark_structural();
    // The failing pump itself must deliver the CPU pixels and announce the change, so the host
    // never misses a frame.
    const uint32_t failed = e->pump_ex(now += 16);
    EXPECT_TRUE(failed & frame::kPumpNewPixels);
    EXPECT_TRUE(failed & frame::kPumpBackendChanged);
    EXPECT_EQ(e->backend_status().active, BackendKind::Cpu);
    EXPECT_EQ(e->backend_status().reason, "回退：device lost");
    EXPECT_FALSE(e->gpu_presenting());
    EXPECT_EQ(e->attach_native_surface(SurfaceKind::MetalLayer, kLayer), BackendKind::Cpu);
    EXPECT_TRUE(e->backend_status().reason.starts_with("本实例 GPU 已失败过：device lost"));
    EXPECT_EQ(log->opens, 1u) << "a failed engine never opens again";
    // The warm-up is refused as well, as it would otherwise be a second way to a new opening.
    EXPECT_FALSE(e->prewarm_gpu());
}

TEST(BackendVerdicts, AnnouncedChangesAndWarmUp)
{
    auto log = std::make_shared<FakeGpuLog>();
    FakeGpuInstall install(log);
    SlotPackage p;
    auto e = make_slotted(p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->attach_native_surface(SurfaceKind::MetalLayer, kLayer), BackendKind::Cpu)
        << "preference cpu";
    // The surface is already attached, so changing the preference opens the GPU at once, with no
    // new attach.
    e->set_backend_pref(BackendPref::Gpu);
    EXPECT_EQ(e->backend_status().active, BackendKind::Gpu);
    EXPECT_EQ(e->backend_status().reason, "强制指定");
    // Clearing the flag here is what lets the repeated call below prove that it sets nothing.
    EXPECT_TRUE(std::exchange(e->frame_state().backend_changed, false));
    e->set_backend_pref(BackendPref::Gpu);
    EXPECT_FALSE(e->frame_state().backend_changed) << "an unchanged verdict announces nothing";

    // A warm-up opens off the engine thread and is adopted by the next attach.
    auto w = make_slotted(p);
    w->set_backend_pref(BackendPref::Auto);
    // No surface is attached yet; the warm-up opens without one, which is why the later attach
    // counts as a reattach.
    EXPECT_TRUE(w->prewarm_gpu());
    EXPECT_FALSE(w->prewarm_gpu()) << "one warm-up at a time";
    EXPECT_EQ(w->attach_native_surface(SurfaceKind::MetalLayer, kLayer), BackendKind::Gpu);
    // The log is shared with the first engine, which opened directly on its surface and added no
    // reattach, so the one counted belongs to this engine.
    EXPECT_EQ(log->reattaches, 1u) << "the warmed compositor only takes the surface";
}

TEST(BackendVerdicts, DamageLogNamesTheGpuPresent)
{
    auto log = std::make_shared<FakeGpuLog>();
    FakeGpuInstall install(log);
    SlotPackage p;
    auto e = make_slotted(p, slot_env("auto", true));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->attach_native_surface(SurfaceKind::MetalLayer, kLayer), BackendKind::Gpu);
    // The capture starts after the attach, so it holds the lines of the single pump below and none
    // from the opening.
    test_support::Stderr err;
    (void)e->pump_ex(1016);
    bool found = false;
    // Other lines may be printed too, so all are searched, but the three parts must stand in the
    // same one.
    for (const std::string& line : err.lines())
        found = found
            || (line.starts_with("🩹 [SDK] ")
                && line.find("GPU 准备 1.0（CPU 合成 0.5）") != std::string::npos
                && line.find("传 4KB") != std::string::npos);
    EXPECT_TRUE(found);
}

// Over a GPU compositor that blits transform layers, a spinning card is handed to it as a
// layer on every frame; the engine keeps ticking for it.
TEST(XformLayersOverGpu, SpinningCardIsComposedAsALayer)
{
    auto log = std::make_shared<FakeGpuLog>();
    FakeGpuInstall install(log);
    SlotPackage p;
    // The page is replaced before the engine is made, so that the launch already sees the spinning
    // markup.
    std::ofstream(p.root() / "pages/a/a.wxml") << R"(<view class="spin">spin</view>)";
    auto e = make_slotted(p, slot_env("auto"));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->attach_native_surface(SurfaceKind::MetalLayer, kLayer), BackendKind::Gpu);
    // Thirteen frames, from 1000 to 1192 ms, cover about a tenth of the 2 s turn, so the card is
    // still moving at the last one.
    for (uint64_t ms = 1000; ms < 1200; ms += 16)
        (void)e->pump_ex(ms);
    EXPECT_EQ(log->last_xforms, 1u);
    EXPECT_TRUE(e->wants_tick());
}

} // namespace
} // namespace zrv::host
