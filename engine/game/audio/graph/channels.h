#pragma once

#include "engine/game/audio/graph/graph.h"

// The channel splitter and merger of the graph.
namespace zrv::game::audio::graph {

class Splitter final : public Node {
public:
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;
};

class Merger final : public Node {
public:
    bool process(const ProcessCtx&, const std::vector<Bus>&, std::vector<Param>&,
        std::vector<Bus>&) override;
};

} // namespace zrv::game::audio::graph
