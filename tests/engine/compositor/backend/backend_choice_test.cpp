/*
 * These tests pin down how a CPU or GPU rendering backend is chosen and how the choice is put into
 * words. A preference is resolved from an argument, the environment, the host or a default, then
 * passes gates on platform, device, surface and adapter, and the first objection becomes the
 * reason in a BackendStatus. Environment values come from an in-memory map, so the real process
 * environment plays no part. Most tests walk a table of named cases and compare the exact
 * user-facing text, so rewording a message in the backend code means updating the strings here
 * too.
 */
#include "engine/compositor/backend/diag.h"
#include "engine/compositor/backend/fault.h"
#include "engine/compositor/backend/host_env.h"
#include "engine/compositor/backend/select.h"

#include <gtest/gtest.h>

#include <map>

namespace zrv::backend {
namespace {

// Builds a HostEnv from a map in which a missing key stands for an unset variable, distinct from a
// key holding an empty string. The lookup captures vars by reference, so it is usable only until
// this function returns; from_lookup has to finish reading by then.
HostEnv env_of(std::map<std::string, std::string> vars)
{
    return HostEnv::from_lookup([&](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    });
}

// What an embedding host on this build ends with: the preference resolved, then the gates.
BackendStatus choose(const HostEnv& env, std::optional<BackendPref> host)
{
    const ResolvedPref r = resolve(kEmbeddingHost, std::nullopt, env.backend, host);
    const DeviceInfo device;
    // Only device, source and pref are filled in. Platform, build support and surface keep their
    // SelectInput defaults, and the no-surface cases below depend on that.
    SelectInput in;
    in.device = &device;
    in.source = r.source;
    in.pref = r.pref;
    if (auto refused = select::pre_gpu(in)) return *refused;
    // Reached only when no gate objects. The placeholder adapter name would then appear in a GPU
    // status, which the CPU expectation in the test below rejects.
    return BackendStatus::gpu(r.pref, r.source, "?");
}

// Without a surface every preference ends on the CPU, whatever the build carries.
TEST(BackendChoice, EveryPreferenceEndsOnTheCpu)
{
    const std::string_view kNoSurface = "未挂载 surface（宿主需调用 zrv_app_attach_surface）";
    struct Case {
        const char* name;
        std::optional<std::string> env;
        std::optional<BackendPref> host;
        std::string line;
    };
    // Each row pairs an environment value and a host preference with the full log line. The
    // environment beats the host: "cpu" over a host Gpu reports ZORV_BACKEND as the source. An
    // unrecognised "vulkan" is passed over, so the host's Cpu decides and is named instead. An
    // empty string gives the same line as no variable at all.
    const Case cases[] = {
        { "Nothing", std::nullopt, std::nullopt, "🎨 渲染后端：CPU — 偏好 cpu（默认）" },
        { "HostCpu", std::nullopt, BackendPref::Cpu, "🎨 渲染后端：CPU — 偏好 cpu（宿主配置）" },
        { "HostGpu", std::nullopt, BackendPref::Gpu,
            "🎨 渲染后端：CPU — " + std::string(kNoSurface) },
        { "HostAuto", std::nullopt, BackendPref::Auto,
            "🎨 渲染后端：CPU — " + std::string(kNoSurface) },
        { "EnvCpuOverHostGpu", "cpu", BackendPref::Gpu,
            "🎨 渲染后端：CPU — 偏好 cpu（ZORV_BACKEND）" },
        { "EnvGpu", "  GPU ", std::nullopt, "🎨 渲染后端：CPU — " + std::string(kNoSurface) },
        { "EnvInvalidFallsToHost", "vulkan", BackendPref::Cpu,
            "🎨 渲染后端：CPU — 偏好 cpu（宿主配置）" },
        { "EnvEmpty", "", std::nullopt, "🎨 渲染后端：CPU — 偏好 cpu（默认）" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> vars;
        // The key is added only when the case has a value, which keeps "Nothing" different from
        // "EnvEmpty".
        if (c.env) vars["ZORV_BACKEND"] = *c.env;
        const BackendStatus s = choose(env_of(vars), c.host);
        EXPECT_EQ(s.active, BackendKind::Cpu);
        EXPECT_EQ(diag::selected(s), c.line);
    }
}

TEST(HostEnv, ReadsAndWarns)
{
    // The backend value is trimmed and matched without regard to case, so "  GPU " gives Gpu. The
    // switches go by presence rather than content: an empty ZORV_GPU_VERIFY and a ZORV_FPS of "0"
    // both turn their flag on.
    const HostEnv e = env_of({ { "ZORV_BACKEND", "  GPU " }, { "ZORV_GPU_VERIFY", "" },
        { "ZORV_FPS", "0" }, { "ZORV_PACE", "\xFF" } });
    // ASSERT rather than EXPECT, because the next line dereferences the value and must not run
    // when there is none.
    ASSERT_TRUE(e.backend.valid());
    EXPECT_EQ(*e.backend.valid(), BackendPref::Gpu);
    EXPECT_TRUE(e.gpu_verify);
    EXPECT_TRUE(e.fps);
    EXPECT_FALSE(e.pace) << "a value that is not text counts as absent";
    EXPECT_FALSE(e.gpu_log);
    EXPECT_TRUE(e.warnings(kEmbeddingHost).empty());

    const HostEnv bad = env_of({ { "ZORV_BACKEND", "vulkan" }, { "ZORV_GPU_FAULT", "lost" } });
    // The backend warning comes before the fault warning. The default it names depends on the
    // argument: cpu for kEmbeddingHost, auto for 0 further down.
    EXPECT_EQ(bad.warnings(kEmbeddingHost),
        (std::vector<std::string> {
            "⚠️ ZORV_BACKEND=\"vulkan\" 无法识别（可选 auto / cpu / "
            "gpu），按默认 cpu 处理",
            "⚠️ ZORV_GPU_FAULT=\"lost\" 无法解析（lost 要带帧号，写成 "
            "lost@N），已忽略" }));
    EXPECT_EQ(bad.warnings(0)[0],
        "⚠️ ZORV_BACKEND=\"vulkan\" 无法识别（可选 auto / cpu / gpu），按默认 auto "
        "处理");
    // A value of nothing but whitespace counts as unset, not as invalid.
    EXPECT_TRUE(env_of({ { "ZORV_BACKEND", " " } }).backend.is_unset());
}

TEST(HostEnv, Resolve)
{
    EnvValue<BackendPref> gpu;
    gpu.value = BackendPref::Gpu;
    const EnvValue<BackendPref> unset;
    // The third field of the result records a host preference that the environment overrode. It is
    // set only when the two differ: Gpu over Cpu keeps Cpu, while Gpu over Gpu leaves it empty.
    EXPECT_EQ(resolve(3, std::nullopt, gpu, BackendPref::Cpu),
        (ResolvedPref { BackendPref::Gpu, PrefSource::Env, BackendPref::Cpu }));
    EXPECT_EQ(resolve(3, std::nullopt, gpu, BackendPref::Gpu),
        (ResolvedPref { BackendPref::Gpu, PrefSource::Env, std::nullopt }));
    EXPECT_EQ(resolve(3, std::nullopt, unset, std::nullopt),
        (ResolvedPref { BackendPref::Cpu, PrefSource::Default, std::nullopt }));
    // An explicit argument outranks the environment: Auto wins here although the variable asks for
    // Gpu.
    EXPECT_EQ(resolve(1, BackendPref::Auto, gpu, std::nullopt),
        (ResolvedPref { BackendPref::Auto, PrefSource::Arg, std::nullopt }));
    // With no source giving a preference, the default depends on the first argument: 2 yields
    // Auto, while 1 and 3 yield Cpu.
    EXPECT_EQ(resolve(2, std::nullopt, unset, std::nullopt),
        (ResolvedPref { BackendPref::Auto, PrefSource::Default, std::nullopt }));
    EXPECT_EQ(resolve(1, std::nullopt, unset, std::nullopt),
        (ResolvedPref { BackendPref::Cpu, PrefSource::Default, std::nullopt }));
}

TEST(BackendStatus, Constructors)
{
    EXPECT_EQ(BackendStatus::gpu(BackendPref::Auto, PrefSource::Host, "a").reason, "自动选择");
    EXPECT_EQ(BackendStatus::gpu(BackendPref::Gpu, PrefSource::Host, "a").reason, "强制指定");
    const BackendStatus before = BackendStatus::gpu(BackendPref::Gpu, PrefSource::Env, "Metal · X");
    // Falling back keeps the preference and source of the earlier status and prefixes the reason,
    // so the result equals a CPU status built directly from those parts.
    const BackendStatus after = BackendStatus::fell_back(before, "设备丢失");
    EXPECT_EQ(after, BackendStatus::cpu(BackendPref::Gpu, PrefSource::Env, "回退：设备丢失"));
}

TEST(Gates, PlatformAndPreGpu)
{
    struct Case {
        const char* name;
        BackendPref pref;
        Platform platform;
        DeviceInfo device;
        bool built;
        bool surface;
        std::optional<std::string> reason;
    };
    // Rows are arranged to show which gate speaks first. "CpuFirst" would also fail on build and
    // surface, yet reports the preference. "ApiUnknown" has no memory figure either, yet reports
    // the API. A forced Gpu skips the device tier, so API 21 with low memory passes, while Auto
    // needs API 29 or later, no low-memory flag and at least 3'500'000'000 bytes. "JustBelow" is
    // one byte short: the comparison uses exact bytes, but the message rounds both sides to 3.5GB.
    const Case cases[] = {
        { "CpuFirst", BackendPref::Cpu, 3, {}, false, false, "偏好 cpu（宿主配置）" },
        { "NotBuilt", BackendPref::Gpu, 0, {}, false, true, "未编译 GPU 支持" },
        { "NoGpuPath", BackendPref::Auto, 3, {}, true, true, "此平台没有 GPU 路径" },
        { "ForcedSkipsTier", BackendPref::Gpu, 2, { 0, 21, true }, true, true, std::nullopt },
        { "ApiUnknown", BackendPref::Auto, 2, {}, true, true, "机型分级：Android API 未知" },
        { "OldApi", BackendPref::Auto, 2, { 8'000'000'000, 28, false }, true, true,
            "机型分级：Android API 28 < 29" },
        { "LowRam", BackendPref::Auto, 2, { 8'000'000'000, 30, true }, true, true,
            "机型分级：低内存设备" },
        { "MemoryUnknown", BackendPref::Auto, 2, { 0, 30, false }, true, true,
            "机型分级：内存未知" },
        { "JustBelow", BackendPref::Auto, 2, { 3'499'999'999, 30, false }, true, true,
            "机型分级：内存 3.5GB < 3.5GB" },
        { "Enough", BackendPref::Auto, 2, { 3'500'000'000, 30, false }, true, true, std::nullopt },
        { "NoSurface", BackendPref::Auto, 0, {}, true, false,
            "未挂载 surface（宿主需调用 zrv_app_attach_surface）" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectInput in;
        in.device = &c.device;
        in.source = PrefSource::Host;
        in.platform = c.platform;
        in.pref = c.pref;
        in.gpu_built = c.built;
        in.has_surface = c.surface;
        const auto status = select::pre_gpu(in);
        // An empty optional means that no gate objected, so passing and refusing cases share one
        // comparison.
        EXPECT_EQ(status ? std::optional(status->reason) : std::nullopt, c.reason);
        if (status) {
            EXPECT_EQ(status->pref, c.pref);
        }
    }
    // Here pre_gpu's conditions on build and surface are met, but no native pointer is supplied,
    // so decide still refuses with a reason of its own.
    SelectInput in;
    in.pref = BackendPref::Auto;
    in.gpu_built = true;
    in.has_surface = true;
    EXPECT_EQ(select::decide(in).reason,
        "只挂了 surface 种类、没有原生指针，GPU 无从上屏（用 attach_native_surface）");
}

TEST(Gates, Adapter)
{
    AdapterFacts good;
    good.api = GpuApi::Metal;
    good.device_type = AdapterType::IntegratedGpu;
    good.name = "Apple M1";
    good.driver_info = "build 7";
    good.max_texture_dimension_2d = 16384;
    good.max_texture_array_layers = 2048;
    // A 1170 by 2532 output needs textures as large as its longer side, 2532, and four array
    // layers. The size and layer cases below are measured against these two numbers.
    const GpuNeeds needs = GpuNeeds::for_output(1170, 2532, 1170, 2532, 400);
    EXPECT_EQ(needs, (GpuNeeds { 2532, 4 }));
    EXPECT_EQ(good.describe(), "Metal · Apple M1");

    struct Case {
        const char* name;
        BackendPref pref;
        AdapterFacts facts;
        std::vector<DenyRule> deny;
        std::optional<std::string> cached;
        std::optional<std::string> reason;
    };
    // Returns a changed copy of the good adapter, so each case differs from a passing one only in
    // the fields it names.
    auto with = [&](auto change) {
        AdapterFacts f = good;
        change(f);
        return f;
    };
    // Software adapters and too-small textures are refused even when Gpu is forced. The adapter
    // type check and the cached verdict bind Auto only: VirtualGpu and a remembered self-test
    // failure both pass under a forced Gpu. In "DenyMatches" the rule's last field, "build",
    // matches the driver info "build 7" without being equal to it, and the rule's own text becomes
    // the reason.
    const Case cases[] = {
        { "Pass", BackendPref::Auto, good, {}, std::nullopt, std::nullopt },
        { "SoftwareEvenForced", BackendPref::Gpu, with([](AdapterFacts& f) {
             f.device_type = AdapterType::Cpu;
             f.name = "llvmpipe";
         }),
            {}, std::nullopt, "软件适配器（llvmpipe）" },
        { "SmallTextures", BackendPref::Gpu,
            with([](AdapterFacts& f) { f.max_texture_dimension_2d = 2048; }), {}, std::nullopt,
            "纹理上限 2048 不足（需要 2532）" },
        { "FewLayers", BackendPref::Auto,
            with([](AdapterFacts& f) { f.max_texture_array_layers = 3; }), {}, std::nullopt,
            "纹理数组层数上限 3 不足（需要 4）" },
        { "Downlevel", BackendPref::Auto, with([](AdapterFacts& f) {
             f.downlevel_missing = { "a", "b" };
         }),
            {}, std::nullopt, "下层能力不足：缺 a、b" },
        { "VirtualForced", BackendPref::Gpu,
            with([](AdapterFacts& f) { f.device_type = AdapterType::VirtualGpu; }), {},
            std::nullopt, std::nullopt },
        { "VirtualAuto", BackendPref::Auto,
            with([](AdapterFacts& f) { f.device_type = AdapterType::VirtualGpu; }), {},
            std::nullopt, "适配器类型 VirtualGpu" },
        { "Gles", BackendPref::Auto, with([](AdapterFacts& f) { f.api = GpuApi::Gl; }), {},
            std::nullopt, "Auto 不用 GLES" },
        { "OtherApi", BackendPref::Auto, with([](AdapterFacts& f) { f.api = GpuApi::Other; }), {},
            std::nullopt, "Auto 不用 其它" },
        { "DenyMatches", BackendPref::Auto, good,
            { { std::nullopt, std::nullopt, "旧驱动", "build" } }, std::nullopt, "黑名单：旧驱动" },
        { "DenyMisses", BackendPref::Auto, good, { { 5u, std::nullopt, "x", std::nullopt } },
            std::nullopt, std::nullopt },
        { "Cached", BackendPref::Auto, good, {}, "自检像素不一致",
            "缓存判定：该驱动上次自检像素不一致" },
        { "CachedIgnoredWhenForced", BackendPref::Gpu, good, {}, "自检像素不一致", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(select::adapter_gate(c.pref, c.facts, needs, c.deny,
                      c.cached ? std::optional<std::string_view>(*c.cached) : std::nullopt),
            c.reason);
    }
    // Both inputs sit at the 32-bit maximum. The expected count is 4194303 + 1 = 4194304, so
    // arithmetic that wrapped round to a small number would fail here.
    EXPECT_EQ(select::ring_layers(UINT32_MAX, UINT32_MAX), (UINT32_MAX / 1024) + 1);
}

TEST(Fault, Parse)
{
    using fault::FaultKind;
    using fault::FaultSpec;
    struct Case {
        const char* text;
        std::optional<FaultSpec> spec;
        std::string error;
    };
    // Parsing trims, ignores case and accepts a leading plus, but a lone "+" is no number. Frame
    // numbers run up to 4294967295; one more is rejected rather than wrapped. Kinds differ on the
    // frame: lost requires one, init forbids one, and tint without one gets frame 0.
    const Case cases[] = {
        { " LOST@12 ", FaultSpec { FaultKind::Lost, 12 }, "" },
        { "lost@+7", FaultSpec { FaultKind::Lost, 7 }, "" },
        { "Surface-Lost@0", FaultSpec { FaultKind::SurfaceLost, 0 }, "" },
        { "timeout@4294967295", FaultSpec { FaultKind::Timeout, 4294967295u }, "" },
        { "tint", FaultSpec { FaultKind::Tint, 0 }, "" },
        { "lost@-1", std::nullopt, "帧号 \"-1\" 不是非负整数" },
        { "lost@", std::nullopt, "帧号 \"\" 不是非负整数" },
        { "lost@+", std::nullopt, "帧号 \"+\" 不是非负整数" },
        { "lost@x", std::nullopt, "帧号 \"x\" 不是非负整数" },
        { "lost@4294967296", std::nullopt, "帧号 \"4294967296\" 不是非负整数" },
        { "lost", std::nullopt, "lost 要带帧号，写成 lost@N" },
        { "init@3", std::nullopt, "init 不带帧号" },
        { "vsync", std::nullopt,
            "认不出 \"vsync\"（可选 init / selftest / tint / lost@N / surface-lost@N / "
            "timeout@N）" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = fault::parse(c.text);
        EXPECT_EQ(parsed.spec, c.spec);
        EXPECT_EQ(parsed.error, c.error);
        if (c.spec) {
            // The text form must parse back to the same spec, so a change to either direction has
            // to keep the other in step.
            EXPECT_EQ(fault::parse(c.spec->text()).spec, c.spec);
        }
    }
}

TEST(Diag, Texts)
{
    // A CPU that was simply preferred gets a bare tag. The next two cases, a fallback and a
    // refusal, add their reason in brackets.
    EXPECT_EQ(diag::backend_tag(BackendStatus::preferred_cpu(PrefSource::Default)), "[后端 CPU]");
    EXPECT_EQ(
        diag::backend_tag(BackendStatus::cpu(BackendPref::Cpu, PrefSource::Env, "回退：丢了")),
        "[后端 CPU（回退：丢了）]");
    EXPECT_EQ(diag::backend_tag(
                  BackendStatus::cpu(BackendPref::Auto, PrefSource::Default, "未编译 GPU 支持")),
        "[后端 CPU（未编译 GPU 支持）]");
    EXPECT_EQ(
        diag::backend_tag(BackendStatus::gpu(BackendPref::Auto, PrefSource::Default, "Metal · M1")),
        "[后端 GPU · Metal · M1]");
    EXPECT_EQ(diag::selected(BackendStatus::gpu(BackendPref::Gpu, PrefSource::Env, "Metal · M1")),
        "🎨 渲染后端：GPU（Metal · M1）— 强制指定");
    // Sizes use steps of 1024 with one decimal, unlike the decimal gigabytes of the device tier:
    // 1536 / 1024 gives 1.5KB, and 1023 stays in bytes.
    EXPECT_EQ(diag::size_text(1023), "1023B");
    EXPECT_EQ(diag::size_text(1536), "1.5KB");
    EXPECT_EQ(diag::size_text(3'145'728), "3.0MB");
    EXPECT_EQ(
        diag::mode_passthrough("弹窗", 2048), "🧩 合成模式 直通：弹窗，上传 2.0KB");
    // Colours print as six lowercase hex digits with the top byte dropped, so 0xFF123456 appears
    // as #123456.
    EXPECT_EQ(diag::verify_mismatch(7, 1, 2, 0xFF123456u, 0xABCDEFu),
        "❌ GPU 校验不一致 帧#7 @1,2 CPU #123456 / GPU #abcdef");
    EXPECT_EQ(
        diag::runtime_fallback("丢了", 9), "⚠️ GPU 运行中回退 CPU：丢了（帧#9）");
    EXPECT_EQ(diag::env_overrides_host(BackendPref::Gpu, BackendPref::Cpu),
        "ZORV_BACKEND=gpu 覆盖宿主配置 cpu");
    // A missing value and a wrong value get different messages; the wrong one is quoted back with
    // its inner quote escaped.
    EXPECT_EQ(diag::invalid_backend_arg(std::nullopt), "❌ --backend 后面要跟 auto / cpu / gpu");
    EXPECT_EQ(diag::invalid_backend_arg("a\"b"),
        "❌ --backend 只接受 auto / cpu / gpu（不区分大小写），收到 \"a\\\"b\"");
    // The input holds a newline, a backslash and the control character 1. The first two get short
    // escapes, the last its code in hex braces, so the quoted text stays on one line.
    EXPECT_EQ(debug_quote("a\nb\\\x01"), "\"a\\nb\\\\\\u{1}\"");
}

} // namespace
} // namespace zrv::backend
