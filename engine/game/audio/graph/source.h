/*
 * Declares two graph nodes that take their changes through msg() and write output in process(),
 * each with its own Schedule for start and stop.
 */
#pragma once

#include "engine/game/audio/graph/graph.h"
#include "engine/game/audio/graph/osc.h"

// The AudioBuffer player and the constant source of the graph.
namespace zrv::game::audio::graph {

class BufferSource final : public Node {
public:
    bool process(const ProcessCtx& ctx, const std::vector<Bus>& inputs, std::vector<Param>& params,
        std::vector<Bus>& outputs) override;
    std::optional<Retired> msg(Msg& m) override;

private:
    Schedule m_schedule;
    double m_offset { 0 };
    std::optional<double> m_duration;
    std::shared_ptr<const AudioBuf> m_buffer;
    double m_loop_start { 0 };
    double m_loop_end { 0 };
    bool m_looping { false };
    // In sound frames with a fraction; meaningless until m_position_set.
    double m_position { 0 };
    bool m_position_set { false };
    // Output frames played so far, which end the source only when it loops with a duration.
    double m_played { 0 };
};

class Constant final : public Node {
public:
    bool process(const ProcessCtx& ctx, const std::vector<Bus>& inputs, std::vector<Param>& params,
        std::vector<Bus>& outputs) override;
    std::optional<Retired> msg(Msg& m) override;

private:
    Schedule m_schedule;
};

} // namespace zrv::game::audio::graph
