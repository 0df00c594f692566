// Picker-view wheels on the swiper motion clock: positions under a drag, where a release comes
// to rest, the settle curve, the events of a gesture, the value text and the column keys.
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/swiper/motion.h"
#include "engine/renderer/components/swiper/state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace {

using namespace zrv::components;
namespace pv = zrv::components::picker_view;

// Each test works in an owner of its own, at a clock it sets.
class PickerViewState : public ::testing::Test {
protected:
    PickerViewState()
        : m_owner(reinterpret_cast<std::uintptr_t>(this))
    {
        pv::clear();
    }
    ~PickerViewState() override
    {
        pv::clear();
        swiper::motion::set_clock_ms(0);
    }
    static void at(std::uint64_t ms) { swiper::motion::set_clock_ms(ms); }
    static std::vector<float> five_rows(const char* value = "[0]")
    {
        const pv::ColumnSpec column { 5, 10 };
        return pv::sync("p", value, false, std::span(&column, 1));
    }
    static std::vector<std::string> events()
    {
        std::vector<std::string> out;
        for (const pv::Event& e : pv::take_events())
            out.push_back(
                e.name + (e.detail.contains("value") ? " " + e.detail["value"].dump() : ""));
        return out;
    }

private:
    swiper::OwnerScope m_owner;
};

TEST_F(PickerViewState, DragPastEitherEndMovesAtAThirdOfThePace)
{
    struct Case {
        const char* name;
        float pointer; // from 100, 10 px rows
        float offset;
    } cases[] = {
        { "inside", 80, 2.0f },
        { "two rows above the first", 120, -0.6f },
        { "two rows past the last", 40, 4.6f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        five_rows();
        at(1000);
        pv::drag_begin("pv:p#0", 100);
        at(1016);
        pv::drag_update("pv:p#0", c.pointer);
        EXPECT_NEAR(pv::positions("p")->at(0), c.offset, 1e-5);
        pv::drag_end("pv:p#0");
        pv::clear();
    }
}

TEST_F(PickerViewState, ReleaseFlingsOnlyWithinAHundredMillisecondsOfTheLastMove)
{
    struct Case {
        const char* name;
        std::uint64_t release_ms;
        std::uint32_t row;
    } cases[] = { { "at once", 1010, 4 }, { "after a 150 ms pause", 1160, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        five_rows();
        at(1000);
        pv::drag_begin("pv:p#0", 100);
        at(1010);
        pv::drag_update("pv:p#0", 88); // offset 1.2 at 84 rows/s
        at(c.release_ms);
        pv::drag_end("pv:p#0");
        at(c.release_ms + 260);
        EXPECT_FALSE(pv::tick());
        EXPECT_EQ(pv::index_of(5, pv::positions("p")->at(0)), c.row);
        pv::clear();
    }
}

TEST_F(PickerViewState, SettleEasesOutOverTwoHundredSixtyMilliseconds)
{
    five_rows();
    at(1000);
    pv::drag_begin("pv:p#0", 100);
    at(1200);
    pv::drag_update("pv:p#0", 80);
    at(1400);
    pv::drag_end("pv:p#0");
    EXPECT_EQ(pv::positions("p")->at(0), 2.0f);
    // From 2.8, released after a pause, the wheel glides to row 3.
    at(2000);
    pv::drag_begin("pv:p#0", 100);
    at(2200);
    pv::drag_update("pv:p#0", 92); // 2.8
    at(2400);
    pv::drag_end("pv:p#0"); // to 3
    at(2530);
    EXPECT_TRUE(pv::tick());
    EXPECT_NEAR(pv::positions("p")->at(0), 2.8f + 0.2f * 0.875f, 1e-5);
    at(2660);
    EXPECT_FALSE(pv::tick());
    EXPECT_EQ(pv::positions("p")->at(0), 3.0f);
    EXPECT_FALSE(pv::needs_frame());
}

TEST_F(PickerViewState, AGestureQueuesOnePickstartAtMostOneChangeAndOnePickend)
{
    struct Case {
        const char* name;
        bool immediate;
        float pointer;
        std::vector<std::string> at_release;
        std::vector<std::string> at_rest;
    } cases[] = {
        { "back on its row", false, 98, { "pickstart" }, { "pickend" } },
        { "two rows on", false, 80, { "pickstart" }, { "change [2,0]", "pickend" } },
        { "immediate", true, 80, { "pickstart", "change [2,0]" }, { "pickend" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pv::ColumnSpec columns[] = { { 5, 10 }, { 5, 10 } };
        pv::sync("p", "[0, 0]", c.immediate, columns);
        at(1000);
        pv::drag_begin("pv:p#0", 100);
        // A second column taken while the first settles stays in the same gesture.
        pv::drag_begin("pv:p#1", 100);
        pv::drag_end("pv:p#1");
        at(1200);
        pv::drag_update("pv:p#0", c.pointer);
        at(1400);
        pv::drag_end("pv:p#0");
        EXPECT_EQ(events(), c.at_release);
        at(1700);
        pv::tick();
        EXPECT_EQ(events(), c.at_rest);
        pv::clear();
    }
}

TEST_F(PickerViewState, ValueTextPlacesIdleColumnsAndIsNoChange)
{
    const pv::ColumnSpec three[] = { { 5, 10 }, { 5, 10 }, { 5, 10 } };
    EXPECT_EQ(pv::sync("p", R"([1.9, "2", -3])", false, three), (std::vector<float> { 1, 0, 0 }));
    EXPECT_EQ(pv::sync("p", "[9, 2]", false, three), (std::vector<float> { 4, 2, 0 }));
    EXPECT_EQ(pv::sync("p", "not json", false, three), (std::vector<float> { 0, 0, 0 }));
    // A new column count applies the same text again.
    EXPECT_EQ(pv::sync("p", "[3]", false, three), (std::vector<float> { 3, 0, 0 }));
    const pv::ColumnSpec two[] = { { 5, 10 }, { 5, 10 } };
    pv::drag_begin("pv:p#0", 0);
    (void)pv::take_events();
    EXPECT_EQ(pv::sync("p", "[3]", false, two), (std::vector<float> { 3, 0 }));
    EXPECT_TRUE(events().empty());
}

TEST_F(PickerViewState, ColumnKeysAndRowIndexes)
{
    EXPECT_EQ(pv::column_key("a#b", 2), "pv:a#b#2");
    EXPECT_EQ(pv::split_key("pv:a#b#2"), (std::pair<std::string, std::size_t> { "a#b", 2 }));
    EXPECT_EQ(pv::split_key("pv:k#+7"), (std::pair<std::string, std::size_t> { "k", 7 }));
    for (const char* bad : { "pv:k", "pv:k#", "pv:k#-1", "pv:k#+", "sw:k#1", "pv:k#1x",
             "pv:k#99999999999999999999999" })
        EXPECT_FALSE(pv::split_key(bad)) << bad;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::uint32_t rows;
        float offset;
        std::uint32_t index;
    } cases[] = { { 5, 2.5f, 3 }, { 5, -0.4f, 0 }, { 5, 9.7f, 4 }, { 5, nan, 0 }, { 0, 3, 0 },
        { 5, inf, 4 }, { 5, -inf, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(pv::index_of(c.rows, c.offset), c.index) << c.offset;
}

TEST_F(PickerViewState, EnginesKeepTheirOwnWheels)
{
    five_rows("[3]");
    {
        const swiper::OwnerScope other(1);
        EXPECT_FALSE(pv::positions("p"));
        five_rows("[1]");
        pv::clear();
    }
    EXPECT_EQ(pv::positions("p")->at(0), 3.0f);
    pv::Parked parked = pv::park();
    EXPECT_FALSE(pv::positions("p"));
    pv::unpark(std::move(parked));
    EXPECT_EQ(pv::positions("p")->at(0), 3.0f);
}

// Two engines on two threads turn a picker-view of the same key at once: each sees only its
// own wheel and its own gesture's events, through parking and clearing too.
TEST_F(PickerViewState, EnginesOnTwoThreadsKeepTheirOwnWheels)
{
    at(1000);
    std::atomic<int> wrong { 0 };
    const auto engine = [&wrong](std::uintptr_t owner, int row) {
        const swiper::OwnerScope scope(owner);
        const pv::ColumnSpec column { 5, 10 };
        const std::string value = "[" + std::to_string(row) + "]";
        const std::string key = pv::column_key("p", 0);
        for (int i = 0; i < 2000; ++i) {
            const std::vector<float> offsets = pv::sync("p", value, false, std::span(&column, 1));
            if (offsets != std::vector<float> { float(row) }) ++wrong;
            pv::drag_begin(key, 0);
            pv::drag_update(key, -10);
            pv::drag_end(key);
            (void)pv::tick();
            int starts = 0;
            for (const pv::Event& e : pv::take_events())
                starts += e.key == "p" && e.name == "pickstart";
            if (starts != 1) ++wrong;
            if (i % 10 == 0) {
                pv::Parked parked = pv::park();
                if (pv::positions("p")) ++wrong;
                pv::unpark(std::move(parked));
                if (!pv::positions("p")) ++wrong;
            }
            pv::clear();
            if (pv::positions("p")) ++wrong;
        }
    };
    std::thread first(engine, 11, 1);
    std::thread second(engine, 12, 3);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PickerViewState, RandomSyncDragAndTickKeepOffsetsFiniteAndPicksPaired)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pointer(-500, 500);
    const pv::ColumnSpec columns[] = { { 5, 10 }, { 0, 0 }, { 12, 34 } };
    pv::sync("p", "[1, 2, 3]", false, columns);
    int starts = 0, ends = 0;
    std::uint64_t now = 1000;
    for (int i = 0; i < 2000; ++i) {
        now += rng() % 40;
        at(now);
        const std::string key = pv::column_key("p", rng() % 4);
        switch (rng() % 5) {
        case 0:
            pv::drag_begin(key, pointer(rng));
            break;
        case 1:
            pv::drag_update(key, pointer(rng));
            break;
        case 2:
            pv::drag_end(key);
            break;
        case 3:
            pv::tick();
            break;
        default:
            pv::sync("p", rng() % 2 ? "[4, 0, 11]" : "[0]", rng() % 2, columns);
        }
        const std::vector<float> offsets = pv::positions("p").value();
        for (float o : offsets)
            ASSERT_TRUE(std::isfinite(o));
        for (const pv::Event& e : pv::take_events()) {
            starts += e.name == "pickstart";
            ends += e.name == "pickend";
            ASSERT_LE(ends, starts);
            ASSERT_GE(ends + 1, starts);
        }
    }
}

} // namespace
