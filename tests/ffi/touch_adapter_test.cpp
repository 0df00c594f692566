/*
 * Runs scripted touch events through apply_touch into a recording InputTarget and checks which
 * pointer calls come out, and in what order. Each row of the table holds the raw events and the
 * expected calls as strings such as "down 1,2". The Touch state lives across the events of one
 * row, because later events depend on which fingers are already down, and is created anew for the
 * next row.
 */
#include "engine/ffi/app_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zrv::ffi {
namespace {

class Recorder final : public InputTarget {
public:
    std::vector<std::string> calls;

    void pointer_down(float x, float y) override { add("down", x, y); }
    void pointer_move(float x, float y) override { add("move", x, y); }
    // The time goes onto the entry add has just pushed, so add must run first: 3, 4 at 16 is
    // recorded as "move_at 3,4@16".
    void pointer_move_at(float x, float y, double t) override
    {
        add("move_at", x, y);
        calls.back().append("@").append(std::to_string(int(t)));
    }
    void pointer_up(float x, float y) override { add("up", x, y); }
    void pointer_cancel() override { calls.push_back("cancel"); }
    void pointer2(int32_t phase, float x, float y) override
    {
        add(std::string("p2.").append(std::to_string(phase)), x, y);
    }
    // Left empty: a wheel, key or text call would leave no trace in the record.
    void wheel(float, bool) override { }
    void key(std::string_view) override { }
    void text_input(std::string_view) override { }

private:
    void add(const std::string& what, float x, float y)
    {
        // Coordinates are cut to whole numbers, so the expected strings need no float formatting.
        std::string line = what;
        line.append(" ").append(std::to_string(int(x))).append(",").append(std::to_string(int(y)));
        calls.push_back(std::move(line));
    }
};

// In the rows below, phase 0 starts a touch, 1 moves it, 2 ends it and 3 cancels. A move with t 0
// is expected as an untimed "move".
struct Event {
    int32_t phase, id;
    float x, y;
    double t;
};

TEST(TouchAdapter, TurnsTouchStreamsIntoPointerCalls)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> want;
    } cases[] = {
        { "one finger, timed and untimed moves",
            { { 0, 5, 1, 2, 0 }, { 1, 5, 3, 4, 16 }, { 1, 5, 5, 6, 0 }, { 2, 5, 5, 6, 0 } },
            { "down 1,2", "move_at 3,4@16", "move 5,6", "up 5,6" } },
        { "second finger down, moves and lifts",
            { { 0, 1, 1, 1, 0 }, { 0, 2, 9, 9, 0 }, { 1, 2, 8, 8, 0 }, { 2, 2, 7, 7, 0 },
                { 2, 1, 1, 1, 0 } },
            { "down 1,1", "p2.0 9,9", "p2.1 8,8", "p2.2 7,7", "up 1,1" } },
        { "first lifts while second is down: second carries on as first",
            { { 0, 1, 1, 1, 0 }, { 0, 2, 9, 9, 0 }, { 1, 2, 8, 8, 0 }, { 2, 1, 1, 1, 0 },
                { 1, 2, 6, 6, 0 }, { 2, 2, 6, 6, 0 } },
            { "down 1,1", "p2.0 9,9", "p2.1 8,8", "p2.2 8,8", "move 6,6", "up 6,6" } },
        { "cancel with two fingers",
            { { 0, 1, 1, 1, 0 }, { 0, 2, 9, 9, 0 }, { 3, 1, 0, 0, 0 }, { 3, 1, 0, 0, 0 } },
            { "down 1,1", "p2.0 9,9", "p2.3 0,0", "cancel" } },
        { "a third finger, unknown ids, bad phases and non-finite points are ignored",
            { { 0, 1, 1, 1, 0 }, { 0, 1, 2, 2, 0 }, { 0, 2, 3, 3, 0 }, { 0, 3, 4, 4, 0 },
                { 1, 7, 5, 5, 0 }, { 9, 1, 0, 0, 0 }, { 1, 1, NAN, 1, 0 },
                { 1, 1, 1, INFINITY, 0 } },
            { "down 1,1", "p2.0 3,3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZrvApp::Touch state;
        Recorder recorder;
        for (const Event& e : c.events)
            apply_touch(state, recorder, e.phase, e.id, e.x, e.y, e.t);
        // Compares the whole list, so an extra or reordered call fails as well as a missing one.
        EXPECT_EQ(recorder.calls, c.want);
    }
}

} // namespace
} // namespace zrv::ffi
