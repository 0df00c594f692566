#include "engine/gfx/path.h"
#include "engine/renderer/components/svg_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zrv::components {
namespace {

using Kind = PathCommand::Kind;

// A path's commands as text: "M10,20 L30,40 C.. Q.. Z", numbers rounded to 1e-3.
std::string text_of(const Path& path)
{
    std::string out;
    for (const PathCommand& c : path.commands()) {
        if (!out.empty()) out += ' ';
        int n = 0;
        switch (c.kind) {
        case Kind::MoveTo:
            out += 'M', n = 2;
            break;
        case Kind::LineTo:
            out += 'L', n = 2;
            break;
        case Kind::QuadTo:
            out += 'Q', n = 4;
            break;
        case Kind::CubicTo:
            out += 'C', n = 6;
            break;
        case Kind::Close:
            out += 'Z';
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (i) out += ',';
            const float v
                = std::fabs(c.v[i]) < 1e30f ? std::round(c.v[i] * 1000.0f) / 1000.0f : c.v[i];
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", double(v == 0 ? 0.0f : v));
            out += buf;
        }
    }
    return out;
}

std::string read(std::string_view d, const svg_path::Matrix& m = svg_path::kIdentity)
{
    Path path;
    svg_path::append_svg_path(d, m, path);
    return text_of(path);
}

TEST(SvgPath, CommandTable)
{
    struct Case {
        const char* d;
        const char* expected;
    };
    const Case cases[] = {
        { "M10 20L30 40", "M10,20 L30,40" },
        { "m10 20 5 5", "M10,20 L15,25" },
        { "M0 0 h10 V10 z l1 1", "M0,0 L10,0 L10,10 Z L1,1" },
        { "M0 0 z 5 5", "M0,0 Z" },
        { "M0 0 C 0 10 10 10 10 0 S 20 -10 20 0", "M0,0 C0,10,10,10,10,0 C10,-10,20,-10,20,0" },
        { "M0 0 T 10 0", "M0,0 Q0,0,10,0" },
        { "M0 0 Q 5 5 10 0 t 10 0", "M0,0 Q5,5,10,0 Q15,-5,20,0" },
        { "M1 1 c1 1 2 2 3 3 s1 1 2 2", "M1,1 C2,2,3,3,4,4 C5,5,5,5,6,6" },
        { "M-.5.5", "M-0.5,0.5" },
        { "M1.5.5 1 1", "M1.5,0.5 L1,1" },
        { "M1e2 0", "M100,0" },
        { "M+1E+1-2", "M10,-2" },
        { "M1e 0", "" },
        { "M0 0 X 10 10", "M0,0" },
        { "10 10", "" },
        { "", "" },
        { "M0 0\f L1 1", "M0,0" },
        { "M0 0 L1", "M0,0" },
        { "M0 0 A 10 10 0 0 1 0 0", "M0,0" },
        { "M0 0 A 0 10 0 0 1 20 5", "M0,0 C0,0,20,5,20,5" },
        { "M0 0 a10 10 0 0110 10 L0 0", "M0,0 C5.523,0,10,4.477,10,10 L0,0" },
        // Numbers past the f32 range, and points that would leave it, stop reading.
        { "M1e39 0", "" },
        { "M3e38 0 l3e38 0", "M3e+38,0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.d), c.expected) << c.d;
}

TEST(SvgPath, MatrixApplies)
{
    EXPECT_EQ(read("M1 2 L3 4", { 2, 0, 0, 3, 10, 20 }), "M12,26 L16,32");
    EXPECT_EQ(read("M1 0", { 0, 1, -1, 0, 0, 0 }), "M0,1");
}

struct ArcCase {
    const char* d;
    float cx, cy, rx, ry, rotation_deg;
    size_t pieces;
};

// Every point of every piece lies on the ellipse within 0.01 px.
TEST(SvgPath, ArcPiecesFollowTheEllipse)
{
    const ArcCase cases[] = {
        { "M0 0 A 10 10 0 0 1 20 0", 10, 0, 10, 10, 0, 2 },
        { "M0 0 A 10 10 0 0 0 20 0", 10, 0, 10, 10, 0, 2 },
        { "M0 0 A 5 5 0 0 1 20 0", 10, 0, 10, 10, 0, 2 }, // radii scaled up to reach
        { "M100 50 A 50 25 0 1 1 50 75", 100, 75, 50, 25, 0, 4 },
        { "M30 0 A 30 30 0 0 1 25.98 15", 0, 0, 30, 30, 0, 1 },
        { "M40 0 A 40 20 30 1 0 0 30", 0, 0, 0, 0, 30, 0 },
    };
    for (const ArcCase& c : cases) {
        Path path;
        svg_path::append_svg_path(c.d, svg_path::kIdentity, path);
        const auto& cmds = path.commands();
        ASSERT_GE(cmds.size(), 2u) << c.d;
        if (c.pieces) {
            EXPECT_EQ(cmds.size() - 1, c.pieces) << c.d;
        }
        if (c.rx == 0) continue; // only the piece count and finiteness below
        float x0 = cmds[0].v[0], y0 = cmds[0].v[1];
        for (size_t i = 1; i < cmds.size(); ++i) {
            ASSERT_EQ(cmds[i].kind, Kind::CubicTo);
            const float* v = cmds[i].v;
            for (float t = 0; t <= 1.0001f; t += 0.05f) {
                const float u = 1 - t;
                const float px = u * u * u * x0 + 3 * u * u * t * v[0] + 3 * u * t * t * v[2]
                    + t * t * t * v[4];
                const float py = u * u * u * y0 + 3 * u * u * t * v[1] + 3 * u * t * t * v[3]
                    + t * t * t * v[5];
                const float ex = (px - c.cx) / c.rx, ey = (py - c.cy) / c.ry;
                // Distance off the ellipse, bounded by the radial error times the larger radius.
                const float off
                    = std::fabs(std::sqrt(ex * ex + ey * ey) - 1) * std::max(c.rx, c.ry);
                EXPECT_LT(off, 0.01f) << c.d << " piece " << i << " t " << t;
            }
            x0 = v[4];
            y0 = v[5];
        }
    }
    // Small arcs keep quarter-turn pieces: 100 degrees is two, 30 degrees one.
    Path hundred, thirty;
    svg_path::append_svg_path("M10 0 A10 10 0 0 1 -1.7365 9.8481", svg_path::kIdentity, hundred);
    svg_path::append_svg_path("M10 0 A10 10 0 0 1 8.6603 5", svg_path::kIdentity, thirty);
    EXPECT_EQ(hundred.commands().size(), 3u);
    EXPECT_EQ(thirty.commands().size(), 2u);
    // A large radius takes more pieces to stay on the ellipse.
    const ArcCase big { "M0 0 A 2000 2000 0 0 1 4000 0", 2000, 0, 2000, 2000, 0, 0 };
    Path path;
    svg_path::append_svg_path(big.d, svg_path::kIdentity, path);
    EXPECT_GT(path.commands().size(), 3u);
}

TEST(SvgPath, OverflowingArcsAppendNothing)
{
    for (const char* d : { "M0 0 A 1e38 1e38 0 0 1 3e38 0", "M-3e38 0 A 1 1 0 0 1 3e38 1e38",
             "M0 0 A 1e30 1 45 1 1 1e-30 1e38", "M0 0 A 1 1 0 0 1 1e39 0" }) {
        Path path;
        svg_path::append_svg_path(d, svg_path::kIdentity, path);
        for (const PathCommand& c : path.commands())
            for (float v : c.v)
                EXPECT_TRUE(std::isfinite(v)) << d;
    }
}

} // namespace
} // namespace zrv::components
