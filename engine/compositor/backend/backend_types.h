#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zrv::backend {

// Whether this engine carries the GPU compositor (OpenGL ES over EGL on Linux).
inline constexpr bool kGpuCompiled = true;

enum class BackendPref : uint8_t { Auto = 0, Cpu = 1, Gpu = 2 };
[[nodiscard]] uint32_t code(BackendPref p);
[[nodiscard]] std::string_view as_str(BackendPref p);

enum class BackendKind : uint8_t { Cpu = 1, Gpu = 2 };
[[nodiscard]] uint32_t code(BackendKind k);
[[nodiscard]] std::string_view label(BackendKind k);

// The native surfaces a host may hand in; Linux takes X11 windows (the pointer carries the
// window id).
enum class SurfaceKind : uint8_t { MetalLayer = 1, AndroidWindow = 2, X11Window = 3 };
[[nodiscard]] std::optional<SurfaceKind> surface_from_code(uint32_t code);
[[nodiscard]] uint32_t code(SurfaceKind k);
[[nodiscard]] bool supported_on_target(SurfaceKind k);

enum class PrefSource : uint8_t { Default = 0, Arg = 1, Env = 2, Host = 3 };
[[nodiscard]] std::string_view label(PrefSource s);

// Who starts the engine: 3 is an embedding host (the engine library's only kind); 0 to 2 are
// command-line launchers that may pass --backend (1 defaults to cpu, 0 and 2 to auto).
using HostKind = uint8_t;
inline constexpr HostKind kEmbeddingHost = 3;

// The head of every reason left by a fallback from the GPU.
inline constexpr std::string_view kFallbackReasonHead = "回退：";

// Which backend composes frames and why.
struct BackendStatus {
    BackendPref pref { BackendPref::Cpu };
    PrefSource source { PrefSource::Default };
    BackendKind active { BackendKind::Cpu };
    std::string reason;
    std::optional<std::string> adapter;

    [[nodiscard]] static BackendStatus cpu(BackendPref pref, PrefSource source, std::string reason);
    [[nodiscard]] static BackendStatus gpu(
        BackendPref pref, PrefSource source, std::string adapter);
    [[nodiscard]] static BackendStatus preferred_cpu(PrefSource source);
    [[nodiscard]] static BackendStatus fell_back(
        const BackendStatus& previous, std::string_view reason);
    bool operator==(const BackendStatus&) const = default;
};

// A text as a debug string: double quotes, backslash escapes for quotes, backslashes and
// control characters; everything else verbatim.
[[nodiscard]] std::string debug_quote(std::string_view text);

} // namespace zrv::backend
