// Swiper state, motion and indicators: the moves and events of the state manager on its own
// clock, the configuration readers and where the dots land.
#include "engine/canvas/canvas.h"
#include "engine/renderer/components/swiper/component.h"
#include "engine/renderer/components/swiper/effects.h"
#include "engine/renderer/components/swiper/indicator.h"
#include "engine/renderer/components/swiper/motion.h"
#include "engine/renderer/components/swiper/state.h"
#include "fuzz/swiper_attrs/swiper_attrs_fuzz.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace zrv::components;
using namespace zrv::components::swiper;

SwiperConfig items(std::uint64_t count)
{
    SwiperConfig c;
    c.count = count;
    return c;
}

std::vector<std::string> names(SwiperStateManager& m)
{
    std::vector<std::string> out;
    for (const SwiperEvent& e : std::exchange(m.events, {}))
        out.push_back(e.name + " " + e.detail);
    return out;
}

TEST(SwiperState, CurrentChangesQueueChangeThenAnimationFinish)
{
    struct Case {
        const char* name;
        std::uint64_t duration;
        bool circular;
        std::uint64_t count, from, to;
        float mid; // offset half way
        std::vector<std::string> at_once, at_end;
        float end;
    };
    const Case cases[] = {
        { "animated", 500, false, 3, 0, 2, 0, { R"(change {"current":2,"source":""})" }, {}, 2 },
        { "duration 0 jumps", 0, false, 3, 0, 2, 2,
            { R"(change {"current":2,"source":""})",
                R"(animationfinish {"current":2,"source":""})" },
            {}, 2 },
        { "circular 4 to 0 goes forward through 5", 500, true, 5, 4, 0, 0,
            { R"(change {"current":0,"source":""})" }, {}, 0 },
    };
    for (const Case& c : cases) {
        SwiperStateManager m;
        SwiperConfig cfg = items(c.count);
        cfg.duration = c.duration;
        cfg.circular = c.circular;
        cfg.easing.kind = 1;
        cfg.has_current = true;
        cfg.current = c.from;
        m.sync("s", cfg, 1000, 375);
        EXPECT_TRUE(m.events.empty()) << c.name;
        cfg.current = c.to;
        m.sync("s", cfg, 1000, 375);
        EXPECT_EQ(names(m), c.at_once) << c.name;
        m.advance(1250);
        if (c.duration) {
            const float expect = c.circular ? 4.5f : 1.0f;
            EXPECT_FLOAT_EQ(m.get("s")->offset, expect) << c.name;
        }
        m.advance(1500);
        auto end = names(m);
        if (c.duration) {
            ASSERT_FALSE(end.empty()) << c.name;
            EXPECT_NE(
                std::find(end.begin(), end.end(), "animationfinish " + m.get("s")->detail("")),
                end.end())
                << c.name;
        } else {
            EXPECT_TRUE(end.empty()) << c.name; // no transition after a jump
        }
        EXPECT_FLOAT_EQ(m.get("s")->offset, c.end) << c.name;
    }
}

TEST(SwiperState, AutoplayEveryIntervalPlusDurationAndBackToTheFirst)
{
    SwiperStateManager m;
    SwiperConfig cfg = items(3);
    cfg.autoplay = true;
    cfg.interval = 5000;
    cfg.duration = 500;
    m.sync("s", cfg, 0, 375);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> changes; // (time, current)
    for (std::uint64_t t = 0; t <= 17000; t += 100) {
        m.advance(t);
        for (const SwiperEvent& e : std::exchange(m.events, {}))
            if (e.name == "change") changes.push_back({ t, m.get("s")->current });
    }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> want { { 5000, 1 }, { 10500, 2 },
        { 16000, 0 } };
    EXPECT_EQ(changes, want);
    EXPECT_TRUE(m.any_autoplay());
}

TEST(SwiperState, DragsSnapFlingRubberBandAndKeepTheirDirection)
{
    struct Case {
        const char* name;
        std::int8_t direction;
        bool circular;
        std::uint64_t start;
        std::vector<std::pair<std::uint64_t, float>> moves; // (time, position)
        std::uint64_t release;
        std::uint64_t current;
        float offset_before_release;
    };
    const Case cases[] = {
        { "slow drag to 1.4 comes back", 0, false, 1, { { 0, 400 }, { 500, 250 } }, 500, 1, 1.4f },
        { "slow drag to 1.6 goes on", 0, false, 1, { { 0, 400 }, { 500, 175 } }, 500, 2, 1.6f },
        { "past two items still moves one", 0, false, 1, { { 0, 1000 }, { 800, 100 } }, 800, 2,
            3.0f + (3.4f - 3.0f) * 0.3f },
        { "fast flick of 60 px", 0, false, 1, { { 0, 300 }, { 50, 240 } }, 50, 2, 1.16f },
        { "positive refuses later items", 1, false, 1, { { 0, 300 }, { 50, 100 } }, 50, 1, 1 },
        { "negative refuses earlier items", -1, false, 1, { { 0, 100 }, { 50, 300 } }, 50, 1, 1 },
        { "before the first item moves 0.3 of the travel", 0, false, 0,
            { { 0, 100 }, { 500, 200 } }, 500, 0, -0.08f },
    };
    for (const Case& c : cases) {
        SwiperStateManager m;
        SwiperConfig cfg = items(4);
        cfg.circular = c.circular;
        cfg.direction = c.direction;
        cfg.has_current = true;
        cfg.current = c.start;
        cfg.duration = 0;
        m.sync("s", cfg, 0, 375);
        m.begin_drag("s", c.moves.front().first, c.moves.front().second);
        for (size_t i = 1; i < c.moves.size(); ++i)
            m.update_drag("s", c.moves[i].first, c.moves[i].second);
        EXPECT_NEAR(m.get("s")->offset, c.offset_before_release, 0.002) << c.name;
        m.end_drag("s", c.release);
        EXPECT_EQ(m.get("s")->current, c.current) << c.name;
        EXPECT_FALSE(m.any_dragging()) << c.name;
    }
}

TEST(SwiperState, SnapTakesAShareOfTheDurationByDistance)
{
    const std::pair<float, std::uint64_t> cases[] = { { 0.3f, 150 }, { 0.1f, 125 } };
    for (const auto& [items_moved, ms] : cases) {
        SwiperStateManager m;
        SwiperConfig cfg = items(3);
        cfg.duration = 500;
        m.sync("s", cfg, 0, 100);
        m.begin_drag("s", 0, 500);
        m.update_drag("s", 1000, 500 - items_moved * 100);
        m.end_drag("s", 2000);
        ASSERT_TRUE(m.get("s")->animation) << items_moved;
        EXPECT_EQ(m.get("s")->animation->duration, ms) << items_moved;
    }
}

TEST(SwiperState, RandomSyncDragAndAdvanceKeepOffsetsFiniteAndCurrentInRange)
{
    std::mt19937 rng(51);
    std::uniform_int_distribution<int> op(0, 5);
    std::uniform_real_distribution<float> pos(-2000, 2000);
    for (int round = 0; round < 50; ++round) {
        SwiperStateManager m;
        std::uint64_t now = 1;
        SwiperConfig cfg;
        for (int step = 0; step < 200; ++step) {
            now += rng() % 200;
            switch (op(rng)) {
            case 0:
                cfg.count = rng() % 6;
                cfg.circular = rng() % 2;
                cfg.display_multiple_items = 1 + rng() % 3;
                cfg.has_current = rng() % 2;
                cfg.current = rng() % 8;
                cfg.duration = rng() % 600;
                cfg.autoplay = rng() % 2;
                cfg.interval = 1 + rng() % 300;
                cfg.direction = static_cast<std::int8_t>(static_cast<int>(rng() % 3) - 1);
                m.sync("s", cfg, now, static_cast<float>(rng() % 400));
                break;
            case 1:
                m.begin_drag("s", now, pos(rng));
                break;
            case 2:
                m.update_drag("s", now, pos(rng));
                break;
            case 3:
                m.end_drag("s", now);
                break;
            default:
                m.advance(now);
            }
            if (const SwiperState* s = m.get("s")) {
                ASSERT_TRUE(std::isfinite(s->offset));
                ASSERT_LT(s->current, std::max<std::uint64_t>(s->count, 1));
            }
        }
    }
}

TEST(SwiperConfig, ReadsTheAttributes)
{
    auto node = [](AttrMap attrs, size_t children = 3) {
        RenderNode n;
        n.tag = "swiper";
        n.attrs = std::move(attrs);
        n.children.resize(children);
        return n;
    };
    const SwiperConfig bare = SwiperComponent::config(node({}));
    EXPECT_FALSE(bare.circular || bare.vertical || bare.autoplay || bare.has_current);
    EXPECT_EQ(bare.interval, 5000u);
    EXPECT_EQ(bare.duration, 500u);
    EXPECT_EQ(bare.display_multiple_items, 1u);
    EXPECT_TRUE(bare.scroll_with_animation);
    EXPECT_TRUE(SwiperComponent::clips(node({})));

    struct Case {
        const char* current;
        bool has;
        std::uint64_t index;
    };
    for (const Case& c : { Case { "2.9", true, 2 }, Case { "-1", false, 0 },
             Case { "abc", false, 0 }, Case { " 1 ", true, 1 } }) {
        const SwiperConfig cfg = SwiperComponent::config(node({ { "current", c.current } }));
        EXPECT_EQ(cfg.has_current, c.has) << c.current;
        if (c.has) {
            EXPECT_EQ(cfg.current, c.index) << c.current;
        }
    }
    for (const char* v : { "false", "0", "", "{{false}}" })
        EXPECT_FALSE(
            SwiperComponent::config(node({ { "scroll-with-animation", v } })).scroll_with_animation)
            << v;
    for (const char* v : { "0", "-3" })
        EXPECT_EQ(SwiperComponent::config(node({ { "display-multiple-items", v } }))
                      .display_multiple_items,
            1u);

    RenderNode ids = node({ { "current-item-id", " b " }, { "current", "0" } });
    ids.children[1].attrs = AttrMap { { "item-id", "b" } };
    EXPECT_EQ(SwiperComponent::config(ids).current, 1u);
    ids.attrs = AttrMap { { "current-item-id", "zz" }, { "current", "2" } };
    EXPECT_EQ(SwiperComponent::config(ids).current, 2u);

    const std::pair<const char*, float> margins[]
        = { { "30rpx", 15 }, { "20px", 20 }, { " 20 ", 20 }, { "20 px", 20 }, { "-5px", 0 } };
    for (const auto& [text, px] : margins)
        EXPECT_FLOAT_EQ(
            swiper_layout_params({ { "previous-margin", text } }, 375).previous_margin, px)
            << text;

    SwiperConfig five = items(5);
    five.display_multiple_items = 2;
    EXPECT_EQ(swiper_pages(five), 4u);
    five.circular = true;
    EXPECT_EQ(swiper_pages(five), 5u);

    // Snap to edge with two positions: the previous margin taken back at 0, the next added at 1.
    const RenderNode snap = node({ { "snap-to-edge", "true" } }, 2);
    const SwiperConfig two = SwiperComponent::config(snap);
    EXPECT_FLOAT_EQ(SwiperComponent::edge_snap_shift(snap, two, 0, 30, 40), -30);
    EXPECT_FLOAT_EQ(SwiperComponent::edge_snap_shift(snap, two, 1, 30, 40), 40);
}

TEST(SwiperIndicator, ReadersTakePxAndPairs)
{
    RenderNode n;
    const std::pair<const char*, std::optional<float>> sizes[] = { { "10px", 10.0f },
        { "10", 10.0f }, { " 10 px ", 10.0f }, { "10rpx", std::nullopt }, { "x", std::nullopt } };
    for (const auto& [text, want] : sizes) {
        n.attrs = AttrMap { { "indicator-width", text } };
        EXPECT_EQ(indicator::num(n, "indicator-width"), want) << text;
    }
    n.attrs = AttrMap { { "indicator-alignment", "[-1, 1]" } };
    EXPECT_EQ(indicator::pair(n, "indicator-alignment"), std::pair(-1.0f, 1.0f));
    n.attrs = AttrMap { { "indicator-alignment", "left" } };
    EXPECT_FALSE(indicator::pair(n, "indicator-alignment"));
}

TEST(SwiperIndicator, DefaultDotsSitCentredAtTheBottom)
{
    auto canvas = zrv::Canvas::create(375, 150);
    ASSERT_TRUE(canvas.is_ok());
    zrv::Canvas c = canvas.release_value();
    c.clear(0xffffffffu);
    RenderNode n;
    indicator::draw(n, c, { 0, 0, 375, 150 }, 1, 3, false, false, 1, 1);
    // Dots of 7 px at x 174.5, 187.5 and 200.5, y 138.5; the active one (1) is black.
    EXPECT_EQ(c.row(138)[187], 0xff000000u);
    for (const int x : { 174, 200 }) {
        const std::uint32_t p = c.row(138)[x];
        EXPECT_NE(p, 0xffffffffu) << x;
        EXPECT_NE(p, 0xff000000u) << x;
    }
    for (const int x : { 170, 179, 192, 205 })
        EXPECT_EQ(c.row(138)[x], 0xffffffffu) << x;
    EXPECT_EQ(c.row(133)[187], 0xffffffffu);
    EXPECT_EQ(c.row(143)[187], 0xffffffffu);
}

TEST(SwiperMotion, EasingCurves)
{
    EXPECT_EQ(motion::Easing::parse(" linear ").kind, 1);
    EXPECT_EQ(motion::Easing::parse("easeInOutCubic").kind, 4);
    EXPECT_EQ(motion::Easing::parse("default").kind, 0);
    EXPECT_FLOAT_EQ(motion::Easing::apply(0, 0.5f), 0.875f);
    EXPECT_FLOAT_EQ(motion::Easing::apply(2, 0.5f), 0.125f);
    EXPECT_FLOAT_EQ(motion::Easing::apply(4, 0.25f), 0.0625f);
    EXPECT_FLOAT_EQ(motion::Easing::apply(4, 0.75f), 0.9375f);
    EXPECT_FLOAT_EQ(motion::Easing::apply(1, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(motion::Easing::apply(1, NAN), 0.0f);
}

} // namespace

namespace {

RenderNode swiper_with(std::initializer_list<std::pair<const char*, const char*>> attrs)
{
    RenderNode n;
    n.tag = "swiper";
    for (const auto& [k, v] : attrs)
        n.attrs[k] = v;
    return n;
}

TEST(SwiperEffects, AttributesPickTheKind)
{
    using effects::Kind;
    struct Case {
        const char* name;
        RenderNode node;
        Kind kind;
    };
    const Case cases[] = {
        { "no attribute", swiper_with({}), Kind::None },
        { "normal", swiper_with({ { "layout-type", "normal" } }), Kind::None },
        { "trimmed transformer", swiper_with({ { "layout-type", " transformer " } }),
            Kind::ScaleFade },
        { "capital T", swiper_with({ { "layout-type", "Transformer" } }), Kind::None },
        { "stackLeft", swiper_with({ { "layout-type", "stackLeft" } }), Kind::StackLeft },
        { "stackRight", swiper_with({ { "layout-type", "stackRight" } }), Kind::StackRight },
        { "tinder", swiper_with({ { "layout-type", "tinder" } }), Kind::Tinder },
        { "accordion",
            swiper_with({ { "layout-type", "transformer" }, { "transformer-type", "accordion" } }),
            Kind::Accordion },
        { "threeD",
            swiper_with({ { "layout-type", "transformer" }, { "transformer-type", "threeD" } }),
            Kind::ThreeD },
        { "zoomIn",
            swiper_with({ { "layout-type", "transformer" }, { "transformer-type", "zoomIn" } }),
            Kind::ZoomIn },
        { "zoomOut",
            swiper_with({ { "layout-type", "transformer" }, { "transformer-type", "zoomOut" } }),
            Kind::ZoomOut },
        { "depthPage",
            swiper_with({ { "layout-type", "transformer" }, { "transformer-type", "depthPage" } }),
            Kind::DepthPage },
        { "deepthPage",
            swiper_with({ { "layout-type", "transformer" }, { "transformer-type", "deepthPage" } }),
            Kind::DepthPage },
        { "unknown type",
            swiper_with({ { "layout-type", "transformer" }, { "transformer-type", "spin" } }),
            Kind::ScaleFade },
    };
    for (const Case& c : cases)
        EXPECT_EQ(effects::kind(c.node), c.kind) << c.name;
}

TEST(SwiperEffects, ItemsAtADistanceFromTheCurrentOne)
{
    using effects::Kind;
    struct Case {
        const char* name;
        Kind kind;
        bool vertical;
        float p;
        std::optional<std::array<float, 5>> expect; // shift, scale x, scale y, rotate, opacity
        std::int32_t order = 0;
    };
    const float e = 100;
    const Case cases[] = {
        { "stack left p 1", Kind::StackLeft, false, 1, { { -94, 0.94f, 0.94f, 0, 1 } }, -100 },
        { "stack left p 3", Kind::StackLeft, false, 3, { { -282, 0.82f, 0.82f, 0, 0.6f } }, -300 },
        { "stack left p 3.5", Kind::StackLeft, false, 3.5f, std::nullopt },
        { "stack left leaving", Kind::StackLeft, false, -0.5f, { { 0, 1, 1, 0, 1 } }, 50 },
        { "stack right p 1", Kind::StackRight, false, 1, { { -106, 0.94f, 0.94f, 0, 1 } }, -100 },
        { "stack left vertical", Kind::StackLeft, true, 1, { { -94, 0.94f, 0.94f, 0, 1 } }, -100 },
        { "tinder p -0.5", Kind::Tinder, false, -0.5f, { { 0, 1, 1, -7.5f, 0.5f } }, 50 },
        { "tinder p -1", Kind::Tinder, false, -1, std::nullopt },
        { "scale and fade a 0.5", Kind::ScaleFade, false, 0.5f, { { 0, 0.9f, 0.9f, 0, 0.75f } },
            -50 },
        { "zoom in a 1", Kind::ZoomIn, false, -1, { { 0, 0.6f, 0.6f, 0, 0.4f } }, -100 },
        { "zoom out a 1", Kind::ZoomOut, false, 1, std::nullopt },
        { "zoom out a 0.5", Kind::ZoomOut, false, 0.5f, { { 0, 1.15f, 1.15f, 0, 0.5f } }, -50 },
        { "accordion a 2", Kind::Accordion, false, 2, { { -50, 0, 1, 0, 1 } }, -200 },
        { "accordion vertical", Kind::Accordion, true, -0.5f, { { 25, 1, 0.5f, 0, 1 } }, -50 },
        { "three-D a 2", Kind::ThreeD, false, 2, { { -50, 0, 0.9f, 0, 1 } }, -200 },
        { "depth page p 0.5", Kind::DepthPage, false, 0.5f, { { -50, 0.875f, 0.875f, 0, 0.5f } },
            -150 },
        { "depth page leaving", Kind::DepthPage, false, -0.5f, { { 0, 1, 1, 0, 1 } }, -50 },
        { "not a number", Kind::ScaleFade, false, NAN, std::nullopt },
        { "no effect", Kind::None, false, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = effects::fx(c.kind, c.vertical, c.p, e);
        ASSERT_EQ(f.has_value(), c.expect.has_value());
        if (!f) continue;
        const auto& x = *c.expect;
        EXPECT_NEAR(c.vertical ? f->shift_y : f->shift_x, x[0], 1e-3);
        EXPECT_EQ(c.vertical ? f->shift_x : f->shift_y, 0);
        EXPECT_NEAR(f->scale_x, x[1], 1e-5);
        EXPECT_NEAR(f->scale_y, x[2], 1e-5);
        EXPECT_NEAR(f->rotate, x[3], 1e-5);
        EXPECT_NEAR(f->opacity, x[4], 1e-5);
        EXPECT_EQ(f->order, c.order);
    }
}

TEST(SwiperEffects, FiveSlotsAroundTheOffset)
{
    using Items = std::vector<std::pair<std::uint64_t, std::int64_t>>;
    EXPECT_EQ(effects::items(3, true, 2.5f),
        (Items { { 1, 1 }, { 2, 2 }, { 0, 3 }, { 1, 4 }, { 2, 5 } }));
    EXPECT_EQ(effects::items(3, false, 2.5f), (Items { { 1, 1 }, { 2, 2 } }));
    EXPECT_EQ(effects::items(4, true, -0.25f),
        (Items { { 2, -2 }, { 3, -1 }, { 0, 0 }, { 1, 1 }, { 2, 2 } }));
    EXPECT_TRUE(effects::items(0, true, 1).empty());
    EXPECT_TRUE(effects::items(3, true, NAN).empty());
    EXPECT_EQ(effects::items(2, true, 1e30f).size(), 5u); // saturated, never wrapped
}

} // namespace

namespace {

// The fuzz target's corpus: margins, sizes, pairs, easing names, syncs and drags, effects.
TEST(SwiperAttrs, FuzzCorpusHolds)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/swiper_attrs/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(zrv::fuzz::swiper_attrs_input_holds(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

} // namespace

namespace {

// The process-wide entry points from several threads at once, as engines on their own
// threads reach them: each thread's engine drags, advances and takes its swipers, and parks
// and unparks them, while a shared owner is driven from every thread. Each engine ends with
// only its own swiper, where its last drag left it (run under ThreadSanitizer as well).
TEST(SwiperState, EntryPointsFromManyThreadsKeepEachEnginesSwipers)
{
    constexpr int kThreads = 4;
    // A still clock in every engine: releases never fling, so each drag ends back on item 0.
    std::vector<std::thread> threads;
    std::vector<float> offsets(kThreads, -1);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &offsets] {
            const std::string key = "#banner";
            SwiperConfig cfg;
            cfg.count = 4;
            cfg.duration = 0;
            for (int i = 0; i < 200; ++i) {
                {
                    const OwnerScope shared(0x51);
                    motion::set_clock_ms(5000);
                    with_manager([&](SwiperStateManager& m) { m.sync("shared", cfg, 1000, 300); });
                    swiper_drag_begin("shared", 300);
                    swiper_drag_end("shared");
                    (void)take_swiper_events();
                }
                const OwnerScope own(0x1000 + std::uintptr_t(t));
                motion::set_clock_ms(5000);
                with_manager([&](SwiperStateManager& m) { m.sync(key, cfg, 1000, 300); });
                swiper_drag_begin(key, 300);
                swiper_drag_update(key, 300 - float(t) * 30);
                (void)advance_due_swipers();
                (void)take_moved_swipers();
                if (i % 50 == 0) unpark(park());
                swiper_drag_end(key); // back to item 0 at once: the duration is 0
            }
            const OwnerScope own(0x1000 + std::uintptr_t(t));
            swiper_drag_begin(key, 300);
            swiper_drag_update(key, 300 - float(t) * 30);
            offsets[t] = with_manager([&](SwiperStateManager& m) {
                return m.debug_keys() == std::vector<std::string> { key } ? m.get(key)->offset
                                                                          : -1.0f;
            });
            swiper_drag_end(key);
            clear();
            motion::set_clock_ms(0);
        });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_FLOAT_EQ(offsets[t], float(t) * 30 / 300) << "engine " << t;
    const OwnerScope shared(0x51);
    clear();
    motion::set_clock_ms(0);
}

} // namespace
