#pragma once

namespace zrv::ui {

// The sign-in page switches to its two-column card from this much width inside its margins.
inline constexpr int kLoginWideWidth = 680;
inline constexpr int kLoginMargin = 24;
inline constexpr int kQrViewSize = 188;
// The product mark above the form.
inline constexpr int kLoginMarkSize = 40;
inline constexpr int kRegisterMinPassword = 8;

} // namespace zrv::ui
