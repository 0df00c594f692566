// The 2D context beside cairo's image surfaces and headless Chromium's software canvas, in one
// run at 750 x 1334: the same JSON draw lists (rectangles, paths, dashed strokes, gradients,
// scaled and rotated images, multiply and hue, shadows, clips, text) through
// CanvasContextManager::execute_commands (JSON parsing included), through an interpreter of
// the list over cairo, and through an in-page interpreter in Chromium timed to a final
// getImageData. Two stress lists follow them (many different texts; few large paths), outside
// the goals. The three take their rounds in turn, list by list, so a change of load between
// rounds falls on all of them; prints the best round of each and the ratios.
//   build/bench/canvas2d/bench_canvas2d [rounds] [list [ours]]
// A list name runs that list alone; "ours" after it skips the peers (for profiling) and prints
// a digest of the backing after each list, so a change meant to keep the bytes can be checked,
// and the best process CPU time of a round, which a loaded machine moves less than the wall.

#include "bench/support/devtools_peer.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/json/json.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/canvas/manager.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zrv::JsonValue;
using Clock = std::chrono::steady_clock;

// Random but repeatable draw lists are built as JSON and given to three interpreters that know the
// same action names: the engine's manager, CairoPeer and the script in the Chromium page. A new
// action type must be added to both peers, since they skip types they do not know and would then
// look faster. Their drawing state survives from one round and list to the next, so lists start
// with a clear and put back a blend mode or shadow they set. main warms the three up, times them
// in turn and keeps the lowest time.
constexpr int kW = 750;
constexpr int kH = 1334;

// A 128 x 128 opaque picture with a gradient and a grid, as a PNG data URI.
std::string image_uri()
{
    // CairoPeer's constructor paints the same picture with the same formulas, so a change here has
    // to be made there too, or the image list no longer compares equal work.
    std::vector<uint8_t> rgba(128 * 128 * 4);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            uint8_t* p = rgba.data() + (y * 128 + x) * 4;
            const bool grid = x % 16 == 0 || y % 16 == 0;
            // x reaches 127, so x * 2 tops out at 254 and fits a byte; 255 - x falls from 255 to
            // 128.
            p[0] = grid ? 20 : uint8_t(x * 2);
            p[1] = grid ? 20 : uint8_t(y * 2);
            p[2] = grid ? 20 : uint8_t(255 - x);
            p[3] = 255;
        }
    auto png = zrv::codec::encode_png_rgba(rgba.data(), 128, 128, 128 * 4);
    static const char* kAlphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto& b = png.value();
    std::string out = "data:image/png;base64,";
    // Base64: three bytes form the 24-bit n, which is written as four groups of six bits. Bytes
    // past the end count as zero and their characters become '='. A lone last byte 0x4D gives n =
    // 0x4D0000, groups 19 and 16, and so "TQ==".
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t n = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0)
            | (i + 2 < b.size() ? b[i + 2] : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < b.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < b.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// The name is also the command-line filter and the key under which the page finds the list, so
// names must be unique and free of single quotes. It is a bare pointer, fed from string literals
// here.
struct List {
    const char* name;
    JsonValue actions;
};

std::vector<List> make_lists(const std::string& uri)
{
    // A fixed seed makes the lists repeat from run to run of one build. The lists draw from this
    // one generator in order, so an extra random value in one list changes the contents of those
    // after it.
    std::mt19937 rng(59);
    auto u
        = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // Channels are 0 to 254 and alpha is 0.30 to 0.90, or 1.00 when opaque. The alpha number is
    // drawn only for translucent colours, so changing the flag shifts the random sequence as well.
    auto colour = [&](bool translucent) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.2f)", int(u(0, 255)), int(u(0, 255)),
            int(u(0, 255)), translucent ? u(0.3, 0.9) : 1.0);
        return std::string(buf);
    };
    // A full clear at the head of a list gives each round the same empty canvas, whatever the
    // previous round or list left there.
    auto start = [] {
        return JsonValue::array({ { { "type", "clearRect" }, { "x", 0 }, { "y", 0 },
            { "width", kW }, { "height", kH } } });
    };
    std::vector<List> lists;
    {
        JsonValue a = start();
        for (int i = 0; i < 2000; ++i) {
            a.push_back({ { "type", "setFillStyle" }, { "color", colour(i % 2) } });
            // Two rectangles in three have whole-number edges. The third keeps fractions, so its
            // edges cover pixels partly and need antialiasing. Positions from -20 up to the far
            // edge also make some rectangles cross the border.
            const bool aligned = i % 3 != 0;
            double x = u(-20, kW), y = u(-20, kH);
            if (aligned) x = std::floor(x), y = std::floor(y);
            a.push_back({ { "type", "fillRect" }, { "x", x }, { "y", y },
                { "width", aligned ? std::floor(u(4, 160)) : u(4, 160) },
                { "height", aligned ? std::floor(u(4, 160)) : u(4, 160) } });
        }
        lists.push_back({ "rectangles", a });
    }
    // Appends an open path that walks at random from a random start: even steps are lines, odd
    // ones Bezier curves, so 6 points give three of each. Callers add closePath, fill or stroke
    // themselves. It starts with beginPath, so paths do not add up.
    auto wiggle = [&](JsonValue& a, int points) {
        double x = u(0, kW), y = u(0, kH);
        a.push_back({ { "type", "beginPath" } });
        a.push_back({ { "type", "moveTo" }, { "x", x }, { "y", y } });
        for (int k = 0; k < points; ++k) {
            // Ends are kept within 10 pixels of the canvas; without the clamp the walk could drift
            // away and leave little to draw.
            const double nx = std::clamp(x + u(-120, 120), -10.0, kW + 10.0);
            const double ny = std::clamp(y + u(-120, 120), -10.0, kH + 10.0);
            if (k % 2)
                a.push_back({ { "type", "bezierCurveTo" }, { "cp1x", x + u(-60, 60) },
                    { "cp1y", y + u(-60, 60) }, { "cp2x", nx + u(-60, 60) },
                    { "cp2y", ny + u(-60, 60) }, { "x", nx }, { "y", ny } });
            else
                a.push_back({ { "type", "lineTo" }, { "x", nx }, { "y", ny } });
            x = nx, y = ny;
        }
    };
    {
        JsonValue a = start();
        for (int i = 0; i < 300; ++i) {
            a.push_back({ { "type", "setFillStyle" }, { "color", colour(true) } });
            wiggle(a, 6);
            a.push_back({ { "type", "closePath" } });
            // These paths often cross themselves, which is where the two fill rules give different
            // areas; both get half of the shapes.
            if (i % 2)
                a.push_back({ { "type", "fill" }, { "rule", "evenodd" } });
            else
                a.push_back({ { "type", "fill" } });
        }
        lists.push_back({ "paths", a });
    }
    {
        JsonValue a = start();
        a.push_back({ { "type", "setLineWidth" }, { "width", 3 } });
        // Dashes of 8 with gaps of 4, entered 2 units in, so a path begins with a dash of 6.
        a.push_back({ { "type", "setLineDash" }, { "segments", { 8, 4 } }, { "offset", 2 } });
        for (int i = 0; i < 300; ++i) {
            a.push_back({ { "type", "setStrokeStyle" }, { "color", colour(false) } });
            wiggle(a, 4);
            a.push_back({ { "type", "stroke" } });
        }
        lists.push_back({ "dashed strokes", a });
    }
    {
        JsonValue a = start();
        for (int i = 0; i < 200; ++i) {
            // The origin stays 100 inside the right and bottom edges while sizes go up to 240, so
            // some boxes are cut off by the canvas.
            const double x = u(0, kW - 100), y = u(0, kH - 100), w = u(60, 240), h = u(60, 240);
            // A stop is a pair of offset and colour, which the peers read as elements 0 and 1. The
            // middle one is translucent, so alpha has to be interpolated along with the colour.
            JsonValue stops = { { 0, colour(false) }, { 0.5, colour(true) }, { 1, colour(false) } };
            // Linear gradients take four numbers, the two ends of the line, here corner to corner.
            // Radial ones take six, two circles as x, y, radius; both share the box centre and the
            // radii go from 0 to w / 2, so the box corners lie beyond the last stop.
            if (i % 2)
                a.push_back({ { "type", "setFillGradient" }, { "kind", "linear" },
                    { "args", { x, y, x + w, y + h } }, { "stops", stops } });
            else
                a.push_back({ { "type", "setFillGradient" }, { "kind", "radial" },
                    { "args", { x + w / 2, y + h / 2, 0, x + w / 2, y + h / 2, w / 2 } },
                    { "stops", stops } });
            a.push_back({ { "type", "fillRect" }, { "x", x }, { "y", y }, { "width", w },
                { "height", h } });
        }
        lists.push_back({ "gradients", a });
    }
    {
        JsonValue a = start();
        for (int i = 0; i < 100; ++i) {
            const double s = u(60, 300);
            // save and restore enclose the transform; otherwise the translations and rotations
            // would add up from image to image.
            a.push_back({ { "type", "save" } });
            a.push_back({ { "type", "translate" }, { "x", u(0, kW) }, { "y", u(0, kH) } });
            if (i % 2) a.push_back({ { "type", "rotate" }, { "angle", u(0, 6.28) } });
            // Offsetting by half the size puts the picture's centre on the translated origin, so
            // it turns about its own middle. Sizes of 60 to 300 scale the 128-pixel source from
            // about 0.47 to 2.34.
            a.push_back({ { "type", "drawImage" }, { "src", uri }, { "dx", -s / 2 },
                { "dy", -s / 2 }, { "dWidth", s }, { "dHeight", s } });
            a.push_back({ { "type", "restore" } });
        }
        lists.push_back({ "images", a });
    }
    {
        JsonValue a = start();
        // An opaque backdrop, since blending with the cleared, transparent canvas would give
        // multiply and hue no colour to work on.
        a.push_back({ { "type", "setFillStyle" }, { "color", "#3080c0" } });
        a.push_back(
            { { "type", "fillRect" }, { "x", 0 }, { "y", 0 }, { "width", kW }, { "height", kH } });
        for (int i = 0; i < 300; ++i) {
            a.push_back({ { "type", "setComposite" }, { "op", i % 2 ? "multiply" : "hue" } });
            a.push_back({ { "type", "setFillStyle" }, { "color", colour(true) } });
            a.push_back({ { "type", "fillRect" }, { "x", u(0, kW - 80) }, { "y", u(0, kH - 80) },
                { "width", u(20, 160) }, { "height", u(20, 160) } });
        }
        // The mode stays in the context. Left at multiply, it would also apply to the backdrop of
        // this list's next round and to the lists that follow.
        a.push_back({ { "type", "setComposite" }, { "op", "source-over" } });
        lists.push_back({ "multiply and hue", a });
    }
    {
        JsonValue a = start();
        a.push_back({ { "type", "setShadow" }, { "color", "rgba(0,0,0,0.5)" }, { "blur", 8 },
            { "offsetX", 4 }, { "offsetY", 4 } });
        for (int i = 0; i < 100; ++i) {
            a.push_back({ { "type", "setFillStyle" }, { "color", colour(false) } });
            a.push_back({ { "type", "fillRect" }, { "x", u(0, kW - 80) }, { "y", u(0, kH - 80) },
                { "width", u(20, 120) }, { "height", u(20, 120) } });
        }
        // Switches the shadow off again with a transparent colour and zero blur and offsets, or
        // the fills of later lists would carry it and pay for it.
        a.push_back({ { "type", "setShadow" }, { "color", "rgba(0,0,0,0)" }, { "blur", 0 },
            { "offsetX", 0 }, { "offsetY", 0 } });
        lists.push_back({ "shadows", a });
    }
    {
        JsonValue a = start();
        // A circular clip filled by three overlapping bars of width r, starting at cx - r, cx - r
        // / 2 and cx. Together they span the circle, and the second is translucent. restore is
        // what removes the clip; without it the circles would intersect one another until little
        // was left to draw.
        for (int i = 0; i < 100; ++i) {
            const double cx = u(0, kW), cy = u(0, kH), r = u(20, 120);
            a.push_back({ { "type", "save" } });
            a.push_back({ { "type", "beginPath" } });
            a.push_back({ { "type", "arc" }, { "x", cx }, { "y", cy }, { "r", r }, { "sAngle", 0 },
                { "eAngle", 2 * std::numbers::pi } });
            a.push_back({ { "type", "clip" } });
            for (int k = 0; k < 3; ++k) {
                a.push_back({ { "type", "setFillStyle" }, { "color", colour(k == 1) } });
                a.push_back({ { "type", "fillRect" }, { "x", cx - r + k * r / 2 }, { "y", cy - r },
                    { "width", r }, { "height", 2 * r } });
            }
            a.push_back({ { "type", "restore" } });
        }
        lists.push_back({ "clips", a });
    }
    {
        JsonValue a = start();
        a.push_back({ { "type", "setFontSize" }, { "size", 16 } });
        // The same string 300 times, so an implementation that remembers shaped text can reuse it;
        // "many texts" below is the opposite case.
        for (int i = 0; i < 300; ++i) {
            a.push_back({ { "type", "setFillStyle" }, { "color", colour(false) } });
            a.push_back({ { "type", "fillText" }, { "text", "Canvas text 2D 123" },
                { "x", u(0, kW - 100) }, { "y", u(20, kH) } });
        }
        lists.push_back({ "text", a });
    }
    {
        // Stress cases beside the nine lists the goals name. Every text different (counters,
        // scores), more of them than text memos keep.
        JsonValue a = start();
        a.push_back({ { "type", "setFontSize" }, { "size", 16 } });
        // The factor keeps the numbers distinct, and the largest, 1999 * 7919 = 15830081, fits an
        // int.
        for (int i = 0; i < 2000; ++i) {
            a.push_back({ { "type", "setFillStyle" }, { "color", colour(false) } });
            a.push_back({ { "type", "fillText" }, { "text", "Score " + std::to_string(i * 7919) },
                { "x", u(0, kW - 100) }, { "y", u(20, kH) } });
        }
        lists.push_back({ "many texts", a });
    }
    {
        // Few shapes, each over a large part of the canvas (box from about 40,000 pixels to the
        // whole canvas): where one fill's rows are worth sharing between threads.
        JsonValue a = start();
        for (int i = 0; i < 40; ++i) {
            a.push_back({ { "type", "setFillStyle" }, { "color", colour(true) } });
            const double cx = u(0, kW), cy = u(0, kH), r = u(100, 700);
            a.push_back({ { "type", "beginPath" } });
            // Nine corners 40 degrees apart around the centre, at 0.4 to 1 times r, give an
            // irregular star. The first corner is the moveTo and the other eight are lines.
            for (int k = 0; k < 9; ++k) {
                const double t = 2 * std::numbers::pi * k / 9, s = u(0.4, 1);
                const double x = cx + r * s * std::cos(t), y = cy + r * s * std::sin(t);
                a.push_back({ { "type", k ? "lineTo" : "moveTo" }, { "x", x }, { "y", y } });
            }
            a.push_back({ { "type", "closePath" } });
            if (i % 2)
                a.push_back({ { "type", "fill" }, { "rule", "evenodd" } });
            else
                a.push_back({ { "type", "fill" } });
        }
        lists.push_back({ "large paths", a });
    }
    return lists;
}

// --- cairo -----------------------------------------------------------------------------

struct Rgba {
    // Channels from 0 to 1, not multiplied by alpha, as cairo_set_source_rgba expects them.
    double r, g, b, a;
};

// A value that is not a string, or does not parse, becomes transparent black, which draws nothing
// and, as a shadow colour, turns the shadow off.
Rgba colour_of(const JsonValue& v)
{
    auto c = zrv::color_parse::parse_color_str(v.is_string() ? v.get<std::string>() : "");
    if (!c) return { 0, 0, 0, 0 };
    return { c->r / 255.0, c->g / 255.0, c->b / 255.0, c->a / 255.0 };
}

// Gives the fallback when the key is absent or holds something other than a number, so optional
// fields such as a dash offset need no check at the call.
double num(const JsonValue& a, const char* k, double fallback = 0)
{
    auto it = a.find(k);
    return it != a.end() && it->is_number() ? it->get<double>() : fallback;
}

// Three box passes over a box of an A8 surface, as a shadow blur.
void blur_a8(cairo_surface_t* s, int x0, int y0, int x1, int y1, int radius)
{
    // Pending drawing must reach the memory before the bytes are read directly, and cairo must be
    // told of the change afterwards, hence the mark_dirty at the end.
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* d = cairo_image_surface_get_data(s);
    const int w = x1 - x0, h = y1 - y0;
    // A radius of 0 returns with the shape unblurred, which gives a hard, merely shifted shadow.
    if (w <= 0 || h <= 0 || radius <= 0) return;
    // Holds one finished row or column. Writing straight into the surface would change pixels that
    // the moving sum still has to subtract.
    std::vector<unsigned char> tmp(size_t(std::max(w, h)));
    // Repeating a box average three times comes close to a Gaussian. A pass spreads the shape by
    // radius, so the three reach 3 * radius, the margin that paint_fill allows.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = y0; y < y1; ++y) {
            unsigned char* row = d + y * stride + x0;
            int acc = 0;
            // Starting at -radius fills the sum before the first result. With radius 2, x = -2, -1
            // and 0 add row[0], row[1] and row[2], and x = 0 writes their sum / 5. At x = 3 row[0]
            // leaves the sum. Pixels outside the box count as zero, while the divisor stays 2 *
            // radius + 1.
            for (int x = -radius; x < w; ++x) {
                if (x + radius < w) acc += row[x + radius];
                if (x - radius - 1 >= 0) acc -= row[x - radius - 1];
                if (x >= 0) tmp[size_t(x)] = (unsigned char)(acc / (2 * radius + 1));
            }
            std::copy_n(tmp.data(), w, row);
        }
        // The same moving sum down the columns, working on the result of the row step, so the two
        // together average over a square.
        for (int x = x0; x < x1; ++x) {
            int acc = 0;
            for (int y = -radius; y < h; ++y) {
                if (y + radius < h) acc += d[(y0 + y + radius) * stride + x];
                if (y - radius - 1 >= 0) acc -= d[(y0 + y - radius - 1) * stride + x];
                if (y >= 0) tmp[size_t(y)] = (unsigned char)(acc / (2 * radius + 1));
            }
            for (int y = 0; y < h; ++y)
                d[(y0 + y) * stride + x] = tmp[size_t(y)];
        }
    }
    cairo_surface_mark_dirty(s);
}

// Plays a draw list on a cairo image surface of the canvas size. run feeds the actions to step,
// which keeps in m_st what cairo's own graphics state lacks and leaves the rest to the context.
// State carries over between calls of run.
class CairoPeer {
public:
    CairoPeer()
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH))
        , m_cr(cairo_create(m_surface))
        , m_shadow(cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH))
    {
        // The picture of the image list, premultiplied once outside the timed runs.
        m_image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 128, 128);
        uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(m_image));
        // The stride is in bytes and may be wider than the picture, so rows are addressed through
        // it, converted to 32-bit pixels.
        const int stride = cairo_image_surface_get_stride(m_image) / 4;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const bool grid = x % 16 == 0 || y % 16 == 0;
                const uint32_t r = grid ? 20 : uint32_t(x * 2) & 255,
                               g = grid ? 20 : uint32_t(y * 2) & 255,
                               b = grid ? 20 : uint32_t(255 - x);
                px[y * stride + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        // The pixels were written behind cairo's back; this makes it drop anything it holds about
        // the old contents.
        cairo_surface_mark_dirty(m_image);
        // The page asks for the same family, so both peers draw the same letters. The face is
        // chosen once; setFontSize changes the size alone.
        cairo_select_font_face(
            m_cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    ~CairoPeer()
    {
        cairo_surface_destroy(m_image);
        cairo_surface_destroy(m_shadow);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }

    // The closing flush makes sure that drawing is finished within the timed call and not left
    // pending.
    void run(const JsonValue& list)
    {
        for (const JsonValue& a : list)
            step(a);
        cairo_surface_flush(m_surface);
    }

private:
    // Canvas state that cairo has no place for: it holds one source, while a canvas has separate
    // fill and stroke styles and a shadow. Line width, dash, operator, transform, clip and font
    // size live in the context and are covered by cairo_save.
    struct State {
        Rgba fill { 0, 0, 0, 1 }, stroke { 0, 0, 0, 1 };
        // When set, it wins over the fill colour. The current state and the saved ones hold a
        // reference each, so copying a State needs a matching cairo_pattern_reference.
        cairo_pattern_t* gradient { nullptr };
        Rgba shadow { 0, 0, 0, 0 };
        double blur { 0 }, ox { 0 }, oy { 0 };
        double font { 10 };
    };

    // Has to run right before painting, since strokes, images and shadows replace the context's
    // single source.
    void set_fill()
    {
        if (m_st.gradient)
            cairo_set_source(m_cr, m_st.gradient);
        else
            cairo_set_source_rgba(m_cr, m_st.fill.r, m_st.fill.g, m_st.fill.b, m_st.fill.a);
    }

    // Draws the current path (a rectangle or the built path) with a shadow when one is set.
    void paint_fill(bool evenodd)
    {
        cairo_set_fill_rule(m_cr, evenodd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        // A shadow needs some alpha and either a blur or an offset; with neither it would lie
        // hidden exactly under the shape.
        if (m_st.shadow.a > 0 && (m_st.blur > 0 || m_st.ox != 0 || m_st.oy != 0)) {
            // Building the shadow's clip below uses up the context's path, and cairo_save does not
            // keep paths, so a copy is held to draw the shape from afterwards.
            cairo_path_t* path = cairo_copy_path(m_cr);
            // The shape's box grown by the blur and moved by the offset: only it is cleared,
            // drawn and blurred.
            double ex0, ey0, ex1, ey1;
            cairo_fill_extents(m_cr, &ex0, &ey0, &ex1, &ey1);
            // A blur of 8 gives 3.76, rounded to radius 4. The margin is then 3 * 4 + 1 = 13, so a
            // shape starting at x = 100 with an offset of 4 has its shadow box start at 104 - 13 =
            // 91. The clamps keep the box on the canvas, as blur_a8 writes to it without further
            // checks.
            const int radius = int(std::lround(m_st.blur * 0.5 * 0.94));
            const int x0 = std::clamp(int(std::floor(ex0 + m_st.ox)) - 3 * radius - 1, 0, kW);
            const int y0 = std::clamp(int(std::floor(ey0 + m_st.oy)) - 3 * radius - 1, 0, kH);
            const int x1 = std::clamp(int(std::ceil(ex1 + m_st.ox)) + 3 * radius + 1, 0, kW);
            const int y1 = std::clamp(int(std::ceil(ey1 + m_st.oy)) + 3 * radius + 1, 0, kH);
            cairo_t* sc = cairo_create(m_shadow);
            cairo_rectangle(sc, x0, y0, x1 - x0, y1 - y0);
            cairo_clip(sc);
            // m_shadow is reused between shadows, so what the last one left in this box must go.
            // The clip set just above keeps the paint from clearing the whole surface.
            cairo_set_operator(sc, CAIRO_OPERATOR_CLEAR);
            cairo_paint(sc);
            cairo_set_operator(sc, CAIRO_OPERATOR_OVER);
            // Moved after the clearing, so the offset applies to the shape and not to the box,
            // which already includes it.
            cairo_translate(sc, m_st.ox, m_st.oy);
            cairo_append_path(sc, path);
            cairo_fill(sc);
            cairo_destroy(sc);
            blur_a8(m_shadow, x0, y0, x1, y1, radius);
            cairo_save(m_cr);
            cairo_new_path(m_cr);
            cairo_rectangle(m_cr, x0, y0, x1 - x0, y1 - y0);
            cairo_clip(m_cr);
            cairo_set_source_rgba(m_cr, m_st.shadow.r, m_st.shadow.g, m_st.shadow.b, m_st.shadow.a);
            // Paints the shadow colour through the blurred coverage. The clip matters here too:
            // outside the box the mask may still hold an earlier shadow.
            cairo_mask_surface(m_cr, m_shadow, 0, 0);
            cairo_restore(m_cr);
            // Puts the shape's path back for the fill below, which draws it over its shadow.
            cairo_new_path(m_cr);
            cairo_append_path(m_cr, path);
            cairo_path_destroy(path);
        }
        set_fill();
        // Keeps the path, because fill on a canvas does not end the current path. The fillRect
        // branch drops it afterwards.
        cairo_fill_preserve(m_cr);
    }

    void step(const JsonValue& a)
    {
        const std::string type = a.value("type", "");
        if (type == "clearRect") {
            // save and restore confine the CLEAR operator to this rectangle, so the mode chosen by
            // setComposite stays in force.
            cairo_save(m_cr);
            cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
            cairo_rectangle(m_cr, num(a, "x"), num(a, "y"), num(a, "width"), num(a, "height"));
            cairo_fill(m_cr);
            cairo_restore(m_cr);
        } else if (type == "setFillStyle") {
            m_st.fill = colour_of(a["color"]);
            // A plain colour replaces a gradient. The pointer must become null as well, since
            // set_fill would otherwise go on using the destroyed pattern.
            if (m_st.gradient) cairo_pattern_destroy(m_st.gradient), m_st.gradient = nullptr;
        } else if (type == "setStrokeStyle") {
            m_st.stroke = colour_of(a["color"]);
        } else if (type == "setLineWidth") {
            cairo_set_line_width(m_cr, num(a, "width", 1));
        } else if (type == "setLineDash") {
            std::vector<double> d;
            for (const auto& v : a["segments"])
                d.push_back(v.get<double>());
            cairo_set_dash(m_cr, d.data(), int(d.size()), num(a, "offset"));
        } else if (type == "setFillGradient") {
            const auto& g = a["args"];
            if (m_st.gradient) cairo_pattern_destroy(m_st.gradient);
            m_st.gradient = a["kind"] == "radial"
                ? cairo_pattern_create_radial(g[0].get<double>(), g[1].get<double>(),
                    g[2].get<double>(), g[3].get<double>(), g[4].get<double>(), g[5].get<double>())
                : cairo_pattern_create_linear(
                    g[0].get<double>(), g[1].get<double>(), g[2].get<double>(), g[3].get<double>());
            for (const auto& s : a["stops"]) {
                const Rgba c = colour_of(s[1]);
                cairo_pattern_add_color_stop_rgba(
                    m_st.gradient, s[0].get<double>(), c.r, c.g, c.b, c.a);
            }
        } else if (type == "fillRect") {
            // Starts afresh so that points of an earlier path are not filled along with the
            // rectangle; the call after paint_fill then removes the rectangle that it preserved.
            cairo_new_path(m_cr);
            cairo_rectangle(m_cr, num(a, "x"), num(a, "y"), num(a, "width"), num(a, "height"));
            paint_fill(false);
            cairo_new_path(m_cr);
        } else if (type == "beginPath") {
            cairo_new_path(m_cr);
        } else if (type == "moveTo") {
            cairo_move_to(m_cr, num(a, "x"), num(a, "y"));
        } else if (type == "lineTo") {
            cairo_line_to(m_cr, num(a, "x"), num(a, "y"));
        } else if (type == "bezierCurveTo") {
            cairo_curve_to(m_cr, num(a, "cp1x"), num(a, "cp1y"), num(a, "cp2x"), num(a, "cp2y"),
                num(a, "x"), num(a, "y"));
        } else if (type == "arc") {
            // Without a new sub-path cairo_arc would draw a line from the current point to the
            // start of the arc.
            cairo_new_sub_path(m_cr);
            cairo_arc(
                m_cr, num(a, "x"), num(a, "y"), num(a, "r"), num(a, "sAngle"), num(a, "eAngle"));
        } else if (type == "closePath") {
            cairo_close_path(m_cr);
        } else if (type == "fill") {
            paint_fill(a.value("rule", "") == "evenodd");
        } else if (type == "stroke") {
            cairo_set_source_rgba(m_cr, m_st.stroke.r, m_st.stroke.g, m_st.stroke.b, m_st.stroke.a);
            cairo_stroke_preserve(m_cr);
        } else if (type == "clip") {
            // cairo_clip intersects with the clip already in place and consumes the path. A larger
            // clip comes back only through restore.
            cairo_clip(m_cr);
        } else if (type == "save") {
            // Two stacks move together: cairo's own and m_saved. The extra reference is for the
            // saved copy, so a later setFillStyle can release the current gradient without taking
            // it from the saved state.
            cairo_save(m_cr);
            m_saved.push_back(m_st);
            if (m_st.gradient) cairo_pattern_reference(m_st.gradient);
        } else if (type == "restore") {
            cairo_restore(m_cr);
            if (!m_saved.empty()) {
                // Gives up the current state's reference first; the saved state brings its own
                // along, so none is added when it is copied back.
                if (m_st.gradient) cairo_pattern_destroy(m_st.gradient);
                m_st = m_saved.back();
                m_saved.pop_back();
            }
        } else if (type == "translate") {
            cairo_translate(m_cr, num(a, "x"), num(a, "y"));
        } else if (type == "rotate") {
            cairo_rotate(m_cr, num(a, "angle"));
        } else if (type == "drawImage") {
            const double dx = num(a, "dx"), dy = num(a, "dy"), dw = num(a, "dWidth"),
                         dh = num(a, "dHeight");
            // Scales the 128-pixel source onto the target: a width of 256 gives a factor of 2. src
            // is not looked at, as the lists use a single picture, held in m_image.
            cairo_save(m_cr);
            cairo_translate(m_cr, dx, dy);
            cairo_scale(m_cr, dw / 128, dh / 128);
            cairo_set_source_surface(m_cr, m_image, 0, 0);
            // The filter belongs to the pattern that the line above has just created, so it must
            // be set after it, for each image.
            cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_BILINEAR);
            cairo_rectangle(m_cr, 0, 0, 128, 128);
            cairo_fill(m_cr);
            cairo_restore(m_cr);
        } else if (type == "setComposite") {
            const std::string op = a.value("op", "");
            // An operator other than multiply and hue, source-over among them, falls back to OVER.
            cairo_set_operator(m_cr,
                op == "multiply"  ? CAIRO_OPERATOR_MULTIPLY
                    : op == "hue" ? CAIRO_OPERATOR_HSL_HUE
                                  : CAIRO_OPERATOR_OVER);
        } else if (type == "setShadow") {
            m_st.shadow = colour_of(a["color"]);
            m_st.blur = num(a, "blur");
            m_st.ox = num(a, "offsetX");
            m_st.oy = num(a, "offsetY");
        } else if (type == "setFontSize") {
            cairo_set_font_size(m_cr, num(a, "size", 10));
        } else if (type == "fillText") {
            // The source may still be a stroke colour from an earlier action, so the fill is set
            // again. Text is drawn without going through paint_fill and so gets no shadow here.
            set_fill();
            cairo_move_to(m_cr, num(a, "x"), num(a, "y"));
            cairo_show_text(m_cr, a.value("text", "").c_str());
            // cairo_show_text leaves the current point behind the last letter; this drops it.
            cairo_new_path(m_cr);
        }
    }

    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    // Alpha-only scratch for shadows, as large as the canvas, so the same coordinates work on both
    // and the mask can be laid on at 0, 0.
    cairo_surface_t* m_shadow;
    cairo_surface_t* m_image { nullptr };
    State m_st;
    std::vector<State> m_saved;
};

// --- Chromium --------------------------------------------------------------------------

constexpr const char* kInterpreter = R"JS(
var ctx = document.getElementById('c').getContext('2d', { willReadFrequently: false });
var images = {};
function run(list) {
  for (var i = 0; i < list.length; i++) {
    var a = list[i];
    switch (a.type) {
    case 'clearRect': ctx.clearRect(a.x, a.y, a.width, a.height); break;
    case 'setFillStyle': ctx.fillStyle = a.color; break;
    case 'setStrokeStyle': ctx.strokeStyle = a.color; break;
    case 'setLineWidth': ctx.lineWidth = a.width; break;
    case 'setLineDash': ctx.setLineDash(a.segments); ctx.lineDashOffset = a.offset || 0; break;
    case 'setFillGradient': {
      var g = a.args, gr = a.kind === 'radial' ? ctx.createRadialGradient(g[0], g[1], g[2], g[3], g[4], g[5])
        : ctx.createLinearGradient(g[0], g[1], g[2], g[3]);
      for (var k = 0; k < a.stops.length; k++) gr.addColorStop(a.stops[k][0], a.stops[k][1]);
      ctx.fillStyle = gr; break;
    }
    case 'fillRect': ctx.fillRect(a.x, a.y, a.width, a.height); break;
    case 'beginPath': ctx.beginPath(); break;
    case 'moveTo': ctx.moveTo(a.x, a.y); break;
    case 'lineTo': ctx.lineTo(a.x, a.y); break;
    case 'bezierCurveTo': ctx.bezierCurveTo(a.cp1x, a.cp1y, a.cp2x, a.cp2y, a.x, a.y); break;
    case 'arc': ctx.arc(a.x, a.y, a.r, a.sAngle, a.eAngle); break;
    case 'closePath': ctx.closePath(); break;
    case 'fill': ctx.fill(a.rule || 'nonzero'); break;
    case 'stroke': ctx.stroke(); break;
    case 'clip': ctx.clip(); break;
    case 'save': ctx.save(); break;
    case 'restore': ctx.restore(); break;
    case 'translate': ctx.translate(a.x, a.y); break;
    case 'rotate': ctx.rotate(a.angle); break;
    case 'drawImage': ctx.drawImage(images[a.src], a.dx, a.dy, a.dWidth, a.dHeight); break;
    case 'setComposite': ctx.globalCompositeOperation = a.op; break;
    case 'setShadow': ctx.shadowColor = a.color; ctx.shadowBlur = a.blur; ctx.shadowOffsetX = a.offsetX; ctx.shadowOffsetY = a.offsetY; break;
    case 'setFontSize': ctx.font = a.size + 'px DejaVu Sans'; break;
    case 'fillText': ctx.fillText(a.text, a.x, a.y); break;
    }
  }
}
function timed(name, rounds) {
  var list = lists[name], best = 1e30;
  for (var r = 0; r < rounds; r++) {
    ctx.getImageData(0, 0, 1, 1);
    var t = performance.now();
    run(list);
    ctx.getImageData(0, 0, 1, 1);
    best = Math.min(best, performance.now() - t);
  }
  return best;
}
)JS";

// Headless Chromium's software canvas with every list loaded once, timed a round at a time so
// its rounds can alternate with ours under the same load.
class ChromiumPeer {
public:
    // Writes the page and the lists to a directory of this process, opens the page and waits until
    // the picture is decoded. Failure at any of these steps leaves m_ready false, and round then
    // gives -1 instead of stopping the benchmark.
    ChromiumPeer(const std::vector<List>& lists, const std::string& uri)
        : m_dir(fs::temp_directory_path() / ("zorv-canvas2d-bench-" + std::to_string(::getpid())))
    {
        if (!zrv::bench::have_chromium()) return;
        fs::create_directories(m_dir);
        {
            // One object keyed by list name, which the page's timed function uses for its lookup.
            JsonValue all = JsonValue::object();
            for (const List& l : lists)
                all[l.name] = l.actions;
            // Both streams are temporaries, so the files are closed and complete at the end of
            // these statements, before the browser opens them.
            std::ofstream(m_dir / "lists.js") << "var lists = " << zrv::json::write(all) << ";";
            std::ofstream(m_dir / "canvas.html")
                << "<!doctype html><body style=margin:0><canvas id=c width=" << kW
                << " height=" << kH << "></canvas><script src=lists.js></script><script>"
                << kInterpreter
                << "var ready = false; var img = new Image(); img.onload = function () { images['"
                << uri << "'] = img; ready = true; }; img.src = '" << uri << "';</script>";
        }
        if (!m_peer.start(m_dir / "profile")
            || !m_peer.open("file://" + (m_dir / "canvas.html").string(), kW, kH, 1))
            return;
        // Asks up to 200 times with pauses of 20 ms, so at least 4 s pass before it gives up. eval
        // gives -1 on failure, which also counts as not ready yet.
        for (int i = 0; i < 200 && eval("ready ? 1 : 0") != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_ready = eval("ready ? 1 : 0") == 1;
    }
    ~ChromiumPeer()
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // The destructor deletes the directory, so a copy going out of scope would remove the files of
    // the other.
    ChromiumPeer(const ChromiumPeer&) = delete;
    ChromiumPeer& operator=(const ChromiumPeer&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    // One timed run of the list in the page (ms), or -1.
    double round(const std::string& name)
    {
        // The name goes between single quotes unescaped. The time is taken inside the page, so the
        // trip over the DevTools connection is not part of it.
        return m_ready ? eval("timed('" + name + "', 1)") : -1;
    }

private:
    // Evaluates a script expression in the page and gives its number. A failed call, a missing
    // value and a value that is not a number, a boolean included, all give -1, which is why the
    // callers ask for "ready ? 1 : 0".
    double eval(const std::string& expression)
    {
        auto v = m_peer.call(
            "Runtime.evaluate", { { "expression", expression }, { "returnByValue", true } });
        if (!v || !(*v)["result"].contains("value")) return -1;
        const auto& value = (*v)["result"]["value"];
        return value.is_number() ? value.get<double>() : -1;
    }

    fs::path m_dir;
    zrv::bench::DevToolsPeer m_peer;
    bool m_ready { false };
};

// CPU time of the whole process, summed over its threads, so a list drawn by several threads at
// once can show more CPU time than wall time.
double cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double best_ms(int rounds, const std::function<void()>& body)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to one round, so the minimum below has at
    // least one sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string uri = image_uri();
    std::vector<List> lists = make_lists(uri);
    const bool ours_only = argc > 3 && std::string(argv[3]) == "ours";
    // Filtering after make_lists has drawn its random numbers keeps a list's contents the same
    // whether it runs alone or with the others. An unknown name leaves no lists, and the table is
    // then just its heading.
    if (argc > 2)
        std::erase_if(lists, [&](const List& l) { return l.name != std::string(argv[2]); });

    zrv::components::canvas::CanvasContextManager manager;
    const std::string key = "2d#bench";
    manager.sync_backing(key, kW, kH, 1);
    CairoPeer cairo;
    // Stays empty with "ours", so no browser is started and the process time holds no work for it.
    std::optional<ChromiumPeer> chromium;
    if (!ours_only) chromium.emplace(lists, uri);
    // -1 in web stands for no result; it is printed as it is, and its ratio is shown as 0.
    std::vector<double> ours(lists.size()), peer(lists.size()), web(lists.size(), -1);
    for (size_t i = 0; i < lists.size(); ++i) {
        // Serialised once, outside the timing. execute_commands parses this text in each round,
        // while the cairo peer walks values that are already parsed.
        const std::string text = zrv::json::write(lists[i].actions);
        const std::string name = lists[i].name;
        // One untimed run each warms the image caches and the fonts.
        manager.execute_commands(key, text);
        if (!ours_only) cairo.run(lists[i].actions);
        if (chromium) chromium->round(name);
        // Rounds alternate between the three, so all see the same load.
        double a = 1e30, b = 1e30, c = 1e30, cpu = 1e30;
        for (int r = 0; r < rounds; ++r) {
            // Read right around our round, before the peers take theirs, because the process clock
            // would count the cairo drawing too.
            const double c0 = cpu_ms();
            a = std::min(a, best_ms(1, [&] { manager.execute_commands(key, text); }));
            cpu = std::min(cpu, cpu_ms() - c0);
            if (ours_only) continue;
            b = std::min(b, best_ms(1, [&] { cairo.run(lists[i].actions); }));
            // A failed round gives -1 and is skipped; taken into the minimum it would win over the
            // real times.
            if (const double t = chromium ? chromium->round(name) : -1; t >= 0) c = std::min(c, t);
        }
        ours[i] = a;
        peer[i] = ours_only ? -1 : b;
        if (c < 1e30) web[i] = c;
        if (ours_only) {
            // FNV-1a over the backing's bytes.
            uint64_t digest = 1469598103934665603ull;
            // Reads the whole backing after the last round. A missing context leaves the digest at
            // its start value. Digests are meant to be compared between runs with the same list,
            // as the drawn pixels depend on it.
            if (auto* ctx = manager.context(key))
                for (uint8_t byte : ctx->read_rgba(0, 0, kW, kH, 1, 1))
                    digest = (digest ^ byte) * 1099511628211ull;
            std::printf("digest %-18s %016llx  cpu %.2f ms\n", lists[i].name,
                (unsigned long long)digest, cpu);
        }
    }

    // Other load on the machine affects the times, so it is printed with them. Without the file
    // the figures stay 0; a line that does not parse puts -1 in the first.
    double load[3] = { 0, 0, 0 };
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("canvas2d at %dx%d, best of %d, nproc %ld, load %.2f %.2f %.2f\n", kW, kH, rounds,
        ::sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    std::printf("%-18s %10s %10s %10s %14s %14s\n", "list", "ours ms", "cairo ms", "chromium ms",
        "cairo/ours", "chromium/ours");
    // Ratios are peer time over our time: 6 ms against 4 ms shows 1.50x. The checks keep a missing
    // peer, stored as -1, from showing a negative ratio.
    for (size_t i = 0; i < lists.size(); ++i)
        std::printf("%-18s %10.2f %10.2f %10.2f %13.2fx %13.2fx\n", lists[i].name, ours[i], peer[i],
            web[i], peer[i] > 0 ? peer[i] / ours[i] : 0.0, web[i] > 0 ? web[i] / ours[i] : 0.0);
    std::printf("goals, on the nine lists from rectangles to text (many texts and large paths are "
                "stress cases beside them): chromium/ours >= 2 on each; cairo/ours >= 1 on "
                "rectangles, images, gradients, multiply and hue; >= 1/1.3 on paths, dashed "
                "strokes, shadows\n");
    return 0;
}
