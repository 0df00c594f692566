#pragma once

#include "engine/json/forward.h"

#include "engine/gfx/color.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace zrv::components::canvas {

class Canvas2DContext;

namespace batch_json {
struct Batch;
}

// The JSON drawing actions both canvas scripts send: one object with a "type" and its
// arguments. Pure functions over a context; the caller's thread.
namespace commands {

// Runs one action; unknown types and wrong member types do nothing.
void run_command(Canvas2DContext& ctx, const JsonValue& action);
// Runs element `index` of a scanned batch, as run_command runs its tree.
void run_action(Canvas2DContext& ctx, const batch_json::Batch& batch, size_t index);

// The pre-scale pair of an action's "pre" member (or of a bare array), (1, 1) when absent.
[[nodiscard]] std::pair<float, float> pre(const JsonValue& value);

// Whether (x, y) of a hit query (JSON: x, y, stroke, rule, pre, and an optional path of
// actions in place of the current path) lies in the fill or stroke; malformed queries miss.
[[nodiscard]] bool hit_test_json(Canvas2DContext& ctx, std::string_view query);

// Whether the action only builds a path (what a separate path object may hold).
[[nodiscard]] bool is_path_building(std::string_view type);

} // namespace commands

} // namespace zrv::components::canvas
