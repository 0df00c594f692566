#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/game/audio/graph/graph.h"
#include "engine/game/audio/web/state.h"

// The render plan of one context: its live nodes in an order where every node follows the
// nodes that feed it (cycles appended in creation order), with each node's incoming edges.
namespace zrv::game::audio::web::plan {

struct LiveNode {
    std::uint32_t id { 0 };
    std::uint32_t slot { 0 };
    const std::vector<Conn>* conns { nullptr };
};

// `live` in the context's creation order; `dest` is the destination's slot or kNoSlot.
[[nodiscard]] graph::Plan build(std::span<const LiveNode> live, std::uint32_t dest);

} // namespace zrv::game::audio::web::plan
