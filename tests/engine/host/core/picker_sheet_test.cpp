/*
 * Follows a picker from its text attributes to its pixels. A PickerBinding made of strings goes
 * through build, which turns it into a PickerSheetState holding columns of labels and one selected
 * row per column. Wheel and pointer calls then move that selection and queue events, change_value
 * reads the result back out of the selected labels, and render draws the sheet. Time comes from
 * settable clocks and the open sheet lives in a shared slot, so the fixture sets the clocks before
 * a test builds a state and clears clocks and slot afterwards.
 */
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/image_preview/motion.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/interactions.h"
#include "engine/text/text_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zrv::host::picker_sheet {
namespace {

using wxml_renderer::PickerBinding;

// 2023-11-14 22:13:20 UTC, read as UTC.
constexpr LocalNow kNow { 1'700'000'000, 0 };

// Tests that build a state need this fixture, because empty times and dates are filled from the
// local time and the opening slide is timed by the frame clock. Both overrides and the slot
// outlive a single test, so TearDown clears them to keep later tests independent.
class Picker : public ::testing::Test {
protected:
    void SetUp() override
    {
        at(50);
        set_local_now_for_testing(kNow);
    }
    void TearDown() override
    {
        set_local_now_for_testing(std::nullopt);
        overlay::action_sheet::set_frame_time(std::nullopt);
        overlay::input_clock::set(std::nullopt);
        slot().reset();
    }
    // Moves the animation clock and the input clock together. With only one of them moved, a press
    // would be timed at a different instant from the frame that shows it.
    static void at(double t)
    {
        overlay::action_sheet::set_frame_time(t);
        overlay::input_clock::set(t);
    }
};

// Leaves range, columns, level and custom_item at their defaults; tests that need them set them on
// the returned binding before calling build.
PickerBinding binding(std::string mode, std::string value, std::string start = {},
    std::string end = {}, std::string fields = {})
{
    PickerBinding b;
    b.id = "p";
    b.mode = std::move(mode);
    b.value = std::move(value);
    b.start = std::move(start);
    b.end = std::move(end);
    b.fields = std::move(fields);
    return b;
}

// Both ends are included and padding applies only below 10: labels(9, 18, "时", true) runs from
// "09时" to "18时", ten labels.
std::vector<std::string> labels(uint32_t from, uint32_t to, const char* suffix, bool pad = false)
{
    std::vector<std::string> out;
    for (uint32_t v = from; v <= to; ++v)
        out.push_back((pad && v < 10 ? "0" : "") + std::to_string(v) + suffix);
    return out;
}

TEST(PickerParse, TextsOfValuesAndBounds)
{
    struct Hm {
        const char* text;
        std::optional<HourMinute> want;
    };
    // Pieces are trimmed and may carry a plus sign, and whatever follows a second colon is
    // ignored, so "+1:+2:77" is 01:02. Hours end at 23 and minutes at 59, and a number too long to
    // hold is refused rather than wrapped.
    for (const Hm& c :
        { Hm { "09:30", HourMinute { 9, 30 } }, Hm { " 9 : 5 ", HourMinute { 9, 5 } },
            Hm { "+1:+2:77", HourMinute { 1, 2 } }, Hm { "24:00", std::nullopt },
            Hm { "12:60", std::nullopt }, Hm { "12", std::nullopt }, Hm { "-1:00", std::nullopt },
            Hm { "a:b", std::nullopt }, Hm { "99999999999999999999:1", std::nullopt } })
        EXPECT_EQ(parse_hh_mm(c.text), c.want) << c.text;
    struct Date {
        const char* text;
        std::optional<Ymd> want;
    };
    // Only the year is required: a missing or unreadable month or day becomes 1, as does day 0,
    // but a readable month outside 1 to 12 refuses the whole text. The day is not checked against
    // its month here, so 2024-02-30 survives parsing and is brought down to the 29th by build.
    for (const Date& c : { Date { "2024-02-30", Ymd { 2024, 2, 30 } },
             Date { " 2024 ", Ymd { 2024, 1, 1 } }, Date { "2024-x-0", Ymd { 2024, 1, 1 } },
             Date { "+12-3-4", Ymd { 12, 3, 4 } }, Date { "2024-13", std::nullopt },
             Date { "2024-0", std::nullopt }, Date { "x-1-1", std::nullopt },
             Date { "-5-1-1", std::nullopt }, Date { "99999999-01-01", Ymd { 99999999, 1, 1 } },
             Date { "3000000000", std::nullopt } })
        EXPECT_EQ(parse_ymd(c.text), c.want) << c.text;
    struct Index {
        const char* text;
        std::optional<uint64_t> want;
    };
    // One pair of quotes and a plus sign are accepted. The last case is 2 to the power 64, one
    // more than the result type can hold.
    for (const Index& c : { Index { " '2' ", 2 }, Index { "\"3\"", 3 }, Index { "+4", 4 },
             Index { "-1", std::nullopt }, Index { "1.5", std::nullopt },
             Index { "", std::nullopt }, Index { "18446744073709551616", std::nullopt } })
        EXPECT_EQ(parse_index_list(c.text), c.want) << c.text;
    EXPECT_EQ(region_names("[ '广东省', \"广州市\", 天河区 ]"),
        (std::vector<std::string> { "广东省", "广州市", "天河区" }));
    // Pieces that are empty after trimming are dropped, so stray commas do not shift the names
    // into later columns.
    EXPECT_EQ(region_names(",, a ,"), std::vector<std::string> { "a" });
    EXPECT_TRUE(region_names("[]").empty());
}

TEST_F(Picker, ColumnsAndSelectionByMode)
{
    // The value is compared as written JSON: selector rows come out as bare numbers, while times
    // and dates are strings and so carry their quotes.
    struct Case {
        const char* name;
        PickerBinding b;
        std::vector<uint32_t> selected;
        std::string value;
    };
    // Index 2 is one past the end of a range of two, so the last row, 1, is expected rather than
    // the first.
    PickerBinding two = binding("selector", "2");
    two.range = { "a", "b" };
    PickerBinding neg = two, frac = two, empty = binding("", "5");
    neg.value = "-1";
    frac.value = "1.5";
    PickerBinding multi = binding("multiSelector", "[1, '2', 0]");
    multi.columns = { { "a", "b" }, { "a", "b", "c" }, { "a" } };
    // A bad piece is removed before the pieces are matched to columns. In "[1, x, 2]" the 2
    // therefore moves up to the second column, giving 1, 2, 0. Columns left without a piece start
    // at row 0.
    PickerBinding skip = multi, shortv = multi;
    skip.value = "[1, x, 2]";
    shortv.value = "[1]";
    // Selected numbers are rows, not values. Without bounds the years start 60 before the earlier
    // of today (2023) and the value: 2024 is row 2024 - 1963 = 61, while 1999 starts its own list
    // at 1939 and is row 60. With a start of 2020-05-10 the 15th is row 5, since the days begin at
    // 10.
    const Case cases[] = {
        { "selector past the end", two, { 1 }, "1" },
        { "selector negative", neg, { 0 }, "0" },
        { "selector fraction", frac, { 0 }, "0" },
        { "selector without range", empty, { 0 }, "0" },
        { "multi", multi, { 1, 2, 0 }, "[1,2,0]" },
        { "multi skips bad pieces", skip, { 1, 2, 0 }, "[1,2,0]" },
        { "multi short value", shortv, { 1, 0, 0 }, "[1,0,0]" },
        { "time within bounds", binding("time", "09:10", "09:30", "18:15"), { 0, 0 }, "\"09:30\"" },
        { "time end before start", binding("time", "x", "09:00", "08:00"), { 0, 0 }, "\"09:00\"" },
        { "time from the clock", binding("time", ""), { 22, 13 }, "\"22:13\"" },
        { "date beyond the month", binding("date", "2024-02-30"), { 61, 1, 28 }, "\"2024-02-29\"" },
        { "date month fields", binding("date", "2024-03-09", "", "", "month"), { 61, 2 },
            "\"2024-03\"" },
        { "date year fields", binding("date", "1999", "", "", "year"), { 60 }, "\"1999\"" },
        { "date from the clock", binding("date", ""), { 60, 10, 13 }, "\"2023-11-14\"" },
        { "date start", binding("date", "2020-05-15", "2020-05-10", "2030-02"), { 0, 0, 5 },
            "\"2020-05-15\"" },
    };
    for (const Case& c : cases) {
        const PickerSheetState s = build(c.b);
        EXPECT_EQ(s.selected, c.selected) << c.name;
        EXPECT_EQ(json::write(change_value(s)), c.value) << c.name;
    }
}

TEST_F(Picker, BoundsOfTimeAndDateColumns)
{
    // The value 09:10 is raised to the start, 09:30. Minutes are cut only in the hour of a bound,
    // so hour 09 offers 30 to 59.
    const PickerSheetState t = build(binding("time", "09:10", "09:30", "18:15"));
    EXPECT_EQ(t.columns[0], labels(9, 18, "时", true));
    EXPECT_EQ(t.columns[1], labels(30, 59, "分", true));
    // An end before the start is treated as equal to it, which leaves the single time 09:00 and
    // one row in each column.
    const PickerSheetState one = build(binding("time", "", "09:00", "08:00"));
    EXPECT_EQ(one.columns[0].size(), 1u);
    EXPECT_EQ(one.columns[1].size(), 1u);

    const PickerSheetState feb = build(binding("date", "2024-02-30"));
    EXPECT_EQ(feb.columns[2], labels(1, 29, "日"));
    // No parsable bounds: 60 years before the earlier and after the later of today and the value.
    EXPECT_EQ(feb.date_start, (Ymd { 1963, 1, 1 }));
    // Here today is the earlier year and the value the later: 2023 - 60 = 1963 and 2024 + 60 =
    // 2084.
    EXPECT_EQ(feb.date_end, (Ymd { 2084, 12, 31 }));
    struct End {
        const char* text;
        Ymd want;
    };
    // A partial end reaches to the last day of what it names, so leap years matter: 2030-02 ends
    // on the 28th and 2032-02 on the 29th. An end before the start becomes the start.
    for (const End& e : { End { "2030", { 2030, 12, 31 } }, End { "2030-02", { 2030, 2, 28 } },
             End { "2032-02", { 2032, 2, 29 } }, End { "2030-02-05", { 2030, 2, 5 } },
             End { "1999", { 2020, 5, 10 } } })
        EXPECT_EQ(build(binding("date", "", "2020-05-10", e.text)).date_end, e.want) << e.text;
    // May 2020 is the month of the start, so months begin at 5 and days at 10. The end in 2030
    // does not limit either column.
    const PickerSheetState may = build(binding("date", "2020-05-15", "2020-05-10", "2030-02"));
    EXPECT_EQ(may.columns[1], labels(5, 12, "月"));
    EXPECT_EQ(may.columns[2], labels(10, 31, "日"));

    // Years far out of range stay within four digits instead of a label per year up to them.
    for (const char* value : { "99999999-01-01", "-5", "2147483647" }) {
        const PickerSheetState far = build(binding("date", value, value, value));
        // From -9999 to 9999, year 0 included, is 9999 + 1 + 9999 = 19999 labels at most.
        EXPECT_LE(far.columns[0].size(), 19999u) << value;
        EXPECT_GE(far.date_start.year, -9999) << value;
        EXPECT_LE(far.date_end.year, 9999) << value;
    }
    EXPECT_EQ(build(binding("date", "99999999-01-01")).columns[0].back(), "9999年");
}

TEST_F(Picker, ValuesFromLabels)
{
    // Filled by hand instead of by build, which shows that the value is taken from the numbers at
    // the front of the selected labels and from the mode, with no separate date kept.
    PickerSheetState s;
    s.mode = PickerMode::Time;
    s.columns = { { "07时" }, { "05分" } };
    s.selected = { 0, 0 };
    EXPECT_EQ(json::write(change_value(s)), "\"07:05\"");
    s.mode = PickerMode::Date;
    s.date_fields = DateFields::Month;
    s.columns = { { "2024年" }, { "3月" } };
    EXPECT_EQ(json::write(change_value(s)), "\"2024-03\"");
    s.date_fields = DateFields::Year;
    s.columns = { { "-1年" } };
    s.selected = { 0 };
    // The year is padded to four characters with the sign counted among them, so -1 gives "-001".
    EXPECT_EQ(json::write(change_value(s)), "\"-001\"");
    s.columns = { { "全部" } };
    // A label without a number has no picked number, and the year then falls back to 1970.
    EXPECT_EQ(picked_number(s, 0), std::nullopt);
    EXPECT_EQ(json::write(change_value(s)), "\"1970\"");
}

TEST(PickerRegion, TableAndCodes)
{
    const auto& all = region_data::provinces();
    size_t cities = 0, districts = 0, long_codes = 0;
    // Districts are pairs of code and name. Codes of nine characters are counted apart because
    // they are longer than the six that shorter codes are padded to.
    for (const auto& p : all) {
        cities += p.cities.size();
        for (const auto& c : p.cities) {
            districts += c.districts.size();
            for (const auto& d : c.districts)
                long_codes += d.first.size() == 9;
        }
    }
    // Counted from the table built in; the same one snapshot of the divisions.
    EXPECT_EQ(all.size(), 31u);
    EXPECT_EQ(cities, 342u);
    EXPECT_EQ(districts, 3056u);
    EXPECT_EQ(long_codes, 82u);
    EXPECT_TRUE(all[0].code.ends_with("0000"));
    EXPECT_TRUE(all[0].cities[0].code.ends_with("00"));
    // An index one past the end gives an empty list, for cities and for provinces alike.
    EXPECT_TRUE(region_data::districts_of(0, all[0].cities.size()).empty());
    EXPECT_TRUE(region_data::cities_of(all.size()).empty());
    struct Six {
        const char* in;
        const char* out;
    };
    // Short codes are filled with zeros on the right; a code already longer than six characters is
    // returned as it is.
    for (const Six& c :
        { Six { "", "000000" }, Six { "12", "120000" }, Six { "1234567", "1234567" } })
        EXPECT_EQ(region_data::six(c.in), c.out);
    using Split = std::pair<std::string_view, std::string_view>;
    EXPECT_EQ(region_data::split_code("4401广州市"), Split("4401", "广州市"));
    EXPECT_EQ(region_data::split_code("全部"), Split("", "全部"));
    // A line starting with # opens a province; on the lines below it the first entry is a city and
    // the rest its districts. Text before the first province, blank lines, the carriage return and
    // doubled spaces add nothing. Codes are padded, so 123 becomes 123000, and a name without
    // digits gets 000000.
    const auto parsed = region_data::parse("x1 y\n#1甲\r\n\n12乙 123丙  9丁\n#一无\n");
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].cities[0].districts,
        (std::vector<std::pair<std::string, std::string>> {
            { "123000", "丙" }, { "900000", "丁" } }));
    EXPECT_EQ(parsed[1].code, "000000");
}

TEST_F(Picker, RegionColumnsFollowTheSelection)
{
    PickerBinding b = binding("region", "广东省,广州市,天河区");
    PickerSheetState s = build(b);
    ASSERT_EQ(s.columns.size(), 3u);
    EXPECT_EQ(picked_labels(s), (std::vector<std::string> { "广东省", "广州市", "天河区" }));
    EXPECT_EQ(region_codes(s), (std::vector<std::string> { "440000", "440100", "440106" }));
    b.level = "city";
    EXPECT_EQ(region_codes(build(b)).size(), 2u);
    b.level = "";
    // The custom item is trimmed and put in front of every column, so the real regions move down
    // by one row.
    b.custom_item = " 全部 ";
    s = build(b);
    for (const auto& col : s.columns)
        EXPECT_EQ(col.front(), "全部");
    // move_selection takes a distance, not a row; minus the current row leads to row 0, the custom
    // item. No province is then chosen, so after relink_region the other two columns hold the
    // custom item alone.
    s.move_selection(0, -int64_t(s.selected[0]));
    relink_region(s, 0);
    EXPECT_EQ(s.columns[1], std::vector<std::string> { "全部" });
    EXPECT_EQ(s.columns[2], std::vector<std::string> { "全部" });
    // The custom item has no code, but its place is kept as an empty string so that codes and
    // names still pair up by index.
    confirm(s);
    EXPECT_EQ(
        s.pending_events.back().detail, R"({"code":["","",""],"value":["全部","全部","全部"]})");
}

TEST_F(Picker, WheelsDragFlickAndSettle)
{
    PickerBinding b = binding("selector", "0");
    for (int i = 0; i < 20; ++i)
        b.range.push_back(std::to_string(i));
    PickerSheetState s = build(b);
    // Down 100 px from row 0: 90 px past the slop, 2.05 rows, shown at -0.72; 300 px at -1.
    s.wheel_press(0, 1, 500);
    s.wheel_move(1.05, 600);
    // A row is 44 px high, so 90 px is 2.045 rows, and the expected 0.7159 is 0.35 of that. The
    // pull beyond the first row stops at one whole row.
    EXPECT_NEAR(s.column_pos(0, 1.05), -0.7159f, 1e-3);
    s.wheel_move(1.1, 800);
    EXPECT_EQ(s.column_pos(0, 1.1), -1);
    s.wheel_move(1.3, 800);
    EXPECT_TRUE(s.wheel_release(1.3, 800));
    EXPECT_EQ(s.selected[0], 0u);
    EXPECT_TRUE(s.wheel_animating(1.4));
    EXPECT_FALSE(s.wheel_animating(1.6));
    // A flick of 1,000 px/s upward released at 4.2 projects to about 11.0: row 11 over 0.744 s.
    s.selected[0] = 4;
    s.wheel_press(0, 2, 500);
    s.wheel_move(2.0, 489);
    // 18.8 px in 18.8 ms gives the 1,000 px/s, counted from the press. The position leaves out the
    // 10 px slop: 8.8 / 44 = 0.2 rows, hence 4.2.
    s.wheel_move(2.0188, 481.2f);
    EXPECT_NEAR(s.column_pos(0, 2.0188), 4.2f, 1e-3);
    EXPECT_TRUE(s.wheel_release(2.0188, 481.2f));
    EXPECT_EQ(s.selected[0], 11u);
    EXPECT_NEAR(s.wheel.settles[0]->duration, 0.744f, 1e-3);
    // Held still for 150 ms before the release: no flick.
    s.wheel.settles[0].reset();
    s.selected[0] = 4;
    s.wheel_press(0, 3, 500);
    s.wheel_move(3.0, 460);
    s.wheel_move(3.01, 439.2f);
    // 60.8 px less the slop is 50.8, or 1.15 rows, so the column stands at 5.15 and settles on row
    // 5.
    EXPECT_TRUE(s.wheel_release(3.16, 439.2f));
    EXPECT_EQ(s.selected[0], 5u);
    // A press on a settling column catches it; letting go settles it to the nearest row.
    s.wheel_press(0, 3.2, 500);
    // The settle began at the release at 3.16 and is still running 0.04 s later.
    EXPECT_TRUE(s.wheel.drag->caught);
    EXPECT_TRUE(s.wheel_release(3.2, 500));
}

TEST_F(Picker, PointerEventsAndColumnChanges)
{
    PickerBinding b = binding("multiSelector", "[0, 0]");
    b.columns = { { "a", "b", "c", "d" }, { "x", "y" } };
    slot() = build(b);
    // Refers to the sheet inside the slot, so it may be used only while the slot holds that sheet;
    // nothing reads it after the last reap.
    PickerSheetState& s = *slot();
    at(60);
    // Sheet top 402, band from 535: a drag that lands on the same row raises nothing.
    pointer::on_press(slot(), 60, 557);
    // The answer is 2 while a wheel follows the drag; further down, a move on a closing sheet
    // answers 1.
    EXPECT_EQ(pointer::on_move(slot(), 60, 540), 2);
    EXPECT_TRUE(pointer::on_release(slot(), 60, 560));
    EXPECT_TRUE(s.pending_events.empty());
    // Two rows further: exactly one, with the final row; then over confirm after a drag: no change.
    pointer::on_press(slot(), 60, 557);
    pointer::on_move(slot(), 60, 520);
    // 557 - 459 = 98 px, less 10 px of slop, is 88 px: exactly two rows, from row 0 to row 2.
    pointer::on_move(slot(), 60, 459);
    pointer::on_release(slot(), 60, 459);
    ASSERT_EQ(s.pending_events.size(), 1u);
    EXPECT_EQ(s.pending_events[0].detail, R"({"column":0,"value":2})");
    at(61);
    pointer::on_press(slot(), 60, 557);
    pointer::on_move(slot(), 60, 545);
    // The drag owns this release, so ending over the toolbar does not confirm. The wheel stops on
    // its last row, 3, which the change event below reports.
    pointer::on_release(slot(), 60, 420);
    for (const PendingEvent& e : s.pending_events)
        EXPECT_EQ(e.type, "columnchange");
    EXPECT_FALSE(s.closing);
    // A tap on the row below the band moves at once; confirm closes with the change.
    at(62);
    // The band covers 535 to 579, so 600 lies one row below it, and x 300 is in the right one of
    // the two columns.
    pointer::on_press(slot(), 300, 600);
    pointer::on_release(slot(), 300, 600);
    EXPECT_EQ(s.selected[1], 1u);
    pointer::on_press(slot(), 300, 420);
    EXPECT_EQ(s.pressed, 1);
    pointer::on_release(slot(), 300, 420);
    EXPECT_TRUE(s.closing);
    EXPECT_EQ(s.pending_events.back().type, "change");
    EXPECT_EQ(s.pending_events.back().detail, R"({"value":[3,1]})");
    // Closing: presses are taken and change nothing; the slide ends, the sheet goes.
    EXPECT_TRUE(pointer::on_press(slot(), 60, 600));
    EXPECT_EQ(pointer::on_move(slot(), 60, 500), 1);
    // Closing began at 62, so these two times bracket the end of the slide: the sheet is still
    // there after 0.21 s and gone after 0.23 s.
    at(62.21);
    EXPECT_FALSE(reap(slot()));
    at(62.23);
    EXPECT_TRUE(reap(slot()));
    EXPECT_FALSE(pointer::on_press(slot(), 60, 600));
}

TEST_F(Picker, DateMonthSettleDropsTheDaySettle)
{
    PickerSheetState s = build(binding("date", "2024-03-31", "2024-01-01", "2024-12-31"));
    // Row 30 is the 31st. Moving the month to row 1, February, shortens the days to 29 rows, and a
    // day settle left running would keep working with rows that no longer exist.
    s.settle_to(2, 5, 1, 30);
    ASSERT_TRUE(s.wheel.settles[2]);
    s.settle_to(1, 1, 1, 2);
    EXPECT_FALSE(s.wheel.settles[2]);
    EXPECT_EQ(s.columns[2].size(), 29u);
}

class PickerDrawing : public Picker {
protected:
    // Pixels are 0x00RRGGBB: shift 16 gives red, 8 green and 0 blue.
    static uint32_t channel(uint32_t px, int shift) { return (px >> shift) & 0xFF; }
};

TEST_F(PickerDrawing, MaskPanelAndLines)
{
    PickerBinding b = binding("selector", "0");
    b.range = { "甲", "乙" };
    PickerSheetState s = build(b);
    const uint32_t W = 750, H = 1334;
    std::vector<uint32_t> frame(size_t(W) * H, 0xFFFFFF);
    // At the moment of opening the panel is below the frame and nothing is dimmed.
    auto fp = render::render(frame, W, H, s, nullptr, 0, H, 2);
    EXPECT_FALSE(fp.lut);
    EXPECT_EQ(frame[0] & 0xFFFFFF, 0xFFFFFFu);
    // The state was built at 50, so this is the moment the opening slide has finished. The frame
    // is made white again so that the mask has a known colour to halve.
    at(50.22);
    std::fill(frame.begin(), frame.end(), 0xFFFFFF);
    fp = render::render(frame, W, H, s, nullptr, 0, H, 2);
    ASSERT_TRUE(fp.lut);
    EXPECT_EQ(frame[0] & 0xFFFFFF, 0x7F7F7Fu);
    // The toolbar takes 45 px and the five wheel rows 44 px each, 265 in all; 667 - 265 = 402,
    // doubled for the scale of 2.
    const uint32_t top = 2 * 402;
    EXPECT_EQ(fp.rows, std::pair(top - 1, H));
    // Toolbar 90 rows, wheel rows 88: band lines 266 and 353 rows below the top.
    for (uint32_t row : { top + 266, top + 353 })
        EXPECT_EQ(frame[size_t(row) * W + 10] & 0xFFFFFF, 0xD9D9D9u) << row;
    EXPECT_EQ(frame[size_t(top + 89) * W + 10] & 0xFFFFFF, 0xE5E5E5u);
    EXPECT_EQ(frame[size_t(top + 267) * W + 10] & 0xFFFFFF, 0xFFFFFFu);
    // A pressed half.
    s.pressed = 0;
    (void)render::render(frame, W, H, s, nullptr, 0, 0, 2);
    EXPECT_EQ(frame[size_t(top + 10) * W + 10] & 0xFFFFFF, 0xF2F2F2u);
    // Column 740 lies in the other half of the toolbar, which must stay unshaded.
    EXPECT_EQ(frame[size_t(top + 10) * W + 740] & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(PickerDrawing, TextInTheFramesFormat)
{
    const auto fonts = text::shared_fonts();
    if (!fonts) GTEST_SKIP() << "no fonts";
    PickerBinding b = binding("multiSelector", "[0,0,0]");
    b.columns = { { "一" }, { "二" }, { "三" } };
    PickerSheetState s = build(b);
    at(51);
    const uint32_t W = 375, H = 667;
    std::vector<uint32_t> frame(size_t(W) * H, 0);
    (void)render::render(frame, W, H, s, fonts.get(), 0, H, 1);
    const uint32_t top = 402;
    // Separators between three columns of 125 px.
    for (uint32_t x : { 125u, 250u })
        EXPECT_EQ(frame[size_t(top + 100) * W + x] & 0xFFFFFF, 0xF0F0F0u) << x;
    // "确定" in (87, 107, 149): its darkest pixel keeps blue above red.
    uint32_t darkest = 0xFFFFFF;
    for (uint32_t y = top; y < top + 45; ++y)
        for (uint32_t x = W - 60; x < W; ++x) {
            const uint32_t px = frame[size_t(y) * W + x] & 0xFFFFFF;
            // Pixels are compared by green because it sits in the same place whether or not red
            // and blue are swapped, so the choice does not depend on the order being tested.
            if (channel(px, 8) < channel(darkest, 8)) darkest = px;
        }
    EXPECT_LT(channel(darkest, 16), channel(darkest, 0));
    // A label of 100,000 characters is drawn through the columns it can reach only.
    std::string huge;
    for (int i = 0; i < 100'000; ++i)
        huge += "长";
    // Both calls only have to return; no pixel is compared afterwards.
    render::draw_text(frame, W, H, fonts.get(), huge, -1000, 17, 10, 0x000000, 0, 40);
    render::draw_text(frame, W, H, fonts.get(), huge, 10, 17, 100, 0x000000, 90, 120);
    SUCCEED();
}

} // namespace
} // namespace zrv::host::picker_sheet
