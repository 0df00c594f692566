/*
 * Formats the backend messages from a BackendStatus or from plain values, and prints finished text
 * to standard error. The builders keep no state and print nothing themselves. Raw user input goes
 * through debug_quote, so control characters and empty values stay visible in the message.
 */
#include "engine/compositor/backend/diag.h"

#include <fmt/format.h>

#include <cstdio>

namespace zrv::backend::diag {

std::string backend_tag(const BackendStatus& s)
{
    if (s.active == BackendKind::Gpu)
        return s.adapter ? fmt::format("[后端 GPU · {}]", *s.adapter) : "[后端 GPU]";
    // A CPU that was asked for needs no explanation, so the reason appears only when the
    // preference was something else or the status came from a fallback. Preference Auto with
    // reason "回退：x" gives "[后端 CPU（回退：x）]".
    if (s.pref != BackendPref::Cpu || s.reason.starts_with(kFallbackReasonHead))
        return fmt::format("[后端 CPU（{}）]", s.reason);
    return "[后端 CPU]";
}

std::string selected(const BackendStatus& s)
{
    if (s.active == BackendKind::Gpu) {
        if (s.adapter) return fmt::format("{}（{}）— {}", "🎨 渲染后端：GPU", *s.adapter, s.reason);
        return fmt::format("{} — {}", "🎨 渲染后端：GPU", s.reason);
    }
    return fmt::format("{} — {}", "🎨 渲染后端：CPU", s.reason);
}

std::string fallback(std::string_view reason)
{
    return fmt::format("⚠️ GPU 回退 CPU：{}", reason);
}

std::string runtime_fallback(std::string_view reason, uint32_t frame)
{
    return fmt::format("⚠️ GPU 运行中回退 CPU：{}（帧#{}）", reason, frame);
}

// Units step by 1024: 1023 stays "1023B", 1536 becomes "1.5KB" and 1048576 becomes "1.0MB".
std::string size_text(uint64_t bytes)
{
    if (bytes < 1024) return fmt::format("{}B", bytes);
    if (bytes < 1'048'576) return fmt::format("{:.1f}KB", double(bytes) / 1024.0);
    return fmt::format("{:.1f}MB", double(bytes) / 1'048'576.0);
}

std::string mode_layered(uint64_t bytes)
{
    return fmt::format("🧩 合成模式 分层，上传 {}", size_text(bytes));
}

std::string mode_passthrough(std::string_view label, uint64_t bytes)
{
    return fmt::format("🧩 合成模式 直通：{}，上传 {}", label, size_text(bytes));
}

std::string verify_summary(uint64_t frames)
{
    return fmt::format("GPU 逐帧校验：{} 帧全部一致", frames);
}

std::string verify_mismatch(uint64_t frame, uint32_t x, uint32_t y, uint32_t cpu, uint32_t gpu)
{
    // The mask drops the top byte, so 0xFF102030 prints as #102030. The width of 06 is only a
    // minimum, and without the mask eight digits would appear.
    return fmt::format("{} 帧#{} @{},{} CPU #{:06x} / GPU #{:06x}", "❌ GPU 校验不一致", frame, x, y,
        cpu & 0xFFFFFF, gpu & 0xFFFFFF);
}

std::string env_overrides_host(BackendPref env, BackendPref host)
{
    return fmt::format("ZORV_BACKEND={} 覆盖宿主配置 {}", as_str(env), as_str(host));
}

std::string invalid_env_backend(std::string_view raw, BackendPref fallback)
{
    return fmt::format(
        "⚠️ ZORV_BACKEND={} 无法识别（可选 auto / cpu / gpu），按默认 {} 处理",
        debug_quote(raw), as_str(fallback));
}

std::string invalid_fault(std::string_view raw, std::string_view error)
{
    return fmt::format(
        "⚠️ ZORV_GPU_FAULT={} 无法解析（{}），已忽略", debug_quote(raw), error);
}

std::string invalid_backend_arg(std::optional<std::string_view> value)
{
    // An absent value and an empty one are different cases: the first says that a value must
    // follow, the second is shown as "".
    if (value)
        return fmt::format(
            "❌ --backend 只接受 auto / cpu / gpu（不区分大小写），收到 {}", debug_quote(*value));
    return "❌ --backend 后面要跟 auto / cpu / gpu";
}

std::string fps_line(const BackendStatus& s, std::string_view stats)
{
    return fmt::format("📊 {} {}", backend_tag(s), stats);
}

void emit(std::string_view text)
{
    // The length is passed explicitly because a string_view need not end in a null byte.
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}

} // namespace zrv::backend::diag
