#pragma once

#include <cstdint>

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::ui {
class InteractionManager;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// VideoContext commands from the script ("video" requests) routed to the page's video nodes,
// and the events of those videos delivered to their handlers. Engine thread only.
namespace zrv::host::video {

// True when a command was issued or an event delivered. Requests made before the page has a
// layout wait for the first frame that has one, like selector queries.
bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    ui::InteractionManager& interaction, uint64_t now);

// A page about to be covered: its videos that ask for it ("auto-pause-if-navigate", on by
// default) pause, and their pause events reach the page before it is covered.
void pause_on_navigate(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    ui::InteractionManager& interaction, uint64_t now);

} // namespace zrv::host::video
