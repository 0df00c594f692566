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
// next build takes its height from the remembered count. Per-thread stores; engine thread.
namespace zrv::components::input::auto_height {

struct LineChange {
    std::string key; // the field's element key
    std::string name; // "linechange"
    std::string detail; // JSON object: height, heightRpx, lineCount
};

// The key a field's count is remembered under: its element key, which survives rebuilds and
// tells apart fields that share a name or a placeholder. None for a node with neither an id
// nor a template key.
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
void clear();

} // namespace zrv::components::input::auto_height
