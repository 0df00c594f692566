#pragma once

#include <optional>
#include <string_view>

namespace zrv::wxss {

// Device facts that style values depend on: safe-area insets, viewport size (CSS pixels)
// and the colour scheme. A plain value; each thread keeps its own current one.
struct EnvContext {
    float safe_top { 0 };
    float safe_right { 0 };
    float safe_bottom { 0 };
    float safe_left { 0 };
    float viewport_width { 375 };
    float viewport_height { 667 };
    bool dark { false };

    // 375 x 667, no insets; dark when ZORV_THEME is "dark" in any ASCII case.
    [[nodiscard]] static EnvContext make_default();

    bool operator==(const EnvContext&) const = default;
};

namespace calc_env {

// The calling thread's context, made from the default on first use.
[[nodiscard]] EnvContext env_context();
void set_env_context(const EnvContext&);

// Resolves "env(name[, fallback])" or "constant(name)" to an inset in CSS pixels: the known
// safe-area names give their inset, any other name 0; text that is not such a call gives
// nothing. The fallback is never used.
[[nodiscard]] std::optional<float> env_inset_px(std::string_view text);

}

} // namespace zrv::wxss
