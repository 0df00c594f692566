/*
 * Declares builders that return text and one function that prints it, so a message can be used
 * without being printed. Those taking a BackendStatus word it by its active backend, and the
 * others format just the values passed in.
 */
#pragma once

#include "engine/compositor/backend/backend_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The fixed developer messages about the compositing backend. Each builds its text; emit()
// prints one to standard error.
namespace zrv::backend::diag {

[[nodiscard]] std::string backend_tag(const BackendStatus& s);
// "🎨 渲染后端：CPU — 偏好 cpu（默认）".
[[nodiscard]] std::string selected(const BackendStatus& s);
[[nodiscard]] std::string fallback(std::string_view reason);
[[nodiscard]] std::string runtime_fallback(std::string_view reason, uint32_t frame);
// Whole bytes below 1024, then KB or MB with one decimal.
[[nodiscard]] std::string size_text(uint64_t bytes);
[[nodiscard]] std::string mode_layered(uint64_t bytes);
[[nodiscard]] std::string mode_passthrough(std::string_view label, uint64_t bytes);
[[nodiscard]] std::string verify_summary(uint64_t frames);
// Of each colour only the low 24 bits are shown.
[[nodiscard]] std::string verify_mismatch(
    uint64_t frame, uint32_t x, uint32_t y, uint32_t cpu, uint32_t gpu);
[[nodiscard]] std::string env_overrides_host(BackendPref env, BackendPref host);
[[nodiscard]] std::string invalid_env_backend(std::string_view raw, BackendPref fallback);
[[nodiscard]] std::string invalid_fault(std::string_view raw, std::string_view error);
// nullopt means that no value followed the option.
[[nodiscard]] std::string invalid_backend_arg(std::optional<std::string_view> value);
// `stats` is appended unchanged after the backend tag.
[[nodiscard]] std::string fps_line(const BackendStatus& s, std::string_view stats);
void emit(std::string_view text);

} // namespace zrv::backend::diag
