#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/overlay/image_preview/raster.h"
#include "engine/json/json.h"
#include "engine/package/assets.h"
#include "engine/renderer/components/image/load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace zrv::overlay::image_preview {
namespace {

JsonValue request(std::string_view text)
{
    auto v = json::parse(text);
    EXPECT_TRUE(v.is_ok()) << text;
    return v.is_ok() ? v.value() : JsonValue();
}

// Pins both clocks the viewer reads and closes any viewer around each test.
class Preview : public ::testing::Test {
protected:
    void SetUp() override
    {
        at(100);
        clear();
    }
    void TearDown() override
    {
        clear();
        action_sheet::set_frame_time(std::nullopt);
        input_clock::set(std::nullopt);
    }
    static void at(double t)
    {
        action_sheet::set_frame_time(t);
        input_clock::set(t);
    }
    static void open3()
    {
        const double t0 = action_sheet::frame_time();
        open(request(R"({"urls":["a","b","c"]})"));
        at(t0 + 1);
        (void)take_requests({});
        ASSERT_EQ(state()->phase.kind, Phase::Kind::Open);
    }
    static void drag(std::initializer_list<std::pair<double, Point2>> points)
    {
        auto it = points.begin();
        at(it->first);
        input::on_press(375, 667, it->second.x, it->second.y);
        for (++it; it != points.end(); ++it) {
            at(it->first);
            if (std::next(it) == points.end())
                input::on_release(it->second.x, it->second.y);
            else
                input::on_move(it->second.x, it->second.y);
        }
    }
};

TEST_F(Preview, RequestsPickTheirStartAndItems)
{
    struct Case {
        const char* json;
        std::optional<uint32_t> current;
        size_t items;
    };
    const Case cases[] = {
        { R"({"urls":["a","b","c"],"current":"c"})", 2, 3 },
        { R"({"urls":["a","b","c"],"current":"z"})", 0, 3 },
        { R"({"urls":["a","b","c"],"current":7.5})", 0, 3 },
        { R"({"urls":["a","b","c"],"current":9})", 2, 3 },
        { R"({"urls":["a","b","c"],"current":-1})", 0, 3 },
        { R"({"urls":["a",5,null]})", 0, 3 },
        { R"({"urls":["",""]})", std::nullopt, 0 },
        { R"({"urls":"a"})", std::nullopt, 0 },
        { R"({"urls":[""],"videos":["v.mp4"]})", 0, 1 },
        { R"([1,2])", std::nullopt, 0 },
    };
    for (const Case& c : cases) {
        clear();
        const JsonValue r = request(c.json);
        (void)take_requests(std::span(&r, 1));
        ASSERT_EQ(visible(), c.current.has_value()) << c.json;
        if (!c.current) continue;
        EXPECT_EQ(state()->current, *c.current) << c.json;
        EXPECT_EQ(state()->items.size(), c.items) << c.json;
    }
    // Two requests in one frame: the second viewer is shown.
    const JsonValue two[] = { request(R"({"urls":["a"]})"), request(R"({"urls":["x","y"]})") };
    EXPECT_TRUE(take_requests(two));
    EXPECT_EQ(current(), "x");
}

TEST_F(Preview, PhasesAndTheLookOverTime)
{
    open(request(R"({"urls":["a"]})"));
    at(100.14);
    const motion::Look half = look_at(*state(), 100.14);
    const float e = 1 - 0.125f;
    EXPECT_NEAR(half.backdrop, e, 1e-5);
    EXPECT_NEAR(half.alpha, 1.0f, 1e-5);
    EXPECT_NEAR(half.scale, 0.86f + 0.14f * e, 1e-5);
    EXPECT_FALSE(covers_page());
    at(100.3);
    EXPECT_TRUE(take_requests({}));
    EXPECT_TRUE(covers_page());
    EXPECT_TRUE(opaque());
    // A single tap closes a quarter second later; the frame the slide ends answers true.
    drag({ { 100.4, { 100, 300 } }, { 100.4, { 100, 300 } } });
    at(100.6);
    (void)take_requests({});
    EXPECT_EQ(state()->phase.kind, Phase::Kind::Open);
    at(100.66);
    (void)take_requests({});
    ASSERT_EQ(state()->phase.kind, Phase::Kind::Closing);
    at(100.9);
    EXPECT_TRUE(take_requests({}));
    EXPECT_FALSE(visible());
}

TEST_F(Preview, GesturesDecideByDistanceSpeedAndTime)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, Point2>> points;
        uint32_t current;
        Phase::Kind phase;
        bool zoomed;
        bool returning;
    };
    const double t = 200;
    const Case cases[] = {
        // 30 % of the width to the left, slowly: pages forward.
        { "slow swipe",
            { { t, { 300, 300 } }, { t + 0.5, { 250, 300 } }, { t + 1.0, { 187.5, 300 } },
                { t + 1.2, { 187.5, 300 } } },
            1, Phase::Kind::Open, false, false },
        // 20 % but at 1,000 px/s: a flick pages.
        { "flick",
            { { t, { 300, 300 } }, { t + 0.016, { 284, 300 } }, { t + 0.032, { 268, 300 } },
                { t + 0.048, { 252, 300 } }, { t + 0.064, { 236, 300 } },
                { t + 0.07, { 230, 300 } } },
            1, Phase::Kind::Open, false, false },
        // 20 % slowly: back to where it was.
        { "short",
            { { t, { 300, 300 } }, { t + 0.5, { 260, 300 } }, { t + 1.0, { 225, 300 } },
                { t + 1.2, { 225, 300 } } },
            0, Phase::Kind::Open, false, false },
        // Down 100 px closes; down 60 px slowly springs back.
        { "dismiss",
            { { t, { 187, 300 } }, { t + 0.5, { 187, 350 } }, { t + 1.0, { 187, 400 } },
                { t + 1.2, { 187, 400 } } },
            0, Phase::Kind::Closing, false, false },
        { "return",
            { { t, { 187, 300 } }, { t + 0.5, { 187, 330 } }, { t + 1.0, { 187, 360 } },
                { t + 1.2, { 187, 360 } } },
            0, Phase::Kind::Open, false, true },
        // A second tap within 0.25 s and 40 px zooms and keeps the viewer.
        { "double tap", { { t, { 100, 300 } }, { t + 0.05, { 100, 300 } } }, 0, Phase::Kind::Open,
            true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        at(t - 1);
        open3();
        auto it = c.points.begin();
        at(it->first);
        input::on_press(375, 667, it->second.x, it->second.y);
        for (++it; it != c.points.end(); ++it) {
            at(it->first);
            if (std::next(it) == c.points.end())
                input::on_release(it->second.x, it->second.y);
            else
                input::on_move(it->second.x, it->second.y);
        }
        if (std::string_view(c.name) == "double tap") {
            at(t + 0.1);
            input::on_press(375, 667, 110, 310);
            input::on_release(110, 310);
            at(t + 0.5);
            (void)take_requests({});
        }
        ASSERT_TRUE(visible());
        EXPECT_EQ(state()->current, c.current);
        EXPECT_EQ(state()->phase.kind, c.phase);
        EXPECT_EQ(state()->zoom.at(t + 0.5).scale > 1.01f, c.zoomed);
        EXPECT_EQ(state()->drag_return.has_value(), c.returning);
    }
}

TEST_F(Preview, DragsWhileSpringingAndPinches)
{
    at(299);
    open3();
    // Paging starts a spring; a drag down during it pages instead of dismissing.
    drag({ { 300, { 300, 300 } }, { 300.5, { 150, 300 } }, { 300.6, { 150, 300 } } });
    ASSERT_TRUE(state()->spring);
    at(300.62);
    input::on_press(375, 667, 187, 300);
    EXPECT_TRUE(state()->press->moving_at_press);
    input::on_move(187, 400);
    EXPECT_EQ(state()->press->axis, 0);
    input::on_release(187, 400);
    EXPECT_EQ(state()->phase.kind, Phase::Kind::Open);
    // Apart to six times the distance: 4.2, settling to 4; together to a quarter: 0.6625.
    struct Case {
        float second_x;
        float shown;
        float settled;
    };
    for (const Case& c : { Case { 160 + 6 * 40, 4.2f, 4.0f }, Case { 160 + 10, 0.6625f, 1.0f } }) {
        clear();
        at(309);
        open3();
        at(310);
        input::on_press(375, 667, 160, 300);
        input::on_pointer2(0, 375, 667, 200, 300);
        input::on_pointer2(1, 375, 667, c.second_x, 300);
        EXPECT_NEAR(state()->zoom.at(310).scale, c.shown, 1e-4);
        input::on_pointer2(2, 375, 667, c.second_x, 300);
        input::on_release(160, 300);
        EXPECT_NEAR(state()->zoom.at(311).scale, c.settled, 1e-4);
    }
}

TEST_F(Preview, VideoItemsToggleAndRefuseTheSecondFinger)
{
    open(request(R"({"urls":["p"],"videos":["v.mp4"]})"));
    EXPECT_EQ(video::active(), "v.mp4");
    const uint64_t gen = video::generation();
    video::set_active(std::string("v.mp4"));
    EXPECT_EQ(video::generation(), gen);
    at(101);
    (void)take_requests({});
    // A tap toggles playback and never closes.
    drag({ { 102, { 187, 300 } }, { 102, { 187, 300 } } });
    at(103);
    (void)take_requests({});
    EXPECT_EQ(state()->phase.kind, Phase::Kind::Open);
    input::on_press(375, 667, 187, 300);
    input::on_pointer2(0, 375, 667, 250, 300);
    EXPECT_FALSE(state()->pinch);
    input::on_release(187, 300);
    clear();
    EXPECT_FALSE(video::active());
}

TEST(PreviewMotion, TrackerAndZoom)
{
    // 300 px in 0.1 s with samples every 16 ms: about 3,000 px/s from the last 0.06 s.
    motion::Tracker t;
    for (int i = 0; i <= 6; ++i)
        t.push(10 + 0.016 * i, 0, 48.0f * float(i));
    EXPECT_NEAR(t.velocity(10.1).y, 3000, 1);
    EXPECT_EQ(t.velocity(10.2).y, 0);
    motion::Tracker one;
    one.push(1, 5, 5);
    EXPECT_EQ(one.velocity(1).x, 0);

    zoom::Zoom z;
    z.animate_to(1, { 1, 0, 0 });
    EXPECT_FALSE(z.animating());
    EXPECT_FALSE(z.tick(2));
    // A double tap at the right edge of a landscape picture keeps the picture edge to edge.
    z.double_tap(1, { 375, 333.5f }, { 375, 281 }, { 375, 667 });
    EXPECT_TRUE(z.tick(1.3));
    const ZoomValue in = z.at(1.3);
    EXPECT_EQ(in.scale, 2.5f);
    EXPECT_NEAR(in.x, -(375 * 2.5f - 375) / 2, 1e-3);
    EXPECT_EQ(in.y, 0);
    z.double_tap(2, { 100, 100 }, { 375, 281 }, { 375, 667 });
    EXPECT_NEAR(z.at(2.12).scale, 1 + 1.5f * 0.125f, 1e-4);
    EXPECT_TRUE(z.tick(2.24));
    EXPECT_EQ(z.at(2.24), (ZoomValue { 1, 0, 0 }));
}

TEST(PreviewRaster, FitResampleAndBlit)
{
    using raster::fit_size;
    EXPECT_EQ(fit_size(4000, 3000, 750, 1334), std::pair(750u, 563u));
    EXPECT_EQ(fit_size(10, 10, 750, 1334), std::pair(750u, 750u));
    EXPECT_EQ(fit_size(0, 5, 100, 100), std::pair(0u, 0u));
    EXPECT_EQ(fit_size(5, 5, 0, 100), std::pair(0u, 0u));

    struct Px {
        uint8_t r, g, b, a;
        uint32_t want;
    };
    for (const Px& p : { Px { 255, 255, 255, 0, 0 }, Px { 255, 255, 255, 128, 0x808080 },
             Px { 255, 255, 255, 127, 0x7F7F7F }, Px { 255, 0, 255, 0, 0 } }) {
        const std::vector<uint8_t> rgba { p.r, p.g, p.b, p.a, p.r, p.g, p.b, p.a };
        EXPECT_EQ(raster::resample(rgba, 2, 1, 1, 1)[0], p.want);
        EXPECT_EQ(raster::resample(rgba, 2, 1, 4, 2)[0], p.want);
        // Drawn straight from the picture (no raster yet), the clear pixels stay black too.
        uint32_t out = 0x123456;
        raster::blit(&out, 1, 1, { nullptr, rgba.data(), 2, 1 }, 0, 0, 1, 1, 256);
        EXPECT_EQ(out, p.want);
    }
    // Half white over black, and a rectangle partly off the frame.
    std::vector<uint32_t> frame(4 * 2, 0);
    const uint32_t white = 0xFFFFFF;
    raster::blit(frame.data(), 4, 2, { &white, nullptr, 1, 1 }, 0, 0, 4, 2, 128);
    EXPECT_EQ(frame[0], 0x7F7F7Fu);
    const uint32_t src[4] = { 1, 2, 3, 4 };
    std::fill(frame.begin(), frame.end(), 0);
    raster::blit(frame.data(), 4, 2, { src, nullptr, 4, 1 }, -2, 0, 4, 1, 256);
    EXPECT_EQ(std::vector<uint32_t>(frame.begin(), frame.begin() + 4),
        (std::vector<uint32_t> { 3, 4, 0, 0 }));
}

// The resampler against a plain per-pixel reading of its rules: when shrinking both ways each
// source pixel weighs what the output pixel's span covers of it (span edges in 1/256 source
// pixel, rounded to the nearest), the weighted mean rounded; bilinear otherwise.
uint32_t reference_pixel(const std::vector<uint8_t>& src, uint32_t pw, uint32_t ph, uint32_t fw,
    uint32_t fh, uint32_t x, uint32_t y)
{
    auto c = [&](uint32_t sx, uint32_t sy, int ch) {
        const uint8_t* p = &src[(size_t(sy) * pw + sx) * 4];
        return uint32_t(p[ch]) * p[3] / 255;
    };
    // Edges in 1/256 source pixel, and how much of source pixel i lies between two of them.
    auto edge = [](uint32_t i, uint32_t p, uint32_t n) {
        return int64_t(std::llround(double(i) * p * 256 / n));
    };
    auto cover = [](int64_t a, int64_t b, uint32_t i) {
        return uint64_t(std::max<int64_t>(
            0, std::min<int64_t>(b, (i + 1) * 256) - std::max<int64_t>(a, i * 256)));
    };
    const float sx = float(pw) / float(fw), sy = float(ph) / float(fh);
    uint32_t out = 0;
    for (int ch = 0; ch < 3; ++ch) {
        uint32_t v;
        if (sx >= 1 && sy >= 1) {
            const int64_t a0 = edge(x, pw, fw), a1 = edge(x + 1, pw, fw);
            const int64_t b0 = edge(y, ph, fh), b1 = edge(y + 1, ph, fh);
            uint64_t sum = 0, weight = 0;
            for (auto yy = uint32_t(b0 / 256); yy < std::min<int64_t>(ph, (b1 + 255) / 256); ++yy)
                for (auto xx = uint32_t(a0 / 256); xx < std::min<int64_t>(pw, (a1 + 255) / 256);
                     ++xx) {
                    const uint64_t w = cover(a0, a1, xx) * cover(b0, b1, yy);
                    sum += w * c(xx, yy, ch);
                    weight += w;
                }
            v = uint32_t((sum + weight / 2) / weight);
        } else {
            const float gy = std::clamp(sy * (float(y) + 0.5f) - 0.5f, 0.0f, float(ph - 1));
            const float gx = std::clamp(sx * (float(x) + 0.5f) - 0.5f, 0.0f, float(pw - 1));
            const uint32_t y0 = uint32_t(gy), y1 = std::min(y0 + 1, ph - 1);
            const uint32_t x0 = uint32_t(gx), x1 = std::min(x0 + 1, pw - 1);
            const float fy = gy - float(y0), fx = gx - float(x0);
            v = uint32_t((1 - fy) * ((1 - fx) * float(c(x0, y0, ch)) + fx * float(c(x1, y0, ch)))
                + fy * ((1 - fx) * float(c(x0, y1, ch)) + fx * float(c(x1, y1, ch))) + 0.5f);
        }
        out |= v << (16 - 8 * ch);
    }
    return out;
}

TEST(PreviewRaster, ResampleEqualsThePlainReading)
{
    std::mt19937 rng(56);
    // Alphas: random everywhere, opaque everywhere (groups skip the multiply), or opaque with
    // a few translucent pixels (groups of sixteen that take it and groups that skip it).
    enum class Alpha { Random, Opaque, Mixed };
    struct Case {
        uint32_t pw, ph, fw, fh;
        Alpha alpha;
    };
    for (const Case s : {
             Case { 97, 61, 13, 7, Alpha::Random },
             Case { 97, 61, 13, 7, Alpha::Opaque },
             Case { 211, 67, 29, 11, Alpha::Mixed },
             Case { 40, 40, 40, 40, Alpha::Random },
             Case { 33, 17, 70, 9, Alpha::Random },
             Case { 8, 8, 20, 31, Alpha::Random },
             Case { 1000, 3, 37, 3, Alpha::Mixed },
             // Spans of under two pixels (no whole pixel inside), and edges on pixel borders.
             Case { 50, 37, 31, 23, Alpha::Random },
             Case { 64, 48, 16, 12, Alpha::Mixed },
             // Weights totalling just under 2^23 (the largest divisors of the packed sums) and
             // just over.
             Case { 111, 91, 10, 8, Alpha::Random },
             Case { 113, 91, 10, 8, Alpha::Random },
             // Areas beyond 32-bit sums.
             Case { 600, 401, 19, 13, Alpha::Random },
             Case { 600, 401, 19, 13, Alpha::Opaque },
         }) {
        std::vector<uint8_t> src(size_t(s.pw) * s.ph * 4);
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = uint8_t(rng());
            if (i % 4 == 3 && s.alpha == Alpha::Opaque) src[i] = 255;
            if (i % 4 == 3 && s.alpha == Alpha::Mixed && i % (37 * 4) != 3) src[i] = 255;
        }
        const std::vector<uint32_t> got = raster::resample(src, s.pw, s.ph, s.fw, s.fh);
        for (uint32_t y = 0; y < s.fh; ++y)
            for (uint32_t x = 0; x < s.fw; ++x)
                ASSERT_EQ(
                    got[size_t(y) * s.fw + x], reference_pixel(src, s.pw, s.ph, s.fw, s.fh, x, y))
                    << s.pw << "x" << s.ph << " -> " << s.fw << "x" << s.fh << " at " << x << ","
                    << y << " alpha " << int(s.alpha);
    }
}

// A one-pixel bright line, across and down, at each place in a 37-pixel picture shrunk to 10:
// where the line straddles two output pixels it is shared by what each covers of it, so its
// centre of mass stays where the exact area average puts it (whole source pixels counting in
// full moved it by up to a quarter of an output pixel).
TEST(PreviewRaster, ShrinkingKeepsALineInPlace)
{
    constexpr uint32_t kP = 37, kF = 10;
    const double s = double(kP) / kF;
    for (const bool across : { false, true })
        for (uint32_t line = 0; line < kP; ++line) {
            std::vector<uint8_t> src(size_t(kP) * kP * 4, 0);
            for (uint32_t i = 0; i < kP; ++i) {
                const size_t at = across ? size_t(line) * kP + i : size_t(i) * kP + line;
                std::fill_n(&src[at * 4], 4, uint8_t(255));
            }
            const std::vector<uint32_t> got = raster::resample(src, kP, kP, kF, kF);
            double mass = 0, moment = 0, exact_mass = 0, exact_moment = 0;
            for (uint32_t o = 0; o < kF; ++o) {
                const uint32_t px = across ? got[size_t(o) * kF + 3] : got[3 * kF + o];
                mass += double(px & 0xFF);
                moment += (o + 0.5) * double(px & 0xFF);
                const double cover = std::max(
                    0.0, std::min(s * (o + 1), line + 1.0) - std::max(s * o, double(line)));
                exact_mass += cover;
                exact_moment += (o + 0.5) * cover;
            }
            EXPECT_NEAR(moment / mass, exact_moment / exact_mass, 0.02)
                << (across ? "row " : "column ") << line;
            // Nothing lost or gained: the line's light, 255 over s output pixels.
            EXPECT_NEAR(mass, 255 / s, 1.5) << (across ? "row " : "column ") << line;
        }
}

// The process may exit while the workers still resample: the jobs they finish then find their
// table still there (under the sanitizers a freed table fails the exit code).
TEST(PreviewRaster, TheProcessExitsWhileWorkersResample)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            package::assets::set_app_root(std::string(ZRV_FIXTURES_DIR) + "/apps/preview");
            raster::set_inline_jobs_for_testing(false);
            for (uint32_t w = 100; w < 400; ++w)
                raster::request("img/a.png", w, 1334);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PreviewRaster, JobsAreSharedAndTheCacheKeepsFour)
{
    package::assets::set_app_root(std::string(ZRV_FIXTURES_DIR) + "/apps/preview");
    raster::clear_cache();
    raster::reset_jobs_for_testing();
    raster::set_inline_jobs_for_testing(true);
    {
        // A url already pending for the same box starts no second job; another box does.
        auto [lock, jobs] = raster::jobs();
        jobs->pending.push_back({ "img/a.png", 100, 100 });
    }
    raster::request("img/a.png", 100, 100);
    raster::request("img/a.png", 50, 50);
    {
        auto [lock, jobs] = raster::jobs();
        EXPECT_EQ(jobs->pending.size(), 1u);
        EXPECT_EQ(jobs->done.size(), 1u);
    }
    raster::set_inline_jobs_for_testing(false);
    raster::reset_jobs_for_testing();
    // Five finished jobs: the last four stay, newest first; adopting one again moves it up.
    auto fitted = [](uint32_t w) {
        return raster::Fitted { std::make_shared<const std::vector<uint32_t>>(w, 0u), w, 1 };
    };
    {
        auto [lock, jobs] = raster::jobs();
        for (uint32_t i = 1; i <= 5; ++i)
            jobs->done.push_back({ { "u" + std::to_string(i), 9, 9 }, fitted(i) });
    }
    raster::adopt_done();
    EXPECT_FALSE(raster::cached("u1", 9, 9));
    for (uint32_t i = 2; i <= 5; ++i)
        EXPECT_TRUE(raster::cached("u" + std::to_string(i), 9, 9));
    EXPECT_FALSE(raster::cached("u5", 9, 8));
    {
        auto [lock, jobs] = raster::jobs();
        jobs->done.push_back({ { "u2", 9, 9 }, fitted(7) });
        jobs->done.push_back({ { "u6", 9, 9 }, fitted(6) });
    }
    raster::adopt_done();
    EXPECT_EQ(raster::cached("u2", 9, 9)->width, 7u);
    EXPECT_FALSE(raster::cached("u3", 9, 9));
    raster::clear_cache();
    raster::reset_jobs_for_testing();
}

// The two workers resample the pictures the engine thread asks for while it keeps adopting:
// each arrives once, equal to the same job run inline, and nothing stays pending.
TEST(PreviewRaster, WorkersHandBackTheInlineRasters)
{
    package::assets::set_app_root(std::string(ZRV_FIXTURES_DIR) + "/apps/preview");
    raster::clear_cache();
    raster::reset_jobs_for_testing();
    raster::set_inline_jobs_for_testing(false);
    const std::string urls[] = { "img/a.png", "img/b.png", "img/clear.png" };
    for (int round = 0; round < 2; ++round)
        for (const std::string& url : urls)
            raster::request(url, 750, 1334);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t have = 0;
    while (have < 3 && std::chrono::steady_clock::now() < give_up) {
        raster::adopt_done();
        have = 0;
        for (const std::string& url : urls)
            have += raster::cached(url, 750, 1334).has_value();
        if (have < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(have, 3u);
    {
        auto [lock, jobs] = raster::jobs();
        EXPECT_TRUE(jobs->pending.empty());
        EXPECT_TRUE(jobs->done.empty());
    }
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        const auto image = components::load::load_image(url);
        ASSERT_TRUE(image && image->pixels);
        const auto [fw, fh] = raster::fit_size(image->width, image->height, 750, 1334);
        const auto got = raster::cached(url, 750, 1334);
        ASSERT_EQ(got->width, fw);
        ASSERT_EQ(got->height, fh);
        EXPECT_EQ(
            *got->pixels, raster::resample(*image->pixels, image->width, image->height, fw, fh));
    }
    raster::clear_cache();
    raster::reset_jobs_for_testing();
}

} // namespace
} // namespace zrv::overlay::image_preview
