#pragma once

#include <cstdint>
#include <string_view>

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::interaction {
class InteractionManager;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// itembuild and itemdispose events of list and grid builders: the change of the range of
// items each builder keeps built, reported per page instance. Engine thread only.
namespace zrv::host::builder_events {

// True when any item event was produced this frame.
bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, uint64_t page, float scroll,
    float viewport_height, uint64_t now);
void clear();

} // namespace zrv::host::builder_events
