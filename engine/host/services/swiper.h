#pragma once

#include <cstdint>

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// The queued events of swipers, picker views, progress bars and auto-height text areas,
// delivered to the nodes' own handlers once per tick. Engine thread only.
namespace zrv::host::swiper {

// True when an event reached a handler (the promise jobs have then run). Without a page the
// events are dropped.
bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer, uint64_t now);

} // namespace zrv::host::swiper
