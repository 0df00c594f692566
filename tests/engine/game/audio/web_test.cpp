// The WebAudio call entry of a game's audio: answers and errors, the render plan, node
// lifetime, slot reuse, and random call sequences that must leave the state consistent.
#include <limits>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "engine/game/audio/web/plan.h"
#include "engine/game/audio/web/query.h"
#include "engine/game/game_audio.h"

namespace zrv::game::audio {
namespace {

// The output and the audio object get the same counters, so the clock the calls read is the one
// the offline rendering advances. Nothing renders by itself: time stands still until a test pumps
// the output.
std::unique_ptr<GameAudio> offline_audio()
{
    auto counters = std::make_shared<graph::Counters>();
    auto audio = std::make_unique<GameAudio>("", Output::offline(counters, "test"), counters, true);
    audio->pump_offline(0); // the game clock starts at 0
    return audio;
}

// Malformed text is recorded as a failure but does not end the test. The caller goes on with a
// default value.
JsonValue parse(std::string_view text)
{
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? v.value() : JsonValue();
}

// Returns only the JSON part of the answer. A test that needs the bytes of an answer uses web_call
// directly.
std::string call(GameAudio& a, std::string_view op, std::string_view args,
    std::optional<std::vector<std::uint8_t>> bytes = {})
{
    return a.web_call(op, parse(args), std::move(bytes)).json;
}

// Renders `quanta` more quanta of the offline output (counted in `rendered`) and runs the
// WebAudio frame step after each.
void advance(GameAudio& a, std::uint64_t& rendered, int quanta)
{
    for (int i = 0; i < quanta; ++i) {
        // Commands that found the ring full are moved on first, so this quantum already renders
        // with them.
        a.drain_backlog();
        ++rendered;
        // The output is pumped to an absolute time in microseconds, so the count must go on across
        // calls. The time is rounded up: one quantum is 2666.67 and becomes 2667, since 2666 would
        // fall just short of 128 frames.
        a.pump_offline((rendered * 128 * 1000000 + 47999) / 48000);
        // Runs after the rendering, so that sources which ended in this quantum are handled in the
        // same step.
        a.web_tick();
    }
}

TEST(WebAudioCall, AnswersAndErrors)
{
    // One call and its exact answer. The rows share state, so inserting a call that creates
    // something shifts the ids in the rows after it. A refused call uses up no id: after several
    // failed node calls, the merger still gets 3, right after the gain.
    struct Row {
        const char* op;
        const char* args;
        const char* answer;
    };
    // Run in order against one game; ids follow from the calls before.
    const Row rows[] = {
        { "stats", "{}", R"({"bufs":0,"node":0,"slot":0})" },
        { "Stats", "{}", R"({"error":"NotSupportedError: 未知操作 Stats"})" },
        { "node", "{}", R"({"error":"InvalidStateError: 上下文已经关闭"})" },
        { "ctxNew", "{}", R"({"ctx":0,"dest":1,"sampleRate":48000})" },
        { "stats", "{}", R"({"bufs":0,"node":1,"slot":1})" },
        { "time", "{}", "0" },
        { "node", R"({"ctx":0,"kind":"destination"})",
            R"({"error":"NotSupportedError: 未知的节点种类"})" },
        { "node", R"({"ctx":0.0,"kind":"gain"})",
            R"({"error":"InvalidStateError: 上下文已经关闭"})" },
        { "node", R"({"ctx":0,"kind":"gain"})",
            R"({"channelCount":2,"channelCountMode":"max","channelInterpretation":"speakers","inputs":1,"node":2,"outputs":1,"params":["gain"],"ranges":[[1,-3.4028234663852886e38,3.4028234663852886e38]]})" },
        { "node", R"({"ctx":0,"kind":"delay","opts":{"maxDelayTime":180}})",
            R"({"error":"NotSupportedError: maxDelayTime 必须在 (0, 180) 之间"})" },
        { "node", R"({"ctx":0,"kind":"merger","opts":{"numberOfInputs":33}})",
            R"({"error":"IndexSizeError: 声道数必须在 1~32 之间"})" },
        { "node", R"({"ctx":0,"kind":"iir","opts":{"feedforward":[0,0],"feedback":[1]}})",
            R"({"error":"InvalidStateError: feedforward 不能全零、feedback[0] 不能为 0"})" },
        { "node",
            R"({"ctx":0,"kind":"iir","opts":{"feedforward":[1],"feedback":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]}})",
            R"({"error":"NotSupportedError: feedforward / feedback 长度必须在 1~20 之间"})" },
        { "node", R"({"ctx":0,"kind":"merger"})",
            R"({"channelCount":1,"channelCountMode":"explicit","channelInterpretation":"speakers","inputs":6,"node":3,"outputs":1,"params":[],"ranges":[]})" },
        { "node", R"({"ctx":0,"kind":"oscillator"})",
            R"({"channelCount":2,"channelCountMode":"max","channelInterpretation":"speakers","inputs":0,"node":4,"outputs":1,"params":["frequency","detune"],"ranges":[[440,-24000,24000],[0,-153600,153600]]})" },
        { "connect", R"({"from":4,"to":2})", "{}" },
        { "connect", R"({"from":4,"to":2,"out":1})", R"({"error":"IndexSizeError: output 越界"})" },
        { "connect", R"({"from":4,"to":2,"input":1})",
            R"({"error":"IndexSizeError: input 越界"})" },
        { "connect", R"({"from":4,"to":2,"param":"Gain"})",
            R"({"error":"InvalidAccessError: 参数不存在"})" },
        { "connect", R"({"from":4,"to":99})", R"({"error":"InvalidAccessError: 节点不存在"})" },
        { "start", R"({"node":4,"when":-0.001})",
            R"({"error":"RangeError: when / offset / duration 不能为负"})" },
        { "stop", R"({"node":4})", R"({"error":"InvalidStateError: 还没 start"})" },
        { "start", R"({"node":4,"when":5})", "{}" },
        { "start", R"({"node":4})", R"({"error":"InvalidStateError: start 只能调一次"})" },
        { "stop", R"({"node":4,"when":0})", "{}" },
        { "start", R"({"node":999,"when":1})", "{}" },
        { "prop", R"({"node":4,"k":"type","v":"custom"})",
            R"({"error":"InvalidStateError: custom 要用 setPeriodicWave"})" },
        { "prop", R"({"node":4,"k":"type","v":"foo"})", "{}" },
        { "prop", R"({"node":4,"k":"periodicWave","v":77})",
            R"({"error":"InvalidAccessError: PeriodicWave 不存在"})" },
        { "prop", R"({"node":2,"k":"channelCount","v":2.9})", "{}" },
        { "prop", R"({"node":2,"k":"channelCount","v":0.5})",
            R"({"error":"NotSupportedError: channelCount 必须在 1~32 之间"})" },
        { "prop", R"({"node":2,"k":"channelCount","v":33})",
            R"({"error":"NotSupportedError: channelCount 必须在 1~32 之间"})" },
        { "prop", R"({"node":3,"k":"channelCountMode","v":"explicit"})", "{}" },
        { "prop", R"({"node":3,"k":"channelCountMode","v":"max"})",
            R"({"error":"InvalidStateError: 这个节点不能改 channelCountMode"})" },
        { "prop", R"({"node":1,"k":"channelCount","v":6})",
            R"({"error":"InvalidStateError: 这个节点不能改 channelCount"})" },
        { "prop", R"({"node":12345,"k":"channelCount","v":0})", "{}" },
        { "param", R"({"node":2,"name":"gain","op":"set","t":-1})",
            R"({"error":"RangeError: 时刻不能为负"})" },
        { "param", R"({"node":2,"name":"nope","op":"set"})",
            R"({"error":"InvalidAccessError: 参数不存在"})" },
        { "param", R"({"node":2,"name":"gain","op":"exp","v":0,"t":1})",
            R"({"error":"RangeError: exponentialRampToValueAtTime 的目标值不能为 0"})" },
        { "param", R"({"node":2,"name":"gain","op":"exp","v":-1,"t":1})", "{}" },
        { "param", R"({"node":2,"name":"gain","op":"target","v":1,"t":1,"tau":-1})",
            R"({"error":"RangeError: timeConstant 不能为负"})" },
        { "param", R"({"node":2,"name":"gain","op":"curve","t":3,"dur":1})",
            R"({"error":"InvalidStateError: 曲线至少要 2 个值"})" },
        { "param", R"({"node":2,"name":"gain","op":"jump"})",
            R"({"error":"NotSupportedError: 未知的自动化操作"})" },
        { "pget", R"({"node":2,"name":"nope"})", "0" },
        { "wave", R"({"real":[0]})", R"({"error":"IndexSizeError: real / imag 至少 2 个"})" },
        { "wave", R"({"real":[0,1],"imag":[0]})",
            R"({"error":"IndexSizeError: real 与 imag 长度必须相同"})" },
        { "wave", R"({"real":[0,1]})", R"({"wave":1})" },
        { "bufNew", R"({"channels":1,"length":4,"sampleRate":2999})",
            R"({"error":"NotSupportedError: numberOfChannels 1~32、length > 0、sampleRate 3000~768000"})" },
        { "bufNew", R"({"channels":32,"length":4194305,"sampleRate":48000})",
            R"({"error":"NotSupportedError: buffer too large（channels × length × 4 需 ≤ 512MB）"})" },
        { "bufNew", R"({"channels":1,"length":4,"sampleRate":768000})", R"({"buf":2})" },
        { "bufGet", R"({"buf":77})", R"({"error":"InvalidStateError: AudioBuffer 不存在"})" },
        { "bufFree", R"({"buf":2})", "{}" },
        { "bufFree", R"({"buf":2})", "{}" },
        { "decode", R"({"ctx":0})", R"({"error":"TypeError: decodeAudioData 要 ArrayBuffer"})" },
        { "disconnect", R"({"from":4,"out":1})", R"({"error":"IndexSizeError: output 越界"})" },
        { "disconnect", R"({"from":4,"to":3})", R"({"error":"InvalidAccessError: 没有这条连线"})" },
        { "disconnect", R"({"from":3})", "{}" },
        { "suspend", R"({"ctx":5})", R"({"error":"InvalidStateError: 上下文不存在"})" },
        { "suspend", "{}", "{}" },
        { "suspend", "{}", "{}" },
        { "close", "{}", "{}" },
        { "close", "{}", R"({"error":"InvalidStateError: 上下文不存在"})" },
        { "resume", "{}", R"({"error":"InvalidStateError: 上下文不存在"})" },
        { "stats", "{}", R"({"bufs":0,"node":0,"slot":0})" },
        { "ctxNew", "{}", R"({"ctx":0,"dest":5,"sampleRate":48000})" },
    };
    // One audio object runs through all rows. The destination made by ctxNew takes a node id too,
    // so the first context owns node 1, and the context opened after the close gets context id 0
    // again but node id 5. Waves and buffers count separately from nodes, in one sequence: wave 1,
    // then buffer 2.
    auto audio = offline_audio();
    for (const Row& r : rows)
        EXPECT_EQ(call(*audio, r.op, r.args), r.answer) << r.op << " " << r.args;
    JsonValue infinite = parse(R"({"node":2,"name":"gain","op":"set"})");
    // JSON text cannot hold an infinity, so it is put into the parsed value. Node 2 went away with
    // its closed context, yet the answer is about the number and not about the node.
    infinite["v"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(audio->web_call("param", infinite, std::nullopt).json,
        R"({"error":"TypeError: 参数必须是有限数"})");
    // The error of a byte-answering operation carries no bytes.
    EXPECT_FALSE(audio->web_call("bufGet", parse("{}"), std::nullopt).bytes.has_value());
}

TEST(WebAudioCall, InterruptionSuspendsAndRefusesResume)
{
    auto audio = offline_audio();
    call(*audio, "ctxNew", "{}");
    // The flag makes resume fail, and the call after it suspends the running contexts and queues
    // their state events. Closing stays possible during an interruption.
    audio->set_interrupted_flag(true);
    audio->web_interrupt();
    EXPECT_EQ(json::write(audio->take_web_events().at(0)),
        R"({"ctx":0,"state":"suspended","type":"state"})");
    EXPECT_EQ(call(*audio, "resume", "{}"),
        R"({"error":"InvalidStateError: 音频被系统打断，收到 onAudioInterruptionEnd 之后才能 resume"})");
    EXPECT_EQ(call(*audio, "close", "{}"), "{}");
}

TEST(WebAudioCall, ContextLimitAndTimeAfterReuse)
{
    auto audio = offline_audio();
    // Each context also takes a destination node, and all 32 stay open, so the next one is
    // refused.
    for (int i = 0; i < 32; ++i)
        ASSERT_FALSE(call(*audio, "ctxNew", "{}").starts_with("{\"error\""));
    EXPECT_EQ(call(*audio, "ctxNew", "{}"),
        R"({"error":"NotSupportedError: 同时存在的 WebAudioContext 不能超过 32 个"})");
    std::uint64_t clock = 0;
    advance(*audio, clock, 4);
    // Four quanta are 512 frames, and context 7 has been running for all of them.
    EXPECT_EQ(call(*audio, "time", R"({"ctx":7})"), json::float_text(512.0 / 48000));
    EXPECT_EQ(call(*audio, "close", R"({"ctx":7})"), "{}");
    // The other 31 ids are still taken, so the new context must get 7. Its counter was at 512 for
    // the closed context, and the next line shows that none of this reaches the new one.
    EXPECT_EQ(parse(call(*audio, "ctxNew", "{}"))["ctx"], 7);
    EXPECT_EQ(call(*audio, "time", R"({"ctx":7})"), "0");
    advance(*audio, clock, 1);
    // One quantum after reuse, the clock reads 128 frames, not 640, so the old count did not come
    // back when the queued commands were rendered.
    EXPECT_EQ(call(*audio, "time", R"({"ctx":7})"), json::float_text(128.0 / 48000));
}

TEST(WebAudioCall, ParamAnchorAndPget)
{
    auto audio = offline_audio();
    call(*audio, "ctxNew", "{}");
    call(*audio, "node", R"({"ctx":0,"kind":"gain"})");
    std::uint64_t clock = 0;
    // 375 quanta of 128 frames are 48000 frames, exactly one second.
    advance(*audio, clock, 375); // 1 s
    EXPECT_EQ(call(*audio, "param", R"({"node":2,"name":"gain","op":"linear","v":0,"t":2})"), "{}");
    const auto& events = audio->web().nodes.at(2).params[0].timeline.events;
    // The ramp had no event before it to start from, so one was added at the current time with the
    // current value. The gain therefore falls from 1 at 1 s to 0 at 2 s, instead of jumping or
    // starting at time zero.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].time, 1.0);
    EXPECT_DOUBLE_EQ(events[0].value, 1.0);
    advance(*audio, clock, 188);
    // 375 + 188 quanta end at about 1.5013 s, so the ramp has come down to about 0.4987.
    const double now = 563 * 128 / 48000.0;
    EXPECT_FLOAT_EQ(parse(call(*audio, "pget", R"({"node":2,"name":"gain"})")).get<double>(),
        float(1 - (now - 1)));
    // Eight zero bytes are two floats, the fewest values a curve may have. It starts at 3 s, after
    // the ramp has ended at 2 s.
    EXPECT_EQ(call(*audio, "param", R"({"node":2,"name":"gain","op":"curve","t":3,"dur":2})",
                  std::vector<std::uint8_t>(8, 0)),
        "{}");
    EXPECT_EQ(call(*audio, "param", R"({"node":2,"name":"gain","op":"set","t":4})"), "{}")
        << "an event after the ramp is fine";
    // This curve would run from 3.5 s to 5.5 s and so have the event set at 4 s inside its span.
    EXPECT_EQ(call(*audio, "param", R"({"node":2,"name":"gain","op":"curve","t":3.5,"dur":2})",
                  std::vector<std::uint8_t>(8, 0)),
        R"({"error":"NotSupportedError: 曲线的时间段里不能有别的事件"})");
}

TEST(WebAudioPlan, Goldens)
{
    using web::Conn;
    // The inputs and the expected plan of one case. The connections are listed per node, in the
    // order of the ids, and leave from that node; the first number in each is the id of the node
    // it goes to.
    struct Row {
        const char* name;
        std::vector<std::uint32_t> ids;
        std::vector<std::vector<Conn>> conns;
        // These are slots, not ids. A node comes after the nodes that feed it. Whatever cannot be
        // ordered this way follows in creation order, which covers the nodes of a cycle and those
        // behind it: in the last case the destination waits on the cycle and so comes before 13
        // and 14.
        std::vector<std::uint32_t> order;
        // Offsets into the incoming edges, in plan order, so neighbours differ by the number of
        // edges a node receives. In the cycle case the order is 12, 11, 13, 14 with 0, 1, 2 and 1
        // edges, which gives 0, 0, 1, 3, 4.
        std::vector<std::uint32_t> edge_start;
    };
    // Slots equal ids here: id n sits in slot 10 + n.
    const std::vector<Row> rows = {
        { "oscillator, gain, destination", { 1, 2, 3 },
            { {}, { { 3, 0, 0, false } }, { { 1, 0, 0, false } } }, { 12, 13, 11 },
            { 0, 0, 1, 2 } },
        { "self connection does not hold the node back", { 1, 2 },
            { {}, { { 2, 0, 0, false }, { 1, 0, 0, false } } }, { 12, 11 }, { 0, 1, 2 } },
        { "cycle appended in creation order", { 1, 2, 3, 4 },
            { {}, { { 3, 0, 0, false } }, { { 4, 0, 0, false } },
                { { 3, 0, 0, false }, { 1, 0, 0, false } } },
            { 12, 11, 13, 14 }, { 0, 0, 1, 3, 4 } },
    };
    for (const Row& r : rows) {
        std::vector<web::plan::LiveNode> live;
        // Each entry points at the connections held by the row instead of copying them, so the
        // rows must outlive the list.
        for (std::size_t i = 0; i < r.ids.size(); ++i)
            live.push_back({ r.ids[i], 10 + r.ids[i], &r.conns[i] });
        const graph::Plan p = web::plan::build(live, 11);
        EXPECT_EQ(p.order, r.order) << r.name;
        EXPECT_EQ(p.edge_start, r.edge_start) << r.name;
        EXPECT_EQ(p.dest, 11u) << r.name;
    }
}

TEST(WebAudioPlan, RetirementSendsThePlanBeforeRemovingTheSlot)
{
    auto audio = offline_audio();
    call(*audio, "ctxNew", "{}");
    call(*audio, "node", R"({"ctx":0,"kind":"gain"})");
    call(*audio, "node", R"({"ctx":0,"kind":"oscillator"})");
    call(*audio, "connect", R"({"from":3,"to":2})");
    call(*audio, "connect", R"({"from":2,"to":1})");
    // Fill the ring so that every later command waits in the backlog, where its order shows.
    while (audio->backlog_size() == 0)
        audio->send(cmd::SetSuspended { false });
    // The mixer is never run in this test, so nothing leaves the ring or the backlog, and
    // everything from this index on was queued by the calls below.
    const std::size_t mark = audio->backlog_size();
    // Releasing the gain is not enough to remove it while the oscillator is still connected to it.
    EXPECT_EQ(call(*audio, "free", R"({"node":2})"), "{}");
    EXPECT_EQ(audio->backlog_size(), mark) << "a gain still fed stays";
    EXPECT_EQ(call(*audio, "disconnect", R"({"from":3})"), "{}");
    std::vector<std::string> log;
    for (std::size_t i = mark; i < audio->backlog_size(); ++i) {
        const Cmd& c = audio->backlog()[i];
        if (auto* p = std::get_if<cmd::SetPlan>(&c))
            log.push_back("plan " + std::to_string(p->plan->order.size()));
        else if (auto* r = std::get_if<cmd::RemoveSlot>(&c))
            log.push_back("remove " + std::to_string(r->slot));
    }
    // Slots here are one less than the ids, so slot 1 is the gain. The disconnect first sends a
    // plan with all three nodes and one edge less. The gain then has no input and goes: a plan
    // without it comes first, because the mixer would otherwise hold a plan naming an empty slot.
    EXPECT_EQ(log, (std::vector<std::string> { "plan 3", "plan 2", "remove 1" }));
    EXPECT_EQ(audio->logs().size(), 1u) << "the overflow line once";
}

TEST(WebAudioPlan, SlotLimitAndLastInFirstOutReuse)
{
    auto audio = offline_audio();
    call(*audio, "ctxNew", "{}");
    // The count starts at 1 because the destination already holds the first of the 4096 slots.
    for (int i = 1; i < 4096; ++i)
        ASSERT_FALSE(call(*audio, "node", R"({"ctx":0,"kind":"gain"})").starts_with("{\"error\""))
            << i;
    EXPECT_EQ(call(*audio, "node", R"({"ctx":0,"kind":"gain"})"),
        R"({"error":"NotSupportedError: 音频节点总数不能超过 4096"})");
    // A new context needs a slot for its destination, so it fails for the same reason as a node,
    // although few contexts are open.
    EXPECT_EQ(call(*audio, "ctxNew", "{}"),
        R"({"error":"NotSupportedError: 音频节点总数不能超过 4096"})");
    call(*audio, "free", R"({"node":10})");
    call(*audio, "free", R"({"node":20})");
    std::uint64_t clock = 0;
    advance(*audio, clock, 1);
    // Reads the slot of a node that must exist and still have one.
    auto slot_of = [&](std::uint32_t id) { return *audio->web().nodes.at(id).slot; };
    const std::uint32_t a = parse(call(*audio, "node", R"({"ctx":0,"kind":"gain"})"))["node"];
    const std::uint32_t b = parse(call(*audio, "node", R"({"ctx":0,"kind":"gain"})"))["node"];
    // Node 10 sat in slot 9 and node 20 in slot 19. The slot freed last is handed out first, so
    // the first new gain gets 19 and the second gets 9.
    EXPECT_EQ(slot_of(a), 19u);
    EXPECT_EQ(slot_of(b), 9u);
}

TEST(WebAudioLife, ReleasedNodesGoWhenNothingHoldsThem)
{
    auto audio = offline_audio();
    call(*audio, "ctxNew", "{}");
    call(*audio, "node", R"({"ctx":0,"kind":"oscillator"})"); // 2
    call(*audio, "node", R"({"ctx":0,"kind":"oscillator"})"); // 3
    call(*audio, "node", R"({"ctx":0,"kind":"delay","opts":{"maxDelayTime":0.01}})"); // 4
    call(*audio, "connect", R"({"from":3,"to":4})");
    call(*audio, "free", R"({"node":2})");
    EXPECT_FALSE(audio->web().nodes.contains(2)) << "an unstarted oscillator goes at once";
    call(*audio, "start", R"({"node":3})");
    // 0.005 s is frame 240, inside the second quantum, so the two quanta rendered below are just
    // enough for the source to end.
    call(*audio, "stop", R"({"node":3,"when":0.005})");
    call(*audio, "free", R"({"node":3})");
    call(*audio, "free", R"({"node":4})");
    // A released source that was started stays until it has ended, so its sound is not cut off and
    // its ended event can still be delivered.
    EXPECT_TRUE(audio->web().nodes.contains(3));
    std::uint64_t clock = 0;
    advance(*audio, clock, 2);
    auto events = audio->take_web_events();
    // Only the started oscillator reports an end. The one released before starting leaves without
    // an event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::write(events[0]), R"({"node":3,"type":"ended"})");
    EXPECT_FALSE(audio->web().nodes.contains(3));
    ASSERT_TRUE(audio->web().nodes.contains(4)) << "the delay rings out first";
    // The source is gone at the tick after 256 frames. From there the delay keeps its longest
    // delay time plus one quantum: 0.00533 + 0.01 + 0.00267 = 0.018 s.
    EXPECT_NEAR(*audio->web().nodes.at(4).collect_at, 256.0 / 48000 + 0.01 + 128.0 / 48000, 1e-9);
    // Seven quanta in all end at 0.01867 s, just past the time to collect at 0.018 s. Six would
    // end at 0.016 s and leave the node in place.
    advance(*audio, clock, 5);
    EXPECT_FALSE(audio->web().nodes.contains(4));
    EXPECT_EQ(call(*audio, "stats", "{}"), R"({"bufs":0,"node":1,"slot":1})");
}

TEST(WebAudioQuery, FftSizeAndTailTimes)
{
    struct Size {
        double asked;
        std::size_t used;
    };
    // Sizes go down to a power of two and are held between 32 and 32768: 100 becomes 64 and 10
    // becomes 32. NaN falls to the smallest size.
    for (const Size& s : { Size { 100, 64 }, Size { 10, 32 }, Size { 65536, 32768 },
             Size { 2048, 2048 }, Size { std::nan(""), 32 } })
        EXPECT_EQ(web::query::fft_size(s.asked), s.used) << s.asked;
    auto audio = offline_audio();
    call(*audio, "ctxNew", "{}");
    call(*audio, "node", R"({"ctx":0,"kind":"delay","opts":{"maxDelayTime":1}})");
    call(*audio, "node", R"({"ctx":0,"kind":"iir","opts":{"feedforward":[1],"feedback":[1]}})");
    call(*audio, "node", R"({"ctx":0,"kind":"gain"})");
    // The tail of a delay is its longest delay time plus one quantum. The filter below has a tail
    // of one second, and a gain has none, so it can go as soon as nothing feeds it.
    EXPECT_DOUBLE_EQ(audio->tail_time(2), 1 + 128.0 / 48000);
    EXPECT_DOUBLE_EQ(audio->tail_time(3), 1);
    EXPECT_DOUBLE_EQ(audio->tail_time(4), 0);
    // The analyser of a silent context: bytes 0, floats −∞, time bytes 128.
    call(*audio, "node", R"({"ctx":0,"kind":"analyser"})");
    // A size of 100 is used as 64, which leaves 32 frequency values. That is why the query below
    // gets 32 bytes although it asks for 1000, while the time query gets just the 10 it wants.
    call(*audio, "prop", R"({"node":5,"k":"fftSize","v":100})");
    auto freq = audio->web_call(
        "analyser", parse(R"({"node":5,"what":"byteFreq","n":1000})"), std::nullopt);
    ASSERT_TRUE(freq.bytes);
    EXPECT_EQ(*freq.bytes, std::vector<std::uint8_t>(32, 0));
    auto time = audio->web_call(
        "analyser", parse(R"({"node":5,"what":"byteTime","n":10})"), std::nullopt);
    EXPECT_EQ(*time.bytes, std::vector<std::uint8_t>(10, 128));
}

TEST(WebAudioDecode, ResultsBecomeBuffersOrErrors)
{
    web::set_decoder([](std::vector<std::uint8_t> bytes,
                         std::string_view) -> std::variant<inner_audio::Pcm, web::DecodeError> {
        if (bytes[0] == 'C') {
            // Already at the output rate: split into channels, not resampled.
            std::vector<float> s(2 * 1001, 0.25f);
            return inner_audio::Pcm { std::make_shared<const std::vector<float>>(std::move(s)),
                48000, 2 };
        }
        if (bytes[0] == 'D' || bytes[0] == 'E') {
            // Low rates resampled to 48 kHz: D makes exactly the samples a buffer holds
            // (1,048,576 frames at 375 Hz: 134,217,728), E one frame more (1,669,333 at 597 Hz).
            const bool exact = bytes[0] == 'D';
            std::vector<float> s(exact ? 1048576 : 1669333, 0.125f);
            return inner_audio::Pcm { std::make_shared<const std::vector<float>>(std::move(s)),
                exact ? 375u : 597u, 1 };
        }
        // Letter B ends up here. The message reaches the event behind the decodeAudioData:fail
        // prefix, while the number does not appear in it.
        if (bytes[0] != 'A') return web::DecodeError { 10004, "probe: 不认识" };
        // One second of sound at 22050 Hz, which the 48 kHz output turns into a buffer of 48000
        // frames.
        std::vector<float> s(22050, 0.5f);
        return inner_audio::Pcm { std::make_shared<const std::vector<float>>(std::move(s)), 22050,
            1 };
    });
    auto audio = offline_audio();
    call(*audio, "ctxNew", "{}");
    EXPECT_EQ(
        call(*audio, "decode", R"({"ctx":0})", std::vector<std::uint8_t> { 'A' }), R"({"job":1})");
    EXPECT_EQ(
        call(*audio, "decode", R"({"ctx":0})", std::vector<std::uint8_t> { 'B' }), R"({"job":2})");
    EXPECT_EQ(
        call(*audio, "decode", R"({"ctx":0})", std::vector<std::uint8_t> { 'C' }), R"({"job":3})");
    EXPECT_EQ(
        call(*audio, "decode", R"({"ctx":0})", std::vector<std::uint8_t> { 'D' }), R"({"job":4})");
    EXPECT_EQ(
        call(*audio, "decode", R"({"ctx":0})", std::vector<std::uint8_t> { 'E' }), R"({"job":5})");
    // The answers above carry only job numbers. The jobs stay pending, and the audio counts as
    // busy, until a later frame step picks up their results.
    EXPECT_TRUE(audio->web_busy());
    std::uint64_t clock = 0;
    advance(*audio, clock, 1);
    // A set, because the decode threads may finish in any order.
    std::set<std::string> events;
    // Buffer ids follow the order the decode threads finish in: not compared.
    for (JsonValue e : audio->take_web_events()) {
        if (e.contains("buf")) e.erase("buf");
        // Whole numbers are written without a fraction, so the texts match the literals below.
        events.insert(json::write(e, json::Floats::WholeAsIntegers));
    }
    EXPECT_EQ(events,
        (std::set<std::string> {
            R"({"channels":1,"job":1,"length":48000,"sampleRate":48000,"type":"decoded"})",
            R"({"errMsg":"decodeAudioData:fail probe: 不认识","job":2,"type":"decodeError"})",
            R"({"channels":2,"job":3,"length":1001,"sampleRate":48000,"type":"decoded"})",
            R"({"channels":1,"job":4,"length":134217728,"sampleRate":48000,"type":"decoded"})",
            R"({"errMsg":"decodeAudioData:fail decoded audio too long","job":5,"type":"decodeError"})" }));
    EXPECT_EQ(audio->web().pending_decodes, 0u);
    // Jobs 1, 3 and 4 gave buffers. The two failed ones left nothing behind.
    EXPECT_EQ(audio->web().buffers.size(), 3u);
    web::set_decoder(nullptr);
}

// Random call sequences: nothing crashes, no plan names a removed slot, the slot map matches
// the live nodes, and a failed call leaves the state as it was.
std::string digest(GameAudio& a)
{
    // A text of the parts of the state that a failed call must not touch. Connections, properties
    // and automation events enter as counts only, so replacing one by another would not show.
    // State added later is covered only if it is written here too.
    std::string s;
    std::vector<std::uint32_t> ids;
    for (const auto& [id, n] : a.web().nodes)
        ids.push_back(id);
    // Sorting makes the text independent of the order in which the node map is walked.
    std::sort(ids.begin(), ids.end());
    for (std::uint32_t id : ids) {
        const web::WNode& n = a.web().nodes.at(id);
        // 99999 marks a node without a slot; real slots stay below 4096, so the two cannot be
        // confused.
        s += std::to_string(id) + ":" + std::to_string(n.slot.value_or(99999)) + ":"
            + std::to_string(n.conns.size()) + ":" + std::to_string(n.props.size()) + ":"
            + std::to_string(n.started) + std::to_string(n.js_alive) + ":"
            + std::to_string(n.channel_count);
        for (const web::PMirror& m : n.params)
            s += "/" + std::to_string(m.timeline.events.size()) + "," + json::float_text(m.value);
        s += ";";
    }
    s += "|" + std::to_string(a.web().contexts.size()) + "|"
        + std::to_string(a.web().buffers.size()) + "|" + std::to_string(a.web().waves.size());
    return s;
}

TEST(WebAudioFuzz, RandomCallSequencesStayConsistent)
{
    // The fixed seed makes a failure repeat on the same build.
    std::mt19937 rng { 20261218 };
    const char* kinds[] = { "buffer", "oscillator", "constant", "gain", "delay", "biquad", "iir",
        "waveshaper", "compressor", "panner", "merger", "splitter", "analyser", "script", "bogus" };
    // Names that appear more than once are drawn more often: without many nodes and connections,
    // most of the other calls would hit nothing.
    const char* ops[] = { "ctxNew", "node", "node", "node", "connect", "connect", "disconnect",
        "free", "prop", "param", "pget", "start", "stop", "wave", "bufNew", "bufFree", "analyser",
        "freqResponse", "suspend", "resume", "close", "time" };
    const char* keys[] = { "buffer", "loop", "loopEnd", "type", "curve", "channelCount",
        "channelCountMode", "refDistance", "fftSize" };
    const char* params[] = { "gain", "frequency", "detune", "delayTime", "offset", "positionX",
        "upY", "Q", "playbackRate" };
    const char* pops[]
        = { "value", "set", "linear", "exp", "target", "curve", "cancel", "hold", "bad" };
    auto pick = [&](auto& list) {
        return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(rng)];
    };
    // Both ends are included, so small(3) == 0 holds once in four draws.
    auto small = [&](int hi) { return std::uniform_int_distribution<int>(0, hi)(rng); };
    auto number = [&]() -> JsonValue {
        // Cases 4 and 5 share the default, so small whole numbers are the most likely. The
        // negative number and the string are there to reach the range and type checks.
        switch (small(5)) {
        case 0:
            return -1.5;
        case 1:
            return small(50);
        case 2:
            return std::uniform_real_distribution<double>(0, 3)(rng);
        case 3:
            return "x";
        default:
            return small(3);
        }
    };
    for (int round = 0; round < 4; ++round) {
        auto audio = offline_audio();
        std::uint64_t clock = 0;
        for (int step = 0; step < 600; ++step) {
            const std::string op = pick(ops);
            JsonValue a = JsonValue::object();
            // Every call gets every argument, whatever the operation, and each operation picks out
            // what it reads. Ids come from narrow ranges so that they often name something alive,
            // but not always.
            a["ctx"] = small(2);
            a["kind"] = pick(kinds);
            a["from"] = small(30);
            a["to"] = small(30);
            a["node"] = small(30);
            // Left out three times in four, so the defaults are exercised as well as values that
            // may be out of range.
            if (small(3) == 0) a["out"] = small(2);
            if (small(3) == 0) a["input"] = small(2);
            if (small(4) == 0) a["param"] = pick(params);
            a["name"] = pick(params);
            a["op"] = pick(pops);
            a["k"] = pick(keys);
            a["v"] = number();
            a["t"] = number();
            a["when"] = number();
            a["tau"] = number();
            a["dur"] = number();
            a["channels"] = small(3);
            a["length"] = small(300);
            a["sampleRate"] = 44100;
            a["buf"] = small(5);
            a["what"] = small(1) ? "byteFreq" : "floatTime";
            a["n"] = small(64);
            std::optional<std::vector<std::uint8_t>> bytes;
            // Zero to five floats in whole groups of four bytes, so curves can also come out empty
            // or too short.
            if (small(2) == 0) bytes = std::vector<std::uint8_t>(std::size_t(small(5)) * 4, 0x3f);
            const std::string before = digest(*audio);
            const web::Answer ans = audio->web_call(op, a, bytes);
            // Calls that succeed may change anything, so only failed ones are held against the
            // digest taken before the call.
            if (web::failed(ans)) {
                ASSERT_EQ(digest(*audio), before)
                    << op << " " << json::write(a) << " → " << ans.json;
            }
            if (small(4) == 0) advance(*audio, clock, 1 + small(3));
            // The slot map names exactly the live nodes.
            std::size_t live = 0;
            for (const auto& [id, n] : audio->web().nodes) {
                // A node may have no slot; it is not expected in the slot map.
                if (!n.slot) continue;
                ++live;
                ASSERT_EQ(audio->web().slot_nodes.at(*n.slot), id);
            }
            // The loop showed that each node with a slot is found under it. Equal counts then rule
            // out leftover entries for nodes that are gone.
            ASSERT_EQ(live, audio->web().slot_nodes.size());
        }
        // The plans are read from the mixer, so the commands still waiting have to be rendered
        // first.
        advance(*audio, clock, 2);
        Mixer* mixer = audio->output().offline_mixer();
        for (std::size_t c = 0; c < graph::kContexts; ++c) {
            const graph::Plan* p = mixer->graph().plan(c);
            // A context that has no plan in the graph has nothing to check.
            if (!p) continue;
            for (std::uint32_t s : p->order)
                ASSERT_NE(mixer->graph().slot(s), nullptr) << "context " << c << " slot " << s;
        }
    }
}

} // namespace
} // namespace zrv::game::audio

namespace zrv::game::audio {
namespace {

TEST(WebAudioWaves, BuiltInTablesAreSharedAndPrewarmedOnce)
{
    auto audio = offline_audio();
    call(*audio, "ctxNew", "{}");
    ASSERT_TRUE(audio->web().prewarm.has_value());
    // Kept for comparison by identity: after the type has changed to square and back, the sine
    // must still be this same object and not an equal table built again.
    const auto first = audio->web().wave(graph::Builtin::Sine);
    call(*audio, "node", R"({"ctx":0,"kind":"oscillator"})");
    call(*audio, "prop", R"({"node":2,"k":"type","v":"square"})");
    call(*audio, "prop", R"({"node":2,"k":"type","v":"sine"})");
    EXPECT_EQ(audio->web().wave(graph::Builtin::Sine), first);
    EXPECT_EQ(audio->web().wave(graph::Builtin::Square), audio->web().wave(graph::Builtin::Square));
    // The prewarm may add built-in waves on its own, so the size has an upper limit and no exact
    // value.
    EXPECT_LE(audio->web().wave_cache.size(), 4u);
    const chan::Receiver<web::WavePair>* receiver = &*audio->web().prewarm;
    call(*audio, "ctxNew", "{}");
    EXPECT_EQ(&*audio->web().prewarm, receiver) << "no second prewarm";
}

TEST(WebAudioQuery, FrequencyDataIsSmoothedOncePerQuantum)
{
    auto audio = offline_audio();
    call(*audio, "ctxNew", "{}");
    call(*audio, "node", R"({"ctx":0,"kind":"oscillator"})");
    call(*audio, "node", R"({"ctx":0,"kind":"analyser"})");
    call(*audio, "connect", R"({"from":2,"to":3})");
    call(*audio, "start", R"({"node":2})");
    std::uint64_t rendered = 0;
    advance(*audio, rendered, 20);
    const JsonValue q = parse(R"({"node":3,"what":"byteFreq","n":64})");
    const auto a = audio->web_call("analyser", q, std::nullopt).bytes;
    // Nothing was rendered between the two queries. Had the second one smoothed again, its values
    // would have moved closer to the current spectrum.
    const auto b = audio->web_call("analyser", q, std::nullopt).bytes;
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // Without a clear peak the comparisons would say little, since silence gives equal zeros each
    // time.
    EXPECT_GT(*std::max_element(a->begin(), a->end()), 100);
    advance(*audio, rendered, 1);
    EXPECT_NE(*audio->web_call("analyser", q, std::nullopt).bytes, *a)
        << "smoothing moves on with time";
}

} // namespace
} // namespace zrv::game::audio
