#pragma once

#include "engine/compositor/backend/backend_types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The gates in front of the GPU compositor. Each answers pass (none) or a refusal reason; the
// first refusal in a fixed order wins and leaves the engine on the CPU.
namespace zrv::backend {

// 0 and 1: a GPU path without device tiers (the desktop engine is 0); 2: Android; 3: no GPU path.
using Platform = uint8_t;

struct DeviceInfo {
    uint64_t total_memory { 0 };
    uint32_t api_level { 0 };
    bool low_ram { false };
};

struct SelectInput {
    const DeviceInfo* device { nullptr };
    PrefSource source { PrefSource::Default };
    Platform platform { 0 };
    BackendPref pref { BackendPref::Cpu };
    bool gpu_built { kGpuCompiled };
    bool has_surface { false };
};

enum class GpuApi : uint8_t { Metal = 0, Vulkan = 1, Dx12 = 2, Gl = 3, Other = 4 };
[[nodiscard]] std::string_view debug_name(GpuApi api);
[[nodiscard]] std::string_view display_name(GpuApi api);

enum class AdapterType : uint8_t {
    IntegratedGpu = 0,
    DiscreteGpu = 1,
    VirtualGpu = 2,
    Cpu = 3,
    Other = 4
};
[[nodiscard]] std::string_view debug_name(AdapterType type);

struct AdapterFacts {
    GpuApi api { GpuApi::Other };
    AdapterType device_type { AdapterType::Other };
    uint32_t vendor { 0 };
    uint32_t device { 0 };
    std::string name;
    std::string driver;
    std::string driver_info;
    uint32_t max_texture_dimension_2d { 0 };
    uint32_t max_texture_array_layers { 0 };
    std::vector<std::string> downlevel_missing;

    // "Metal · Apple M1": the adapter text of a GPU status.
    [[nodiscard]] std::string describe() const;
};

struct DenyRule {
    std::optional<uint32_t> vendor;
    std::optional<uint32_t> device;
    std::string reason;
    std::optional<std::string> driver_info_contains;
};

struct GpuNeeds {
    uint32_t max_texture_dimension_2d { 0 };
    uint32_t array_layers { 0 };

    [[nodiscard]] static GpuNeeds for_output(uint32_t width, uint32_t height, uint32_t widest_layer,
        uint32_t viewport_rows, uint32_t margin_rows);
    bool operator==(const GpuNeeds&) const = default;
};

namespace select {

inline constexpr uint32_t kRingSliceRows = 1024;

// No driver is denied yet; the matching applies to whatever rows are given.
inline const std::vector<DenyRule> kDeny {};

[[nodiscard]] std::optional<BackendStatus> pre_gpu(const SelectInput& in);
[[nodiscard]] std::optional<std::string> platform_gate(
    BackendPref pref, Platform platform, const DeviceInfo& device, bool gpu_built);
// `software_ok` (the test-only ZORV_TEST_SOFTWARE_GPU switch) lets a Cpu-type adapter through
// both the software refusal and Auto's refusal of GLES, so tests run on llvmpipe.
[[nodiscard]] std::optional<std::string> adapter_gate(BackendPref pref, const AdapterFacts& facts,
    const GpuNeeds& needs, std::span<const DenyRule> deny,
    std::optional<std::string_view> cached_rejection, bool software_ok = false);
// The choice for a host that gave only a surface kind, without a native pointer.
[[nodiscard]] BackendStatus decide(const SelectInput& in);
[[nodiscard]] uint32_t ring_layers(uint32_t viewport_rows, uint32_t margin_rows);

} // namespace select

} // namespace zrv::backend
