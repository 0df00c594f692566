#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/forward.h"
#include "engine/renderer/components/forward.h"

namespace zrv::components {
class AttrMap;
}

// Textareas whose height follows their wrapped lines, and "linechange" for any textarea that
// binds it. The line count is only known once the field is painted: painting reports it here,
// a changed count of an auto-height field is remembered and asks for a new layout, and the
// next build takes its height from the remembered count. The stores are per engine (the
// swiper owner the calls run under) behind one lock; engine thread.
namespace zrv::components::input::auto_height {

struct LineChange {
    std::string key; // the field's element key
    std::string name; // "linechange"
    std::string detail; // JSON object: height, heightRpx, lineCount
};

// The key a field's count is remembered under, which survives rebuilds: the template key,
// else the id (fields of a list may share one). None for a node with neither.
[[nodiscard]] std::optional<std::string> key_of(std::string_view tag, const AttrMap& attrs);
[[nodiscard]] bool is_auto_height(const AttrMap& attrs);
[[nodiscard]] std::optional<uint32_t> lines_for_build(std::string_view key);

// After a textarea is painted with `lines` lines of `line_height` device px.
void after_draw(const RenderNode& node, std::string_view element_key, bool previous_known,
    uint32_t previous_lines, uint32_t lines, float line_height, float scale, float viewport_width);

// The "linechange" detail: height and heightRpx in single precision, rounded to hundredths.
[[nodiscard]] std::string line_change_detail(
    uint32_t lines, float line_height, float scale, float viewport_width);

[[nodiscard]] std::vector<LineChange> take_events();
[[nodiscard]] bool take_relayout();
// Whether a relayout is asked for and not taken yet: the next tick has work to do.
[[nodiscard]] bool relayout_pending();
// Empties the running engine's counts and queued events (its page state is cleared).
void clear();
// Drops the running engine's store (the engine goes).
void forget();

} // namespace zrv::components::input::auto_height
