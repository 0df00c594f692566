#include "engine/game/audio/web/plan.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zrv::game::audio::web::plan {

graph::Plan build(std::span<const LiveNode> live, std::uint32_t dest)
{
    graph::Plan p;
    // Slots are below 4096: per-slot tables are plain arrays indexed by slot number, and the
    // lists per slot are flat ranges of one array each (a plan is built on every structural
    // change, so it allocates a handful of blocks, not one per node).
    std::uint32_t top = 0;
    for (const LiveNode& n : live)
        top = std::max(top, n.slot + 1);
    // Node ids to slots, sorted by id; the first of equal ids counts.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slot_of;
    slot_of.reserve(live.size());
    for (const LiveNode& n : live)
        slot_of.emplace_back(n.id, n.slot);
    // Usually sorted already: the context lists its nodes as they were made.
    auto by_id = [](const auto& x, const auto& y) { return x.first < y.first; };
    if (!std::is_sorted(slot_of.begin(), slot_of.end(), by_id))
        std::stable_sort(slot_of.begin(), slot_of.end(), by_id);
    std::vector<graph::Edge> edges;
    for (const LiveNode& n : live) {
        if (!n.conns) continue;
        for (const Conn& c : *n.conns) {
            auto to = std::lower_bound(slot_of.begin(), slot_of.end(), c.to,
                [](const auto& x, std::uint32_t id) { return x.first < id; });
            if (to == slot_of.end() || to->first != c.to) continue;
            edges.push_back(graph::Edge { to->second, n.slot, c.index, c.out, c.param });
        }
    }
    // Each slot's incoming edges, in edge order.
    std::vector<std::uint32_t> into_start(std::size_t(top) + 1, 0);
    for (const graph::Edge& e : edges)
        into_start[e.to + 1] += 1;
    for (std::uint32_t s = 0; s < top; ++s)
        into_start[s + 1] += into_start[s];
    std::vector<std::uint32_t> into(edges.size());
    {
        std::vector<std::uint32_t> at(into_start.begin(), into_start.end() - 1);
        for (std::size_t i = 0; i < edges.size(); ++i)
            into[at[edges[i].to]++] = static_cast<std::uint32_t>(i);
    }
    // Each slot's distinct successors, in the order their first edge comes; repeated (from, to)
    // pairs count once.
    std::vector<std::uint32_t> succ_start(std::size_t(top) + 1, 0);
    for (const graph::Edge& e : edges)
        if (e.from != e.to) succ_start[e.from + 1] += 1;
    for (std::uint32_t s = 0; s < top; ++s)
        succ_start[s + 1] += succ_start[s];
    std::vector<std::uint32_t> succ(succ_start[top]);
    std::vector<std::uint32_t> succ_len(top, 0);
    std::vector<std::uint32_t> degree(top, 0);
    for (const graph::Edge& e : edges) {
        if (e.from == e.to) continue;
        std::uint32_t* first = succ.data() + succ_start[e.from];
        std::uint32_t* last = first + succ_len[e.from];
        if (std::find(first, last, e.to) != last) continue;
        *last = e.to;
        succ_len[e.from] += 1;
        degree[e.to] += 1;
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
        const std::uint32_t* next = succ.data() + succ_start[s];
        for (std::uint32_t k = 0; k < succ_len[s]; ++k)
            if (--degree[next[k]] == 0) stack.push_back(next[k]);
    }
    for (const LiveNode& n : live)
        if (!placed[n.slot]) p.order.push_back(n.slot);
    p.edge_start.reserve(p.order.size() + 1);
    p.edges.reserve(edges.size());
    for (std::uint32_t s : p.order) {
        p.edge_start.push_back(static_cast<std::uint32_t>(p.edges.size()));
        for (std::uint32_t k = into_start[s]; k < into_start[s + 1]; ++k)
            p.edges.push_back(edges[into[k]]);
    }
    p.edge_start.push_back(static_cast<std::uint32_t>(p.edges.size()));
    p.dest = dest;
    return p;
}

} // namespace zrv::game::audio::web::plan
