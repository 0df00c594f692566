/*
 * Checks the building blocks of the frame loop one at a time: damage merging, frame statistics,
 * core pinning, clocks, input timing, pixel copying, row releases and page slides. Most tests are
 * tables of inputs with hand-computed results, and times are passed in as values, so nothing waits
 * for real time. Merging is also compared with a plain reference version on inputs from fixed
 * seeds, which makes a failing round repeatable. The CPU root, the affinity gate and the frame
 * clock are state shared across the process, so the tests that set an override clear it again
 * before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <tuple>

#include <unistd.h>

#include "engine/host/frame/damage.h"
#include "engine/host/frame/frame_clock.h"
#include "engine/host/frame/frame_stats.h"
#include "engine/host/frame/idle_rows.h"
#include "engine/host/frame/pixels.h"
#include "engine/host/frame/route_state.h"
#include "engine/host/frame/shots.h"
#include "engine/host/frame/timing.h"

namespace zrv::host::frame {
namespace {

using namespace std::chrono_literals;

// Edges count as inside, so a rect lies inside itself.
bool inside(const Rect& a, const Rect& b)
{
    return a.x >= b.x && a.y >= b.y && a.right() <= b.right() && a.bottom() <= b.bottom();
}

// Two rects merge when that wastes nothing or when the union is at most 1.5 times their summed
// area. The thin L has 800 + 800 = 1600 px, but its union has 40000, far above 2400, so it stays
// apart. Five rects must shrink to four whatever the waste; the first two become 110 x 10, and
// then the bound is met and the other gaps are too wide.
TEST(MergeRects, Cases)
{
    struct Case {
        const char* name;
        std::vector<Rect> in;
        size_t out;
    };
    const Case cases[] = {
        { "one inside another", { { 0, 0, 100, 100 }, { 10, 10, 5, 5 } }, 1 },
        { "sharing a full edge", { { 0, 0, 50, 20 }, { 50, 0, 50, 20 } }, 1 },
        { "thin L stays apart", { { 0, 0, 200, 4 }, { 0, 0, 4, 200 } }, 2 },
        { "three far-apart small rects",
            { { 0, 0, 10, 10 }, { 500, 0, 10, 10 }, { 0, 500, 10, 10 } }, 3 },
        { "five disjoint rects",
            { { 0, 0, 10, 10 }, { 100, 0, 10, 10 }, { 200, 0, 10, 10 }, { 300, 0, 10, 10 },
                { 400, 0, 10, 10 } },
            4 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(merge_rects(c.in).size(), c.out) << c.name;
}

// Whatever goes in, at most four rects come out, and every input rect lies inside one of them.
TEST(MergeRects, PropertyCoverAndBound)
{
    // A fixed seed gives the same rounds on each run, so the round number in a failure message is
    // enough to find the input again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0, 800), size(1, 120);
    std::uniform_int_distribution<int> count(0, 12);
    for (int round = 0; round < 2000; ++round) {
        std::vector<Rect> in(size_t(count(rng)));
        // Whole-number positions and sizes keep the float sums exact, so the containment check
        // needs no tolerance. The smallest side is 1, so no input rect is empty.
        for (Rect& r : in)
            r = { std::floor(pos(rng)), std::floor(pos(rng)), std::floor(size(rng)),
                std::floor(size(rng)) };
        const std::vector<Rect> out = merge_rects(in);
        ASSERT_LE(out.size(), 4u) << round;
        // Merging never adds rects: up to four inputs give no more than they started with, and an
        // empty list stays empty.
        if (in.size() <= 4) {
            ASSERT_LE(out.size(), in.size());
        }
        for (const Rect& r : in) {
            bool found = false;
            for (const Rect& o : out)
                found = found || inside(r, o);
            ASSERT_TRUE(found) << round;
        }
    }
}

// The merge rule worked out afresh at every step: the pair wasting least merges, the first pair
// in (i, j) order among equals, the last rect taking the place of the second.
std::vector<Rect> merged_by_the_rule(std::vector<Rect> rects)
{
    const auto area = [](const Rect& r) { return r.width * r.height; };
    // Each pass removes one rect or breaks out, so the loop ends. All pairs are measured again
    // each time, which is slow but leaves no cached waste that could go stale.
    while (rects.size() >= 2) {
        size_t bi = 0, bj = 1;
        float best = 0;
        bool found = false;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                // Negative when the rects overlap enough: a 5 x 5 rect inside a 100 x 100 one
                // gives 10000 - 10000 - 25 = -25, so contained rects are merged first.
                const float waste
                    = area(union_of(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
                // The strict comparison keeps the first pair found among equal wastes. With <= the
                // last pair would win and the output order would differ.
                if (!found || waste < best) {
                    best = waste;
                    bi = i;
                    bj = j;
                    found = true;
                }
            }
        const Rect u = union_of(rects[bi], rects[bj]);
        // The limits on waste and area count only at four rects or fewer. Above four the best pair
        // merges at any cost, which is what enforces the bound.
        if (rects.size() <= 4
            && !(best <= 0 || area(u) <= 1.5f * (area(rects[bi]) + area(rects[bj]))))
            break;
        // Since bi is below bj, the merged rect is not the one overwritten by the last. When bj is
        // itself the last, it is copied onto itself and then dropped.
        rects[bi] = u;
        rects[bj] = rects.back();
        rects.pop_back();
    }
    return rects;
}

// Grids of like animated cards (equal wastes everywhere, so the order among equals decides)
// and scattered rects of up to 48: the same rects, in the same order, as the rule gives.
TEST(MergeRects, SameAsTheRuleStepByStep)
{
    // Cards of 174 px at a pitch of 140 overlap by 34, at 200 they leave gaps of 26 and at 300
    // gaps of 126, so the grids cover overlapping, near and distant neighbours.
    std::vector<std::vector<Rect>> inputs;
    for (const auto& [cols, rows, pitch] :
        { std::tuple { 5, 8, 140.0f }, std::tuple { 5, 8, 200.0f }, std::tuple { 3, 2, 300.0f } }) {
        std::vector<Rect> grid;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                grid.push_back({ float(x) * pitch - 1, float(y) * pitch - 1, 174, 174 });
        inputs.push_back(grid);
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(0, 800), size(1, 200);
    std::uniform_int_distribution<int> count(2, 48);
    for (int round = 0; round < 300; ++round) {
        std::vector<Rect> in(size_t(count(rng)));
        for (Rect& r : in)
            r = { std::floor(pos(rng)), std::floor(pos(rng)), std::floor(size(rng)),
                std::floor(size(rng)) };
        inputs.push_back(in);
    }
    // Comparing whole vectors checks the order too, so a merge_rects that finds the same rects in
    // another order fails here.
    for (size_t i = 0; i < inputs.size(); ++i)
        ASSERT_EQ(merge_rects(inputs[i]), merged_by_the_rule(inputs[i])) << "input " << i;
}

// Each rect in the text is preceded by a space, and whole numbers print without a fraction. A rect
// that only touches the clip area at x = 10 shares no pixels with it and gives no result.
TEST(Damage, RectListTextAndLabels)
{
    EXPECT_EQ(
        rect_list_text({ { 0, 10.5f, 750, 20 }, { 1, 2, 3, 4 } }), " 750x20@(0,10.5) 3x4@(1,2)");
    EXPECT_EQ(label(RedrawKind::ComposeOnly), "只合成");
    EXPECT_EQ(label(RedrawKind::Partial), "局部");
    EXPECT_EQ(label(RedrawKind::FillBand), "补条带");
    EXPECT_FALSE(clip(Rect { 0, 0, 10, 10 }, 10, 0, 20, 20).has_value());
    EXPECT_EQ(union_of(Rect { 0, 0, 10, 10 }, Rect { 5, 5, 0, 3 }), (Rect { 0, 0, 10, 10 }));
}

// Feeds record() with made-up instants; its arguments are the time, whether a frame was produced,
// the tick's length and the wait inside it, both in ms. A summary comes from the first call at
// least a second after the window began, provided that a frame was produced in it.
TEST(FrameStats, Windows)
{
    const Instant t0 = std::chrono::steady_clock::now();
    FrameStats off(false);
    EXPECT_FALSE(off.record(t0 + 2s, true, 5, 0));

    FrameStats s(true);
    EXPECT_FALSE(s.record(t0, false, 1, 0));
    EXPECT_FALSE(s.record(t0 + 16ms, false, 1, 0));
    EXPECT_FALSE(s.record(t0 + 40ms, true, 7.5f, 9.0f)) << "a window shorter than a second";
    EXPECT_FALSE(s.record(t0 + 999ms, true, 2.0f, 0));
    auto summary = s.record(t0 + 1000ms, true, 3.0f, 0);
    ASSERT_TRUE(summary);
    // Five calls were made and three of them produced a frame. The longest gap, 959 ms, lies
    // between the calls at 40 ms and 999 ms.
    EXPECT_EQ(summary->frames, 3u);
    EXPECT_EQ(summary->ticks, 5u);
    EXPECT_FLOAT_EQ(summary->tick_max, 7.5f);
    EXPECT_FLOAT_EQ(summary->tick_p99, 7.5f);
    // Work is the tick minus its wait, never below zero: 7.5 - 9 counts as 0, so the largest is
    // the last tick's 3.
    EXPECT_FLOAT_EQ(summary->work_max, 3.0f) << "a wait longer than the tick adds 0 work";
    EXPECT_FLOAT_EQ(summary->max_wait, 9.0f);
    EXPECT_NEAR(summary->max_gap, 959.0f, 0.01f) << "measured from the previous call";

    // A window of only idle ticks prints nothing and starts over.
    EXPECT_FALSE(s.record(t0 + 1500ms, false, 1, 0));
    EXPECT_FALSE(s.record(t0 + 2001ms, false, 1, 0));
    // The idle window closed at 2001 ms, so this frame is only 499 ms into the next one and no
    // summary is due yet.
    EXPECT_FALSE(s.record(t0 + 2500ms, true, 1, 0));

    const std::string line
        = fps_line(backend::BackendStatus::preferred_cpu(backend::PrefSource::Default),
            FrameSummary { 60, 61, 9.25f, 8.0f, 9.25f, 8.0f, 0, 17.0f });
    EXPECT_NE(line.find("📊 [后端 CPU"), std::string::npos) << line;
    // 9.25 is exact in binary and lies halfway between two printed values; with one decimal it
    // rounds to the even digit, 9.2. The 2.25 ms of the underlay line becomes 2.2 the same way.
    EXPECT_NE(line.find("60 帧/秒（pump 61 次），pump 最慢 9.2ms p99 8.0ms"), std::string::npos)
        << line;
    EXPECT_EQ(line.find("垫底层"), std::string::npos) << "a window without underlay work";

    // The underlay's work of a window is in its summary and its line; the next window starts
    // from nothing.
    FrameStats u(true);
    // Each note carries the rows composed, whether the underlay was redrawn, and the time in ms.
    // The two add up to 1668 rows and one redraw, while of the times only the largest, 2.25, is
    // kept.
    u.note_underlay(1628, false, 0.5f);
    u.note_underlay(40, true, 2.25f);
    // The notes came before the first record() call and still belong to the window it opens.
    EXPECT_FALSE(u.record(t0, true, 1, 0));
    const auto with = u.record(t0 + 1000ms, true, 1, 0);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->underlay, (UnderlayTotals { 2, 1, 1668, 2.25f }));
    EXPECT_EQ(u.underlay_window(), UnderlayTotals {});
    const std::string underlay_line
        = fps_line(backend::BackendStatus::preferred_cpu(backend::PrefSource::Default), *with);
    EXPECT_NE(underlay_line.find("，垫底层 2 帧（重画底层 1 次）合成 1668 行 最慢 2.2ms"),
        std::string::npos)
        << underlay_line;
    FrameStats silent;
    silent.note_underlay(10, true, 1);
    EXPECT_EQ(silent.underlay_window(), UnderlayTotals {});
}

TEST(FrameStats, NearestRank)
{
    std::vector<float> hundred(100);
    for (size_t i = 0; i < 100; ++i)
        hundred[i] = float(i + 1);
    EXPECT_EQ(nearest_rank(hundred, 0.99f), 99.0f);
    const std::vector<float> one { 4.0f };
    EXPECT_EQ(nearest_rank(one, 0.99f), 4.0f);
    std::vector<float> sixty(60);
    for (size_t i = 0; i < 60; ++i)
        sixty[i] = float(i);
    EXPECT_EQ(nearest_rank(sixty, 0.99f), 59.0f);
}

// A CPU tree in a temporary folder; removed with the value.
class CpuTree {
public:
    explicit CpuTree(const std::vector<std::optional<std::string>>& freqs)
    {
        // The process id keeps parallel test runs apart and the serial number keeps trees within
        // one run apart, as two of them can exist at once.
        m_root = std::filesystem::temp_directory_path()
            / ("zrv-cpu-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++));
        for (size_t i = 0; i < freqs.size(); ++i) {
            const auto dir = m_root / ("cpu" + std::to_string(i)) / "cpufreq";
            std::filesystem::create_directories(dir);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before anything reads it.
            if (freqs[i]) std::ofstream(dir / "cpuinfo_max_freq") << *freqs[i];
        }
    }
    ~CpuTree() { std::filesystem::remove_all(m_root); }
    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }

private:
    static inline int s_serial = 0;
    std::filesystem::path m_root;
};

// Bit i of the mask stands for core i. Frequencies are read with surrounding blanks and a leading
// plus allowed; text that is not a number, or too large for 64 bits, counts as 0 like a missing
// file. Cores of equal speed give mask 0, meaning there is nothing to prefer; in the last case 5
// and 7 leave only core 5, the one with 7.
TEST(Affinity, FrequenciesMasksAndMessages)
{
    struct Case {
        std::vector<std::optional<std::string>> files;
        std::vector<uint64_t> freqs;
        uint64_t mask;
    };
    const Case cases[] = {
        { { "1800000\n", "1800000", " 2400000 ", "+2400000" },
            { 1800000, 1800000, 2400000, 2400000 }, 0b1100 },
        { { "2000", "2000", "2000", "2000" }, { 2000, 2000, 2000, 2000 }, 0 },
        { { "0", std::nullopt }, { 0, 0 }, 0 },
        { { "12a", "", "+", "99999999999999999999", "5", "7" }, { 0, 0, 0, 0, 5, 7 }, 0b100000 },
    };
    for (const Case& c : cases) {
        CpuTree tree(c.files);
        const auto freqs = affinity::cpu_max_freqs(tree.root());
        EXPECT_EQ(freqs, c.freqs);
        EXPECT_EQ(affinity::fast_mask(freqs), c.mask);
    }

    // The pinning message through the injectable root: binding always fails here.
    {
        // Cores of different speed give a non-zero mask, so this tree gets as far as the binding
        // attempt. The two trees below stop earlier with a message that gives the number of cores
        // found.
        CpuTree fast({ "1000", "3000" });
        affinity::set_sysfs_root_for_testing(fast.root());
        EXPECT_EQ(affinity::pin_current_thread(),
            "⚡ 引擎线程绑核失败（只在 Android 上绑核），按系统调度走");
        CpuTree even({ "1000", "1000", "1000", "1000" });
        affinity::set_sysfs_root_for_testing(even.root());
        EXPECT_EQ(
            affinity::pin_current_thread(), "⚡ 引擎线程不绑核：各核一样快或读不到频率（4 个核）");
        affinity::set_sysfs_root_for_testing(std::filesystem::path("/nonexistent/zrv-cpu"));
        EXPECT_EQ(
            affinity::pin_current_thread(), "⚡ 引擎线程不绑核：各核一样快或读不到频率（0 个核）");
        // The root is shared by the process, and both trees are deleted at the end of this block,
        // so the override must not stay behind.
        affinity::set_sysfs_root_for_testing(std::nullopt);
    }
    const uint32_t cpus[] = { 0, 1 };
    EXPECT_EQ(affinity::set_affinity(cpus), "只在 Android 上绑核");

    // The default gate ignores every note.
    affinity::note_frame(100, true);
    affinity::note_produced(120);
    const affinity::Gate g = affinity::gate_for_testing();
    EXPECT_EQ(g.busy_since, 0u);
    EXPECT_EQ(g.last_produced, 0u);
    EXPECT_FALSE(g.pinned);
}

// The anchor pairs one host timestamp with one real instant, and later frames are placed by their
// distance from it. At 1033 the frame lands 33 ms after base although it is handled at 40. At 1100
// it would land at 100 ms while real time is at 50, so the pair becomes 1100 and 50 ms, and 1150
// then gives exactly 100 ms.
TEST(FrameClock, FrameInstantFollowsTheHostButNeverRunsAhead)
{
    const auto base = std::chrono::steady_clock::now();
    frame_clock::Anchor a;
    EXPECT_EQ(a.frame_instant(1000, base), base) << "the first timestamp anchors";
    EXPECT_EQ(a.frame_instant(1016, base + 16ms), base + 16ms);
    EXPECT_EQ(a.frame_instant(1033, base + 40ms), base + 33ms) << "the host's spacing is kept";
    EXPECT_EQ(a.frame_instant(1100, base + 50ms), base + 50ms) << "ahead of real time re-anchors";
    EXPECT_EQ(a.frame_instant(1150, base + 100ms), base + 100ms);
    // 300 ms behind real time: re-anchor at now; 250 ms behind is still taken.
    frame_clock::Anchor b;
    (void)b.frame_instant(5000, base);
    EXPECT_EQ(b.frame_instant(5000, base + 250ms), base);
    // The new pair is 5000 and base + 300 ms, which is why 4990 below gives base + 290 ms.
    EXPECT_EQ(b.frame_instant(5000, base + 300ms), base + 300ms);
    // A timestamp older than the anchor goes back from it.
    EXPECT_EQ(b.frame_instant(4990, base + 305ms), base + 290ms);
}

// Uses an instant five seconds in the past, so that a result taken from the frame cannot be
// confused with one taken from real time.
TEST(FrameClock, FrameAndVirtualTimes)
{
    const auto t = std::chrono::steady_clock::now() - 5s;
    // The clock is shared state, so a virtual time left by earlier code would decide the results
    // below.
    frame_clock::set_virtual(std::nullopt);
    frame_clock::set(t);
    EXPECT_EQ(frame_clock::now(), t);
    // The second read shows that time stands still within a frame.
    EXPECT_EQ(frame_clock::now(), t);
    EXPECT_GE(frame_clock::latest(), std::chrono::steady_clock::now() - 1s)
        << "without a virtual clock the later of real time and the frame";
    frame_clock::set_virtual(t - 10s);
    // The virtual clock stood at t - 10 s; setting a frame at t + 1 s carries it there, and it
    // stays after the frame is cleared.
    frame_clock::set(t + 1s);
    EXPECT_EQ(frame_clock::virtual_now(), t + 1s) << "a frame moves the virtual clock along";
    frame_clock::set(std::nullopt);
    EXPECT_EQ(frame_clock::now(), t + 1s) << "clearing the frame leaves the virtual clock";
    EXPECT_EQ(frame_clock::latest(), t + 1s) << "a virtual clock never reads real time";
    frame_clock::set_virtual(std::nullopt);
}

// The step is held between 0.001 and 0.1 s, so a 500 ms pause counts as 100 ms and a repeated
// timestamp still moves time on. A previous time of 0 means there is none yet and gives 16 ms.
// Going backwards has to be handled apart, as 900 - 1000 would wrap in unsigned arithmetic.
TEST(Timing, StepLengthAndIntervalEstimate)
{
    EXPECT_FLOAT_EQ(timing::step_seconds(0, 5000), 0.016f);
    EXPECT_FLOAT_EQ(timing::step_seconds(1000, 1500), 0.1f);
    EXPECT_FLOAT_EQ(timing::step_seconds(1000, 1000), 0.001f);
    EXPECT_FLOAT_EQ(timing::step_seconds(1000, 900), 0.001f) << "time going backwards";
    EXPECT_FLOAT_EQ(timing::step_seconds(1000, 1016), 0.016f);

    // Intervals 16, 16, 8, then 16 again: follows 8 at once, creeps back by 0.4 ms a tick.
    double est = 0;
    // A shorter interval replaces the estimate at once, a longer one only nudges it: 140 - 132 = 8
    // is taken directly, then the 16 ms up to 156 lifts it to 8.4.
    uint64_t last = 0;
    for (uint64_t t : { 100, 116, 132, 140, 156 }) {
        est = timing::next_interval(est, last, t);
        last = t;
        if (t == 132) {
            EXPECT_DOUBLE_EQ(est, 16);
        }
        if (t == 140) {
            EXPECT_DOUBLE_EQ(est, 8);
        }
    }
    EXPECT_NEAR(est, 8.4, 1e-9);
    EXPECT_DOUBLE_EQ(timing::next_interval(8, 100, 150), 8) << "50 ms is not sampled";
    EXPECT_DOUBLE_EQ(timing::next_interval(8, 100, 100), 8) << "0 ms is not sampled";
}

TEST(Timing, DragResampling)
{
    using S = timing::DragSample;
    // In this ring the position equals the time minus 960, so an expected value shows directly
    // which moment was sampled: 18 means 978.
    const std::vector<S> ring { { 960, 0 }, { 970, 10 }, { 980, 20 }, { 990, 30 } };
    struct Case {
        const char* name;
        uint64_t tick;
        double interval;
        timing::DragLead lead;
        float expect;
    };
    // The sampled moment is the tick minus the interval plus 5 ms, less any lead. The fading lead
    // takes 5 off 13.33, so 991.67 is sampled, slightly past the last sample, giving 31.67. The
    // extrapolated case goes back 8 + 5 = 13 to 1017, which is 27 past the end, but only 8 are
    // added to 30. A moment before the first sample gives that sample's position.
    const Case cases[] = {
        // No estimate: 13.33 ms back; 1000 − 13.33 = 986.67 lies between 980 and 990.
        { "no estimate", 1000, 0, {}, 26.6666f },
        // Estimate 30 ms: clamped to 17 + 5 = 22 ms back.
        { "slow host", 1000, 30, {}, 18.0f },
        // A lead of 10 ms measured 60 ms ago counts half.
        { "fading lead", 1000, 0, { 10, 940 }, 31.6666f },
        // Past the last sample with a 10 ms gap: extrapolated by at most 8 ms.
        { "extrapolated", 1030, 8, {}, 38.0f },
        { "before the first", 900, 0, {}, 0.0f },
    };
    for (const Case& c : cases) {
        const auto pos = timing::resample_drag(ring, c.tick, c.interval, c.lead, std::nullopt);
        ASSERT_TRUE(pos) << c.name;
        EXPECT_NEAR(*pos, c.expect, 0.01f) << c.name;
    }
    // A gap of 25 ms is not extrapolated.
    const std::vector<S> sparse { { 950, 0 }, { 975, 25 } };
    // The sampled moment is 997, past the last sample at 975. With 25 ms between the two samples
    // the position stays at 25 instead of running on.
    EXPECT_FLOAT_EQ(*timing::resample_drag(sparse, 1010, 8, {}, std::nullopt), 25.0f);
    // Never a step against the drag's direction.
    EXPECT_FLOAT_EQ(*timing::resample_drag(ring, 1000, 0, {}, 28.0f), 28.0f);
    // An empty ring has no position to give, so callers must check the result before using it.
    EXPECT_FALSE(timing::resample_drag({}, 1000, 0, {}, std::nullopt));
}

// The opening move takes 220 ms and the closing one 180. It slows down towards the end: at half
// time the remaining part is 0.5 cubed, so 300 x 0.875 = 262.5 is already covered.
TEST(Timing, KeyboardShiftTween)
{
    EXPECT_NEAR(timing::keyboard_shift(0, 300, 110), 262.5f, 0.01f);
    EXPECT_FLOAT_EQ(timing::keyboard_shift(0, 300, 220), 300.0f);
    EXPECT_LT(timing::keyboard_shift(300, 0, 179), 1.0f);
    EXPECT_FLOAT_EQ(timing::keyboard_shift(300, 0, 180), 0.0f);
}

// A row takes 3 x 4 = 12 bytes and the last one needs no padding, so a stride of 28 needs 28 + 12
// = 40 bytes. Success returns that size; a refusal returns 0 and must leave the buffer alone. In
// the wrap case UINT64_MAX - 4 + 12 would come out as 7, which a plain size check would accept.
TEST(Pixels, WriteFrameCases)
{
    const uint32_t w = 3, h = 2;
    const std::vector<uint32_t> frame { 0x00112233, 0x00445566, 0x00778899, 0x00AABBCC, 0x00DDEEFF,
        0x00010203 };
    struct Case {
        const char* name;
        uint64_t stride;
        size_t len;
        size_t expect;
    };
    const Case cases[] = {
        { "tight", 12, 24, 24 },
        { "padded", 28, 40, 40 },
        { "stride short of a row", 8, 100, 0 },
        { "destination one byte short", 28, 39, 0 },
        { "span that would wrap to a few bytes", UINT64_MAX - 4, SIZE_MAX, 0 },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(std::min<size_t>(c.len, 64), 0x77);
        // The wrap case claims more room than it has: only the refusal keeps it in bounds.
        const size_t n = pixels::write_frame(dst.data(), c.len, c.stride, frame, w, h, true);
        EXPECT_EQ(n, c.expect) << c.name;
        if (c.expect == 0) {
            for (uint8_t b : dst)
                ASSERT_EQ(b, 0x77) << c.name << ": a refusal writes nothing";
        }
    }
    std::vector<uint8_t> bgra(40, 0x77), rgba(40, 0x77);
    ASSERT_EQ(pixels::write_frame(bgra.data(), bgra.size(), 28, frame, w, h, true), 40u);
    ASSERT_EQ(pixels::write_frame(rgba.data(), rgba.size(), 28, frame, w, h, false), 40u);
    // The last argument picks the byte order, true for BGRA. Alpha is written as 0xFF although the
    // top byte of the source word is 0.
    EXPECT_EQ((std::vector<uint8_t>(bgra.begin(), bgra.begin() + 4)),
        (std::vector<uint8_t> { 0x33, 0x22, 0x11, 0xFF }));
    EXPECT_EQ((std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4)),
        (std::vector<uint8_t> { 0x11, 0x22, 0x33, 0xFF }));
    // Row 0 ends at byte 12 and row 1 starts at 28, so the bytes between are padding.
    for (size_t i = 12; i < 28; ++i)
        EXPECT_EQ(bgra[i], 0x77) << "padding after a row stays as it was";
    EXPECT_EQ(rgba[28], 0xAA);
    EXPECT_EQ(pixels::write_frame(bgra.data(), bgra.size(), 28, frame, 4, 2, true), 0u)
        << "a frame that does not hold width × height words";
}

// Row releases are damped: the band must move by more than 256 rows at one end, or the canvas
// be a new one, before page rows are given back again; the fixed layer's rows only after a
// redraw whose content shrank by more than 64 rows at one end.
TEST(IdleRows, ReleasesAreDamped)
{
    const RowRelease last { 7, 1000, 3000 };
    // The first number is the canvas generation, the other two are the band's rows. The cases sit
    // on both sides of the limit: a move of exactly 256 rows is not enough, 257 is, and one moving
    // end suffices.
    struct PageCase {
        const char* name;
        std::optional<RowRelease> last;
        uint64_t gen;
        uint32_t top, bottom;
        bool due;
    } pages[] = {
        { "first release", std::nullopt, 7, 1000, 3000, true },
        { "same band", last, 7, 1000, 3000, false },
        { "down by 256", last, 7, 1256, 3256, false },
        { "down by 257", last, 7, 1257, 3257, true },
        { "up by 256", last, 7, 744, 2744, false },
        { "up by 257", last, 7, 743, 2743, true },
        { "only the bottom by 257", last, 7, 1000, 3257, true },
        { "a new canvas", last, 8, 1000, 3000, true },
    };
    for (const PageCase& c : pages) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page_release_due(c.last, c.gen, c.top, c.bottom), c.due);
    }

    // Here the record is changed by the call, so each case also states what it must hold
    // afterwards. After a shrink of 64 it takes the new generation but keeps the old rows 100 to
    // 500, so several small shrinks add up against the same record until they pass the limit.
    // Growth widens the record without a release, and an unchanged generation leaves it alone.
    struct FixedCase {
        const char* name;
        std::optional<RowRelease> last;
        uint64_t gen;
        uint32_t first, end;
        bool due;
        RowRelease after;
    } fixed[] = {
        { "first release", std::nullopt, 7, 100, 500, true, { 7, 100, 500 } },
        { "first release of an empty layer", std::nullopt, 7, 0, 0, true, { 7, 0, 0 } },
        { "bottom shrinks by 64 after a redraw", RowRelease { 7, 100, 500 }, 8, 100, 436, false,
            { 8, 100, 500 } },
        { "bottom shrinks by 65 after a redraw", RowRelease { 7, 100, 500 }, 8, 100, 435, true,
            { 8, 100, 435 } },
        { "top shrinks by 65 after a redraw", RowRelease { 7, 100, 500 }, 8, 165, 500, true,
            { 8, 165, 500 } },
        { "shrinks by 65 with no redraw", RowRelease { 7, 100, 500 }, 7, 100, 435, false,
            { 7, 100, 500 } },
        { "grows: the record widens", RowRelease { 7, 100, 500 }, 8, 50, 600, false,
            { 8, 50, 600 } },
        { "content gone after a redraw", RowRelease { 7, 100, 500 }, 8, 0, 0, true, { 8, 0, 0 } },
    };
    for (const FixedCase& c : fixed) {
        SCOPED_TRACE(c.name);
        // The table entry is const and the function updates its argument, so it works on a copy.
        std::optional<RowRelease> record = c.last;
        EXPECT_EQ(fixed_release_due(record, c.gen, c.first, c.end), c.due);
        EXPECT_EQ(record, c.after);
    }
}

// The picture is two wide with rows 1 2, 3 4 and 5 6, and it keeps its bottom edge. Growing from 3
// to 5 rows adds two on top in the given colour, or copies of the top row when none is given;
// shrinking cuts from the top and leaves 5 6.
TEST(Shots, RefitBottomAndNavColour)
{
    compositor::PageShot shot = compositor::PageShot::make(2, 3, { 1, 2, 3, 4, 5, 6 });
    const auto taller = refit_bottom(shot, 5, 0x00FFFFFF);
    EXPECT_EQ(taller.pixels,
        (std::vector<uint32_t> { 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1, 2, 3, 4, 5, 6 }));
    // Different pixels need a different id, or a refitted picture could be taken for the one it
    // was made from.
    EXPECT_NE(taller.id, shot.id);
    EXPECT_EQ(refit_bottom(shot, 4, std::nullopt).pixels,
        (std::vector<uint32_t> { 1, 2, 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(refit_bottom(shot, 1, std::nullopt).pixels, (std::vector<uint32_t> { 5, 6 }));

    struct Case {
        JsonValue value;
        std::optional<uint32_t> expect;
    };
    // Three digits are doubled, so #fff becomes FFFFFF. From longer text only six characters after
    // the # are read, and a plus sign is allowed as the first of them, which gives 2345F. Five
    // digits, a letter outside hex, a colour name or a value that is not a string give no colour.
    const Case cases[] = {
        { "#fff", 0xFFFFFF },
        { "#12AbEf", 0x12ABEF },
        { "#12abefzz", 0x12ABEF },
        { "#+2345f", 0x2345F },
        { "red", std::nullopt },
        { "#12345", std::nullopt },
        { "#12g456", std::nullopt },
        { 42, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nav_colour(c.value), c.expect) << json::write(c.value);
}

// The slide's clock: the first tick only stamps the time, the first measured interval adds
// nothing, later ones at most one (then one and a half) frame intervals.
TEST(RouteState, SlideClock)
{
    // Without a slide started, tick answers 0 and there is no frame to draw.
    RouteState idle;
    EXPECT_EQ(idle.tick(100, 17), 0);
    EXPECT_FALSE(idle.running());
    EXPECT_FALSE(idle.frame({}, 320));

    RouteState push;
    push.start_push();
    std::vector<uint8_t> answers;
    // tick answers 1 while the slide runs and 2 on the tick that ends it, after which running() is
    // false.
    uint64_t now = 1000;
    for (int i = 0; i < 20; ++i, now += 17)
        answers.push_back(push.tick(now, 17));
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[18], 1);
    // Tick 1 stamps and tick 2 adds nothing, so tick 19 stands at 17 x 17 = 289 ms and tick 20 at
    // 18 x 17 = 306.
    EXPECT_EQ(answers[19], 2) << "18 counted intervals of 17 ms pass 300 ms on the 20th tick";
    EXPECT_FALSE(push.running());

    RouteState stalled;
    stalled.start_push();
    now = 0;
    for (int i = 0; i < 6; ++i, now += 17)
        (void)stalled.tick(now, 17);
    // Progress is a fraction of the whole duration, so the difference is multiplied by kDurationMs
    // below to compare it in ms. The stall may add only 25.5 of them.
    const float before = stalled.progress();
    (void)stalled.tick(now + 500, 17);
    EXPECT_NEAR((stalled.progress() - before) * RouteState::kDurationMs, 1.5f * 17, 0.01f)
        << "a stall advances by at most one and a half frame intervals";
}

// A push moves the new page in over a picture of the old one; a pop moves the old page's picture
// out over the page beneath.
TEST(RouteState, FramesOfPushAndPop)
{
    std::vector<compositor::PageShot> shots;
    shots.push_back(compositor::PageShot::make(4, 2, std::vector<uint32_t>(8, 1)));
    RouteState push;
    push.start_push();
    auto start = push.frame(shots, 320);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->offset_px, 320u) << "the new page starts off the right edge";
    // The frame points into the caller's list instead of holding a copy, so the list must stay
    // unchanged while the frame is in use.
    EXPECT_EQ(start->shot, &shots.back());
    EXPECT_FALSE(start->shot_on_top);

    RouteState pop;
    // The popped picture is kept by the state itself and not looked up in the list. Its pixels are
    // 2 and the list's are 1, so the check below shows which one was chosen.
    pop.start_pop(compositor::PageShot::make(4, 2, std::vector<uint32_t>(8, 2)));
    auto first = pop.frame(shots, 320);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->offset_px, 0u) << "the popped page starts where it was";
    ASSERT_TRUE(first->shot);
    EXPECT_EQ(first->shot->pixels[0], 2u);
    EXPECT_TRUE(first->shot_on_top);
    // A popped page without pixels slides out black rather than as another picture.
    RouteState empty;
    empty.start_pop(compositor::PageShot {});
    // There is still a frame with an offset, but its picture pointer is null, so whoever draws it
    // must check for that.
    EXPECT_EQ(empty.frame(shots, 320)->shot, nullptr);
}

} // namespace
} // namespace zrv::host::frame
