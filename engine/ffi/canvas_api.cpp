// The standalone canvas, path and capsule families: pieces of the engine a host can use
// without running a mini program. They keep no error text; a fault answers the default.

#include "zorvane/zorvane.h"

#include "engine/base/numeric.h"
#include "engine/base/utf8.h"
#include "engine/canvas/canvas.h"
#include "engine/ffi/guard.h"
#include "engine/gfx/path.h"
#include "engine/host/chrome/capsule.h"
#include "engine/json/json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using zrv::ffi::guard;
using zrv::ffi::guard_void;

// Owned by the host from zrv_canvas_new until zrv_canvas_free.
struct ZrvCanvas {
    zrv::Canvas canvas;
};

struct ZrvPath {
    zrv::Path path;
};

// One capsule's buttons and the state of a press on them. An empty segment list stands for the
// default pair, menu and close, so code that counts or names segments has to handle that case
// itself.
struct ZrvCapsule {
    zrv::chrome::CapsulePad pad;
    // Index of the segment where the press began; empty when no press is under way.
    std::optional<size_t> pressed;
    // Whether the pointer is on the pressed segment right now. It turns false when the pointer
    // slides off and true again when it comes back, while the press itself goes on.
    bool over { false };
    // Id of the last completed tap, held until the host takes it or a later release replaces or
    // drops it.
    std::optional<std::string> pending_tap;
    std::string handed_out; // the last taken tap, valid until the next take
    bool dark { false };
};

namespace {

// Style 0 fills, 1 strokes, and every other value does both.
zrv::Paint make_paint(uint8_t r, uint8_t g, uint8_t b, uint8_t a, int32_t style, float width)
{
    zrv::Paint paint;
    paint.style = style == 0 ? zrv::PaintStyle::Fill
        : style == 1         ? zrv::PaintStyle::Stroke
                             : zrv::PaintStyle::FillAndStroke;
    paint.color = zrv::Color::rgba(r, g, b, a);
    paint.stroke_width = width;
    paint.anti_alias = true;
    return paint;
}

// Lenient reading of the capsule description: invalid bytes become U+FFFD.
std::string lenient_text(const char* text)
{
    // The caller must rule out null first, since a string_view cannot be built from a null
    // pointer.
    std::string_view raw(text);
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        const auto d = zrv::utf8::decode(raw, i);
        zrv::utf8::append(out, d.cp);
        // Advances by the bytes the decoder consumed, so a multi-byte character is appended once.
        i += d.length;
    }
    return out;
}

// An empty text counts as blank too, since all_of holds for an empty range.
bool is_blank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::string segment_id(const ZrvCapsule& capsule, size_t index)
{
    const auto& segments = capsule.pad.segments();
    // Without described buttons the capsule has two halves: index 0 is the menu, anything else the
    // close button.
    if (segments.empty()) return index == 0 ? "menu" : "close";
    return index < segments.size() ? segments[index].id : std::string();
}

} // namespace

extern "C" {

// Null when the canvas cannot be created, for instance when Canvas::create refuses the size.
// Otherwise the host owns the result.
ZrvCanvas* zrv_canvas_new(uint32_t width, uint32_t height)
{
    return guard("zrv_canvas_new", static_cast<ZrvCanvas*>(nullptr), [&]() -> ZrvCanvas* {
        auto canvas = zrv::Canvas::create(width, height);
        if (canvas.is_error()) return nullptr;
        return new ZrvCanvas { canvas.release_value() };
    });
}

void zrv_canvas_free(ZrvCanvas* canvas)
{
    // Deleting null does nothing, so a null handle is accepted here.
    guard_void("zrv_canvas_free", [&] { delete canvas; });
}

uint32_t zrv_canvas_width(ZrvCanvas* canvas)
{
    return guard(
        "zrv_canvas_width", uint32_t(0), [&] { return canvas ? canvas->canvas.width() : 0u; });
}

uint32_t zrv_canvas_height(ZrvCanvas* canvas)
{
    return guard(
        "zrv_canvas_height", uint32_t(0), [&] { return canvas ? canvas->canvas.height() : 0u; });
}

void zrv_canvas_clear(ZrvCanvas* canvas, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    guard_void("zrv_canvas_clear", [&] {
        if (canvas) canvas->canvas.clear(zrv::Color::rgba(r, g, b, a).word());
    });
}

void zrv_canvas_draw_rect(ZrvCanvas* canvas, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
    int32_t style, float x, float y, float width, float height, float stroke_width)
{
    guard_void("zrv_canvas_draw_rect", [&] {
        if (!canvas) return;
        canvas->canvas.draw_rect(
            zrv::Rect { x, y, width, height }, make_paint(r, g, b, a, style, stroke_width));
    });
}

void zrv_canvas_draw_circle(ZrvCanvas* canvas, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
    int32_t style, float cx, float cy, float radius, float stroke_width)
{
    guard_void("zrv_canvas_draw_circle", [&] {
        if (!canvas) return;
        const zrv::Paint paint = make_paint(r, g, b, a, style, stroke_width);
        // Circles have their own fill and stroke calls, so the style is resolved here and not left
        // to the paint. For a combined style the fill comes first and the outline is drawn over
        // it.
        if (style == 0) {
            canvas->canvas.fill_circle(paint.color.word(), true, cx, cy, radius);
        } else if (style == 1) {
            canvas->canvas.stroke_circle(paint, cx, cy, radius);
        } else {
            canvas->canvas.fill_circle(paint.color.word(), true, cx, cy, radius);
            canvas->canvas.stroke_circle(paint, cx, cy, radius);
        }
    });
}

void zrv_canvas_draw_line(ZrvCanvas* canvas, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float x0,
    float y0, float x1, float y1, float stroke_width)
{
    guard_void("zrv_canvas_draw_line", [&] {
        if (!canvas) return;
        // A line has no inside to fill, so the style is fixed to 1, stroke.
        canvas->canvas.draw_line(make_paint(r, g, b, a, 1, stroke_width), x0, y0, x1, y1);
    });
}

void zrv_canvas_draw_path(ZrvCanvas* canvas, ZrvPath* path, uint8_t r, uint8_t g, uint8_t b,
    uint8_t a, int32_t style, float stroke_width)
{
    guard_void("zrv_canvas_draw_path", [&] {
        if (!canvas || !path) return;
        canvas->canvas.draw_path(path->path, make_paint(r, g, b, a, style, stroke_width));
    });
}

// Copies at most len bytes of RGBA, four per pixel, and returns how many that is. With a null dst
// nothing is copied but the count is still returned, so a large len asks for the full size: a 10 x
// 5 canvas answers 200.
size_t zrv_canvas_get_pixels(ZrvCanvas* canvas, uint8_t* dst, size_t len)
{
    return guard("zrv_canvas_get_pixels", size_t(0), [&]() -> size_t {
        if (!canvas) return 0;
        const size_t bytes = canvas->canvas.pixel_count() * 4;
        // A short buffer gets the first len bytes and is not refused.
        const size_t n = std::min(len, bytes);
        if (dst && n > 0) {
            const std::vector<uint8_t> rgba = canvas->canvas.to_rgba();
            std::memcpy(dst, rgba.data(), std::min(n, rgba.size()));
        }
        return n;
    });
}

// 1 when the file was written, 0 for a missing canvas or path, a failed save or a fault.
int32_t zrv_canvas_save_png(ZrvCanvas* canvas, const char* path)
{
    return guard("zrv_canvas_save_png", int32_t(0), [&]() -> int32_t {
        auto file = zrv::ffi::cstr(path);
        if (!canvas || !file) return 0;
        return canvas->canvas.save_png(*file).is_ok() ? 1 : 0;
    });
}

// The path belongs to the host until zrv_path_free; drawing it on a canvas does not take it over.
ZrvPath* zrv_path_new(void)
{
    return guard("zrv_path_new", static_cast<ZrvPath*>(nullptr), [] { return new ZrvPath {}; });
}

void zrv_path_free(ZrvPath* path)
{
    guard_void("zrv_path_free", [&] { delete path; });
}

void zrv_path_move_to(ZrvPath* path, float x, float y)
{
    guard_void("zrv_path_move_to", [&] {
        if (path) path->path.move_to(x, y);
    });
}

void zrv_path_line_to(ZrvPath* path, float x, float y)
{
    guard_void("zrv_path_line_to", [&] {
        if (path) path->path.line_to(x, y);
    });
}

void zrv_path_quad_to(ZrvPath* path, float cx, float cy, float x, float y)
{
    guard_void("zrv_path_quad_to", [&] {
        if (path) path->path.quad_to(cx, cy, x, y);
    });
}

void zrv_path_cubic_to(ZrvPath* path, float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    guard_void("zrv_path_cubic_to", [&] {
        if (path) path->path.cubic_to(c1x, c1y, c2x, c2y, x, y);
    });
}

void zrv_path_close(ZrvPath* path)
{
    guard_void("zrv_path_close", [&] {
        if (path) path->path.close();
    });
}

void zrv_path_add_oval(ZrvPath* path, float cx, float cy, float rx, float ry)
{
    guard_void("zrv_path_add_oval", [&] {
        if (path) path->path.add_oval(cx, cy, rx, ry);
    });
}

void zrv_path_add_round_rect(
    ZrvPath* path, float x, float y, float width, float height, float radius)
{
    guard_void("zrv_path_add_round_rect", [&] {
        if (path) path->path.add_round_rect(x, y, width, height, radius);
    });
}

// A missing, blank or unparsable description is not an error: the specs stay empty and the capsule
// is still created. Null comes back only after a fault.
ZrvCapsule* zrv_capsule_create(const char* description_json)
{
    return guard("zrv_capsule_create", static_cast<ZrvCapsule*>(nullptr), [&] {
        std::vector<zrv::chrome::CapsuleButtonSpec> specs;
        if (description_json) {
            const std::string text = lenient_text(description_json);
            if (!is_blank(text)) {
                auto parsed = zrv::json::parse(text);
                if (parsed.is_ok()) specs = zrv::chrome::capsule_buttons::parse(&parsed.value());
            }
        }
        return new ZrvCapsule { zrv::chrome::CapsulePad(specs) };
    });
}

void zrv_capsule_destroy(ZrvCapsule* capsule)
{
    guard_void("zrv_capsule_destroy", [&] { delete capsule; });
}

// Must agree with the segment count used in zrv_capsule_pointer, where an empty list also counts
// as 2. A null handle answers 2 as well.
uint32_t zrv_capsule_count(ZrvCapsule* capsule)
{
    return guard("zrv_capsule_count", uint32_t(2), [&]() -> uint32_t {
        if (!capsule || capsule->pad.segments().empty()) return 2;
        return uint32_t(capsule->pad.segments().size());
    });
}

void zrv_capsule_set_dark(ZrvCapsule* capsule, int32_t dark)
{
    guard_void("zrv_capsule_set_dark", [&] {
        if (capsule) capsule->dark = dark != 0;
    });
}

// Follows one press: phase 0 starts it, 1 moves it, 2 releases it and any other phase cancels it.
// The answer is 0 when no press is concerned, 1 when a move leaves the press as it was, and 3 when
// the press began, ended or moved on or off its segment. A tap is not returned here but left for
// zrv_capsule_take_tap.
uint32_t zrv_capsule_pointer(
    ZrvCapsule* capsule, int32_t phase, float x, float y, float width, float height)
{
    return guard("zrv_capsule_pointer", uint32_t(0), [&]() -> uint32_t {
        if (!capsule) return 0;
        width = zrv::non_negative(width);
        height = zrv::non_negative(height);
        const size_t n = capsule->pad.segments().empty() ? 2 : capsule->pad.segments().size();
        // The right and bottom edges are outside. A zero width can never be inside, which keeps
        // the division in segment_under away from zero; so call that lambda only after this test
        // has passed.
        const bool inside = x >= 0 && x < width && y >= 0 && y < height;
        auto segment_under = [&]() -> size_t {
            // Segments share the width equally: with 3 segments over 90, x = 65 gives 65 / 30 =
            // 2.17, so index 2. The min keeps a quotient rounded up at the right edge from
            // reaching n.
            return std::min(n - 1, zrv::saturate_floor<size_t>(x / (width / float(n))));
        };
        switch (phase) {
        case 0:
            if (!inside) return 0;
            capsule->pressed = segment_under();
            capsule->over = true;
            return 3;
        case 1: {
            if (!capsule->pressed) return 0;
            // Sliding onto a neighbour does not move the press there; only the segment where it
            // began counts.
            const bool over = inside && segment_under() == *capsule->pressed;
            const bool changed = over != capsule->over;
            capsule->over = over;
            return changed ? 3 : 1;
        }
        case 2: {
            if (!capsule->pressed) return 0;
            const size_t pressed = *capsule->pressed;
            capsule->pressed.reset();
            capsule->over = false;
            // A tap needs the release on the segment where the press began. A release elsewhere
            // also drops an earlier tap that the host has not taken yet.
            if (inside && segment_under() == pressed)
                capsule->pending_tap = segment_id(*capsule, pressed);
            else
                capsule->pending_tap.reset();
            return 3;
        }
        default: {
            const bool was = capsule->pressed.has_value();
            // Cancelling ends the press but leaves a tap that is already pending.
            capsule->pressed.reset();
            capsule->over = false;
            return was ? 3 : 0;
        }
        }
    });
}

// Draws the capsule into a canvas of its own and copies it to dst as tightly packed RGBA rows.
// Returns 1 on success, and 0 for a side that is zero or above 4096, a missing or short buffer, or
// a fault.
int32_t zrv_capsule_render(
    ZrvCapsule* capsule, uint32_t width, uint32_t height, uint8_t* dst, size_t len, float scale)
{
    return guard("zrv_capsule_render", int32_t(0), [&]() -> int32_t {
        if (!capsule || width == 0 || height == 0 || width > 4096 || height > 4096) return 0;
        auto canvas = zrv::Canvas::create(width, height);
        if (canvas.is_error()) return 0;
        // NaN is tested apart because std::max would return it unchanged here; the lower limit
        // keeps the division below finite.
        scale = std::isnan(scale) ? 0.1f : std::max(scale, 0.1f);
        // The box is in unscaled units: 200 x 80 pixels at scale 2 is drawn as a box of 100 x 40.
        const zrv::Rect box { 0, 0, float(width) / scale, float(height) / scale };
        // The pressed look shows only while the pointer is on the segment, not for the whole
        // press.
        const std::optional<size_t> shown = capsule->over ? capsule->pressed : std::nullopt;
        capsule->pad.draw(canvas.value(), box, capsule->dark, shown, scale);
        const std::vector<uint8_t> rgba = canvas.value().to_rgba();
        // 200 x 80 pixels need 64000 bytes. The cast comes first so that the product is computed
        // in size_t.
        if (!dst || len < size_t(width) * height * 4) return 0;
        std::memcpy(dst, rgba.data(), rgba.size());
        return 1;
    });
}

// Hands out each tap once; null means none is waiting. The text stays in the capsule, so the
// pointer must not be freed and dies with the handle.
const char* zrv_capsule_take_tap(ZrvCapsule* capsule)
{
    return guard("zrv_capsule_take_tap", static_cast<const char*>(nullptr), [&]() -> const char* {
        if (!capsule || !capsule->pending_tap) return nullptr;
        capsule->handed_out = zrv::ffi::strip_nul(std::move(*capsule->pending_tap));
        capsule->pending_tap.reset();
        return capsule->handed_out.c_str();
    });
}

} // extern "C"
