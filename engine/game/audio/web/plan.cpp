#include "engine/game/audio/web/plan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zrv::game::audio::web::plan {

graph::Plan build(std::span<const LiveNode> live, std::uint32_t dest)
{
    graph::Plan p;
    std::unordered_map<std::uint32_t, std::uint32_t> slot_of;
    slot_of.reserve(live.size());
    for (const LiveNode& n : live)
        slot_of.emplace(n.id, n.slot);
    std::vector<graph::Edge> edges;
    for (const LiveNode& n : live) {
        if (!n.conns)
            continue;
        for (const Conn& c : *n.conns) {
            auto to = slot_of.find(c.to);
            if (to == slot_of.end())
                continue;
            edges.push_back(graph::Edge { to->second, n.slot, c.index, c.out, c.param });
        }
    }
    std::unordered_map<std::uint32_t, std::size_t> degree;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> successors;
    degree.reserve(live.size());
    for (const LiveNode& n : live)
        degree[n.slot] = 0;
    std::unordered_set<std::uint64_t> pairs;
    for (const graph::Edge& e : edges) {
        if (e.from == e.to)
            continue;
        if (!pairs.insert((std::uint64_t(e.from) << 32) | e.to).second)
            continue;
        degree[e.to] += 1;
        successors[e.from].push_back(e.to);
    }
    std::vector<std::uint32_t> stack;
    for (const LiveNode& n : live)
        if (degree[n.slot] == 0)
            stack.push_back(n.slot);
    std::reverse(stack.begin(), stack.end());
    std::unordered_set<std::uint32_t> placed;
    while (!stack.empty()) {
        const std::uint32_t s = stack.back();
        stack.pop_back();
        p.order.push_back(s);
        placed.insert(s);
        auto it = successors.find(s);
        if (it == successors.end())
            continue;
        for (std::uint32_t next : it->second)
            if (--degree[next] == 0)
                stack.push_back(next);
    }
    for (const LiveNode& n : live)
        if (!placed.contains(n.slot))
            p.order.push_back(n.slot);
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> into;
    for (std::size_t i = 0; i < edges.size(); ++i)
        into[edges[i].to].push_back(i);
    p.edge_start.reserve(p.order.size() + 1);
    for (std::uint32_t s : p.order) {
        p.edge_start.push_back(static_cast<std::uint32_t>(p.edges.size()));
        auto it = into.find(s);
        if (it != into.end())
            for (std::size_t i : it->second)
                p.edges.push_back(edges[i]);
    }
    p.edge_start.push_back(static_cast<std::uint32_t>(p.edges.size()));
    p.dest = dest;
    return p;
}

} // namespace zrv::game::audio::web::plan
