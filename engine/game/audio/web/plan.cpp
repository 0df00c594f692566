#include "engine/game/audio/web/plan.h"

#include <algorithm>
#include <unordered_map>

namespace zrv::game::audio::web::plan {

graph::Plan build(std::span<const LiveNode> live, std::uint32_t dest)
{
    graph::Plan p;
    // Slots are below 4096: per-slot tables are plain arrays indexed by slot number.
    std::uint32_t top = 0;
    for (const LiveNode& n : live)
        top = std::max(top, n.slot + 1);
    std::unordered_map<std::uint32_t, std::uint32_t> slot_of;
    slot_of.reserve(live.size());
    for (const LiveNode& n : live)
        slot_of.emplace(n.id, n.slot);
    std::vector<graph::Edge> edges;
    for (const LiveNode& n : live) {
        if (!n.conns) continue;
        for (const Conn& c : *n.conns) {
            auto to = slot_of.find(c.to);
            if (to == slot_of.end()) continue;
            edges.push_back(graph::Edge { to->second, n.slot, c.index, c.out, c.param });
        }
    }
    std::vector<std::uint32_t> degree(top, 0);
    std::vector<std::vector<std::uint32_t>> successors(top);
    std::vector<std::vector<std::size_t>> into(top);
    for (std::size_t i = 0; i < edges.size(); ++i)
        into[edges[i].to].push_back(i);
    for (const graph::Edge& e : edges) {
        if (e.from == e.to) continue;
        // Repeated (from, to) pairs count once.
        auto& succ = successors[e.from];
        if (std::find(succ.begin(), succ.end(), e.to) != succ.end()) continue;
        degree[e.to] += 1;
        succ.push_back(e.to);
    }
    std::vector<std::uint32_t> stack;
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        if (degree[it->slot] == 0) stack.push_back(it->slot);
    std::vector<bool> placed(top, false);
    p.order.reserve(live.size());
    while (!stack.empty()) {
        const std::uint32_t s = stack.back();
        stack.pop_back();
        p.order.push_back(s);
        placed[s] = true;
        for (std::uint32_t next : successors[s])
            if (--degree[next] == 0) stack.push_back(next);
    }
    for (const LiveNode& n : live)
        if (!placed[n.slot]) p.order.push_back(n.slot);
    p.edge_start.reserve(p.order.size() + 1);
    p.edges.reserve(edges.size());
    for (std::uint32_t s : p.order) {
        p.edge_start.push_back(static_cast<std::uint32_t>(p.edges.size()));
        for (std::size_t i : into[s])
            p.edges.push_back(edges[i]);
    }
    p.edge_start.push_back(static_cast<std::uint32_t>(p.edges.size()));
    p.dest = dest;
    return p;
}

} // namespace zrv::game::audio::web::plan
