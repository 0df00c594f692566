/*
 * Decides whether the GPU may be used, in two stages that both answer with the first refusal
 * found. pre_gpu looks at the preference, the build, the platform, the device tier and the surface
 * before an adapter is needed; adapter_gate then weighs one adapter's facts against the GpuNeeds
 * computed for the output. Hard limits bind a forced GPU as well, while the device tier, deny list
 * and cached verdicts apply only to Auto. The functions keep no mutable state, so the order of the
 * checks alone determines which reason is reported.
 */
#include "engine/compositor/backend/select.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>

namespace zrv::backend {

// These spellings go into verdict_key, so changing one makes the verdicts already stored for that
// API unfindable. The return after the switch covers a value outside the enumerators.
std::string_view debug_name(GpuApi api)
{
    switch (api) {
    case GpuApi::Metal:
        return "Metal";
    case GpuApi::Vulkan:
        return "Vulkan";
    case GpuApi::Dx12:
        return "Dx12";
    case GpuApi::Gl:
        return "Gl";
    case GpuApi::Other:
        return "Other";
    }
    return "Other";
}

std::string_view display_name(GpuApi api)
{
    switch (api) {
    case GpuApi::Metal:
        return "Metal";
    case GpuApi::Vulkan:
        return "Vulkan";
    case GpuApi::Dx12:
        return "DX12";
    case GpuApi::Gl:
        return "GLES";
    case GpuApi::Other:
        return "其它";
    }
    return "其它";
}

std::string_view debug_name(AdapterType type)
{
    switch (type) {
    case AdapterType::IntegratedGpu:
        return "IntegratedGpu";
    case AdapterType::DiscreteGpu:
        return "DiscreteGpu";
    case AdapterType::VirtualGpu:
        return "VirtualGpu";
    case AdapterType::Cpu:
        return "Cpu";
    case AdapterType::Other:
        return "Other";
    }
    return "Other";
}

std::string AdapterFacts::describe() const
{
    return fmt::format("{} · {}", display_name(api), name);
}

GpuNeeds GpuNeeds::for_output(uint32_t width, uint32_t height, uint32_t widest_layer,
    uint32_t viewport_rows, uint32_t margin_rows)
{
    // The texture size never drops below 1024: an 800 by 600 output with no wider layer still asks
    // for 1024.
    return { std::max({ width, height, widest_layer, 1024u }),
        select::ring_layers(viewport_rows, margin_rows) };
}

namespace select {

uint32_t ring_layers(uint32_t viewport_rows, uint32_t margin_rows)
{
    // Saturating, not wrapping, in 32 bits.
    const uint64_t rows
        = std::min<uint64_t>(uint64_t(viewport_rows) + 2 * uint64_t(margin_rows) + 2,
            std::numeric_limits<uint32_t>::max());
    // Rounds up to whole slices. 1000 viewport rows with a margin of 11 make 1000 + 22 + 2 = 1024
    // rows and one layer; a margin of 12 makes 1026 and two. The constant 2 keeps the result at
    // one or more even for zero input.
    return uint32_t((rows + kRingSliceRows - 1) / kRingSliceRows);
}

std::optional<std::string> platform_gate(
    BackendPref pref, Platform platform, const DeviceInfo& device, bool gpu_built)
{
    if (!gpu_built) return "未编译 GPU 支持";
    if (platform == 3) return "此平台没有 GPU 路径";
    // A forced GPU skips the device tier.
    if (pref != BackendPref::Auto || platform != 2) return std::nullopt;
    // Zero means unknown and is refused, here and for the memory size, so a default DeviceInfo
    // does not pass under Auto.
    if (device.api_level == 0) return "机型分级：Android API 未知";
    if (device.api_level < 29)
        return fmt::format("机型分级：Android API {} < {}", device.api_level, 29);
    if (device.low_ram) return "机型分级：低内存设备";
    if (device.total_memory == 0) return "机型分级：内存未知";
    if (device.total_memory < 3'500'000'000ull)
        return fmt::format("机型分级：内存 {:.1f}GB < 3.5GB", double(device.total_memory) / 1e9);
    return std::nullopt;
}

std::optional<BackendStatus> pre_gpu(const SelectInput& in)
{
    if (in.pref == BackendPref::Cpu) return BackendStatus::preferred_cpu(in.source);
    // Stands in for a null device. Only Auto on Android reads it, and is then refused for its
    // unknown API level; elsewhere a missing device does no harm.
    static const DeviceInfo s_unknown;
    if (auto reason
        = platform_gate(in.pref, in.platform, in.device ? *in.device : s_unknown, in.gpu_built))
        return BackendStatus::cpu(in.pref, in.source, *reason);
    if (!in.has_surface)
        return BackendStatus::cpu(
            in.pref, in.source, "未挂载 surface（宿主需调用 zrv_app_attach_surface）");
    return std::nullopt;
}

BackendStatus decide(const SelectInput& in)
{
    // With a surface kind but no pointer the answer is CPU either way; pre_gpu runs first so that
    // a more basic reason is the one reported.
    if (auto refused = pre_gpu(in)) return *refused;
    return BackendStatus::cpu(in.pref, in.source,
        "只挂了 surface 种类、没有原生指针，GPU 无从上屏（用 attach_native_surface）");
}

std::optional<std::string> adapter_gate(BackendPref pref, const AdapterFacts& f,
    const GpuNeeds& needs, std::span<const DenyRule> deny,
    std::optional<std::string_view> cached_rejection, bool software_ok)
{
    // Both conditions are needed, so software_ok does not relax the GLES rule for a hardware
    // adapter.
    const bool lifted = software_ok && f.device_type == AdapterType::Cpu;
    if (f.device_type == AdapterType::Cpu && !lifted)
        return fmt::format("软件适配器（{}）", f.name);
    if (f.max_texture_dimension_2d < needs.max_texture_dimension_2d)
        return fmt::format("纹理上限 {} 不足（需要 {}）", f.max_texture_dimension_2d,
            needs.max_texture_dimension_2d);
    if (f.max_texture_array_layers < needs.array_layers)
        return fmt::format(
            "纹理数组层数上限 {} 不足（需要 {}）", f.max_texture_array_layers, needs.array_layers);
    if (!f.downlevel_missing.empty())
        return fmt::format("下层能力不足：缺 {}", fmt::join(f.downlevel_missing, "、"));
    // A forced GPU stops here: the checks above concern what the compositor needs, those below
    // only what Auto is willing to pick.
    if (pref != BackendPref::Auto) return std::nullopt;
    if (f.device_type == AdapterType::VirtualGpu || f.device_type == AdapterType::Other)
        return fmt::format("适配器类型 {}", debug_name(f.device_type));
    if (f.api == GpuApi::Gl && !lifted) return "Auto 不用 GLES";
    if (f.api == GpuApi::Other) return fmt::format("Auto 不用 {}", "其它");
    for (const DenyRule& rule : deny) {
        // A field left unset matches anything, and the set fields must all match. A rule with only
        // a vendor denies that vendor's every device, and one with no field set denies every
        // adapter.
        if (rule.vendor && *rule.vendor != f.vendor) continue;
        if (rule.device && *rule.device != f.device) continue;
        if (rule.driver_info_contains
            && f.driver_info.find(*rule.driver_info_contains) == std::string::npos)
            continue;
        return fmt::format("黑名单：{}", rule.reason);
    }
    if (cached_rejection) return fmt::format("缓存判定：该驱动上次{}", *cached_rejection);
    return std::nullopt;
}

} // namespace select

} // namespace zrv::backend
