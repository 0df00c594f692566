#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <optional>
#include <string_view>

namespace zrv::components::registry {
struct DrawCtx;
}

// The `video` element: an opaque black box of 300 x 225 CSS px unless styled, showing the
// poster until playback starts, then the latest frame, with the centre play button while it
// does not play. Engine thread.
namespace zrv::components {

struct VideoComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);
};

namespace video {

// Set while the host shows videos as native views over the page: the page paints only the
// black box then.
void set_host_owns_video(bool on);
[[nodiscard]] bool host_owns_video();

// A video switch: absent is `absent`; "0", "false" and "{{false}}" (trimmed) are off; any
// other value, the empty one included, is on.
[[nodiscard]] bool attr_flag(const AttrMap& attrs, std::string_view name, bool absent);

} // namespace video

} // namespace zrv::components
