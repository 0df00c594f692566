// The GL compositor behind the engine's GPU slots: the opener the engine and the warm-up call,
// the self-test it runs, and the adapter between the engine's compositor interface and the
// GL compositor.

#include "engine/host/frame/gpu_open.h"
#include "engine/base/elapsed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "engine/base/data_dir.h"
#include "engine/compositor/backend/verdict_cache.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/compositor/gpu/compositor.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/states.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/text/text_renderer.h"

namespace zrv::host::frame {

namespace gpu = compositor::gpu;
using backend::BackendPref;
using backend::BackendStatus;
using Clock = std::chrono::steady_clock;

namespace {

std::string gpu_error_text(const gpu::GpuError& e)
{
    return e.display();
}

// The engine's compositor interface over the GL compositor.
class GlCompositor final : public GpuCompositor {
public:
    // The engine thread records each frame; the GL calls run on the compositor's own thread.
    explicit GlCompositor(std::unique_ptr<gpu::Compositor> c)
        : m_c(std::move(c))
    {
        // Threading is switched on only at this point, after open_gl() has run the self-test and
        // released the context on the opening thread.
        m_c->set_threaded(true);
    }

    GpuPresentResult present(const compositor::FrameLayers& layers) override
    {
        auto r = m_c->present(layers);
        if (r.is_error()) return GpuError { gpu_error_text(r.error()) };
        if (auto* skipped = std::get_if<gpu::Skipped>(&r.value()))
            return GpuSkipped { skipped->reason };
        const gpu::GpuFrameStats& s = std::get<gpu::Presented>(r.value()).stats;
        PresentStats stats;
        stats.prepare_ms = s.prepare_ms;
        stats.compose_ms = s.pass_compose_ms;
        stats.wait_ms = s.acquire_ms;
        // Preparation is reported on its own, so it is taken out of the encode figure: 5 ms of
        // encoding with 2 ms of preparing is passed on as 3 ms.
        stats.encode_ms = s.encode_ms - s.prepare_ms;
        stats.submit_ms = s.present_ms;
        stats.uploaded = s.upload_bytes;
        return GpuPresented { stats };
    }
    void detach_surface() override { m_c->detach_surface(); }
    Result<void> reattach_surface(const SurfaceSpec& surface, uint32_t w, uint32_t h) override
    {
        // Only an X11 window can replace the old surface. The kind is checked before the pointer
        // is reinterpreted as a window number.
        if (surface.kind != backend::SurfaceKind::X11Window)
            return Error::make(ErrorKind::Unsupported, "原来的适配器不支持这块新 surface");
        auto attached = m_c->attach_surface(reinterpret_cast<uintptr_t>(surface.pointer), w, h);
        if (attached.is_error()) return attached;
        // Done only after a successful attach, so the next frame does not build on mirrors from
        // before the new surface.
        m_c->reset_mirrors();
        return {};
    }
    [[nodiscard]] bool supports_xform() const override { return m_c->supports_xform(); }
    [[nodiscard]] backend::GpuApi api() const override { return m_c->facts().api; }
    [[nodiscard]] std::string adapter_name() const override { return m_c->facts().name; }
    [[nodiscard]] uint32_t frame_count() const override { return m_c->gpu_frame(); }
    Result<std::vector<uint8_t>> compose_read_back(const compositor::FrameLayers& layers) override
    {
        // read_back() fetches the frame composed by the call just before it, so nothing may be
        // composed between the two. Errors of either step keep their text but are passed on as
        // Unsupported.
        auto composed = m_c->compose_offscreen(layers, false);
        if (composed.is_error())
            return Error::make(ErrorKind::Unsupported, gpu_error_text(composed.error()));
        auto read = m_c->read_back();
        if (read.is_error())
            return Error::make(ErrorKind::Unsupported, gpu_error_text(read.error()));
        return read.release_value();
    }
    [[nodiscard]] std::optional<std::span<const uint32_t>> last_passthrough() const override
    {
        return m_c->last_passthrough();
    }
    void set_full_reference(bool on) override { m_c->full_reference = on; }
    void release_caches() override { m_c->release_caches(); }

private:
    std::unique_ptr<gpu::Compositor> m_c;
};

// Common exit for a refusal after the first gate: it logs the reason and returns a CPU verdict
// that keeps the caller's preference and source. The reason is printed before it is moved into the
// status.
BackendStatus fall_back(const OpenOptions& o, std::string reason)
{
    std::fprintf(stderr, "⚠️ GPU 回退 CPU：%s\n", reason.c_str());
    return BackendStatus::cpu(o.select.pref, o.select.source, std::move(reason));
}

// Wording for the log line of a reused verdict: empty when both features passed, otherwise naming
// what is switched off. With shift_ok false and xform_ok true, only the row moves are named.
std::string suffix_for(bool shift_ok, bool xform_ok)
{
    if (shift_ok && xform_ok) return "";
    if (shift_ok) return "、变换合成层关掉";
    if (xform_ok) return "、显存挪行关掉";
    return "、显存挪行与变换合成层关掉";
}

} // namespace

bool test_software_gpu()
{
    // The variable is read once, on the first call, and the answer holds for the life of the
    // process. Only the exact value 1 turns it on; "true" or "01" does not.
    static const bool s_on = [] {
        const char* v = std::getenv("ZORV_TEST_SOFTWARE_GPU");
        return v && std::strcmp(v, "1") == 0;
    }();
    return s_on;
}

// Runs the gates from cheapest to dearest: preference and platform, surface kind, device, adapter
// and stored verdict, then the self-test and the speed limits. Each failure returns a CPU verdict,
// and what was opened until then is released through its owner. On success the compositor comes
// back with clean counters and no current context, ready for another thread.
OpenResult open_gl(const OpenOptions& o, std::optional<SurfaceSpec> surface)
{
    if (auto refused = backend::select::pre_gpu(o.select)) return *refused;
    const auto start = Clock::now();
    if (surface && surface->kind != backend::SurfaceKind::X11Window)
        return fall_back(o, "创建 surface 失败：这个平台只接 X11 窗口（kind 3）");
    if (surface && !surface->pointer) return fall_back(o, "创建 surface 失败：窗口为 0");

    const backend::GpuNeeds needs
        = backend::GpuNeeds::for_output(o.width, o.height, o.canvas_w, o.height, o.margin_px);
    // GL tells the adapter only through a context: the device opens first, the gates follow.
    // A warm-up opens on the X display the window will come from, when there is one.
    const char* x_display = std::getenv("DISPLAY");
    // A warm-up without DISPLAY opens windowless straight away. With DISPLAY set it tries the
    // window route first.
    const bool window = surface.has_value() || (o.window_later && x_display && *x_display);
    auto opened = gpu::open(needs, window);
    // The windowless retry is for opens without a surface only. With a real window, a device that
    // cannot serve it is of no use, so that error stands.
    if (opened.is_error() && window && !surface) opened = gpu::open(needs, false);
    if (opened.is_error()) return fall_back(o, opened.error().message);
    std::unique_ptr<gpu::Gpu> device = opened.release_value();
    // Copied out because the device is moved into the compositor further down, while the facts are
    // still needed for the final status.
    const backend::AdapterFacts facts = device->facts();
    // The key joins the adapter's facts with a key made from the compose source, so a stored
    // verdict belongs to that pairing and not to the adapter alone.
    const std::string key
        = backend::verdict::verdict_key(facts, backend::verdict::engine_key(gpu::compose_source()));

    const bool faulted = o.fault.has_value();
    // Stored verdicts count only for the Auto preference with use_verdict set. A GPU preference
    // given outright runs with the cache off and is tested afresh.
    const auto mode = o.select.pref == BackendPref::Auto && o.use_verdict
        ? backend::verdict::mode_for_run(faulted)
        : backend::verdict::CacheMode::Off;
    auto loaded = backend::verdict::VerdictCache::load(
        backend::verdict::default_path(data_dir().string()), mode);
    if (loaded.warning) std::fprintf(stderr, "%s\n", loaded.warning->c_str());
    backend::verdict::VerdictCache& cache = loaded.cache;
    const auto rejection = cache.rejection(key);
    // A rejection stored by an earlier run is passed to the gate here, so a known bad adapter is
    // refused before the self-test costs any time.
    if (auto refused = backend::select::adapter_gate(
            o.select.pref, facts, needs, backend::select::kDeny, rejection, test_software_gpu())) {
        device->release_current();
        return fall_back(o, *refused);
    }
    // Placed after the adapter gate, so the injected failure stands for a device that opened and
    // was admitted but then could not be used.
    if (faulted && o.fault->kind == backend::fault::FaultKind::Init) {
        device.reset();
        return fall_back(o, "注入故障 init（request_device 之后当作失败）");
    }
    const float init_ms = ms_since(start);
    // From here the compositor owns the device, and resetting c on a later failure releases both.
    auto built = gpu::Compositor::from_gpu(std::move(device), o.margin_px, o.fault, o.log);
    if (built.is_error()) return fall_back(o, built.error().message);
    std::unique_ptr<gpu::Compositor> c = built.release_value();
    if (surface) {
        auto attached
            = c->attach_surface(reinterpret_cast<uintptr_t>(surface->pointer), o.width, o.height);
        if (attached.is_error()) {
            c.reset();
            return fall_back(o, attached.error().message);
        }
    }

    const auto test_start = Clock::now();
    // An injected fault ignores a stored pass; otherwise the self-test would be skipped and a
    // selftest fault would never fire.
    const auto stored = faulted ? std::nullopt : cache.passed(key);
    std::optional<selftest::Report> ran;
    if (stored) {
        // The self-test switches failing features off while it runs. When it is skipped, the same
        // switches have to be set again from the stored result.
        if (!stored->shift_ok) gpu::disable_gpu_shift();
        if (!stored->xform_ok) gpu::disable_gpu_xform();
        std::fprintf(stderr, "%s\n",
            fmt::format("🧪 GPU 初始化 {:.0f}ms；自检沿用上次的结论（主线程 "
                        "{:.2f}ms、完成 "
                        "{:.2f}ms{}），"
                        "编管线 {:.0f}ms",
                init_ms, stored->gpu_main_ms, stored->gpu_done_ms,
                suffix_for(stored->shift_ok, stored->xform_ok), ms_since(test_start))
                .c_str());
    } else {
        const bool force = faulted && o.fault->kind == backend::fault::FaultKind::Selftest;
        selftest::Report report = selftest::run(*c, o.width, o.height, force);
        const float test_ms = ms_since(test_start);
        if (o.log)
            std::fprintf(stderr, "%s\n",
                fmt::format("🧪 GPU 初始化 {:.1f}ms；自检 {:.0f}ms {}", init_ms, test_ms,
                    report.describe())
                    .c_str());
        else
            std::fprintf(stderr, "%s\n",
                fmt::format("🧪 GPU 初始化 {:.0f}ms、自检 {:.0f}ms（第一帧 "
                            "{:.0f}ms，含现编管线）",
                    init_ms, test_ms, report.first_frame_ms)
                    .c_str());
        if (report.mismatch) {
            const std::string& text = *report.mismatch;
            // Only pixel differences and a lost device are recorded. Another failure yields no
            // event, so it does not count against the adapter on the next run.
            if (const auto event = selftest::verdict_of(report)) cache.record(key, *event);
            (void)cache.save();
            c.reset();
            return fall_back(o, text);
        }
        // Filled only when the self-test really ran. Both the speed check and the recording below
        // depend on it, so a reused verdict is neither judged nor written again.
        ran = std::move(report);
    }
    // The tests' switch admits a software adapter: its speed on a loaded test machine says
    // nothing about a real GPU's, so only its pixels are judged.
    if (ran && o.select.pref == BackendPref::Auto && !test_software_gpu()) {
        // Speed matters for Auto alone; an explicit GPU preference keeps a slow adapter. This exit
        // comes before the recording, so no pass is stored for an adapter that was too slow.
        if (auto slow = ran->auto_rejection()) {
            c.reset();
            return fall_back(o, *slow);
        }
    }
    c->gpu().save_pipeline_cache();
    if (ran) {
        cache.record(key,
            backend::verdict::Pass {
                ran->gpu_main_ms(), ran->gpu_done_ms(), ran->shift_ok, ran->xform_ok });
        // A cache that cannot be written costs only another self-test later, so the open still
        // succeeds with a warning.
        if (auto error = cache.save())
            std::fprintf(stderr, "⚠️ GPU 判定缓存写不进去：%s\n", error->c_str());
    }
    // Clears the traces of the self-test: frame_count() starts at zero for the engine, and the
    // mirrors no longer stand for the test canvases.
    c->set_gpu_frame(0);
    c->reset_mirrors();
    c->log = o.log;
    // The compositor moves to the engine thread: no context stays current here.
    c->release_current();
    const std::string adapter = facts.describe();
    return Opened { std::make_unique<GlCompositor>(std::move(c)),
        BackendStatus::gpu(o.select.pref, o.select.source, adapter) };
}

namespace selftest {

namespace {

// Small repeatable generator for test pixels; the state wraps modulo 2^32. It returns the top
// byte, because the low bits of such a generator repeat after short periods. From state 0 the next
// state is 1013904223, or 0x3C6EF35F, and the byte returned is 0x3C.
struct Lcg {
    uint32_t state;
    uint8_t next()
    {
        state = state * 1664525u + 1013904223u;
        return uint8_t(state >> 24);
    }
};

// Red goes into the lowest byte and alpha into the highest: word(0x11, 0x22, 0x33, 0xFF) is
// 0xFF332211. In little-endian memory that reads as R, G, B, A.
uint32_t word(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t { r } | uint32_t { g } << 8 | uint32_t { b } << 16 | uint32_t { a } << 24;
}

// A zero side becomes 1, and a canvas that cannot be made is replaced by a 1 x 1 one, so callers
// have no error to handle.
Canvas blank(uint32_t w, uint32_t h)
{
    auto made = Canvas::create(std::max<uint32_t>(w, 1), std::max<uint32_t>(h, 1));
    if (made.is_error()) return Canvas::create(1, 1).release_value();
    return made.release_value();
}

// Owns the canvases that the test frames refer to by raw pointer, so it has to outlive each
// FrameLayers built from it.
struct TestCanvases {
    std::unique_ptr<compositor::PageCanvas> page;
    std::unique_ptr<compositor::LayerCanvas> tab;
    std::unique_ptr<compositor::LayerCanvas> fixed;
    uint32_t strip { 1 };
};

// The fixed seed gives the same pixels for the same size on each run, so a mismatch can be
// reproduced. The page is at least 2100 rows high: h = 800 gives 2100, h = 1600 gives 2624.
TestCanvases test_canvases(uint32_t w, uint32_t h)
{
    Lcg rng { 0x5EED1234u };
    TestCanvases t;
    Canvas page = blank(w, std::max(h + 1024, 2100u));
    for (uint32_t& p : page.pixels()) {
        // The bytes are drawn in separate initialisers, which run left to right. Calls placed
        // directly in the arguments of word() would have no fixed order, and the pixels could
        // differ between compilers.
        const uint8_t r = rng.next(), g = rng.next(), b = rng.next(), a = rng.next();
        p = word(r, g, b, a);
    }
    t.page = std::make_unique<compositor::PageCanvas>(std::move(page));
    t.strip = std::max<uint32_t>(h / 13, 1);
    Canvas tab = blank(w, t.strip);
    for (uint32_t& p : tab.pixels()) {
        const uint8_t r = rng.next(), g = rng.next(), b = rng.next();
        p = word(r, g, b, 255);
    }
    t.tab = std::make_unique<compositor::LayerCanvas>(std::move(tab));
    Canvas fixed = blank(w, h);
    auto fp = fixed.pixels();
    for (size_t i = 0; i < fp.size(); ++i) {
        // Alpha cycles through clear, opaque and random, so blending meets both extremes and the
        // values between them. The generator advances for alpha only on each third pixel.
        const uint8_t a = i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : rng.next();
        const uint8_t r = rng.next(), g = rng.next(), b = rng.next();
        fp[i] = word(r, g, b, a);
    }
    t.fixed = std::make_unique<compositor::LayerCanvas>(std::move(fixed));
    return t;
}

compositor::FrameLayers plain_frame(const TestCanvases& t, uint32_t w, uint32_t h)
{
    compositor::FrameLayers l;
    l.width = w;
    l.height = h;
    l.scale = 2.0f;
    l.page = t.page.get();
    // Only the last h / 2 page rows remain below the scroll position, so the frame also covers the
    // area past the page's end. With h = 1600 and a page of 2624 rows the scroll is 1824.
    l.scroll_px = int32_t(t.page->read().height() - h / 2);
    l.page_bg = 0x123456;
    l.has_tabbar = true;
    l.tabbar = t.tab.get();
    l.tabbar_px = t.strip;
    l.fixed = t.fixed.get();
    l.fixed_rows = std::pair { h / 4, 3 * h / 4 };
    l.pull = compositor::PullState { 40.0f, false, 0.8f, 0.25f };
    return l;
}

// No mismatch means either that the pixels agreed or that the frame was not compared; the caller
// knows which, having chosen `check`.
struct One {
    std::optional<std::string> mismatch;
    Sample sample;
};

// A frame of the self-test that could not be made, and what failed.
struct Failed {
    FailureKind kind { FailureKind::Other };
    std::string text;
};

// Keeps a lost device apart from other errors, because verdict_of() later records the first and
// not the second.
Failed failed_with(const gpu::GpuError& error, std::string text)
{
    return { error.kind == gpu::GpuError::Kind::DeviceLost ? FailureKind::DeviceLost
                                                           : FailureKind::Other,
        std::move(text) };
}

// One frame on the GPU (waiting for it), and with `check` the same on the CPU, compared.
Result<One, Failed> one(gpu::Compositor& c, const compositor::FrameLayers& l, bool check)
{
    auto composed = c.compose_offscreen(l, true);
    if (composed.is_error())
        return failed_with(
            composed.error(), fmt::format("自检合成失败：{}", composed.error().display()));
    One out;
    out.sample.main_ms = composed.value().encode_ms;
    out.sample.done_ms = composed.value().gpu_done_ms.value_or(0);
    // Unchecked frames end here without a read-back, and their CPU time is left at its default.
    if (!check) return out;
    std::vector<uint32_t> cpu(size_t(l.width) * l.height, 0);
    const auto start = Clock::now();
    (void)compositor::cpu::compose(cpu, l);
    out.sample.cpu_ms = ms_since(start);
    auto read = c.read_back();
    if (read.is_error())
        return failed_with(read.error(), fmt::format("自检读回失败：{}", read.error().display()));
    // Differing pixels are a normal result carried in `mismatch`; the error side is for frames
    // that could not be made or read. shift_check() relies on that difference.
    if (auto m = gpu::first_mismatch(gpu::cpu_rgba(cpu), read.value(), l.width))
        out.mismatch = fmt::format("自检像素不一致（首个差异 @{},{}：CPU #{:06x} / GPU #{:06x}）",
            m->x, m->y, m->cpu, m->gpu);
    return out;
}

// Row moves of the page mirror against the CPU's; a disagreement turns them off.
Result<bool, Failed> shift_check(gpu::Compositor& c, TestCanvases& t, uint32_t w, uint32_t h)
{
    const uint32_t page_h = t.page->read().height();
    const uint32_t top = page_h - h / 2;
    // Tries one move in each direction on a rectangle narrower than the page. For w = 1000, h =
    // 1600 and a page of 2624 rows, top is 1824, the rectangle spans columns 200 to 858, and the
    // moves are -3 from row 1826 and 5 from row 1832.
    for (const auto& [dy, y0] : { std::pair { -3, top + 2 }, std::pair { 5, top + 8 } }) {
        const IRect rect { w / 5, y0, w - w / 7, page_h - 1 };
        // A move the page canvas turns down leaves nothing to compare, so it is passed over and
        // does not count as a failure.
        if (!t.page->shift_rect(rect, dy)) continue;
        auto r = one(c, plain_frame(t, w, h), true);
        if (r.is_error()) return r.error();
        if (r.value().mismatch) {
            gpu::disable_gpu_shift();
            std::fprintf(stderr, "%s\n",
                fmt::format("⚠ GPU 自检：显存里挪行与 CPU 对不上，挪行改成按画布补传（{}）",
                    *r.value().mismatch)
                    .c_str());
            // Returning false is not an error: run() notes it as shift_ok and carries on, and the
            // compositor is still usable without row moves.
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<backend::verdict::VerdictEvent> verdict_of(const Report& report)
{
    if (!report.mismatch) return std::nullopt;
    switch (report.failure) {
    case FailureKind::PixelMismatch:
        return backend::verdict::SelftestMismatch {};
    case FailureKind::DeviceLost:
        return backend::verdict::DeviceLost {};
    case FailureKind::Other:
        // Falls through to no event, so open_gl() records nothing for this kind of failure.
        break;
    }
    return std::nullopt;
}

// Takes a copy because it sorts. An empty list gives 0, and an even count gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3.
float median(std::vector<float> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end(), [](float a, float b) { return a < b; });
    return values[values.size() / 2];
}

float Report::gpu_main_ms() const
{
    std::vector<float> v;
    for (const Sample& s : samples)
        v.push_back(s.main_ms);
    return median(v);
}

float Report::gpu_done_ms() const
{
    std::vector<float> v;
    for (const Sample& s : samples)
        v.push_back(s.done_ms);
    return median(v);
}

float Report::cpu_ms() const
{
    std::vector<float> v;
    // Frames that were not checked have no CPU time, and a NaN would break the ordering the sort
    // needs. The first checked frame is a warm-up and not among the samples, so the figure rests
    // on the last timed frame.
    for (const Sample& s : samples)
        if (!std::isnan(s.cpu_ms)) v.push_back(s.cpu_ms);
    return median(v);
}

// Judges the medians, so a single slow frame does not reject an adapter. The limits differ at the
// edge: a main-thread time equal to its limit passes, a completion time equal to its limit is
// rejected. The CPU time plays no part.
std::optional<std::string> Report::auto_rejection() const
{
    if (gpu_main_ms() > kAutoMaxMainMs)
        return fmt::format("自检：GPU 主线程 {:.3f}ms > {}ms", gpu_main_ms(), 4);
    if (gpu_done_ms() >= kAutoMaxDoneMs)
        return fmt::format("自检：GPU 完成 {:.3f}ms ≥ {}ms", gpu_done_ms(), 16);
    return std::nullopt;
}

std::string Report::describe() const
{
    std::string list;
    for (const Sample& s : samples) {
        if (!list.empty()) list += ' ';
        list += std::isnan(s.cpu_ms)
            ? fmt::format("{:.3f}/{:.3f}/NaN", s.main_ms, s.done_ms)
            : fmt::format("{:.3f}/{:.3f}/{:.3f}", s.main_ms, s.done_ms, s.cpu_ms);
    }
    return fmt::format("{}；中位数 GPU 主线程 {:.3f}ms、GPU 完成 {:.3f}ms、CPU "
                       "{:.3f}ms；样本（主线程/完成/CPU）{}",
        mismatch ? *mismatch : std::string("逐字节一致"), gpu_main_ms(), gpu_done_ms(), cpu_ms(),
        list);
}

Report run(gpu::Compositor& c, uint32_t w, uint32_t h, bool force_mismatch)
{
    Report report;
    // Has to be undone on each way out, which is why failures leave through `fail` and the normal
    // end clears it itself.
    c.set_selftesting(true);
    // The overlays draw through this thread's painter, as on the engine thread.
    static thread_local overlay::ui_overlay::Painter t_painter;
    // The painter stays installed after this function returns, so it lives as long as the thread
    // and not just for the call.
    compositor::set_ui_overlays(&t_painter);
    TestCanvases t = test_canvases(w, h);
    const overlay::ModalState modal = overlay::ModalState::make("自检", "直通帧");
    // Returns a copy of the report as filled so far, with the failure text and kind added. A set
    // `mismatch` is what open_gl() takes as failure, even when no pixels were compared.
    auto fail = [&](Failed failed) {
        report.mismatch = std::move(failed.text);
        report.failure = failed.kind;
        c.set_selftesting(false);
        return report;
    };
    auto differ = [](std::string text) {
        return Failed { FailureKind::PixelMismatch, std::move(text) };
    };

    // 1. The plain frame: two warm-up frames, seven timed ones; the first and last checked.
    for (uint32_t i = 1; i <= kWarmup + kSamples; ++i) {
        const auto start = Clock::now();
        auto r = one(c, plain_frame(t, w, h), i == 1 || i == kWarmup + kSamples);
        // Spans the whole call, so besides the first composition it includes the CPU frame and the
        // read-back of the check.
        if (i == 1) report.first_frame_ms = ms_since(start);
        if (r.is_error()) return fail(r.error());
        if (r.value().mismatch) return fail(differ(*r.value().mismatch));
        // With two warm-ups and seven samples, frames 3 to 9 are kept; the slower early frames
        // would distort the medians.
        if (i > kWarmup) report.samples.push_back(r.value().sample);
    }
    // 2. A passthrough frame.
    {
        compositor::FrameLayers l = plain_frame(t, w, h);
        l.overlays.modal = &modal;
        l.overlays.text = text::shared_fonts().get();
        auto r = one(c, l, true);
        if (r.is_error()) return fail(r.error());
        if (r.value().mismatch) return fail(differ(*r.value().mismatch));
    }
    // 3. The action sheet's cached panel: the corner rows on the CPU, the panel from its copy.
    {
        // The frames are made inside a callback, which cannot return from run(), so a failure is
        // parked here and acted on once the sheet is gone.
        std::optional<Failed> failed;
        overlay::action_sheet::with_selftest_sheet([&] {
            compositor::FrameLayers l = plain_frame(t, w, h);
            l.pull.reset();
            auto r = one(c, l, true);
            if (r.is_error())
                failed = r.error();
            else if (r.value().mismatch)
                failed = differ(fmt::format("{}（操作菜单面板缓存）", *r.value().mismatch));
        });
        if (failed) return fail(*failed);
    }
    // 4. The navigation bar over an edge-back slide, both ways.
    {
        Lcg rng { 0xED6EBA2Cu };
        Canvas strip = blank(w, std::max<uint32_t>(h / 8, 1));
        auto sp = strip.pixels();
        for (size_t i = 0; i < sp.size(); ++i) {
            // One pixel in five gets a random alpha and the rest are opaque, so the bar both hides
            // and blends with the slide beneath it.
            const uint8_t a = i % 5 == 0 ? rng.next() : 255;
            const uint8_t r = rng.next(), g = rng.next(), b = rng.next();
            sp[i] = word(r, g, b, a);
        }
        const compositor::LayerCanvas nav(std::move(strip));
        std::vector<uint32_t> shot_px(size_t(w) * h);
        for (uint32_t& p : shot_px) {
            const uint8_t r = rng.next(), g = rng.next(), b = rng.next();
            p = uint32_t { r } | uint32_t { g } << 8 | uint32_t { b } << 16;
        }
        const compositor::PageShot shot = compositor::PageShot::make(w, h, std::move(shot_px));
        // For w = 1080 the offsets are 360, 547 and 0, the last being the edge case of no slide.
        // The 0u is needed: all pairs in the list must have the same type, and a plain 0 would
        // make an int pair.
        for (const auto& [offset, on_top] :
            { std::pair { w / 3, false }, std::pair { w / 2 + 7, true }, std::pair { 0u, true } }) {
            compositor::FrameLayers l = plain_frame(t, w, h);
            // The band is h / 9 rows while its canvas has h / 8: 177 of 200 for h = 1600, so the
            // canvas is not used up exactly.
            l.top = compositor::TopBand { std::max<uint32_t>(h / 9, 1), &nav };
            l.edge_back = compositor::EdgeBackFrame { offset, &shot, 0.37f, on_top };
            auto r = one(c, l, true);
            if (r.is_error()) return fail(r.error());
            if (r.value().mismatch)
                return fail(differ(
                    fmt::format("{}（导航栏 + 转场，位移 {}）", *r.value().mismatch, offset)));
        }
    }
    // 5. Row moves, then transform layers; each switches itself off when it disagrees.
    auto shifted = shift_check(c, t, w, h);
    if (shifted.is_error()) return fail(shifted.error());
    report.shift_ok = shifted.value();
    auto xf = gpu::xform_check(c, w, h);
    if (xf.is_error()) {
        // Its frames failed on the device: whether that lost it, the device itself says.
        const bool lost = c.gpu().health() && c.gpu().health()->lost();
        return fail({ lost ? FailureKind::DeviceLost : FailureKind::Other, xf.error() });
    }
    report.xform_ok = xf.value();
    // Applied after the real checks, so an injected fault takes the same path through open_gl() as
    // a true pixel difference, including the choice of verdict event.
    if (force_mismatch) {
        report.mismatch = "自检像素不一致（注入故障 selftest）";
        report.failure = FailureKind::PixelMismatch;
    }
    c.set_selftesting(false);
    return report;
}

} // namespace selftest

} // namespace zrv::host::frame
