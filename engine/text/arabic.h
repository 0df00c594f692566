#pragma once

#include <string>

namespace zrv::text::arabic {

// Rewrites Arabic letters into their contextual presentation forms (isolated, final,
// initial, medial) and lam-alef ligatures, for drawing Arabic one character at a time when
// no shaping font exists. Output stays in logical order.
[[nodiscard]] std::u32string shape(const std::u32string& text);

} // namespace zrv::text::arabic
