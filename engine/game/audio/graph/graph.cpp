/*
 * Holds the slots and contexts of the audio graph and renders one quantum at a time. The setters
 * that replace an object hand the old one back as a Retired instead of freeing it. process() walks
 * the plan of each running context; run_slot() gathers a node's inputs and parameters along the
 * plan's edges and runs the node, and the destination's input is then mixed into m_master. A plan
 * may name slots that have been removed, so slot numbers are looked up anew in every quantum.
 */
#include "engine/game/audio/graph/graph.h"

#include <algorithm>

#include "engine/game/audio/ring.h"

namespace zrv::game::audio::graph {

std::optional<Retired> release_msg(Msg& m)
{
    // Not understood: hand back what it carries so that nothing is freed here.
    if (auto* b = std::get_if<msg::Buffer>(&m); b && b->buffer)
        return Retired { std::move(b->buffer) };
    if (auto* w = std::get_if<msg::Wave>(&m); w && w->tables)
        return Retired { std::move(w->tables) };
    if (auto* c = std::get_if<msg::Curve>(&m); c && c->curve)
        return Retired { std::move(c->curve) };
    return std::nullopt;
}

std::optional<Retired> Node::msg(Msg& m)
{
    return release_msg(m);
}

// The slot table gets its full size here. The device width is held between 1 and 8 channels, and
// both mix buses are built for it.
Graph::Graph(std::shared_ptr<Counters> counters, double sample_rate, std::size_t device_channels,
    ring::Producer<std::uint32_t>* ended)
    : m_slots(kSlots)
    , m_counters(std::move(counters))
    , m_ended(ended)
    , m_sample_rate(sample_rate)
    , m_channels(std::clamp<std::size_t>(device_channels, 1, 8))
{
    m_master = Bus(m_channels);
    m_ctx_bus = Bus(m_channels);
}

Graph::~Graph() = default;

std::optional<Retired> Graph::insert_slot(std::uint32_t n, std::unique_ptr<Slot> s)
{
    // An unusable number sends the new slot itself back to the caller.
    if (n >= kSlots) return Retired { std::move(s) };
    std::unique_ptr<Slot> old = std::exchange(m_slots[n], std::move(s));
    if (old) return Retired { std::move(old) };
    return std::nullopt;
}

std::optional<Retired> Graph::remove_slot(std::uint32_t n)
{
    if (n >= kSlots || !m_slots[n]) return std::nullopt;
    return Retired { std::move(m_slots[n]) };
}

std::optional<Retired> Graph::set_plan(std::uint64_t ctx, std::unique_ptr<Plan> plan)
{
    if (ctx >= kContexts) return Retired { std::move(plan) };
    // A null plan is accepted: process() then only advances the clock of a running context.
    std::unique_ptr<Plan> old = std::exchange(m_ctxs[ctx].plan, std::move(plan));
    if (old) return Retired { std::move(old) };
    return std::nullopt;
}

void Graph::set_running(std::uint64_t ctx, bool running, bool reset_clock)
{
    if (ctx < kContexts) {
        m_ctxs[ctx].running = running;
        if (reset_clock) (*m_counters)[ctx].store(0, std::memory_order_relaxed);
    }
    // Worked out over all contexts, since stopping one says nothing about the others.
    m_any_running
        = std::any_of(m_ctxs.begin(), m_ctxs.end(), [](const CtxState& c) { return c.running; });
}

std::optional<Retired> Graph::set_timeline(
    std::uint32_t n, std::uint16_t param, double value, std::unique_ptr<Timeline> timeline)
{
    if (n >= kSlots || !m_slots[n] || param >= m_slots[n]->params.size())
        return Retired { std::move(timeline) };
    Param& p = m_slots[n]->params[param];
    p.value = value;
    std::unique_ptr<Timeline> old = p.swap_timeline(std::move(timeline));
    if (old) return Retired { std::move(old) };
    return std::nullopt;
}

std::optional<Retired> Graph::node_msg(std::uint32_t n, Msg& m)
{
    // Without a node to take it, the payload of the message goes back to the caller.
    if (n >= kSlots || !m_slots[n] || !m_slots[n]->node) return release_msg(m);
    return m_slots[n]->node->msg(m);
}

void Graph::set_input(std::uint32_t n, std::uint16_t input, InSpec spec)
{
    if (n >= kSlots || !m_slots[n] || input >= m_slots[n]->in_specs.size()) return;
    m_slots[n]->in_specs[input] = spec;
}

namespace {

void prefetch(const Slot& s)
{
    __builtin_prefetch(s.node.get());
    __builtin_prefetch(s.in_specs.data());
    __builtin_prefetch(s.inputs.data());
    __builtin_prefetch(s.outputs.data());
    for (const Param& p : s.params)
        __builtin_prefetch(&p);
}

bool owns(const Slot& slot, const Bus* bus)
{
    for (const Bus& b : slot.outputs)
        if (&b == bus) return true;
    return false;
}

} // namespace

// Needs edge_start[pos + 1] to exist, which process() ensures by comparing sizes before it calls.
void Graph::run_slot(Slot& slot, const Plan& plan, std::size_t pos, const ProcessCtx& pc, double t0,
    std::uint32_t number)
{
    const std::uint32_t e0 = plan.edge_start[pos];
    std::uint32_t e1 = plan.edge_start[pos + 1];
    // A range that runs backwards or past the edge list becomes empty.
    if (e1 > plan.edges.size() || e0 > e1) e1 = e0;
    // Null means that the edge adds nothing. A source placed later in the order still holds the
    // block from its previous run, so a feedback loop hears it one quantum late.
    auto source_of = [&](const Edge& e) -> const Bus* {
        if (e.from >= kSlots) return nullptr;
        const Slot* from = m_slots[e.from].get();
        if (!from || e.from_port >= from->outputs.size()) return nullptr;
        return &from->outputs[e.from_port];
    };
    bool param_edges = false;
    for (std::uint32_t e = e0; e < e1; ++e)
        param_edges = param_edges || plan.edges[e].to_param;
    for (std::size_t k = 0; k < slot.inputs.size(); ++k) {
        Bus& in = slot.inputs[k];
        // With no edges at all, the input is one silent channel whatever its spec says.
        if (e0 == e1) {
            in.reset(1);
            continue;
        }
        std::size_t m = 0;
        std::size_t sources = 0;
        const Bus* only = nullptr;
        for (std::uint32_t e = e0; e < e1; ++e) {
            const Edge& edge = plan.edges[e];
            if (edge.to_param || edge.to_port != k) continue;
            if (const Bus* src = source_of(edge)) {
                m = std::max(m, src->channels());
                ++sources;
                only = src;
            }
        }
        const InSpec& spec = k < slot.in_specs.size() ? slot.in_specs[k] : InSpec {};
        const std::size_t count = std::max<std::uint64_t>(spec.count, 1) > 1024
            ? 1024
            : std::max<std::uint64_t>(spec.count, 1);
        std::size_t computed = m;
        // Six source channels and a count of 2 give 2 under ClampedMax and Explicit, and 6
        // otherwise; with a count of 8 they give 6, 8 and 6.
        if (spec.mode == CountMode::ClampedMax)
            computed = std::min(m, count);
        else if (spec.mode == CountMode::Explicit)
            computed = count;
        // Without a live source even Explicit falls back to one channel.
        if (m == 0) computed = 1;
        const std::size_t n = std::min(in.capacity(), computed);
        if (sources == 1 && only->channels() == n && !owns(slot, only)) {
            // One connection of the input's own width: the sum is the source's block itself,
            // which stays as it is until this node has run. A node feeding itself gets a copy.
            in.view(*only);
            continue;
        }
        // Ends a view left from an earlier quantum and clears the block, because sum_from() adds
        // to what is there.
        in.reset(n);
        for (std::uint32_t e = e0; e < e1; ++e) {
            const Edge& edge = plan.edges[e];
            if (edge.to_param || edge.to_port != k) continue;
            if (const Bus* src = source_of(edge))
                Bus::sum_from(in, *src, spec.interp == Interp::Discrete);
        }
    }
    for (std::size_t p = 0; p < slot.params.size(); ++p) {
        Param& param = slot.params[p];
        // The mono input is cleared only when a connection feeds it; without one it is not read.
        bool has_input = false;
        // Starts at the end when no edge leads to a parameter, which skips the scan.
        for (std::uint32_t e = param_edges ? e0 : e1; e < e1; ++e) {
            const Edge& edge = plan.edges[e];
            if (!edge.to_param || edge.to_port != p) continue;
            if (const Bus* src = source_of(edge)) {
                if (!has_input) param.input.reset(1);
                // Wider sources are mixed down to mono: stereo 0.2 and 0.6 arrive as 0.4.
                Bus::sum_from(param.input, *src, false);
                has_input = true;
            }
        }
        param.fill(t0, m_sample_rate, has_input);
    }
    // process() stands first so that it also runs after the node has ended; slot.ended keeps the
    // number from being pushed twice.
    if (slot.node->process(pc, slot.inputs, slot.params, slot.outputs) && !slot.ended) {
        slot.ended = true;
        if (m_ended) (void)m_ended->push(number);
    }
}

void Graph::process()
{
    // Contexts add into the master, so it has to start from silence.
    m_master.reset(std::min(m_master.capacity(), m_channels));
    for (std::size_t c = 0; c < kContexts; ++c) {
        CtxState& cs = m_ctxs[c];
        if (!cs.running) continue;
        std::atomic<std::uint64_t>& counter = (*m_counters)[c];
        if (!cs.plan) {
            counter.fetch_add(kQuantum, std::memory_order_relaxed);
            continue;
        }
        const Plan& plan = *cs.plan;
        const ProcessCtx pc { counter.load(std::memory_order_relaxed), m_sample_rate };
        const double t0 = double(pc.frame) / m_sample_rate;
        // The destination's input is read only when it was summed in this quantum: an input
        // may read another slot's block, which is only sure to exist while the plan runs.
        bool dest_ran = false;
        // run_slot() reads one entry past each position, so a plan whose sizes disagree is not
        // run.
        if (plan.edge_start.size() == plan.order.size() + 1) {
            const std::size_t n = plan.order.size();
            for (std::size_t i = 0; i < n; ++i) {
                // Large graphs outgrow the caches: the slots next in line are fetched ahead,
                // the record two places on and the blocks it points at one place on.
                if (i + 2 < n && plan.order[i + 2] < kSlots)
                    __builtin_prefetch(m_slots[plan.order[i + 2]].get());
                if (i + 1 < n && plan.order[i + 1] < kSlots)
                    if (const Slot* next = m_slots[plan.order[i + 1]].get()) prefetch(*next);
                const std::uint32_t s = plan.order[i];
                if (s >= kSlots || !m_slots[s] || !m_slots[s]->node) continue;
                run_slot(*m_slots[s], plan, i, pc, t0, s);
                dest_ran = dest_ran || s == plan.dest;
            }
        }
        // dest_ran also shows that plan.dest is below kSlots and its slot present, so the lookup
        // needs no further test.
        if (dest_ran && !m_slots[plan.dest]->inputs.empty()) {
            // Going through a bus of the device's width applies the speaker rules to each context
            // before they are added together.
            m_ctx_bus.reset(std::min(m_ctx_bus.capacity(), m_channels));
            Bus::sum_from(m_ctx_bus, m_slots[plan.dest]->inputs[0], false);
            for (std::size_t ch = 0; ch < std::min(m_channels, m_ctx_bus.channels()); ++ch) {
                float* d = m_master.channel(ch);
                const float* s = m_ctx_bus.channel(ch);
                for (std::size_t i = 0; i < kQuantum; ++i)
                    d[i] += s[i];
            }
        }
        // Nodes saw the frame at which the quantum starts; the clock moves on only now.
        counter.fetch_add(kQuantum, std::memory_order_relaxed);
    }
    // The master holds a new block, so the read position returns to 0.
    m_read_pos = 0;
}

} // namespace zrv::game::audio::graph
