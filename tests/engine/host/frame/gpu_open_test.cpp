// The GL compositor's opener on llvmpipe (offscreen, through the test-only switch): the
// self-test, the verdict cache and every injected fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/base/data_dir.h"
#include "engine/compositor/backend/fault.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/compositor/gpu/compositor.h"
#include "engine/host/frame/gpu_open.h"
#include "tests/engine/host/frame/stderr_capture.h"

namespace zrv::host::frame {
namespace {

using backend::BackendPref;
using backend::fault::FaultKind;
using backend::fault::FaultSpec;

namespace fs = std::filesystem;

// Every test starts from an empty data folder, so a verdict stored by one test cannot decide the
// opening of the next. The process id keeps test processes running side by side apart; tests
// within one process reuse the same path one after another.
class GpuOpen : public ::testing::Test {
protected:
    // The switch is set before any opening because the process reads it once; a later setting
    // would leave llvmpipe refused for every test of the run.
    void SetUp() override
    {
        ::setenv("ZORV_TEST_SOFTWARE_GPU", "1", 1);
        dir = fs::temp_directory_path() / ("zrv-gpu-open-" + std::to_string(::getpid()));
        // A run that died before TearDown may have left a folder under a reused process id, and
        // its verdict would make the first opening skip the self-test.
        fs::remove_all(dir);
        set_data_dir(dir);
        verdict = dir / "gpu" / "verdict.json";
    }
    void TearDown() override
    {
        // The setting outlives the fixture, so it is emptied before the folder goes instead of
        // being left on a deleted path.
        set_data_dir({});
        fs::remove_all(dir);
    }

    // Builds the input of one opening. The result borrows the fixture's device by address, so it
    // must not be used after the test's fixture is gone.
    OpenOptions options(BackendPref pref, std::optional<FaultSpec> fault = std::nullopt)
    {
        OpenOptions o;
        o.select.pref = pref;
        o.select.source = backend::PrefSource::Host;
        o.select.device = &device;
        o.select.gpu_built = true;
        o.select.has_surface = true;
        o.fault = fault;
        // The size must match Scene's frame, since the tests compare the read-back with Scene's
        // CPU picture as whole vectors: 96 × 160 × 4 = 61,440 bytes.
        o.width = 96;
        o.height = 160;
        o.canvas_w = 96;
        return o;
    }

    // A missing file reads as an empty string, because a stream that failed to open yields no
    // characters; callers that care about existence ask the file system.
    std::string file_text() const
    {
        std::ifstream in(verdict);
        return { std::istreambuf_iterator<char>(in), {} };
    }

    backend::DeviceInfo device;
    fs::path dir;
    fs::path verdict;
};

// A small frame of known layers, and its CPU picture as RGBA.
struct Scene {
    // The canvas is taller than the frame to leave room for the scroll: an offset of 30 needs 30 +
    // 160 = 190 of the 400 rows.
    compositor::PageCanvas page { make(96, 400, 0x80402010) };
    compositor::FrameLayers layers;
    Scene()
    {
        layers.width = 96;
        layers.height = 160;
        // This points into the same object, so a copied Scene would still refer to the first one's
        // canvas. The tests build each Scene in place.
        layers.page = &page;
        layers.scroll_px = 30;
        layers.page_bg = 0x102030;
    }
    // The pattern repeats every 97 pixels while a row has 96, so it shifts by one pixel per row
    // and a picture displaced by one row or column does not match. The largest step adds 0x60 to
    // each low byte: 0x80402010 becomes 0x80A08070, with no carry into the next byte and the top
    // byte unchanged.
    static Canvas make(uint32_t w, uint32_t h, uint32_t word)
    {
        Canvas c = Canvas::create(w, h).release_value();
        for (uint32_t i = 0; i < w * h; ++i)
            c.pixels()[i] = word + (i % 97) * 0x010101;
        return c;
    }
    // Composes on the CPU and converts the words to the byte order of the GPU read-back, so both
    // pictures can be compared with a plain ==.
    std::vector<uint8_t> cpu() const
    {
        std::vector<uint32_t> words(size_t(96) * 160, 0);
        (void)compositor::cpu::compose(words, layers);
        return compositor::gpu::cpu_rgba(words);
    }
};

// The first opening finds no verdict, tests itself and stores a pass; the second has the same
// options and folder and must rely on that file alone.
TEST_F(GpuOpen, AutoRecordsAPassAndTheNextOpeningSkipsTheSelfTest)
{
    {
        // The enclosing block ends this capture and destroys the first compositor before the
        // second opening, whose log lines then land in a capture of their own.
        test_support::Stderr err;
        OpenResult r = open_gl(options(BackendPref::Auto), std::nullopt);
        auto* opened = std::get_if<Opened>(&r);
        // The streamed reason is evaluated only when the assertion fails, which is exactly when
        // the variant holds a BackendStatus; on success std::get would throw.
        ASSERT_TRUE(opened) << std::get<backend::BackendStatus>(r).reason;
        EXPECT_EQ(opened->status.active, backend::BackendKind::Gpu);
        EXPECT_NE(opened->status.adapter.value_or("").find("llvmpipe"), std::string::npos);
        Scene s;
        auto read = opened->gpu->compose_read_back(s.layers);
        ASSERT_TRUE(read.is_ok()) << read.error().message;
        EXPECT_EQ(read.value(), s.cpu());
        const auto lines = err.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("🧪 GPU 初始化 ") && l.find("、自检 ") != std::string::npos;
        }));
    }
    const std::string stored = file_text();
    EXPECT_NE(stored.find("\"pass\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("llvmpipe"), std::string::npos) << stored;

    test_support::Stderr err;
    OpenResult again = open_gl(options(BackendPref::Auto), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Opened>(again));
    const auto lines = err.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("自检沿用上次的结论（主线程 "), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().find("关掉"), std::string::npos)
        << "row moves and transform layers held";
    // Identical text shows that reusing the verdict does not rewrite it.
    EXPECT_EQ(file_text(), stored);
}

// Every injected fault ends in its reason, or in a compositor that fails or tints as told;
// the verdict file is never written under a fault.
TEST_F(GpuOpen, InjectedFaults)
{
    // A case with a reason must end on the CPU; one without must open and then misbehave while
    // composing.
    struct Case {
        const char* name;
        FaultSpec fault;
        const char* reason; // the CPU reason, or null when the opening succeeds
    };
    const Case cases[] = {
        { "init", { FaultKind::Init, 0 }, "注入故障 init（request_device 之后当作失败）" },
        { "selftest", { FaultKind::Selftest, 0 }, "自检像素不一致（注入故障 selftest）" },
        { "tint", { FaultKind::Tint, 0 }, nullptr },
        { "lost@2", { FaultKind::Lost, 2 }, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::Stderr err;
        OpenResult r = open_gl(options(BackendPref::Auto, c.fault), std::nullopt);
        if (c.reason) {
            const auto* cpu = std::get_if<backend::BackendStatus>(&r);
            ASSERT_TRUE(cpu);
            EXPECT_EQ(cpu->reason, c.reason);
            const auto lines = err.lines();
            ASSERT_FALSE(lines.empty());
            // The logged line is the warning prefix plus the very reason in the returned status,
            // so log and status cannot drift apart unnoticed.
            EXPECT_EQ(lines.back(), std::string("⚠️ GPU 回退 CPU：") + c.reason);
            continue;
        }
        auto* opened = std::get_if<Opened>(&r);
        ASSERT_TRUE(opened) << std::get<backend::BackendStatus>(r).reason;
        Scene s;
        const std::vector<uint8_t> cpu = s.cpu();
        auto first = opened->gpu->compose_read_back(s.layers);
        if (c.fault.kind == FaultKind::Tint) {
            ASSERT_TRUE(first.is_ok());
            // Every red one higher, green and blue untouched.
            for (size_t i = 0; i < cpu.size(); i += 4) {
                // The sum is computed as int and capped: 254 becomes 255, and 255 stays 255
                // instead of wrapping to 0. The index printed on failure is the pixel's, so 97
                // means column 1 of row 1.
                ASSERT_EQ(first.value()[i], std::min(cpu[i] + 1, 255)) << i / 4;
                ASSERT_EQ(first.value()[i + 1], cpu[i + 1]) << i / 4;
                ASSERT_EQ(first.value()[i + 2], cpu[i + 2]) << i / 4;
            }
        } else {
            // Frames after the self-test count from 1: the second one loses the device.
            ASSERT_TRUE(first.is_ok());
            auto second = opened->gpu->compose_read_back(s.layers);
            ASSERT_TRUE(second.is_error());
            EXPECT_EQ(second.error().message, "GPU 设备丢失：Destroyed（注入故障 lost）");
        }
    }
    // One check after the loop covers all cases, since they share the folder. The preference is
    // Auto, under which a faultless opening does store a verdict.
    EXPECT_FALSE(fs::exists(verdict)) << file_text();
}

// A failed self-test's verdict follows the kind of failure noted where it arose, whatever its
// message says: each row's text names another kind.
TEST_F(GpuOpen, VerdictsFollowTheFailureKindNotItsText)
{
    using selftest::FailureKind;
    struct Case {
        FailureKind kind;
        const char* text;
        int verdict; // the VerdictEvent's index, -1 for none
    };
    const Case cases[] = {
        { FailureKind::PixelMismatch, "自检合成失败：GPU 设备丢失：Destroyed", 1 },
        { FailureKind::DeviceLost, "自检像素不一致（首个差异 @1,2：CPU #000000 / GPU #000001）",
            2 },
        { FailureKind::Other, "自检读回失败：GPU 设备丢失：自检像素不一致", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        selftest::Report r;
        r.mismatch = c.text;
        r.failure = c.kind;
        const auto event = selftest::verdict_of(r);
        // An absent event maps to -1, which no variant index of a present event takes here, so one
        // int column covers both outcomes.
        EXPECT_EQ(event ? int(event->index()) : -1, c.verdict);
        // Only the mismatch is cleared and the failure kind stays set, so this also checks that a
        // leftover kind alone does not count as a failure.
        r.mismatch.reset();
        EXPECT_FALSE(selftest::verdict_of(r)) << "a pass records no failure";
    }
}

// A stored pass that found GPU row moves wrong keeps them off, and says so, without testing
// again.
TEST_F(GpuOpen, AStoredPassWithoutRowMovesSaysSoAndKeepsThemOff)
{
    // The opened compositor is a temporary and is gone after this statement; what remains for the
    // second opening is the stored file.
    ASSERT_TRUE(std::holds_alternative<Opened>(open_gl(options(BackendPref::Auto), std::nullopt)));
    std::string stored = file_text();
    // The search depends on the exact spelling in the file, including the single space. If the
    // writer's format changes, the assertion below stops the test before anything is replaced.
    const std::string on = "\"shift_ok\": true";
    const size_t at = stored.find(on);
    ASSERT_NE(at, std::string::npos) << stored;
    stored.replace(at, on.size(), "\"shift_ok\": false");
    // The temporary stream closes at the end of the statement, so the edited text is on disk
    // before the next opening reads it.
    std::ofstream(verdict) << stored;

    test_support::Stderr err;
    OpenResult again = open_gl(options(BackendPref::Auto), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Opened>(again));
    const auto lines = err.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("自检沿用上次的结论（"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("、显存挪行关掉"), std::string::npos) << lines.back();
    EXPECT_TRUE(compositor::gpu::gpu_shift_off());
    // Here stored holds the edited text, so a repeated self-test that recorded row moves as
    // working again would show up as a difference.
    EXPECT_EQ(file_text(), stored);
}

TEST_F(GpuOpen, ForcedGpuNeitherReadsNorWritesTheCacheAndWindowsNeedX11)
{
    // An output stream creates no folders, and no opening has run yet that could have made this
    // one.
    fs::create_directories(verdict.parent_path());
    // Text that is no JSON serves both checks: it must not disturb the opening, and any write to
    // the cache would replace it.
    std::ofstream(verdict) << "not json";
    OpenResult r = open_gl(options(BackendPref::Gpu), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Opened>(r));
    EXPECT_EQ(file_text(), "not json");

    // The fixture's address merely stands in as a non-null pointer; the refusal goes by the
    // surface kind.
    SurfaceSpec metal { backend::SurfaceKind::MetalLayer, this };
    OpenResult refused = open_gl(options(BackendPref::Gpu), metal);
    const auto* cpu = std::get_if<backend::BackendStatus>(&refused);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->reason, "创建 surface 失败：这个平台只接 X11 窗口（kind 3）");
}

// Without the test-only switch llvmpipe is a software adapter, refused before any device is
// made. The switch is read once per process: run alone (as CTest does), the test sees it unset.
TEST(GpuOpenWithoutSwitch, RefusesTheSoftwareAdapter)
{
    ::unsetenv("ZORV_TEST_SOFTWARE_GPU");
    // A plain TEST avoids the fixture's SetUp, but after a fixture test in the same process the
    // remembered answer is already on, and unsetting the variable cannot change it.
    if (test_software_gpu()) GTEST_SKIP() << "the switch was read on earlier in this process";
    OpenOptions o;
    // A forced GPU leaves the verdict cache alone, so this test needs no data folder.
    o.select.pref = BackendPref::Gpu;
    o.select.source = backend::PrefSource::Host;
    backend::DeviceInfo device;
    o.select.device = &device;
    o.select.gpu_built = true;
    o.select.has_surface = true;
    o.width = 96;
    o.height = 160;
    o.canvas_w = 96;
    OpenResult r = open_gl(o, std::nullopt);
    const auto* cpu = std::get_if<backend::BackendStatus>(&r);
    ASSERT_TRUE(cpu);
    // Only the beginning is compared, because the adapter's name goes on after "llvmpipe" with
    // text that depends on the machine.
    EXPECT_TRUE(cpu->reason.starts_with("软件适配器（llvmpipe")) << cpu->reason;
}

TEST(GpuSelftest, MediansAndAutoRejection)
{
    using selftest::Report;
    using selftest::Sample;
    // The CPU time is left as NaN, so the expected rejections must come out of the main-thread and
    // completion times alone.
    auto report = [](std::vector<std::pair<float, float>> main_done) {
        Report r;
        for (const auto& [m, d] : main_done)
            r.samples.push_back(Sample { m, d, NAN });
        return r;
    };
    struct Case {
        const char* name;
        Report r;
        std::optional<std::string> rejection;
    };
    // Of seven sorted samples the median is the fourth, here still 0.3 and 0.7, so a single slow
    // frame of 12 and 40 ms does not reject the GPU.
    std::vector<std::pair<float, float>> outlier(6, { 0.3f, 0.7f });
    outlier.push_back({ 12.0f, 40.0f });
    // The two limits differ at their edge: a main-thread median of exactly 4 ms passes, while a
    // completion median of exactly 16 ms is rejected. Seven equal samples make the median the
    // given value.
    const Case cases[] = {
        { "fast", report(std::vector(7, std::pair { 0.5f, 1.0f })), std::nullopt },
        { "main exactly 4", report(std::vector(7, std::pair { 4.0f, 1.0f })), std::nullopt },
        { "main 4.1", report(std::vector(7, std::pair { 4.1f, 1.0f })),
            "自检：GPU 主线程 4.100ms > 4ms" },
        { "done 15.9", report(std::vector(7, std::pair { 0.5f, 15.9f })), std::nullopt },
        { "done exactly 16", report(std::vector(7, std::pair { 0.5f, 16.0f })),
            "自检：GPU 完成 16.000ms ≥ 16ms" },
        { "one outlier", report(outlier), std::nullopt },
        { "no samples", Report {}, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.r.auto_rejection(), c.rejection) << c.name;
    // An empty list gives 0 instead of reading past its end, in line with the "no samples" row,
    // which rejects nothing.
    EXPECT_EQ(selftest::median({}), 0.0f);
    EXPECT_EQ(selftest::median({ 3, 1, 2, 4 }), 3.0f) << "the upper median of an even count";
    Report r = report({ { 1, 2 } });
    // The helper left NaN here; describe prints the CPU median as well, so it needs a real number.
    r.samples[0].cpu_ms = 0.5f;
    EXPECT_EQ(r.describe(),
        "逐字节一致；中位数 GPU 主线程 1.000ms、GPU 完成 2.000ms、CPU "
        "0.500ms；样本（主线程/完成/CPU）"
        "1.000/2.000/0.500");
}

} // namespace
} // namespace zrv::host::frame
