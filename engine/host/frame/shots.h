#pragma once

#include <cstdint>
#include <optional>

#include "engine/compositor/frame/frame_layers.h"
#include "engine/json/json.h"

// Page shots kept across a window-height change, and the navigation-bar colour that fills the
// rows a taller window uncovers. No state; any thread.
namespace zrv::host::frame {

// A copy of the shot at a new height and the same width: a shorter one keeps the bottom rows;
// a taller one gets new rows on top in `colour` (0x00RRGGBB), or copies of its first row.
[[nodiscard]] compositor::PageShot refit_bottom(
    const compositor::PageShot& shot, uint32_t height, std::optional<uint32_t> colour);

// "#rgb" or "#rrggbb…" (first six digits read, a leading "+" allowed in place of the first)
// as 0xRRGGBB; none for anything else.
[[nodiscard]] std::optional<uint32_t> nav_colour(const JsonValue& value);

} // namespace zrv::host::frame
