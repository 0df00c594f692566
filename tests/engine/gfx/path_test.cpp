/*
 * Checks the command lists that path building produces, then the polylines made from them by
 * flattening. Shapes are judged by their kinds of command, their start and their end point rather
 * than by every control point. The arc cases add angles that are huge, infinite or NaN, where the
 * work must stay finite. Every test builds its own paths, so nothing carries over between them.
 */
#include "engine/gfx/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zrv {
namespace {

using Kind = PathCommand::Kind;

size_t count_kind(const Path& p, Kind kind)
{
    size_t n = 0;
    for (const auto& c : p.commands())
        n += c.kind == kind;
    return n;
}

TEST(Path, OvalStartsAtTheRightAndCloses)
{
    Path p;
    p.add_oval(10, 20, 5, 3);
    // One move, four quarter cubics and a close make six commands.
    ASSERT_EQ(p.commands().size(), 6u);
    EXPECT_EQ(p.commands()[0], (PathCommand { Kind::MoveTo, { 15, 20 } }));
    EXPECT_EQ(p.commands()[1].kind, Kind::CubicTo);
    EXPECT_FLOAT_EQ(p.commands()[1].v[5], 23); // bottom point after the first quarter
    EXPECT_EQ(p.commands()[5].kind, Kind::Close);
    EXPECT_EQ(p.current_point(), (Point { 15, 20 }));
}

TEST(Path, ArcSweepsAndSegments)
{
    struct Case {
        const char* name;
        float start;
        float end;
        bool anticlockwise;
        size_t cubics;
        Point last;
    };
    const float half_pi = std::numbers::pi_v<float> / 2;
    // Y grows downward, so clockwise from 0 to half pi ends at the bottom, (100, 110).
    // Anticlockwise between the same angles goes the long way, three quarters of a turn, and needs
    // three cubics for the same end point. A count of 0 marks cases where only bounds are checked.
    const Case cases[] = {
        { "QuarterClockwise", 0, half_pi, false, 1, { 100, 110 } },
        { "ThreeQuartersAnticlockwise", 0, half_pi, true, 3, { 100, 110 } },
        { "HalfAnticlockwise", 0, std::numbers::pi_v<float>, true, 2, { 90, 100 } },
        // Huge angles are reduced once instead of looping; this used to never finish.
        { "HugeStart", 1e9f, 0, false, 0, {} },
        { "HugeEndAnticlockwise", 0, 1e9f, true, 0, {} },
        { "HugeNegativeEnd", 0, -3e38f, false, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Path p;
        p.arc(100, 100, 10, c.start, c.end, c.anticlockwise);
        ASSERT_FALSE(p.is_empty());
        EXPECT_EQ(p.commands()[0].kind, Kind::MoveTo);
        if (c.cubics == 0) {
            // After reduction the exact sweep of a huge float angle is not worth pinning, but it
            // cannot exceed one turn, hence one to four quarter cubics.
            EXPECT_GE(count_kind(p, Kind::CubicTo), 1u);
            EXPECT_LE(count_kind(p, Kind::CubicTo), 4u);
            continue;
        }
        EXPECT_NEAR(p.commands()[0].v[0], 100 + 10 * std::cos(c.start), 1e-3);
        EXPECT_EQ(count_kind(p, Kind::CubicTo), c.cubics);
        EXPECT_NEAR(p.current_point().x, c.last.x, 1e-3);
        EXPECT_NEAR(p.current_point().y, c.last.y, 1e-3);
    }
}

TEST(Path, ArcThreeQuartersPassesThroughTheTop)
{
    Path p;
    p.arc(0, 0, 10, 0, std::numbers::pi_v<float> / 2, true);
    // Anticlockwise from angle 0 goes up (negative y) first.
    const auto& first = p.commands()[1];
    // Elements 4 and 5 of a cubic are its end point, here the end of the first quarter.
    EXPECT_NEAR(first.v[4], 0, 1e-3);
    EXPECT_NEAR(first.v[5], -10, 1e-3);
}

TEST(Path, ArcFullCircleIsASeparateOval)
{
    Path p;
    p.move_to(0, 0).line_to(5, 5);
    p.arc(50, 50, 10, 0, 2 * std::numbers::pi_v<float>, false);
    // The two commands already there are followed by the six of a whole oval. The oval begins with
    // its own move to (60, 50), so no line joins it to (5, 5).
    ASSERT_EQ(p.commands().size(), 8u);
    EXPECT_EQ(p.commands()[2], (PathCommand { Kind::MoveTo, { 60, 50 } }));
    EXPECT_EQ(count_kind(p, Kind::LineTo), 1u);
}

TEST(Path, ArcIgnoresNonFiniteAngles)
{
    for (float bad : { INFINITY, -INFINITY, NAN }) {
        Path p;
        // The bad value is tried as the end and then as the start. Neither call may leave even a
        // move behind.
        p.arc(0, 0, 10, 0, bad, false);
        p.arc(0, 0, 10, bad, 1, true);
        EXPECT_TRUE(p.is_empty());
    }
}

TEST(Path, ArcJoinsWithALine)
{
    Path p;
    p.move_to(0, 0);
    p.arc(100, 100, 10, 0, 1, false);
    // With a current point present, the arc opens with a line to its start, 100 + 10 * cos 0 =
    // 110, instead of a move.
    EXPECT_EQ(p.commands()[1], (PathCommand { Kind::LineTo, { 110, 100 } }));
}

TEST(Path, RoundRectLimitsTheRadius)
{
    Path p;
    p.add_round_rect(0, 0, 10, 4, 9);
    // Radius 9 is cut to half the shorter side, 4 / 2 = 2, so the outline starts at x = 2. A NaN
    // radius below ends up with the same limit.
    EXPECT_EQ(p.commands()[0], (PathCommand { Kind::MoveTo, { 2, 0 } }));
    EXPECT_EQ(count_kind(p, Kind::CubicTo), 4u);

    Path nan_radius;
    nan_radius.add_round_rect(0, 0, 10, 4, NAN);
    EXPECT_EQ(nan_radius.commands()[0], (PathCommand { Kind::MoveTo, { 2, 0 } }));

    Path varying;
    varying.add_round_rect_varying(0, 0, 20, 20, 4, 0, 30, -1);
    // Only the radii 4 and 30 give curves; 0 and -1 leave square corners. The top edge therefore
    // runs right up to (20, 0).
    EXPECT_EQ(count_kind(varying, Kind::CubicTo), 2u);
    EXPECT_EQ(varying.commands()[1], (PathCommand { Kind::LineTo, { 20, 0 } }));
}

TEST(PathFlatten, Polylines)
{
    {
        Path p;
        p.move_to(3, 4);
        const auto lines = p.flatten(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], (Polyline { { 3, 4 } }));
    }
    {
        Path p;
        p.move_to(0, 0).line_to(10, 0).line_to(10, 10).close().line_to(5, 5);
        const auto lines = p.flatten(1);
        ASSERT_EQ(lines.size(), 1u);
        // Closing adds the start point again, and the line after it goes on from there in the same
        // polyline.
        EXPECT_EQ(lines[0], (Polyline { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 0 }, { 5, 5 } }));
    }
    {
        Path p;
        p.move_to(0, 0).quad_to(0.25f, 0, 0.5f, 0);
        const auto lines = p.flatten(1);
        EXPECT_EQ(lines[0].size(), 3u); // start plus two samples
        EXPECT_EQ(lines[0].back(), (Point { 0.5f, 0 }));
    }
    {
        Path p;
        p.move_to(0, 0).cubic_to(10000, 0, 10000, 10000, 0, 10000);
        const auto lines = p.flatten(1);
        // The control polygon is 30000 units long, yet the curve gets just 100 samples after its
        // start, so size alone does not drive the point count up.
        EXPECT_EQ(lines[0].size(), 101u);
        EXPECT_EQ(lines[0].back(), (Point { 0, 10000 }));
    }
    {
        Path p;
        p.move_to(0, 0).cubic_to(NAN, 0, 1, 1, 2, 2);
        // A NaN control point makes the length useless as a measure; the curve falls back to two
        // samples, as the tiny curve above does.
        EXPECT_EQ(p.flatten(1)[0].size(), 3u);
    }
    EXPECT_TRUE(Path().flatten(1).empty());
    {
        Path p;
        p.add_circle(0, 0, 5).add_circle(20, 0, 5);
        const auto lines = p.flatten(1);
        // Each circle begins with a move, which starts a new polyline instead of joining the two.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].front(), lines[0].back());
    }
}

} // namespace
} // namespace zrv
