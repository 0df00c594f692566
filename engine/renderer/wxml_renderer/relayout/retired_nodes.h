#pragma once

#include "engine/parser/wxml/wxml_node.h"

#include <cstddef>
#include <vector>

namespace zrv::wxml_renderer::relayout {

// Frees template output that a relayout replaced on a thread of its own ("zorv-retire"), so
// the frame that brought the change does not also pay for freeing thousands of nodes. The
// caller gives up the nodes whole: nothing may point into them any more. When the thread
// cannot be made, or is still busy with kMaxWaiting earlier outputs, they are freed at once
// on the calling thread. Any thread.
void free_in_background(wxml::NodeVec nodes);

inline constexpr std::size_t kMaxWaiting = 4;

// Tests: waits until everything handed over so far is freed.
void wait_until_freed_for_testing();

} // namespace zrv::wxml_renderer::relayout
