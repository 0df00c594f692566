#pragma once

#include "engine/json/json.h"
#include "engine/layout/style/layout_style.h"
#include "engine/renderer/components/types.h"

// Readable JSON forms of the two style records, for golden files and diagnostics.
namespace zrv::components::style_dump {

[[nodiscard]] JsonValue layout_style(const layout::LayoutStyle& style);
[[nodiscard]] JsonValue node_style(const NodeStyle& style);

} // namespace zrv::components::style_dump
