/*
 * Wires nodes together, decides when a released node may go, and takes it out of the graph. The
 * records in m_web change first and commands follow; after a change of wiring, flush_plan rebuilds
 * the plan of the whole context. A node's slot and its record have separate lifetimes: the slot
 * can go while script still holds the node, and the record goes once script has let go too.
 * Retiring a node can release the ones it fed, so collection moves downstream by recursion.
 */
#include "engine/game/audio/web/args.h"
#include "engine/game/audio/web/kinds.h"
#include "engine/game/audio/web/plan.h"
#include "engine/game/game_audio.h"

#include <algorithm>

namespace zrv::game::audio {

using web::Answer;

void GameAudio::flush_plan(std::uint32_t ctx)
{
    auto it = m_web.contexts.find(ctx);
    if (it == m_web.contexts.end()) return;
    std::vector<web::plan::LiveNode> live;
    live.reserve(it->second.nodes.size());
    for (std::uint32_t id : it->second.nodes) {
        // Nodes without a slot are left out of the plan. The entries point at the connection lists
        // inside the records, so m_web.nodes must not change before build has run.
        auto n = m_web.nodes.find(id);
        if (n != m_web.nodes.end() && n->second.slot)
            live.push_back({ id, *n->second.slot, &n->second.conns });
    }
    std::uint32_t dest = graph::kNoSlot;
    if (auto d = m_web.nodes.find(it->second.dest); d != m_web.nodes.end() && d->second.slot)
        dest = *d->second.slot;
    send(cmd::SetPlan { ctx, std::make_unique<graph::Plan>(web::plan::build(live, dest)) });
}

void GameAudio::send_timeline(std::uint32_t node, std::size_t param)
{
    auto it = m_web.nodes.find(node);
    if (it == m_web.nodes.end() || !it->second.slot || param >= it->second.params.size()) return;
    const web::PMirror& m = it->second.params[param];
    // The timeline is copied, so the mirror can be edited further while the audio side works with
    // its own.
    send(cmd::SetTimeline { static_cast<std::uint16_t>(param), *it->second.slot, m.value,
        std::make_unique<graph::Timeline>(m.timeline) });
}

// Retires a node once script has let go of it, nothing feeds it and its tail has run out. Calling
// it for an id that is gone or not ready is harmless, as the first unmet condition returns.
void GameAudio::maybe_collect(std::uint32_t id)
{
    auto it = m_web.nodes.find(id);
    if (it == m_web.nodes.end() || it->second.js_alive) return;
    web::WNode& n = it->second;
    if (n.kind == web::kinds::Destination) return;
    if (!n.slot) {
        forget(id);
        return;
    }
    // The order of the Kind enum matters here. Kinds from Gain upward have inputs and stay while a
    // node with a slot feeds them; the lower ones are sources, and a started source is left alone.
    if (n.kind >= web::kinds::Gain) {
        for (const auto& [other_id, other] : m_web.nodes) {
            if (!other.slot) continue;
            for (const web::Conn& c : other.conns) {
                if (c.to == id) {
                    // Being fed again cancels a running tail, so the wait begins afresh after the
                    // next disconnect.
                    n.collect_at.reset();
                    return;
                }
            }
        }
    } else if (n.started) {
        return;
    }
    const double now = m_web.now(n.ctx);
    const double tail = tail_time(id);
    if (tail > 0) {
        // The deadline is set once, so repeated calls don't push it back: at time 10 with a tail
        // of 2 it is 12, and a call at 11 returns while one at 12 retires the node.
        if (!n.collect_at) n.collect_at = now + tail;
        if (now < *n.collect_at) return;
    }
    retire_node(id);
}

void GameAudio::retire_node(std::uint32_t id)
{
    auto it = m_web.nodes.find(id);
    if (it == m_web.nodes.end() || !it->second.slot) return;
    web::WNode& n = it->second;
    const std::uint32_t slot = *n.slot;
    // Without a slot the node drops out of the plan that flush_plan builds below.
    n.slot.reset();
    std::vector<std::uint32_t> fed;
    for (const web::Conn& c : n.conns)
        fed.push_back(c.to);
    n.conns.clear();
    const std::uint32_t ctx = n.ctx;
    const bool alive = n.js_alive;
    // The plan without the node goes first: the audio thread never renders a removed slot.
    flush_plan(ctx);
    send(cmd::RemoveSlot { slot });
    m_web.slot_nodes.erase(slot);
    // Offered for reuse only after RemoveSlot was sent, so an InsertSlot for the same number is
    // sent behind it.
    m_web.free_slots.push_back(slot);
    if (!alive) forget(id);
    // Each target may have lost its last feeder. The loop uses copied ids because forget may
    // already have erased the record.
    for (std::uint32_t to : fed)
        maybe_collect(to);
}

void GameAudio::forget(std::uint32_t id)
{
    auto it = m_web.nodes.find(id);
    if (it != m_web.nodes.end()) {
        const std::uint32_t ctx = it->second.ctx;
        if (auto c = m_web.contexts.find(ctx); c != m_web.contexts.end())
            std::erase(c->second.nodes, id);
        m_web.nodes.erase(it);
    }
    // Clears connections that still point at the id, so that no list names a node without a
    // record.
    for (auto& [other_id, other] : m_web.nodes)
        std::erase_if(other.conns, [id](const web::Conn& c) { return c.to == id; });
}

Answer GameAudio::op_connect(const JsonValue& a)
{
    const std::uint32_t from = web::args::id(a, "from");
    const std::uint32_t to = web::args::id(a, "to");
    auto f = m_web.nodes.find(from);
    auto t = m_web.nodes.find(to);
    if (f == m_web.nodes.end() || t == m_web.nodes.end())
        return web::err("InvalidAccessError", "节点不存在");
    if (f->second.ctx != t->second.ctx) return web::err("InvalidAccessError", "不能跨上下文连线");
    const std::uint16_t out = web::args::index(a, "out");
    if (out >= f->second.outputs) return web::err("IndexSizeError", "output 越界");
    web::Conn conn;
    conn.to = to;
    conn.out = out;
    if (auto pname = web::args::name(a, "param")) {
        const auto& params = t->second.params;
        auto p = std::find_if(
            params.begin(), params.end(), [&](const web::PMirror& m) { return m.name == *pname; });
        const std::size_t index = static_cast<std::size_t>(p - params.begin());
        // Panner parameters from 6 on are copies of the listener's, so they are answered as if
        // they didn't exist.
        if (p == params.end() || (t->second.kind == web::kinds::Panner && index >= 6))
            return web::err("InvalidAccessError", "参数不存在");
        conn.index = static_cast<std::uint16_t>(index);
        conn.param = true;
    } else {
        const std::uint16_t input = web::args::index(a, "input");
        if (input >= t->second.inputs) return web::err("IndexSizeError", "input 越界");
        conn.index = input;
    }
    auto& conns = f->second.conns;
    // A repeated connection, or one from a node that has lost its slot, succeeds without a change
    // and needs no new plan.
    if (std::find(conns.begin(), conns.end(), conn) != conns.end() || !f->second.slot)
        return web::ok(JsonValue::object());
    conns.push_back(conn);
    flush_plan(f->second.ctx);
    return web::ok(JsonValue::object());
}

Answer GameAudio::op_free(const JsonValue& a)
{
    const std::uint32_t id = web::args::id(a, "node");
    // Letting go doesn't silence the node by itself: maybe_collect keeps it while it is fed,
    // started or in its tail.
    if (auto it = m_web.nodes.find(id); it != m_web.nodes.end()) it->second.js_alive = false;
    maybe_collect(id);
    return web::ok(JsonValue::object());
}

} // namespace zrv::game::audio
