#pragma once

namespace zrv::runtime {
class MiniApp;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// takeSnapshot of snapshot nodes: the node painted alone, answered as a temporary wxfile://
// file or as bytes the script takes through the binary side channel. Engine thread only.
namespace zrv::host::snapshot {

// Serves this frame's "snapshot" requests; true when any was answered. Requests made before
// the page has a layout wait for the first frame that has one.
bool tick(runtime::MiniApp& app, wxml_renderer::WxmlRenderer* renderer);

} // namespace zrv::host::snapshot
