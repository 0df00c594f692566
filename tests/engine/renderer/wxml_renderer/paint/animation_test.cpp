#include "engine/parser/wxss/parser.h"
#include "engine/renderer/anim/clock.h"
#include "engine/renderer/anim/timeline.h"
#include "engine/renderer/wxml_renderer/animation.h"
#include "engine/renderer/wxml_renderer/transform_cache.h"
#include "engine/renderer/wxml_renderer/xform_layers.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zrv::wxml_renderer {
namespace {

using components::Transform;
using test::at;
using test::Page;
using test::paint_page;
using test::painter_of;

constexpr Color kWhite = Color::rgba(255, 255, 255);
constexpr Color kRed = Color::rgba(255, 0, 0);

anim::Timeline timeline_of(std::string_view keyframes)
{
    const wxss::StyleSheet s = test::sheet(keyframes);
    EXPECT_FALSE(s.keyframes.empty());
    return anim::Timeline::from_rule(s.keyframes.front(), 375, 2);
}

// Each property over its own steps, with and without the element's own value as the base.
TEST(AnimTimeline, SamplesEachPropertyOverItsOwnSteps)
{
    const anim::Timeline fade = timeline_of("@keyframes a{0%{opacity:0}100%{opacity:1}}");
    EXPECT_FLOAT_EQ(*fade.sample(0.5f).opacity, 0.5f);

    const anim::Timeline middle = timeline_of("@keyframes a{50%{opacity:0.5}}");
    anim::FrameValues base;
    base.opacity = 1;
    const float with_base[][2]
        = { { 0, 1 }, { 0.25f, 0.75f }, { 0.5f, 0.5f }, { 0.75f, 0.75f }, { 1, 1 } };
    for (const auto& [p, want] : with_base) {
        EXPECT_FLOAT_EQ(*middle.sample(p).opacity, 0.5f) << p;
        EXPECT_FLOAT_EQ(*middle.sample_with_base(base, p).opacity, want) << p;
    }
    // A last step at 100% holds even with a base; a first step at 0% never blends from it.
    const anim::Timeline ends = timeline_of("@keyframes a{0%{opacity:0.2}100%{opacity:0.4}}");
    EXPECT_FLOAT_EQ(*ends.sample_with_base(base, 1).opacity, 0.4f);
    EXPECT_FLOAT_EQ(*ends.sample_with_base(base, 0).opacity, 0.2f);
    // Equal offsets: the later step of the rule is the one before any later progress.
    const anim::Timeline twins
        = timeline_of("@keyframes a{0%{opacity:0}50%{opacity:0.2}50%{opacity:0.8}100%{opacity:1}}");
    EXPECT_FLOAT_EQ(*twins.sample(0.75f).opacity, 0.9f);

    const anim::Timeline mixed = timeline_of("@keyframes a{0%{opacity:0}50%{color:#ff0000}"
                                             "100%{opacity:1}}");
    const anim::AnimatedValues v = mixed.sample(0.25f);
    EXPECT_FLOAT_EQ(*v.opacity, 0.25f);
    EXPECT_EQ(*v.colour, kRed);
    EXPECT_FALSE(v.transform);

    // Colours interpolate alpha too, halves rounded away from zero.
    const anim::Timeline colour
        = timeline_of("@keyframes a{from{background-color:rgba(0,0,0,0)}to{background:#fff}}");
    EXPECT_EQ(*colour.sample(0.5f).background, Color::rgba(128, 128, 128, 128));

    // Transforms part by part: a turn passes 180 degrees; percent and px stay apart.
    const anim::Timeline turn = timeline_of(
        "@keyframes a{from{transform:rotate(0deg) translateX(50%)}to{transform:rotate(1turn) "
        "translateY(10px)}}");
    const Transform t = *turn.sample(0.5f).transform;
    EXPECT_FLOAT_EQ(t.rotate, 180);
    EXPECT_FLOAT_EQ(t.translate_x_pct, 0.25f);
    EXPECT_FLOAT_EQ(t.translate_y, 10); // 5 CSS px at scale 2
}

TEST(AnimTimeline, PaddingForScaleAndTurn)
{
    Transform scaled;
    scaled.scale_x = scaled.scale_y = 2;
    Transform turned;
    turned.rotate = 45;
    const anim::Timeline none = timeline_of("@keyframes a{from{opacity:0}}");
    EXPECT_EQ(none.max_padding(std::nullopt, 100, 50), 0);
    EXPECT_EQ(none.max_padding(scaled, 100, 50), 52);
    EXPECT_EQ(none.max_padding(turned, 100, 50), 33);
}

// Script steps played at a time: identity values for missing arguments, a zero-length step
// applied at once, the last state held once every step ended.
TEST(ScriptAnimation, StepsPlayInOrder)
{
    const std::string steps = R"({"actions":[
        {"animates":[{"type":"translateX","args":[100]},{"type":"scale","args":[2]}],
         "option":{"transition":{"duration":1000,"delay":0,"timingFunction":"linear"}}},
        {"animates":[{"type":"rotateX","args":[60]},{"type":"opacity","args":[0.5]}],
         "option":{"transition":{"duration":0,"delay":1000}}}]})";
    struct Case {
        double at;
        float tx, sx, sy;
        std::optional<float> opacity;
        bool running;
    };
    const Case cases[] = {
        { 0, 0, 1, 1, std::nullopt, true },
        { 0.5, 100, 1.5f, 1.5f, std::nullopt, true },
        { 0.999, 199.8f, 1.999f, 1.999f, std::nullopt, true },
        { 1.5, 200, 2, 0.5f, 0.5f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const auto s = script_animation::sample(steps, c.at, 2);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->transform.translate_x, c.tx, 1e-3f);
        EXPECT_NEAR(s->transform.scale_x, c.sx, 1e-3f);
        EXPECT_NEAR(s->transform.scale_y, c.sy, 1e-3f);
        EXPECT_EQ(s->opacity.has_value(), c.opacity.has_value());
        EXPECT_EQ(s->running, c.running);
    }
    // A colour step blends from the element's own background (as the CSS transition it stands
    // for); without one the new colour shows at once.
    const std::string tint = R"({"actions":[{"animates":[{"type":"backgroundColor",)"
                             R"("args":["#0000ff"]}],"option":{"transition":{"duration":1000,)"
                             R"("timingFunction":"linear"}}}]})";
    const auto blended = script_animation::sample(tint, 0.25, 2, Color::rgba(255, 0, 0));
    ASSERT_TRUE(blended && blended->background);
    EXPECT_EQ(*blended->background, Color::rgba(191, 0, 64, 255));
    const auto plain = script_animation::sample(tint, 0.25, 2);
    ASSERT_TRUE(plain && plain->background);
    EXPECT_EQ(*plain->background, Color::rgba(0, 0, 255, 255));
    // A zero-length step applies as soon as the one before ends, whatever its delay.
    EXPECT_FALSE(script_animation::sample(R"({"actions":[]})", 0, 1));
    EXPECT_FALSE(script_animation::sample("{'actions': 3}", 0, 1));
    EXPECT_FALSE(script_animation::sample("not json actions", 0, 1));
    // Single quotes are read as double ones; a huge duration saturates (at a year) instead of
    // overflowing.
    const auto quoted
        = script_animation::sample("{'actions':[{'animates':[{'type':'rotate','args':[90]}],"
                                   "'option':{'transition':{'duration':1e300}}}]}",
            1e6, 1);
    ASSERT_TRUE(quoted);
    EXPECT_TRUE(quoted->running);
    EXPECT_TRUE(std::isfinite(quoted->transform.rotate));
}

// Start times are taken at an element's first paint: a page opened long after the process
// started shows its finite animations from their beginning.
TEST(AnimationState, StartsAtTheFirstPaintOnALongRunningClock)
{
    const wxss::StyleSheet s
        = test::sheet(".a{animation:fade 1s linear forwards}@keyframes fade{from{opacity:0}"
                      "to{opacity:1}}");
    Page page(".a{animation:fade 1s linear forwards;width:10px;height:10px}"
              "@keyframes fade{from{opacity:0}to{opacity:1}}",
        R"(<view class="a" id="a"/>)");
    page.layout();
    const RenderNode& node = *page.find("a");
    AnimationState state;
    PaintState paint;
    const anim::Instant far = anim::origin() + std::chrono::hours(36);
    anim::set_virtual_instant(far);
    auto first = state.resolve(node, "a", s, 375, 1, paint);
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->style.opacity, 0);
    EXPECT_TRUE(first->running);
    anim::set_virtual_instant(far + std::chrono::milliseconds(16));
    EXPECT_NEAR(state.resolve(node, "a", s, 375, 1, paint)->style.opacity, 0.016f, 1e-5f);
    // Another element with the same animation starts on its own first paint.
    EXPECT_FLOAT_EQ(state.resolve(node, "b", s, 375, 1, paint)->style.opacity, 0);
    anim::set_virtual_instant(far + std::chrono::seconds(2));
    paint.animating_count = 0;
    EXPECT_FLOAT_EQ(state.resolve(node, "a", s, 375, 1, paint)->style.opacity, 1);
    EXPECT_EQ(paint.animating_count, 0u);
    anim::set_virtual_instant(std::nullopt);

    // A pinned time is the time since every animation started.
    paint.pinned_anim_time = 0.25;
    EXPECT_FLOAT_EQ(state.resolve(node, "c", s, 375, 1, paint)->style.opacity, 0.25f);
}

TEST(AnimationState, ScriptStartsAreBoundedAndFollowThePage)
{
    AnimationState state;
    PaintState paint;
    const wxss::StyleSheet s;
    const auto steps = [](int n) {
        return "{\"actions\":[{\"animates\":[{\"type\":\"translateX\",\"args\":["
            + std::to_string(n) + "]}]}]}";
    };
    RenderNode node;
    for (int i = 0; i <= int(AnimationState::kMaxStarts); ++i) {
        node.attrs["animation"] = steps(i);
        (void)state.resolve(node, "x", s, 375, 1, paint);
    }
    EXPECT_EQ(state.script_start_count(), AnimationState::kMaxStarts + 1);
    node.attrs["animation"] = steps(-1);
    (void)state.resolve(node, "x", s, 375, 1, paint);
    EXPECT_EQ(state.script_start_count(), 1u);

    // Pruning keeps the steps a node still carries.
    RenderNode other = node;
    other.attrs["animation"] = steps(-2);
    (void)state.resolve(other, "y", s, 375, 1, paint);
    EXPECT_EQ(state.script_start_count(), 2u);
    state.prune_script_starts(std::span(&node, 1));
    EXPECT_EQ(state.script_start_count(), 1u);
}

TEST(AnimationState, OpacitiesMultiplyAndBackgroundsReplaceGradients)
{
    Page page(".a{opacity:0.5;width:10px;height:10px;background:linear-gradient(red,blue);"
              "animation:f 1s both}@keyframes f{from{opacity:0.5;background-color:#00ff00}}",
        R"(<view class="a" id="a" animation="{{s}}"/>)",
        R"({"s":{"actions":[{"animates":[{"type":"opacity","args":[0.5]}],)"
        R"("option":{"transition":{"duration":0}}}]}})");
    page.layout();
    AnimationState state;
    PaintState paint;
    paint.pinned_anim_time = 0;
    const auto r = state.resolve(*page.find("a"), "a", page.renderer->style_sheet(), 375, 1, paint);
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->style.opacity, 0.25f);
    EXPECT_EQ(*r->style.background_color, Color::rgba(0, 255, 0));
    EXPECT_FALSE(r->style.linear_gradient);
}

// Painting: a translation moves the subtree and its hit regions; a turn pastes a raster about
// the origin while hits stay on the untransformed box; bad transforms paint in place.
TEST(TransformPaint, TranslationMovesPixelsAndHits)
{
    Page page(".a{width:20px;height:20px;background:#f00;transform:translateX(10px)}",
        R"(<view class="a" bindtap="t"/>)");
    const Canvas canvas = paint_page(page);
    EXPECT_EQ(at(canvas, 5, 5), kWhite);
    EXPECT_EQ(at(canvas, 25, 5), kRed);
    const auto& bindings = page.renderer->paint_state().reg.event_bindings;
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_FLOAT_EQ(bindings[0].rect.x, 10);
}

TEST(TransformPaint, TurnedCardKeepsItsUntransformedHitBox)
{
    Page page(".a{margin:50px;width:100px;height:40px;background:#f00;transform:rotate(90deg)}",
        R"(<view class="a" bindtap="t"/>)");
    const Canvas canvas = paint_page(page);
    // Turned a quarter about its centre (100, 70): 40 wide and 100 tall.
    EXPECT_EQ(at(canvas, 100, 30), kRed);
    EXPECT_EQ(at(canvas, 60, 70), kWhite);
    const auto& bindings = page.renderer->paint_state().reg.event_bindings;
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_FLOAT_EQ(bindings[0].rect.x, 50);
    EXPECT_FLOAT_EQ(bindings[0].rect.y, 50);
    EXPECT_FLOAT_EQ(bindings[0].rect.width, 100);
}

TEST(TransformPaint, OversizedOrBadTransformsPaintInPlace)
{
    const char* const kStyles[] = {
        "transform:scale(30)", // a raster far over 4096 px
        "transform:scale(1e39) rotate(10deg)", // not finite once parsed
    };
    for (const char* style : kStyles) {
        SCOPED_TRACE(style);
        Page page(
            std::string(".a{margin:20px;width:200px;height:200px;background:#f00;") + style + "}",
            R"(<view class="a"/>)");
        const Canvas canvas = paint_page(page);
        EXPECT_EQ(at(canvas, 10, 10), kWhite);
        EXPECT_EQ(at(canvas, 30, 30), kRed);
        EXPECT_EQ(at(canvas, 215, 215), kRed);
    }
}

// The raster's margin covers the shadow, not only what the scale needs: a 20 px shadow under
// scale(1.02) once lost all but 3 px.
TEST(TransformPaint, ShadowReachesPastTheScaleMargin)
{
    Page page(".a{margin:60px;width:100px;height:100px;background:#fff;"
              "box-shadow:0 0 0 20px #f00;transform:scale(1.02)}",
        R"(<view class="a"/>)");
    const Canvas canvas = paint_page(page);
    EXPECT_EQ(at(canvas, 110, 44), kRed); // 16 px above the box
    EXPECT_EQ(at(canvas, 110, 30), kWhite);
}

// The area an animated card asks to repaint holds its shadow wherever the animation takes the
// box: moved by 50 px, and scaled by 1.5 (the shadow grows with it). The shadow's reach once
// stood in for the transform's instead of adding to it, leaving a trail of shadow behind.
TEST(TransformPaint, AnimatedBoundsHoldTheShadowBeyondTheTransformedBox)
{
    struct Case {
        const char* name;
        const char* keyframes;
        float right; // the shadow's furthest right edge at any time, css px
    } cases[] = {
        { "move", "@keyframes a{to{transform:translateX(50px)}}", 60 + 100 + 50 + 20 },
        { "scale", "@keyframes a{to{transform:scale(1.5)}}", 110 + 1.5f * (50 + 20) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(std::string(".a{margin:60px;width:100px;height:40px;background:#fff;"
                              "box-shadow:0 0 0 20px #f00;animation:a 1s linear infinite}")
                + c.keyframes,
            R"(<view class="a"/>)");
        (void)paint_page(page);
        const std::vector<PaintRect> bounds = page.renderer->take_page_animated_bounds();
        ASSERT_EQ(bounds.size(), 1u);
        EXPECT_GE(bounds[0].x + bounds[0].width, c.right);
        EXPECT_LE(bounds[0].x, 60 - 20 - (c.name[0] == 's' ? 25 : 0));
    }
}

TEST(TransformCache, EvictsTheLeastRecentlyUsedWithinItsLimits)
{
    const auto raster
        = [](std::uint32_t w, std::uint32_t h) { return Canvas::create(w, h).release_value(); };
    TransformCache cache;
    for (std::uint64_t id = 0; id < TransformCache::kMaxEntries; ++id)
        (void)cache.put(id, { 1, 1, id }, raster(1, 1));
    EXPECT_TRUE(cache.touch(0, { 1, 1, 0 })); // 0 is now the most recent, 1 the oldest
    (void)cache.put(999, { 1, 1, 0 }, raster(1, 1));
    EXPECT_EQ(cache.size(), TransformCache::kMaxEntries);
    EXPECT_TRUE(cache.entry(0));
    EXPECT_FALSE(cache.entry(1));

    // A different key misses and keeps the old entry until a put replaces it.
    EXPECT_FALSE(cache.touch(0, { 1, 2, 0 }));
    EXPECT_EQ(cache.entry(0)->key, (TransformCache::Key { 1, 1, 0 }));

    // Bytes: two 16 MiB rasters do not fit together; a lone 30 MiB one stays.
    TransformCache big;
    (void)big.put(1, {}, raster(2048, 2048));
    (void)big.put(2, {}, raster(2048, 2048));
    EXPECT_FALSE(big.entry(1));
    EXPECT_TRUE(big.entry(2));
    (void)big.put(2, {}, raster(2048, 3840));
    EXPECT_TRUE(big.entry(2));
    // A raster with nothing visible has no content to paste.
    EXPECT_FALSE(big.entry(2)->content);
    EXPECT_NE(big.entry(2)->serial, 0u);
}

// One-colour rasters with equal alpha planes share one plane, whatever node they belong to;
// another colour or shape gets its own, and an entry replaced leaves the others' plane alone.
TEST(TransformCache, LikeCardsShareOneAlphaPlane)
{
    const auto card = [](std::uint32_t colour) {
        Canvas c = Canvas::create(40, 30).release_value();
        c.fill_round_rect(colour, 4, 4, 32, 22, 5);
        return c;
    };
    TransformCache cache;
    const auto plane_of = [&](std::uint64_t id) {
        const TransformCache::Entry* e = cache.entry(id);
        return e ? e->mono.get() : nullptr;
    };
    (void)cache.put(1, { 40, 30, 1 }, card(0xFFFF8800u));
    const compose::MonoAlpha* orange = plane_of(1);
    ASSERT_TRUE(orange);
    (void)cache.put(2, { 40, 30, 2 }, card(0xFFFF8800u));
    EXPECT_EQ(plane_of(2), orange) << "a like card";
    (void)cache.put(3, { 40, 30, 3 }, card(0xFF0088FFu));
    ASSERT_TRUE(plane_of(3));
    EXPECT_NE(plane_of(3), orange) << "another colour";
    Canvas dotted = card(0xFFFF8800u);
    dotted.set_pixel(2, 2, 0xFFFF8800u);
    (void)cache.put(4, { 40, 30, 4 }, std::move(dotted));
    ASSERT_TRUE(plane_of(4));
    EXPECT_NE(plane_of(4), orange) << "another shape";
    EXPECT_EQ(cache.entry(4)->mono->alpha[size_t(3 * cache.entry(4)->mono->stride + 3)], 255);

    (void)cache.put(1, { 40, 30, 5 }, card(0xFF0088FFu));
    EXPECT_EQ(plane_of(1), plane_of(3));
    EXPECT_EQ(plane_of(2), orange);
    EXPECT_EQ(cache.entry(2)->mono->colour, orange->colour);
}

// The hit and serial counters are shared by every renderer of the process, whatever thread
// each runs on: serials stay unique and no hit is lost (the thread sanitizer build runs this
// too).
TEST(TransformCache, CountersAreSharedSafelyAcrossThreads)
{
    constexpr int kThreads = 4, kRasters = 200;
    const std::uint64_t hits = transform_cache_hits();
    std::vector<std::vector<std::uint64_t>> serials(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &serials] {
            TransformCache cache;
            for (std::uint64_t id = 0; id < kRasters; ++id) {
                serials[size_t(t)].push_back(
                    cache.put(id, { 1, 1, id }, Canvas::create(1, 1).release_value()).serial);
                if (cache.touch(id, { 1, 1, id })) count_transform_cache_hit();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::uint64_t> distinct;
    for (const auto& list : serials)
        distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), size_t(kThreads) * kRasters);
    EXPECT_FALSE(distinct.contains(0));
    EXPECT_EQ(transform_cache_hits(), hits + std::uint64_t(kThreads) * kRasters);
}

// A turned static card is drawn once into a raster of its box and margin, and served from
// the cache on the next paint while its class, size and children stay; a class change or the
// switch paints it anew.
TEST(TransformCache, ServesAStaticTurnedCardUntilItChanges)
{
    Page page(".a{margin:50px;width:100px;height:40px;background:#f00;transform:rotate(45deg)}"
              ".b{background:#00f}",
        R"(<view id="card" class="{{c}}" bindtap="t"/>)", R"({"c":"a"})");
    const Canvas first = paint_page(page);
    const TransformCache& cache = page.renderer->offscreen().transform_cache;
    ASSERT_EQ(cache.size(), 1u);
    const TransformCache::Entry& entry = cache.entries().begin()->second;
    EXPECT_EQ(entry.raster.width(), 172u);
    EXPECT_EQ(entry.raster.height(), 112u);
    const std::uint64_t serial = entry.serial;
    const std::uint64_t hits = transform_cache_hits();
    const Canvas second = paint_page(page);
    EXPECT_EQ(transform_cache_hits(), hits + 1);
    EXPECT_TRUE(test::same_pixels(first, second));
    // The hit still registers the card at its untransformed box.
    const auto& bindings = page.renderer->paint_state().reg.event_bindings;
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_FLOAT_EQ(bindings[0].rect.x, 50);

    page.set(R"({"c":"a b"})");
    const Canvas recoloured = paint_page(page);
    EXPECT_EQ(transform_cache_hits(), hits + 1);
    EXPECT_NE(cache.entries().begin()->second.serial, serial);
    EXPECT_EQ(at(recoloured, 100, 70).b, 255);

    setenv("ZORV_NO_TRANSFORM_CACHE", "", 1);
    const std::uint64_t before = transform_cache_hits();
    (void)paint_page(page);
    (void)paint_page(page);
    EXPECT_EQ(transform_cache_hits(), before);
    unsetenv("ZORV_NO_TRANSFORM_CACHE");
}

// A loading button turns its spinner twelve spokes a second and asks for the next frame over
// its box, except while painted offscreen or with no area.
TEST(SelfAnim, LoadingButtonSpinsTwelveStepsASecond)
{
    Page page("", R"(<button id="b" loading="true">x</button><view id="v"/>)");
    page.layout();
    WxmlPainter& p = painter_of(page);
    Canvas canvas = Canvas::create(10, 10).release_value();
    PaintState& state = page.renderer->paint_state();
    const RenderNode& button = *page.find("b");
    const std::pair<double, std::uint32_t> phases[] = { { 0.95, 11 }, { 1.0, 0 }, { -3.0, 0 } };
    for (const auto& [t, phase] : phases) {
        state.pinned_anim_time = t;
        EXPECT_EQ(p.self_anim(canvas, button, "b", Box { 0, 0, 10, 10 }).spinner_phase, phase) << t;
    }
    EXPECT_FALSE(p.self_anim(canvas, *page.find("v"), "v", Box { 0, 0, 10, 10 }).spinner_phase);

    state.pinned_anim_time.reset();
    state.page_animated_bounds.clear();
    state.animating_count = 0;
    (void)p.self_anim(canvas, button, "b", Box { 0, 0, 0, 10 });
    p.set_no_cull(true);
    (void)p.self_anim(canvas, button, "b", Box { 0, 0, 10, 10 });
    p.set_no_cull(false);
    EXPECT_TRUE(state.page_animated_bounds.empty());
    EXPECT_EQ(state.animating_count, 2u);
    EXPECT_TRUE(state.wants_frame);
    (void)p.self_anim(canvas, button, "b", Box { 5, 5, 10, 10 });
    EXPECT_EQ(state.page_animated_bounds, (std::vector<PaintRect> { { 4, 4, 12, 12 } }));
}

} // namespace
} // namespace zrv::wxml_renderer

namespace zrv::wxml_renderer {
namespace {

// A scripted run of 120 frames (spinning, fading and recolouring cards, a turned card with a
// shadow whose class toggles, script steps and a scroll) paints the same bytes with the
// transform cache as without it.
TEST(TransformCache, ScriptedRunMatchesTheUncachedRun)
{
    const char* wxss = ".c{margin:12px;width:90px;height:40px;background:#f80;color:#fff}"
                       ".spin{animation:spin 1.5s linear infinite}"
                       ".fade{animation:fade 1s ease-in-out infinite alternate}"
                       ".tint{animation:tint 2s steps(4,start) infinite}"
                       ".turned{transform:rotate(20deg) scale(1.05);box-shadow:0 0 20px #000}"
                       ".blue{background:#00f}"
                       "@keyframes spin{to{transform:rotate(1turn)}}"
                       "@keyframes fade{from{opacity:1}to{opacity:0.2;transform:translateX(30%)}}"
                       "@keyframes tint{from{background-color:#0f0}to{background-color:#f0f}}";
    const char* wxml
        = R"(<view class="c spin">spin</view><view class="c fade">fade</view>)"
          R"(<view class="c tint">tint</view><view class="c turned {{k}}">turned</view>)"
          R"(<view class="c" animation="{{steps}}">steps</view>)"
          R"(<view style="height:600px"/>)";
    const auto data = [](int frame) {
        return std::string(R"({"k":")") + (frame / 30 % 2 ? "blue" : "")
            + R"(","steps":{"actions":[{"animates":[{"type":"rotate","args":[90]},)"
              R"({"type":"scale","args":[1.5]}],"option":{"transition":{"duration":1000,)"
              R"("timingFunction":"ease"}}}]}})";
    };
    Page cached(wxss, wxml, data(0), 1, 375, 360);
    Page plain(wxss, wxml, data(0), 1, 375, 360);
    const std::uint64_t hits = transform_cache_hits();
    for (int frame = 0; frame < 120; ++frame) {
        const double t = frame / 60.0;
        const float scroll = float(frame % 40);
        cached.renderer->paint_state().pinned_anim_time = t;
        plain.renderer->paint_state().pinned_anim_time = t;
        if (frame % 30 == 0) {
            cached.set(data(frame));
            plain.set(data(frame));
        }
        const Canvas a = paint_page(cached, scroll);
        setenv("ZORV_NO_TRANSFORM_CACHE", "", 1);
        const Canvas b = paint_page(plain, scroll);
        unsetenv("ZORV_NO_TRANSFORM_CACHE");
        ASSERT_TRUE(test::same_pixels(a, b)) << "frame " << frame;
    }
    // The cache was in use: the turned card and the moving ones keep rasters.
    EXPECT_GT(transform_cache_hits(), hits + 100);
    EXPECT_FALSE(cached.renderer->offscreen().transform_cache.empty());
    EXPECT_TRUE(plain.renderer->offscreen().transform_cache.empty());
}

// Cards a script turns, fades and tints by rewriting their style every frame (as `animate`
// does) keep their layout nodes and rasters: each frame equals a page built afresh with that
// frame's styles, only the first paint rasters them, and cards far below the painted band
// paste nothing. A style change that resizes a card still lays it out anew.
TEST(TransformCache, ScriptRestyledCardsKeepTheirNodesAndRasters)
{
    const char* wxss = ".c{margin:12px;width:90px;height:40px;background:#f80;color:#fff;"
                       "border-radius:8px}.gap{height:1500px}";
    const char* wxml = R"(<view id="a" class="c" style="{{a}}"/>)"
                       R"(<view id="b" class="c" style="{{b}}"><text>b</text></view>)"
                       R"(<view class="gap"/><view id="far" class="c" style="{{a}}"/>)";
    const auto data = [](int frame, const char* size) {
        const std::string turn = std::to_string(frame * 7 % 360);
        const std::string fade = std::to_string(0.3 + 0.01 * frame);
        return R"({"a":")" + std::string(size) + "transform:rotate(" + turn + "deg);opacity:" + fade
            + R"(","b":"opacity:)" + fade + ";transform:rotate(-" + turn
            + R"(deg) scale(1.1);background-color:#00f"})";
    };
    Page live(wxss, wxml, data(1, ""), 1, 375, 667);
    (void)paint_page(live);
    const layout::NodeId a = live.find("a")->layout;
    const layout::NodeId b = live.find("b")->layout;
    const std::uint64_t hits = transform_cache_hits();
    for (int frame = 2; frame <= 31; ++frame) {
        SCOPED_TRACE(frame);
        // Repainted where the cards were and are, not as a whole new page.
        EXPECT_EQ(live.set(data(frame, "")).kind, LayoutOutcome::Kind::Damage);
        EXPECT_EQ(live.find("a")->layout, a);
        EXPECT_EQ(live.find("b")->layout, b);
        const Canvas shown = paint_page(live);
        Page fresh(wxss, wxml, data(frame, ""), 1, 375, 667);
        ASSERT_TRUE(test::same_pixels(shown, paint_page(fresh)));
    }
    // Both cards on screen hit every frame; the far one is never pasted, so never rastered.
    EXPECT_EQ(transform_cache_hits(), hits + 60);
    EXPECT_EQ(live.renderer->offscreen().transform_cache.size(), 2u);

    (void)live.set(data(32, "width:120px;"));
    EXPECT_FLOAT_EQ(live.box("a").size.width, 120);
    Page fresh(wxss, wxml, data(32, "width:120px;"), 1, 375, 667);
    EXPECT_TRUE(test::same_pixels(paint_page(live), paint_page(fresh)));
}

// The page canvas of a layered page with its transform layers blitted over it, as the
// compositor shows the frame. `repaint` paints the page first (dropped layers' areas again).
Canvas compose_layers(Page& page, float scroll, std::optional<Canvas>& base, bool repaint)
{
    WxmlPainter& p = painter_of(page);
    if (repaint || !base) {
        base = paint_page(page, scroll);
        for (int round = 0; round < 8 && !p.take_xform_damage().empty(); ++round)
            base = paint_page(page, scroll);
    }
    Canvas out = Canvas::create(base->width(), base->height()).value();
    out.copy_opaque_rows(0, 0, base->pixels(), base->width());
    for (const compositor::XformLayer& l : p.xform_layers()) {
        compose::BlitOptions options;
        options.content_known = true;
        options.content = l.content;
        compose::blit_transformed_n(
            out, *l.src, l.src_pos, l.center, l.transform, l.opacity, options);
    }
    return out;
}

// The same scripted run with transform layers: spinning and fading cards are lifted and
// blitted over the page, the rest painted in it, and every frame shows the same bytes.
TEST(XformLayers, ScriptedRunMatchesTheRunWithoutLayers)
{
    const char* wxss = ".c{margin:70px 0 0 100px;width:90px;height:40px;background:#f80;color:#fff}"
                       ".spin{animation:spin 1.5s linear infinite}"
                       ".fade{animation:fade 1s ease-in-out infinite alternate}"
                       ".grow{animation:grow 1s linear infinite}"
                       ".tint{animation:tint 2s steps(4,start) infinite}"
                       ".turned{transform:rotate(20deg) scale(1.05);box-shadow:0 0 20px #000}"
                       ".over{margin-top:-30px;height:20px;background:#00f}"
                       "@keyframes spin{to{transform:rotate(1turn)}}"
                       "@keyframes fade{from{opacity:1}to{opacity:0.2;transform:translateX(30%)}}"
                       "@keyframes grow{to{transform:scale(1.3)}}"
                       "@keyframes tint{from{background-color:#0f0}to{background-color:#f0f}}";
    const char* wxml = R"(<view class="c spin">spin</view><view class="c fade">fade</view>)"
                       R"(<view class="c tint">tint</view><view class="c turned">turned</view>)"
                       R"(<view class="c grow">grow</view><view class="over"/>)"
                       R"(<view class="c spin">covered</view><view class="c spin">five</view>)"
                       R"(<view style="height:600px"/>)";
    Page layered(wxss, wxml, "{}", 1, 375, 700);
    Page plain(wxss, wxml, "{}", 1, 375, 700);
    WxmlPainter& p = painter_of(layered);
    p.set_xform_layers(true);
    std::optional<Canvas> base;
    size_t most = 0;
    for (int frame = 0; frame < 120; ++frame) {
        const double t = frame / 60.0;
        const float scroll = float(frame / 3 % 20);
        layered.renderer->paint_state().pinned_anim_time = t;
        plain.renderer->paint_state().pinned_anim_time = t;
        // The frame step ticks the layers before the planner repaints what else moved.
        (void)p.tick_xform_layers();
        const Canvas a = compose_layers(layered, scroll, base, true);
        const Canvas b = paint_page(plain, scroll);
        ASSERT_TRUE(test::same_pixels(a, b)) << "frame " << frame;
        most = std::max(most, p.xform_state().lifted.size());
        EXPECT_LE(p.xform_state().lifted.size(), XformLayerState::kMaxLifted);
    }
    EXPECT_GE(most, 2u);
    // The recoloured card never lifts, nor the one something is painted over.
    EXPECT_FALSE(p.xform_state().refused.empty());

    // Off again: nothing lifted, no refusals, and the page paints the cards itself.
    p.set_xform_layers(false);
    EXPECT_TRUE(p.xform_layers().empty());
    EXPECT_TRUE(p.xform_state().refused.empty());
    EXPECT_FALSE(p.take_xform_damage().empty());
    ASSERT_TRUE(test::same_pixels(paint_page(layered, 0), paint_page(plain, 0)));
}

// A page whose animations only turn and scale is painted once: afterwards the layers' tick
// alone brings every frame, which equals a full paint at that instant.
TEST(XformLayers, TickAloneAdvancesLiftedCards)
{
    const char* wxss = ".c{margin:70px 0 0 100px;width:90px;height:40px;background:#f80;color:#fff}"
                       ".spin{animation:spin 1.5s linear infinite}"
                       ".grow{animation:grow 1s linear infinite}"
                       "@keyframes spin{to{transform:rotate(1turn)}}"
                       "@keyframes grow{to{transform:scale(1.3)}}";
    const char* wxml = R"(<view class="c spin">spin</view><view class="c grow">grow</view>)";
    Page layered(wxss, wxml, "{}", 2, 375, 420);
    Page plain(wxss, wxml, "{}", 2, 375, 420);
    WxmlPainter& p = painter_of(layered);
    p.set_xform_layers(true);
    std::optional<Canvas> base;
    for (int frame = 5; frame < 60; ++frame) {
        const double t = frame / 60.0;
        layered.renderer->paint_state().pinned_anim_time = t;
        plain.renderer->paint_state().pinned_anim_time = t;
        if (frame > 5) {
            EXPECT_TRUE(p.tick_xform_layers()) << frame;
        }
        const Canvas a = compose_layers(layered, 0, base, frame == 5);
        ASSERT_TRUE(test::same_pixels(a, paint_page(plain))) << "frame " << frame;
        ASSERT_EQ(p.xform_state().lifted.size(), 2u) << frame;
        EXPECT_FALSE(layered.renderer->paint_state().wants_frame);
    }
    EXPECT_TRUE(p.xform_animating());
}

// The layer's geometry helpers at their edges.
TEST(XformLayers, ReachMarginAndClip)
{
    compose::Transform t;
    t.scale_x = t.scale_y = 1.5f;
    t.translate_x = -10.4f;
    EXPECT_EQ(
        xform_layers::frame_reach(0, 0, 100, 40, t, 10), (ReachSquare { 50 - 28, 20 - 28, 56 }));
    compose::Transform turned;
    turned.rotate = 10;
    EXPECT_EQ(xform_layers::needed_margin(turned, 100, 100), 23);
    EXPECT_EQ(xform_layers::needed_margin(t, 200, 50), 52);
    t.scale_x = t.scale_y = 0.5f;
    EXPECT_EQ(xform_layers::needed_margin(t, 200, 50), 2);
    EXPECT_EQ(xform_layers::clip_to(-3.5f, 2.2f, 10, 100, LayerRect { 0, 50, 0, 60 }),
        (LayerRect { 0, 7, 2, 60 }));
    EXPECT_EQ(xform_layers::clip_to(80, 0, 10, 10, LayerRect { 0, 50, 0, 60 }),
        (LayerRect { 80, 80, 0, 10 }));
}

} // namespace
} // namespace zrv::wxml_renderer
