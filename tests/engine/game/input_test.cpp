/*
 * Feeds raw touch, mouse, wheel and key samples to TouchInput and PcInput and compares the events
 * that drain() hands back. Draining empties the queue but not the touch state: fingers still down
 * keep their identifiers for later pushes, so the order of pushes and drains within a test
 * matters. Warnings are collected separately through take_warnings().
 */
#include "engine/game/pc_input.h"
#include "engine/game/touch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace zrv::game {
namespace {

// "name:changed identifiers/active identifiers" per event, e.g. "touchstart:0/0".
std::string summary(const std::vector<TouchEvent>& events)
{
    // substr(5) cuts the "touch" prefix, so the name must have at least five characters.
    // Identifiers are joined without a separator, which stays readable because ten slots give only
    // the digits 0 to 9.
    std::string out;
    for (const TouchEvent& e : events) {
        if (!out.empty()) out += ' ';
        out += e.name.substr(5) + ':';
        for (const auto& t : e.payload["changedTouches"])
            out += std::to_string(t["identifier"].get<int>());
        out += '/';
        for (const auto& t : e.payload["touches"])
            out += std::to_string(t["identifier"].get<int>());
    }
    return out;
}

TEST(TouchInput, SequencesGiveEventsAndIdentifiers)
{
    // Phases are 0 start, 1 move, 2 end and 3 cancel. The id is the raw pointer number, which
    // differs from the identifier in the events: in the first case pointer 300 gets identifier 0
    // once pointer 100 has lifted, and is listed after the older touch, hence "10".
    struct Sample {
        std::uint32_t phase;
        std::int32_t id;
    };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        const char* events;
    };
    const Case cases[] = {
        { "FreedIdentifierIsReused", { { 0, 100 }, { 0, 200 }, { 2, 100 }, { 0, 300 } },
            "start:0/0 start:1/01 end:0/1 start:0/10" },
        { "RepeatedStartIsAMove", { { 0, 5 }, { 0, 5 } }, "start:0/0 move:0/0" },
        { "UnknownMoveAndEndAreSilent", { { 1, 9 }, { 2, 9 }, { 3, 9 } }, "" },
        { "CancelLiftsOneTouch", { { 0, 1 }, { 0, 2 }, { 3, 2 } },
            "start:0/0 start:1/01 cancel:1/0" },
        { "UnknownPhaseDropped", { { 4, 1 } }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchInput input;
        for (const Sample& s : c.samples)
            input.push(s.phase, s.id, 0, 10, 20, 0.5f);
        EXPECT_EQ(summary(input.drain()), c.events);
    }
}

TEST(TouchInput, EleventhFingerIsRefusedUntilItLifts)
{
    TouchInput input;
    for (int id = 0; id < 11; ++id)
        input.push(0, id, 0, 1, 1, 0);
    // A move of the refused pointer adds neither an event nor a second warning.
    input.push(1, 10, 0, 5, 5, 0);
    auto events = input.drain();
    EXPECT_EQ(events.size(), 10u);
    EXPECT_EQ(input.take_warnings(),
        std::vector<std::string> {
            "⚠️ 触点超过 10 个：指针 10 被忽略（直到抬起）" });
    input.push(2, 10, 0, 5, 5, 0); // forgotten silently
    input.push(2, 0, 0, 1, 1, 0);
    input.push(0, 10, 0, 5, 5, 0); // now there is room
    EXPECT_EQ(summary(input.drain()), "end:0/123456789 start:0/1234567890");
    EXPECT_TRUE(input.take_warnings().empty());
}

TEST(TouchInput, CoalescesMovesAndSanitisesSamples)
{
    // Force is clamped to 0..1, with NaN read as 0, and a sample with an infinite coordinate is
    // dropped whole.
    TouchInput input;
    input.push(0, 1, 1, 0, 0, 1.7f);
    for (int i = 1; i <= 20; ++i)
        input.push(1, 1, static_cast<std::uint64_t>(i), static_cast<float>(i), 0, -1);
    input.push(1, 1, 99, INFINITY, 0, 0);
    auto events = input.drain();
    // One start plus eight moves: the twenty moves are merged, and the last event still carries
    // the newest position, 20 at time 20.
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0].payload["changedTouches"][0]["force"], 1.0);
    EXPECT_EQ(events[8].payload["changedTouches"][0]["pageX"], 20.0);
    EXPECT_EQ(events[8].payload["changedTouches"][0]["force"], 0.0);
    EXPECT_EQ(events[8].time, 20u);
    input.push(1, 1, 0, 3, 4, std::nanf(""));
    EXPECT_EQ(input.drain()[0].payload["changedTouches"][0]["force"], 0.0);
}

TEST(TouchInput, TouchPayloadCarriesEveryCoordinateKey)
{
    // The leading 7 does not reach the payload; the 2 after it is the identifier.
    TouchSlot slot { 7, 2, 1.5f, 2.5f, 0.25f };
    EXPECT_EQ(json::write(TouchInput::touch_json(slot)),
        "{\"clientX\":1.5,\"clientY\":2.5,\"force\":0.25,\"identifier\":2,\"pageX\":1.5,\"pageY\":"
        "2.5,"
        "\"screenX\":1.5,\"screenY\":2.5}");
}

TEST(TouchInput, CancelAllEndsEveryTouchInOneEvent)
{
    TouchInput input;
    input.push(0, 1, 0, 0, 0, 0);
    input.push(0, 2, 0, 0, 0, 0);
    // The cancel comes after the starts already queued, takes the time given here, and lists both
    // fingers as changed while `touches` is empty.
    input.request_cancel_all(77);
    auto events = input.drain();
    EXPECT_EQ(summary(events), "start:0/0 start:1/01 cancel:01/");
    EXPECT_EQ(events.back().time, 77u);
    EXPECT_TRUE(input.active().empty());
    input.request_cancel_all(78); // nothing down: no event
    EXPECT_TRUE(input.drain().empty());
}

// Property: over random sequences, identifiers of active touches are unique and the smallest
// free ones, at most ten are active, and a lifted touch is never among `touches`.
TEST(TouchInput, RandomSequencesKeepTheirInvariants)
{
    // Fifteen pointer ids compete for ten slots, so refused pointers can occur as well as reused
    // identifiers.
    std::mt19937 rng(110);
    std::uniform_int_distribution<int> phase(0, 3);
    std::uniform_int_distribution<int> id(0, 14);
    TouchInput input;
    for (int frame = 0; frame < 400; ++frame) {
        const int samples = frame % 7 + 1;
        for (int i = 0; i < samples; ++i)
            input.push(static_cast<std::uint32_t>(phase(rng)), id(rng), 0, 1, 2, 0.5f);
        if (frame % 50 == 49) input.request_cancel_all(1);
        for (const TouchEvent& e : input.drain()) {
            std::set<int> active;
            for (const auto& t : e.payload["touches"])
                ASSERT_TRUE(active.insert(t["identifier"].get<int>()).second);
            ASSERT_LE(active.size(), TouchInput::kMaxSlots);
            if (e.name == "touchend" || e.name == "touchcancel") {
                for (const auto& t : e.payload["changedTouches"])
                    ASSERT_FALSE(active.count(t["identifier"].get<int>())) << e.name;
            }
        }
        std::set<int> ids;
        for (const TouchSlot& s : input.active())
            ids.insert(s.identifier);
        // A set smaller than the active list would mean two slots share an identifier.
        ASSERT_EQ(ids.size(), input.active().size());
        (void)input.take_warnings();
    }
}

TEST(PcInput, MergesMovesAndClampsButtons)
{
    // Mouse kinds are 0 press, 1 move and 2 release, followed by button, time and position.
    PcInput pc;
    pc.mouse(1, 0, 1, 10, 10); // first move: no movement
    pc.mouse(1, 0, 2, 13, 14);
    pc.mouse(1, 0, 3, 15, 10);
    pc.mouse(0, 7, 4, 15, 10);
    pc.mouse(1, 0, 5, 16, 10); // after a press: a new move
    pc.mouse(2, 0xffffffffu, 6, 16, 10);
    pc.mouse(9, 0, 7, 99, 99); // unknown kind
    pc.mouse(1, 0, 8, NAN, 0);
    pc.wheel(9, 0, NAN, 0, 1, 1);
    pc.wheel(10, 1, -2, 0, 3, 4);
    pc.key(true, "", "KeyA", 11);
    const auto events = pc.drain();
    std::string text;
    for (const PcEvent& e : events)
        text += e.name + json::write(e.payload, json::Floats::WholeAsIntegers) + "@"
            + std::to_string(e.time) + "\n";
    // The first three moves merge into one that sums their movement, x 0 + 3 + 2 = 5 and y 0 + 4 -
    // 4 = 0, with the last position and time. The press ends that run, so the next move stays a
    // separate event after it. Button 7 is clamped to 4 and 0xffffffff to 0, and the samples with
    // an unknown kind or a NaN leave no trace.
    EXPECT_EQ(text,
        "mousemove{\"movementX\":5,\"movementY\":0,\"x\":15,\"y\":10}@3\n"
        "mousedown{\"button\":4,\"x\":15,\"y\":10}@4\n"
        "mousemove{\"movementX\":1,\"movementY\":0,\"x\":16,\"y\":10}@5\n"
        "mouseup{\"button\":0,\"x\":16,\"y\":10}@6\n"
        "wheel{\"deltaX\":1,\"deltaY\":-2,\"deltaZ\":0,\"x\":3,\"y\":4}@10\n"
        "keyDown{\"code\":\"KeyA\",\"key\":\"\"}@11\n");
    EXPECT_TRUE(events.back().is_key());
    EXPECT_FALSE(events.front().is_key());
    EXPECT_TRUE(pc.drain().empty());
}

} // namespace
} // namespace zrv::game
