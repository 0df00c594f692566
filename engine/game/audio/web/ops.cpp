/*
 * Carries out the WebAudio operations that create nodes, set properties, automate parameters,
 * start and stop sources and cut connections. Arguments are checked against the records in m_web,
 * the records are updated, and commands then bring the audio side into line; parameter reads are
 * answered from the records alone. A node that has lost its slot still takes changes, but they
 * stay in its record. Parameter indices are shared by a node's mirrors and its slot, and those
 * from 6 on in a panner repeat the context's listener.
 */
#include "engine/game/audio/graph/analyser.h"
#include "engine/game/audio/graph/channels.h"
#include "engine/game/audio/graph/effects.h"
#include "engine/game/audio/graph/filter.h"
#include "engine/game/audio/graph/osc.h"
#include "engine/game/audio/graph/panner.h"
#include "engine/game/audio/graph/source.h"
#include "engine/game/audio/web/args.h"
#include "engine/game/audio/web/kinds.h"
#include "engine/game/game_audio.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <fmt/format.h>

#include "engine/base/numeric.h"

namespace zrv::game::audio {

using web::Answer;
namespace kinds = web::kinds;

namespace {

JsonValue empty()
{
    return JsonValue::object();
}

std::uint32_t truncate_count(const JsonValue* v, std::uint32_t fallback)
{
    // The fraction is dropped toward zero, so 2.9 gives 2. saturate_cast does the conversion
    // because a plain cast of a double outside the target's range is undefined in C++.
    auto n = web::args::number_of(v);
    if (!n) return fallback;
    return saturate_cast<std::uint32_t>(std::trunc(*n));
}

std::vector<double> numbers_in(const JsonValue* v)
{
    std::vector<double> out;
    if (!v || !v->is_array()) return out;
    // Entries that aren't numbers are dropped and the rest move up: [1, "x", 2] gives two numbers.
    // Length checks therefore see only the numbers.
    for (const JsonValue& e : *v)
        if (e.is_number()) out.push_back(e.get<double>());
    return out;
}

std::unique_ptr<graph::Node> node_for(kinds::Kind kind, const kinds::Opts& o, double rate,
    std::shared_ptr<const graph::WaveTables> sine, const std::shared_ptr<graph::Shared>& shared)
{
    // Allocating with nothrow turns a failure to get memory for the object into null, which
    // kinds::build passes on and node_new reports as out of memory.
    switch (kind) {
    case kinds::Destination:
    case kinds::Script:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Silent());
    case kinds::Buffer:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::BufferSource());
    case kinds::Oscillator:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Oscillator(std::move(sine)));
    case kinds::Constant:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Constant());
    case kinds::Gain:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Gain());
    case kinds::Delay:
        return graph::Delay::create(rate, o.max_delay_time);
    case kinds::Biquad:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Biquad());
    case kinds::Iir:
        return std::unique_ptr<graph::Node>(
            new (std::nothrow) graph::Iir(o.feedforward, o.feedback));
    case kinds::Waveshaper:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Shaper());
    case kinds::Compressor:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Pass());
    case kinds::Panner:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Panner());
    case kinds::Merger:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Merger());
    case kinds::Splitter:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Splitter());
    case kinds::Analyser:
        return std::unique_ptr<graph::Node>(new (std::nothrow) graph::Analyser(shared));
    }
    return nullptr;
}

} // namespace

// Creates a node in two phases: what can be refused for lack of slots or memory is obtained first,
// and the records are changed after that. The caller must have checked that the context exists,
// since contexts.at throws otherwise, and that the options suit the kind.
Result<std::uint32_t> GameAudio::node_new(
    std::uint32_t ctx, std::uint8_t kind_number, const kinds::Opts& opts)
{
    const auto kind = static_cast<kinds::Kind>(kind_number);
    // Numbers of retired slots are used up first. The limit applies only when none is free, so the
    // numbers handed out stay below kSlots.
    const bool reuse = !m_web.free_slots.empty();
    if (!reuse && m_web.next_slot >= graph::kSlots)
        return Error::make(ErrorKind::Limit, fmt::format("音频节点总数不能超过 {}", graph::kSlots));
    const kinds::Shape shape = kinds::shape(kind, opts, m_web.sample_rate);
    std::shared_ptr<const graph::WaveTables> sine;
    if (kind == kinds::Oscillator) sine = m_web.wave(graph::Builtin::Sine);
    std::shared_ptr<graph::Shared> shared;
    if (kind == kinds::Analyser) {
        // Shared by the Analyser node in the slot and the view in the record, so it lives until
        // both have let go.
        shared = std::shared_ptr<graph::Shared>(new (std::nothrow) graph::Shared());
        if (!shared) return Error::make(ErrorKind::OutOfMemory, "内存不足");
    }
    std::unique_ptr<graph::Slot> slot
        = kinds::build(shape, node_for(kind, opts, m_web.sample_rate, sine, shared));
    if (!slot) return Error::make(ErrorKind::OutOfMemory, "内存不足");
    // Nothing has changed so far; from here on the node exists.
    std::uint32_t number;
    if (reuse) {
        number = m_web.free_slots.back();
        m_web.free_slots.pop_back();
    } else {
        number = m_web.next_slot++;
    }
    // Unlike the slot number, which returns to use after a node is retired, the id comes from a
    // counter that moves on with each node.
    const std::uint32_t id = m_web.next_node++;
    web::WNode rec;
    // Mirrors are added in the order of the shape, so that index i here and parameter i in the
    // slot are the same parameter.
    for (const kinds::PSpec& s : shape.params) {
        web::PMirror m;
        m.name = s.name;
        m.fallback = s.fallback;
        m.min = s.min;
        m.max = s.max;
        m.k_rate = s.k_rate;
        m.value = s.fallback;
        rec.params.push_back(std::move(m));
    }
    auto& context = m_web.contexts.at(ctx);
    if (kind == kinds::Panner) {
        // A new panner takes over the listener's present state, entry i at index 6 + i: forwardX,
        // listener entry 3, lands at 9. Otherwise a panner made after a listener change would
        // begin with the defaults.
        for (std::size_t i = 0; i < 9 && i < context.listener.size(); ++i) {
            rec.params[6 + i].timeline = context.listener[i].timeline;
            rec.params[6 + i].value = context.listener[i].value;
        }
    }
    if (kind == kinds::Iir) rec.iir = std::make_pair(opts.feedforward, opts.feedback);
    if (kind == kinds::Analyser) rec.analyser = web::AnalyserView { shared, {} };
    rec.slot = number;
    rec.channel_count = shape.channel_count;
    rec.count_mode = shape.mode;
    rec.interpretation = shape.interp;
    rec.ctx = ctx;
    rec.inputs = static_cast<std::uint32_t>(shape.inputs.size());
    rec.outputs = static_cast<std::uint32_t>(shape.outputs.size());
    rec.max_delay = opts.max_delay_time;
    rec.kind = kind_number;
    m_web.nodes.emplace(id, std::move(rec));
    m_web.slot_nodes[number] = id;
    context.nodes.push_back(id);
    send(cmd::InsertSlot { number, std::move(slot) });
    // The slot was built with fallback values, so the copied listener state has to follow. It must
    // come after the record is stored, where send_timeline looks the id up, and after InsertSlot,
    // since the command addresses the slot by number.
    if (kind == kinds::Panner)
        for (std::size_t p = 6; p < 15; ++p)
            send_timeline(id, p);
    return id;
}

Answer GameAudio::op_node(const JsonValue& a)
{
    // Compared as 64 bits before being narrowed; 4294967296 would otherwise turn into context 0.
    auto ctx_arg = web::args::uint(a, "ctx");
    if (!ctx_arg || *ctx_arg >= web::kMaxContexts
        || !m_web.contexts.contains(std::uint32_t(*ctx_arg)))
        return web::err("InvalidStateError", "上下文已经关闭");
    const std::uint32_t ctx = std::uint32_t(*ctx_arg);
    auto kind_name = web::args::name(a, "kind");
    auto kind = kind_name ? kinds::parse(*kind_name) : std::nullopt;
    if (!kind) return web::err("NotSupportedError", "未知的节点种类");
    kinds::Opts opts;
    // Without an options object the defaults of Opts stand. That suffices for kinds other than
    // iir, whose empty coefficient lists are refused below.
    if (const JsonValue* o = web::args::find(a, "opts"); o && o->is_object()) {
        if (auto v = web::args::number(*o, "maxDelayTime")) opts.max_delay_time = *v;
        opts.number_of_inputs = truncate_count(web::args::find(*o, "numberOfInputs"), 6);
        opts.number_of_outputs = truncate_count(web::args::find(*o, "numberOfOutputs"), 6);
        opts.feedforward = numbers_in(web::args::find(*o, "feedforward"));
        opts.feedback = numbers_in(web::args::find(*o, "feedback"));
    }
    switch (*kind) {
    case kinds::Delay:
        // The negated form also refuses NaN, for which both comparisons are false.
        if (!(opts.max_delay_time > 0 && opts.max_delay_time < 180))
            return web::err("NotSupportedError", "maxDelayTime 必须在 (0, 180) 之间");
        break;
    case kinds::Iir: {
        auto in_range = [](const std::vector<double>& v) { return !v.empty() && v.size() <= 20; };
        // Besides the limit of 20, this guarantees that feedback[0] exists when it is read below.
        if (!in_range(opts.feedforward) || !in_range(opts.feedback))
            return web::err("NotSupportedError", "feedforward / feedback 长度必须在 1~20 之间");
        const bool all_zero = std::all_of(
            opts.feedforward.begin(), opts.feedforward.end(), [](double x) { return x == 0; });
        if (all_zero || opts.feedback[0] == 0)
            return web::err("InvalidStateError", "feedforward 不能全零、feedback[0] 不能为 0");
        break;
    }
    case kinds::Merger:
        // The counts are checked only for the kind that uses them; elsewhere an odd value has no
        // effect.
        if (opts.number_of_inputs < 1 || opts.number_of_inputs > 32)
            return web::err("IndexSizeError", "声道数必须在 1~32 之间");
        break;
    case kinds::Splitter:
        if (opts.number_of_outputs < 1 || opts.number_of_outputs > 32)
            return web::err("IndexSizeError", "声道数必须在 1~32 之间");
        break;
    default:
        break;
    }
    auto id = node_new(ctx, *kind, opts);
    if (!id) return web::err("NotSupportedError", id.error().message);
    // Comes after node_new, which has sent InsertSlot, so the plan names a slot that was announced
    // before it.
    flush_plan(ctx);
    const web::WNode& n = m_web.nodes.at(id.value());
    JsonValue o = JsonValue::object();
    o["node"] = id.value();
    o["inputs"] = n.inputs;
    o["outputs"] = n.outputs;
    JsonValue names = JsonValue::array();
    JsonValue ranges = JsonValue::array();
    // Names and ranges run in parallel: entry i of both describes parameter i, the range as
    // fallback, minimum and maximum. A panner lists all 15, the listener's nine included.
    for (const web::PMirror& m : n.params) {
        names.push_back(m.name);
        ranges.push_back(JsonValue::array({ m.fallback, double(m.min), double(m.max) }));
    }
    o["params"] = std::move(names);
    o["ranges"] = std::move(ranges);
    o["channelCount"] = n.channel_count;
    o["channelCountMode"] = std::string(kinds::mode_name(n.count_mode));
    o["channelInterpretation"] = std::string(kinds::interp_name(n.interpretation));
    return web::ok(o);
}

// Sets one property, with the name in "k" and the value in "v". A branch validates the value and
// prepares a message; what isn't returned early is stored in props, and the message is sent if the
// node has a slot. An unknown node, and an unknown type name for an oscillator or biquad, answer
// success without an effect.
Answer GameAudio::op_prop(const JsonValue& a, const std::optional<std::vector<std::uint8_t>>& bytes)
{
    const std::uint32_t id = web::args::id(a, "node");
    auto it = m_web.nodes.find(id);
    if (it == m_web.nodes.end()) return web::ok(empty());
    web::WNode& n = it->second;
    const std::string k = web::args::name(a, "k").value_or("");
    const JsonValue* vp = web::args::find(a, "v");
    // A missing value counts as null, so for "buffer" both send a null buffer.
    const JsonValue v = vp ? *vp : JsonValue(nullptr);
    std::optional<graph::Msg> msg;
    const auto kind = static_cast<kinds::Kind>(n.kind);
    auto texts = [&](std::initializer_list<std::string_view> list) {
        return std::find(list.begin(), list.end(), k) != list.end();
    };
    if (kind == kinds::Buffer && texts({ "buffer", "bufferRefresh" })) {
        std::shared_ptr<const graph::AudioBuf> buf;
        if (v.is_number_unsigned())
            if (auto b = m_web.buffers.find(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
                b != m_web.buffers.end())
                buf = b->second;
        // The limit of one applies to assigning an existing buffer through "buffer". Null, or an
        // id that isn't found, passes and leaves buffer_set as it was, and "bufferRefresh" may
        // repeat.
        if (k == "buffer" && buf && n.buffer_set)
            return web::err("InvalidStateError", "buffer 只能设一次");
        if (buf) n.buffer_set = true;
        msg = graph::msg::Buffer { std::move(buf) };
    } else if (kind == kinds::Buffer && texts({ "loop", "loopStart", "loopEnd" })) {
        // Stored before the message is built, because Loop carries all three values at once. After
        // loopStart 1 and loopEnd 3, setting loop to true sends 1, 3 and true; a value not yet set
        // counts as 0 or false.
        n.props[k] = v;
        auto num = [&](const char* key) {
            auto p = n.props.find(key);
            return p != n.props.end() && p->second.is_number() ? p->second.get<double>() : 0.0;
        };
        auto loop = n.props.find("loop");
        msg = graph::msg::Loop { num("loopStart"), num("loopEnd"),
            loop != n.props.end() && loop->second.is_boolean() && loop->second.get<bool>() };
    } else if (kind == kinds::Oscillator && k == "type") {
        if (!v.is_string()) return web::ok(empty());
        const std::string name = v.get<std::string>();
        // "custom" names no built-in table; the tables for it arrive through "periodicWave".
        if (name == "custom") return web::err("InvalidStateError", "custom 要用 setPeriodicWave");
        auto w = graph::parse_builtin(name);
        if (!w) return web::ok(empty());
        msg = graph::msg::Wave { m_web.wave(*w) };
    } else if (kind == kinds::Oscillator && k == "periodicWave") {
        std::shared_ptr<const graph::WaveTables> tables;
        if (v.is_number_unsigned())
            if (auto w = m_web.waves.find(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
                w != m_web.waves.end())
                tables = w->second;
        // An unknown wave id is an error, whereas an unknown type name above is ignored.
        if (!tables) return web::err("InvalidAccessError", "PeriodicWave 不存在");
        msg = graph::msg::Wave { std::move(tables) };
    } else if (kind == kinds::Biquad && k == "type") {
        static constexpr std::string_view kTypes[] = { "lowpass", "highpass", "bandpass",
            "lowshelf", "highshelf", "peaking", "notch", "allpass" };
        if (!v.is_string()) return web::ok(empty());
        const std::string name = v.get<std::string>();
        auto t = std::find(std::begin(kTypes), std::end(kTypes), name);
        if (t == std::end(kTypes)) return web::ok(empty());
        // The message carries the position in kTypes, so the order of the names must match what
        // the receiver expects: "bandpass" is sent as 2.
        msg = graph::msg::Kind { static_cast<std::uint8_t>(t - std::begin(kTypes)) };
    } else if (kind == kinds::Waveshaper && k == "curve") {
        std::unique_ptr<std::vector<float>> curve;
        // Without bytes a null pointer is sent in place of a curve. With bytes there must be at
        // least 8, enough for two floats.
        if (bytes) {
            std::vector<float> f = web::args::floats(*bytes);
            if (f.size() < 2) return web::err("InvalidStateError", "curve 至少要 2 个值");
            curve = std::make_unique<std::vector<float>>(std::move(f));
        }
        msg = graph::msg::Curve { std::move(curve) };
    } else if (kind == kinds::Panner
        && texts({ "distanceModel", "refDistance", "maxDistance", "rolloffFactor", "coneInnerAngle",
            "coneOuterAngle", "coneOuterGain" })) {
        // As with the loop values, one change resends the full set. Setting refDistance to 5 on a
        // fresh panner sends it along with maxDistance 10000 and rolloffFactor 1.
        n.props[k] = v;
        auto num = [&](const char* key, double fallback) {
            auto p = n.props.find(key);
            return p != n.props.end() && p->second.is_number() ? p->second.get<double>() : fallback;
        };
        graph::msg::Panner p;
        auto model = n.props.find("distanceModel");
        // The model goes out as a number: 0 for "linear", 2 for "exponential", and 1 for anything
        // else, including a value that is missing or not text.
        p.model = 1;
        if (model != n.props.end() && model->second.is_string()) {
            if (model->second.get<std::string>() == "linear")
                p.model = 0;
            else if (model->second.get<std::string>() == "exponential")
                p.model = 2;
        }
        p.ref_distance = num("refDistance", 1);
        p.max_distance = num("maxDistance", 10000);
        p.rolloff = num("rolloffFactor", 1);
        p.cone_inner = num("coneInnerAngle", 360);
        p.cone_outer = num("coneOuterAngle", 360);
        p.cone_outer_gain = num("coneOuterGain", 0);
        msg = p;
    } else if (texts({ "channelCount", "channelCountMode", "channelInterpretation" })) {
        // These kinds keep the channel settings of their shape. Writing the present value again is
        // accepted, a different one is refused.
        const bool fixed
            = kind == kinds::Destination || kind == kinds::Merger || kind == kinds::Splitter;
        if (k == "channelCount") {
            auto num = web::args::number_of(vp);
            const std::uint32_t count = num ? saturate_cast<std::uint32_t>(std::trunc(*num)) : 0;
            // A value that isn't a number was turned into 0 above and is refused here as well.
            if (count < 1 || count > 32)
                return web::err("NotSupportedError", "channelCount 必须在 1~32 之间");
            // The input bus of a panner has room for 2 channels, so a higher count is refused.
            if ((fixed && count != n.channel_count) || (kind == kinds::Panner && count > 2))
                return web::err("InvalidStateError", "这个节点不能改 channelCount");
            n.channel_count = count;
        } else if (k == "channelCountMode") {
            if (!v.is_string()) return web::ok(empty());
            const std::string m = v.get<std::string>();
            graph::CountMode mode;
            if (m == "max")
                mode = graph::CountMode::Max;
            else if (m == "clamped-max")
                mode = graph::CountMode::ClampedMax;
            else if (m == "explicit")
                mode = graph::CountMode::Explicit;
            else
                return web::ok(empty());
            if (fixed && mode != n.count_mode)
                return web::err("InvalidStateError", "这个节点不能改 channelCountMode");
            // With "max" the channel count follows the connections and ignores channelCount, which
            // could exceed the panner's two-channel bus.
            if (kind == kinds::Panner && mode == graph::CountMode::Max)
                return web::err("NotSupportedError", "PannerNode 不支持 max");
            n.count_mode = mode;
        } else {
            if (!v.is_string()) return web::ok(empty());
            const std::string m = v.get<std::string>();
            graph::Interp interp;
            if (m == "speakers")
                interp = graph::Interp::Speakers;
            else if (m == "discrete")
                interp = graph::Interp::Discrete;
            else
                return web::ok(empty());
            if (fixed && interp != n.interpretation)
                return web::err("InvalidStateError", "这个节点不能改 channelInterpretation");
            n.interpretation = interp;
        }
        // The command carries all three settings, whichever one changed. Input 0 is enough: the
        // merger is the one kind that can have more inputs, and it takes no differing value.
        if (n.slot)
            send(cmd::SetInput {
                0, *n.slot, graph::InSpec { n.channel_count, n.count_mode, n.interpretation } });
        return web::ok(empty());
    }
    // Properties that no branch knows end up here too; they are remembered but send nothing.
    n.props[k] = v;
    if (msg && n.slot) send(cmd::NodeMsg { *n.slot, std::move(*msg) });
    return web::ok(empty());
}

namespace {

// The result of a parameter lookup. With listener set, index counts within the context's listener
// list and node stays 0; otherwise it counts within the node's parameters. mirror points into the
// record itself, so it is valid only while that record and its list stay in place.
struct Found {
    bool listener { false };
    std::uint32_t ctx { 0 };
    std::uint32_t node { 0 };
    std::size_t index { 0 };
    web::PMirror* mirror { nullptr };
};

} // namespace

static std::optional<Found> pmirror(web::WebAudio& w, const JsonValue& a)
{
    const std::string name = web::args::name(a, "name").value_or("");
    // The "listener" key holds a context number and takes precedence over "node".
    if (auto l = web::args::uint(a, "listener")) {
        auto c = w.contexts.find(static_cast<std::uint32_t>(*l));
        // The 64-bit comparison turns away a number that matched a context only because the lookup
        // cut it to 32 bits.
        if (*l >= web::kMaxContexts || c == w.contexts.end()) return std::nullopt;
        auto& list = c->second.listener;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name) return Found { true, c->first, 0, i, &list[i] };
        return std::nullopt;
    }
    const std::uint32_t id = web::args::id(a, "node");
    auto n = w.nodes.find(id);
    if (n == w.nodes.end()) return std::nullopt;
    auto& list = n->second.params;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return Found { false, n->second.ctx, id, i, &list[i] };
    return std::nullopt;
}

Answer GameAudio::op_pget(const JsonValue& a)
{
    auto f = pmirror(m_web, a);
    if (!f) return web::ok(0);
    const web::PMirror& m = *f->mirror;
    const double now = m_web.now(f->ctx);
    // Computed from the mirror's timeline at the context's present time, without asking the audio
    // side. Signals connected to the parameter are not included.
    float v = static_cast<float>(m.timeline.value_at(now, m.value));
    // Events are stored as given and limited only on reading: a biquad gain set to 2000 reads as
    // 1541.
    if (v < m.min) v = m.min;
    if (v > m.max) v = m.max;
    return web::ok(double(v));
}

Answer GameAudio::op_param(
    const JsonValue& a, const std::optional<std::vector<std::uint8_t>>& bytes)
{
    const std::string op = web::args::name(a, "op").value_or("");
    const double v = web::args::number(a, "v").value_or(0);
    const double t = web::args::number(a, "t").value_or(0);
    if (!std::isfinite(v) || !std::isfinite(t)) return web::err("TypeError", "参数必须是有限数");
    // "value" acts at the present time and doesn't use t, so a negative one is let through.
    if (t < 0 && op != "value") return web::err("RangeError", "时刻不能为负");
    auto f = pmirror(m_web, a);
    if (!f) return web::err("InvalidAccessError", "参数不存在");
    web::PMirror& m = *f->mirror;
    const double now = m_web.now(f->ctx);
    const std::vector<float> curve = bytes ? web::args::floats(*bytes) : std::vector<float> {};
    // The operation works on copies that are stored back only near the end, so an error return
    // leaves the parameter untouched.
    graph::Timeline tl = m.timeline;
    double value = m.value;
    auto event = [](graph::EvKind kind, double val, double time, double span = 0) {
        graph::Ev e;
        e.kind = kind;
        e.value = val;
        e.time = time;
        e.span = span;
        return e;
    };
    // Gives a ramp a fixed starting point. If no event lies before t, or the last one is a Target
    // already under way, a Set with the present value is inserted at now. With value 0.5, no
    // events and now at 2, a linear ramp to 1 at 4 becomes Set 0.5 at 2 and Linear 1 at 4. The
    // search relies on events being in time order.
    auto anchor = [&] {
        const graph::Ev* latest = nullptr;
        for (const graph::Ev& e : tl.events)
            if (e.time < t) latest = &e;
        if (!latest || (latest->kind == graph::EvKind::Target && latest->time <= now))
            tl.insert(event(
                graph::EvKind::Set, tl.events.empty() ? value : tl.value_at(now, value), now));
    };
    if (op == "value") {
        // Without events the base value alone decides. Once there are some, the new value has to
        // join the timeline as an event at now to take its place among them.
        if (tl.events.empty())
            value = v;
        else
            tl.insert(event(graph::EvKind::Set, v, now));
    } else if (op == "set") {
        tl.insert(event(graph::EvKind::Set, v, t));
    } else if (op == "linear") {
        anchor();
        tl.insert(event(graph::EvKind::Linear, v, t));
    } else if (op == "exp") {
        // An exponential curve approaches zero but can't reach it, so there is no ramp to such a
        // target.
        if (v == 0) return web::err("RangeError", "exponentialRampToValueAtTime 的目标值不能为 0");
        anchor();
        tl.insert(event(graph::EvKind::Exp, v, t));
    } else if (op == "target") {
        const double tau = web::args::number(a, "tau").value_or(0);
        if (tau < 0) return web::err("RangeError", "timeConstant 不能为负");
        // The time constant travels in the event's span field; 0 is accepted.
        tl.insert(event(graph::EvKind::Target, v, t, tau));
    } else if (op == "curve") {
        const double dur = web::args::number(a, "dur").value_or(0);
        if (curve.size() < 2) return web::err("InvalidStateError", "曲线至少要 2 个值");
        if (!(dur > 0)) return web::err("RangeError", "duration 必须为正");
        // Both ends are open: a curve from 1 lasting 2 seconds refuses an event at 2 but allows
        // one at exactly 1 or 3.
        for (const graph::Ev& e : tl.events)
            if (e.time > t && e.time < t + dur)
                return web::err("NotSupportedError", "曲线的时间段里不能有别的事件");
        tl.push_curve(curve, t, dur);
    } else if (op == "cancel") {
        tl.cancel(t);
    } else if (op == "hold") {
        tl.cancel_and_hold(t, value);
    } else {
        return web::err("NotSupportedError", "未知的自动化操作");
    }
    // Keep the history short: everything before the latest begun event folds into one value.
    const std::size_t begun = tl.begun(now);
    if (begun >= 2) {
        // With events at 1, 2 and 5 and now at 3, e is 1: the event at 1 is erased, and a Set at 2
        // with the value reached there goes in front of the event at 2. That event stays, as it
        // may still be shaping the value and needs the Set to start from.
        const std::size_t e = begun - 1;
        const double at = tl.events[e].time;
        const double held = tl.eval(e, at, value);
        tl.events.erase(tl.events.begin(), tl.events.begin() + std::ptrdiff_t(e));
        tl.events.insert(tl.events.begin(), event(graph::EvKind::Set, held, at));
        // The samples belong to the timeline as a whole, so they can be cleared only when no Curve
        // event is left to use them.
        if (std::none_of(tl.events.begin(), tl.events.end(),
                [](const graph::Ev& x) { return x.kind == graph::EvKind::Curve; }))
            tl.curve.clear();
    }
    m.timeline = std::move(tl);
    m.value = value;
    if (!f->listener) {
        send_timeline(f->node, f->index);
    } else {
        const web::PMirror copy = m;
        auto c = m_web.contexts.find(f->ctx);
        if (c != m_web.contexts.end()) {
            // The listener has no slot of its own, so its change is copied to each panner of the
            // context. forwardZ, listener entry 5, goes to parameter 11. Panners created later get
            // the same state in node_new.
            for (std::uint32_t id : c->second.nodes) {
                auto n = m_web.nodes.find(id);
                // The size check keeps 6 + index, at most 14, within the list.
                if (n == m_web.nodes.end() || n->second.kind != kinds::Panner
                    || n->second.params.size() < 15)
                    continue;
                web::PMirror& target = n->second.params[6 + f->index];
                target.timeline = copy.timeline;
                target.value = copy.value;
                send_timeline(id, 6 + f->index);
            }
        }
    }
    return web::ok(empty());
}

Answer GameAudio::op_start(const JsonValue& a)
{
    const double when = web::args::number(a, "when").value_or(0);
    const double offset = web::args::number(a, "offset").value_or(0);
    // Kept optional so that "no duration given" reaches the node apart from a duration of 0.
    const std::optional<double> duration = web::args::number(a, "duration");
    if (when < 0 || offset < 0 || (duration && *duration < 0))
        return web::err("RangeError", "when / offset / duration 不能为负");
    auto it = m_web.nodes.find(web::args::id(a, "node"));
    if (it == m_web.nodes.end()) return web::ok(empty());
    if (it->second.started) return web::err("InvalidStateError", "start 只能调一次");
    // Set even if the slot is gone, which makes a second start fail in either case. The flag also
    // stops maybe_collect from retiring a source that script has released.
    it->second.started = true;
    if (it->second.slot)
        send(cmd::NodeMsg { *it->second.slot, graph::msg::Start { duration, when, offset } });
    return web::ok(empty());
}

Answer GameAudio::op_stop(const JsonValue& a)
{
    const double when = web::args::number(a, "when").value_or(0);
    if (when < 0) return web::err("RangeError", "when 不能为负");
    auto it = m_web.nodes.find(web::args::id(a, "node"));
    if (it == m_web.nodes.end()) return web::ok(empty());
    // Requires an earlier start. Repeated stops are accepted, and each sends its own time.
    if (!it->second.started) return web::err("InvalidStateError", "还没 start");
    it->second.stopped = true;
    if (it->second.slot) send(cmd::NodeMsg { *it->second.slot, graph::msg::Stop { when } });
    return web::ok(empty());
}

// Removes the connections of one node that fit the given keys. With "from" alone all of them go;
// "out" narrows this to one output and "to" to one target. Targets that lose a feeder are then
// offered for collection.
Answer GameAudio::op_disconnect(const JsonValue& a)
{
    auto it = m_web.nodes.find(web::args::id(a, "from"));
    if (it == m_web.nodes.end()) return web::ok(empty());
    web::WNode& n = it->second;
    const std::optional<std::uint64_t> out = web::args::uint(a, "out");
    // Compared before being cut to 16 bits, so 65536 is refused and doesn't turn into output 0.
    if (out && *out >= n.outputs) return web::err("IndexSizeError", "output 越界");
    const std::optional<std::uint64_t> to_arg = web::args::uint(a, "to");
    const std::optional<std::uint32_t> to
        = to_arg ? std::optional<std::uint32_t>(std::uint32_t(*to_arg)) : std::nullopt;
    const std::optional<std::uint64_t> input = web::args::uint(a, "input");
    const std::optional<std::string> param = web::args::name(a, "param");
    // Stays empty when the target has no parameter of that name; nothing matches then, and the
    // request ends in the missing-connection error.
    std::optional<std::size_t> param_index;
    if (to && param) {
        if (auto t = m_web.nodes.find(*to); t != m_web.nodes.end()) {
            const auto& ps = t->second.params;
            for (std::size_t i = 0; i < ps.size(); ++i)
                if (ps[i].name == *param) {
                    param_index = i;
                    break;
                }
        }
    }
    auto matches = [&](const web::Conn& c) {
        if (to && c.to != *to) return false;
        if (out && c.out != std::uint16_t(*out)) return false;
        if (param) return c.param && param_index && c.index == *param_index;
        if (!to) return true;
        // A target named without a parameter covers its inputs only, so connections to its
        // parameters stay in place.
        return !c.param && (!input || c.index == std::uint16_t(*input));
    };
    // The targets are noted before the connections are erased, because collecting them has to wait
    // until they are no longer fed.
    std::vector<std::uint32_t> removed;
    for (const web::Conn& c : n.conns)
        if (matches(c)) removed.push_back(c.to);
    // Absence is an error only when a target was named; a broad disconnect that finds nothing
    // succeeds.
    if (to && removed.empty()) return web::err("InvalidAccessError", "没有这条连线");
    std::erase_if(n.conns, matches);
    flush_plan(n.ctx);
    // Works from the copied ids and no longer touches n, since collection may erase records. An id
    // listed twice does no harm: the second call finds the record gone or its state unchanged.
    for (std::uint32_t id : removed)
        maybe_collect(id);
    return web::ok(empty());
}

} // namespace zrv::game::audio
