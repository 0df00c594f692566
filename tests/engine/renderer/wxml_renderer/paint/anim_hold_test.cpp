#include "engine/parser/wxss/parser.h"
#include "engine/renderer/anim/clock.h"
#include "engine/renderer/anim/timeline.h"
#include "engine/renderer/wxml_renderer/anim_hold.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace zrv::wxml_renderer {
namespace {

// Timelines at scale 1: a slide of 100 px, a fade to 0, a tint and a turn, each over the
// animation's duration.
const char* const kKeyframes = "@keyframes slide{to{transform:translateX(100px)}}"
                               "@keyframes fade{to{opacity:0}}"
                               "@keyframes tint{to{background-color:#00f}}"
                               "@keyframes turn{to{transform:rotate(90deg)}}";

struct Timelines {
    std::map<std::string, anim::Timeline, std::less<>> lines;
    Timelines()
    {
        const wxss::StyleSheet s = test::sheet(kKeyframes);
        for (const auto& rule : s.keyframes)
            lines.emplace(rule.name, anim::Timeline::from_rule(rule, 375, 1));
    }
    const anim::Timeline* operator()(std::string_view name) const
    {
        const auto it = lines.find(name);
        return it == lines.end() ? nullptr : &it->second;
    }
    AnimHold::TimelineFn fn() const
    {
        return [this](std::string_view n) { return (*this)(n); };
    }
};

// A 100 x 40 box at (100, 100) animated by `shorthand`, last repainted at `painted_at`
// (seconds since it started), reporting its box grown by 10.
HoldEntry entry_for(const Timelines& lines, const char* shorthand, double painted_at, float cost)
{
    HoldEntry e;
    e.spec = *components::AnimationSpec::parse_shorthand(shorthand);
    e.base.opacity = 1;
    e.base.transform = components::Transform {};
    e.base.background = Color::rgba(255, 0, 0);
    e.width = 100;
    e.height = 40;
    e.geometry = HoldGeometry { 100, 100, 200, 140, 150, 120, std::hypot(50.0f, 20.0f) };
    e.reported = PaintRect { 90, 90, 120, 60 };
    e.clip = PaintRect { 0, 0, 750, 1600 };
    e.paint_time = painted_at;
    e.painted = anim_hold::look_at(e, lines(e.spec.name), painted_at);
    e.cost_ms = cost;
    return e;
}

// Whether one element is held on a frame at `now`, after its last repaint at `painted_at`
// that cost `cost` ms: sub-pixel motion waits, visible motion waits three times the cost (at
// most 0.5 s), a finished animation and a colour change repaint at once.
TEST(AnimHold, DecidesEachElementByMotionCostAndEnd)
{
    const Timelines lines;
    struct Case {
        const char* name;
        const char* animation;
        float cost;
        double painted_at, now;
        bool held;
    } cases[] = {
        { "new, half a pixel", "slide 10s linear infinite", 0, 0, 0.05, true },
        { "new, 1.1 px", "slide 10s linear infinite", 0, 0, 0.11, false },
        { "100 ms repaint, 2.9 px", "slide 10s linear infinite", 100, 1, 1.29, true },
        { "100 ms repaint, after 0.3 s", "slide 10s linear infinite", 100, 1, 1.3, false },
        { "300 ms repaint, after 0.49 s", "slide 10s linear infinite", 300, 1, 1.49, true },
        { "300 ms repaint, capped at 0.5 s", "slide 10s linear infinite", 300, 1, 1.5, false },
        { "past its end", "slide 1s linear 1", 0, 0.995, 1.0, false },
        { "infinite, sub-pixel late", "slide 1s linear infinite", 0, 100.0, 100.001, true },
        { "colour step", "tint 100s linear infinite", 0, 1, 1.4, false },
        { "colour step within the hold", "tint 100s linear infinite", 1000, 1, 1.4, true },
        { "opacity 0.004 within the hold", "fade 1s linear infinite", 100, 0.1, 0.104, true },
        { "opacity 0.004 after the hold", "fade 1s linear infinite", 1, 0.1, 0.104, false },
        { "a turn of 2 degrees", "turn 45s linear infinite", 0, 0, 1, false },
        { "a turn of 0.2 degrees", "turn 45s linear infinite", 0, 0, 0.1, true },
    };
    for (const Case& c : cases) {
        AnimHold hold;
        hold.set_enabled(true);
        HoldEntry e = entry_for(lines, c.animation, c.painted_at, c.cost);
        hold.record(1, e, true);
        // `record` makes a new entry with cost 0; the cost comes from the last repaint.
        if (c.cost > 0) {
            HoldEntry* in = hold.find(1);
            ASSERT_TRUE(in);
            in->repaint = true;
            hold.record_cost(c.cost);
        }
        const std::vector<PaintRect> out
            = hold.plan(std::vector<PaintRect> { e.reported }, c.now, lines.fn());
        EXPECT_EQ(hold.held_count(), c.held ? 1u : 0u) << c.name;
        EXPECT_EQ(out.empty(), c.held) << c.name;
    }
}

TEST(AnimHold, ChangeCountsInkMotionOpacityLevelsAndColours)
{
    const HoldGeometry g { 0, 0, 100, 40, 50, 20, 60 };
    HoldLook a;
    HoldLook b = a;
    b.opacity = 1 - 0.004f;
    EXPECT_NEAR(anim_hold::change(g, a, b), 1.02f, 1e-3f);
    b = a;
    b.translate_x = 3;
    b.translate_y = 4;
    EXPECT_NEAR(anim_hold::change(g, a, b), 5, 1e-4f);
    // A uniform scale moves the farthest ink by the radius times the step.
    b = a;
    b.scale_x = b.scale_y = 1.01f;
    EXPECT_NEAR(anim_hold::change(g, a, b), 0.6f, 1e-3f);
    b = a;
    b.rotate = 90;
    EXPECT_NEAR(anim_hold::change(g, a, b), 60 * std::sqrt(2.0f), 1e-3f);
    b = a;
    b.colour = Color::rgba(0, 0, 0);
    EXPECT_TRUE(std::isinf(anim_hold::change(g, a, b)));
    b = a;
    b.background = Color::rgba(1, 2, 3);
    EXPECT_TRUE(std::isinf(anim_hold::change(g, a, b)));
    // Where it can paint: a moved box grows by its move; a turned one is a square about its
    // origin; both cut to the clip.
    HoldLook moved;
    moved.translate_x = -7.5f;
    EXPECT_EQ(anim_hold::current_rect(g, moved, PaintRect { 0, 0, 500, 500 }),
        (PaintRect { 0, 0, 110, 50 }));
    EXPECT_EQ(anim_hold::current_rect(g, moved, PaintRect { -50, -50, 500, 500 }),
        (PaintRect { -10, -10, 120, 60 }));
    HoldLook turned;
    turned.rotate = 30;
    EXPECT_EQ(anim_hold::current_rect(g, turned, PaintRect { 0, 0, 500, 500 }),
        (PaintRect { 0, 0, 50 + 62, 20 + 62 }));
    EXPECT_EQ(anim_hold::current_rect(g, turned, PaintRect { 600, 600, 10, 10 }).width, 0);
}

// Candidates: one reported only by held elements is left out, one nobody reports passes,
// one reported by a held and a free element becomes the union with the free one's place; a
// held element inside a rect repainted anyway is released; the end of a frame keeps held
// elements that were not painted and drops the rest.
TEST(AnimHold, PlanFiltersCandidatesAndTheFrameEndKeepsHeldElements)
{
    const Timelines lines;
    AnimHold hold;
    // Off: candidates pass and nothing is kept.
    const std::vector<PaintRect> some { { 1, 2, 3, 4 } };
    EXPECT_EQ(hold.plan(some, 1, lines.fn()), some);

    hold.set_enabled(true);
    HoldEntry slow = entry_for(lines, "slide 100s linear infinite", 0, 0); // 0.1 px at 0.1 s
    HoldEntry fast = entry_for(lines, "slide 1s linear infinite", 0, 0); // 10 px at 0.1 s
    fast.geometry = HoldGeometry { 400, 100, 500, 140, 450, 120, 54 };
    fast.reported = PaintRect { 390, 90, 120, 60 };
    HoldEntry shared = entry_for(lines, "slide 1s linear infinite", 0, 0);
    shared.geometry = HoldGeometry { 100, 300, 200, 340, 150, 320, 54 };
    shared.reported = slow.reported;
    hold.record(1, slow, true);
    hold.record(2, fast, true);
    const PaintRect nobody { 600, 600, 10, 10 };
    std::vector<PaintRect> out = hold.plan(
        std::vector<PaintRect> { slow.reported, nobody, fast.reported }, 0.1, lines.fn());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], nobody);
    EXPECT_EQ(out[1], (PaintRect { 388, 88, 124, 64 })); // the box moved 10 px, grown by 12
    EXPECT_EQ(hold.held_count(), 1u);

    // A free element sharing the held one's rectangle brings it back, grown to its place.
    hold.record(3, shared, true);
    out = hold.plan(std::vector<PaintRect> { slow.reported }, 0.1, lines.fn());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (PaintRect { 88, 90, 124, 262 }));
    // That union holds the slow element's rectangle and place: it is released for the frame.
    EXPECT_FALSE(hold.find(1)->held);

    // Painted: a held element keeps its paint time; a free one takes the new one.
    hold.erase(3);
    out = hold.plan(std::vector<PaintRect> { slow.reported, fast.reported }, 0.15, lines.fn());
    ASSERT_TRUE(hold.find(1)->held);
    HoldEntry again = slow;
    again.paint_time = 0.15;
    hold.record(1, again, true);
    EXPECT_EQ(hold.find(1)->paint_time, 0);
    HoldEntry fast_again = fast;
    fast_again.paint_time = 0.15;
    hold.record(2, fast_again, true);
    EXPECT_EQ(hold.find(2)->paint_time, 0.15);
    // ... unless this paint did not reach its pixels.
    fast_again.paint_time = 0.2;
    hold.record(2, fast_again, false);
    EXPECT_EQ(hold.find(2)->paint_time, 0.15);
    // Another animation on the element starts a new entry.
    HoldEntry other = entry_for(lines, "turn 1s linear infinite", 0.15, 0);
    hold.record(2, other, true);
    EXPECT_EQ(hold.find(2)->spec.name, "turn");

    // Frame end, twice: the first clears the painted marks; then the held element that was
    // not painted puts its rectangle back and keeps frames coming, the free one is dropped.
    std::vector<PaintRect> bounds;
    EXPECT_FALSE(hold.end_of_frame(bounds));
    EXPECT_TRUE(bounds.empty());
    EXPECT_TRUE(hold.end_of_frame(bounds));
    EXPECT_EQ(bounds, (std::vector<PaintRect> { slow.reported }));
    EXPECT_TRUE(hold.find(1));
    EXPECT_FALSE(hold.find(2));
    EXPECT_TRUE(hold.end_of_frame(bounds));
    EXPECT_EQ(bounds.size(), 1u) << "an equal rectangle is not added twice";

    hold.set_enabled(false);
    EXPECT_TRUE(hold.empty());
}

// Through the page pass: with the hold on, an animated card gets an entry whose reported
// rectangle is what it added to the animated bounds; held, it paints at its last repaint
// wherever the page is painted again, so a repaint over it changes nothing.
TEST(AnimHold, PagePassRecordsAndPaintsHeldCardsAtTheirRepaint)
{
    const char* wxss = ".c{margin:40px;width:100px;height:40px;background:#f80}"
                       ".slide{animation:slide 2s linear infinite}"
                       "@keyframes slide{to{transform:translateX(200px)}}";
    test::Page page(wxss, R"(<view class="c slide"/>)", "{}", 2, 375, 300);
    WxmlPainter& p = test::painter_of(page);
    const anim::Instant origin = anim::origin();
    const auto at = [&](double s) {
        anim::set_frame_instant(origin
            + std::chrono::duration_cast<anim::Instant::duration>(
                std::chrono::duration<double>(1000 + s)));
    };
    page.renderer->set_anim_hold(true);
    at(0);
    const Canvas first = test::paint_page(page);
    const std::vector<PaintRect> bounds = page.renderer->take_page_animated_bounds();
    ASSERT_EQ(bounds.size(), 1u);
    ASSERT_EQ(p.anim_hold().size(), 1u);
    EXPECT_EQ(p.anim_hold().entries().begin()->second.reported, bounds[0]);

    // 0.1 s later the card moved 20 px: the plan asks for it; 1 ms later it is held.
    at(0.001);
    EXPECT_TRUE(page.renderer->anim_hold_plan(bounds).empty());
    EXPECT_EQ(page.renderer->anim_held_count(), 1u);
    // Held, a full repaint shows the card as first painted.
    EXPECT_TRUE(test::same_pixels(test::paint_page(page), first));
    (void)page.renderer->take_page_animated_bounds();
    at(0.1);
    EXPECT_EQ(page.renderer->anim_hold_plan(bounds).size(), 1u);
    EXPECT_FALSE(test::same_pixels(test::paint_page(page), first));

    // Off: the entries go and the candidates pass unchanged.
    page.renderer->set_anim_hold(false);
    EXPECT_EQ(page.renderer->anim_hold_plan(bounds), bounds);
    EXPECT_EQ(p.anim_hold().size(), 0u);
    anim::set_frame_instant(std::nullopt);
}

} // namespace
} // namespace zrv::wxml_renderer
