/*
 * Maps the backend enums to numeric codes and display texts, and builds the BackendStatus values
 * that record which backend composes and why. The factories keep the fields consistent: a CPU
 * status carries no adapter, a GPU status has one. The reason texts made here are later read by
 * the diag messages.
 */
#include "engine/compositor/backend/backend_types.h"

#include <fmt/format.h>

namespace zrv::backend {

uint32_t code(BackendPref p)
{
    return uint32_t(p);
}

std::string_view as_str(BackendPref p)
{
    switch (p) {
    case BackendPref::Auto:
        return "auto";
    case BackendPref::Cpu:
        return "cpu";
    case BackendPref::Gpu:
        return "gpu";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "auto";
}

uint32_t code(BackendKind k)
{
    return uint32_t(k);
}

std::string_view label(BackendKind k)
{
    return k == BackendKind::Gpu ? "GPU" : "CPU";
}

// Checks the number instead of casting it, so 0 or 4 gives nullopt and not an invalid enumerator.
std::optional<SurfaceKind> surface_from_code(uint32_t code)
{
    if (code == 1) return SurfaceKind::MetalLayer;
    if (code == 2) return SurfaceKind::AndroidWindow;
    if (code == 3) return SurfaceKind::X11Window;
    return std::nullopt;
}

uint32_t code(SurfaceKind k)
{
    return uint32_t(k);
}

bool supported_on_target(SurfaceKind k)
{
    // Metal layers exist only on Apple systems and native windows only on Android.
    return k == SurfaceKind::X11Window;
}

std::string_view label(PrefSource s)
{
    switch (s) {
    case PrefSource::Default:
        return "默认";
    case PrefSource::Arg:
        return "--backend";
    case PrefSource::Env:
        return "ZORV_BACKEND";
    case PrefSource::Host:
        return "宿主配置";
    }
    return "默认";
}

BackendStatus BackendStatus::cpu(BackendPref pref, PrefSource source, std::string reason)
{
    return { pref, source, BackendKind::Cpu, std::move(reason), std::nullopt };
}

// The reason follows from `pref` alone: Gpu reads as forced, the other values as chosen
// automatically.
BackendStatus BackendStatus::gpu(BackendPref pref, PrefSource source, std::string adapter)
{
    return { pref, source, BackendKind::Gpu, pref == BackendPref::Gpu ? "强制指定" : "自动选择",
        std::move(adapter) };
}

// With PrefSource::Default the reason reads "偏好 cpu（默认）".
BackendStatus BackendStatus::preferred_cpu(PrefSource source)
{
    return cpu(BackendPref::Cpu, source, fmt::format("偏好 cpu（{}）", label(source)));
}

// Preference and source are carried over, so the status still tells what was asked for. The
// adapter is dropped. The head put before the reason is what diag::backend_tag looks for.
BackendStatus BackendStatus::fell_back(const BackendStatus& previous, std::string_view reason)
{
    return cpu(
        previous.pref, previous.source, std::string(kFallbackReasonHead) + std::string(reason));
}

std::string debug_quote(std::string_view text)
{
    std::string out = "\"";
    // The bytes must be unsigned: as negative chars, UTF-8 bytes from 0x80 up would pass the test
    // below 0x20 and be escaped.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out.push_back(char(c));
        }
    }
    out += "\"";
    return out;
}

} // namespace zrv::backend
