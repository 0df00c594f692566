/*
 * Paints a JSON gallery of styled boxes and SVG paths onto a canvas, loads PNG files as canvases
 * and counts the pixels in which two canvases differ. render walks the items in order: a path item
 * is transformed and filled directly, while a box item first has its inline style turned into a
 * NodeStyle. Positions and sizes stay in css px until they are multiplied by kScale for drawing.
 * render and load_png return failures as a Result error.
 */
#include "tests/support/box_gallery/box_gallery.h"

#include "engine/canvas/fill_rule.h"
#include "engine/gfx/path.h"
#include "engine/json/json.h"
#include "engine/layout/style/layout_style.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/property.h"
#include "engine/renderer/components/svg_path.h"
#include "engine/renderer/components/types.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zrv::box_gallery {

namespace {

// The result is a view into the caller's text, so it must not outlive that text. Spaces, newlines
// and tabs go; a carriage return stays.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Cuts the text at semicolons, then each piece at its first colon, so a value may hold further
// colons. Declarations are applied in order to one style. What they write to layout is dropped,
// since a box's place and size come from the gallery item.
components::NodeStyle style_of(std::string_view css)
{
    components::ComponentContext ctx;
    ctx.scale = kScale;
    ctx.viewport_width = kViewportWidth;
    ctx.sheet = std::make_shared<const wxss::StyleSheet>();
    layout::LayoutStyle layout;
    components::NodeStyle style;
    while (!css.empty()) {
        const size_t end = css.find(';');
        const std::string_view decl = css.substr(0, end);
        // The last declaration needs no semicolon: find gives npos, decl takes the rest and the
        // empty view ends the loop.
        css = end == std::string_view::npos ? std::string_view {} : css.substr(end + 1);
        const size_t colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(decl.substr(0, colon));
        const std::string_view value = trim(decl.substr(colon + 1));
        components::apply_style_property(
            name, wxss::WxssParser::parse_value(name, value), layout, style, ctx);
    }
    return style;
}

// A missing or non-numeric entry counts as 0, so an "at" of [10] means x 10, y 0.
float number(const JsonValue& v, size_t i)
{
    return v.is_array() && i < v.size() && v[i].is_number() ? v[i].get<float>() : 0.0f;
}

} // namespace

Result<Canvas> render(std::string_view json_text)
{
    auto parsed = json::parse(json_text);
    if (!parsed) return parsed.error();
    const JsonValue& doc = parsed.value();
    const float height = doc.value("height", 200.0f);
    // The height is rounded up to keep a fractional last row: 100.3 css px gives 200.6, hence 201
    // device rows. The width is 375 * 2 = 750.
    auto made
        = Canvas::create(uint32_t(kViewportWidth * kScale), uint32_t(std::ceil(height * kScale)));
    if (!made) return made.error();
    Canvas canvas = std::move(made.value());
    canvas.clear(Color::rgba(255, 255, 255).word());
    if (!doc.contains("items") || !doc["items"].is_array())
        return Error::make(ErrorKind::Parse, "gallery without items");
    for (const JsonValue& item : doc["items"]) {
        if (item.contains("path")) {
            const JsonValue at = item.value("at", JsonValue::array({ 0, 0 }));
            // Scales by 2, then shifts by the scaled offset: with "at" [10, 5], the path point (3,
            // 4) lands on (26, 18).
            const components::svg_path::Matrix m { kScale, 0, 0, kScale, number(at, 0) * kScale,
                number(at, 1) * kScale };
            Path path;
            components::svg_path::append_svg_path(item["path"].get<std::string>(), m, path);
            const auto fill
                = color_parse::parse_color_str(item.value("fill", std::string("black")));
            fill_rule::scoped(true, [&] {
                canvas.draw_path(
                    path, Paint { PaintStyle::Fill, fill.value_or(Color::rgba(0, 0, 0)), 1, true });
            });
            continue;
        }
        const JsonValue box = item.value("box", JsonValue::array());
        const components::NodeStyle style = style_of(item.value("style", std::string()));
        components::box_paint::draw_background(canvas, style, number(box, 0) * kScale,
            number(box, 1) * kScale, number(box, 2) * kScale, number(box, 3) * kScale);
    }
    return canvas;
}

Result<Canvas> load_png(const std::string& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return Error::make(ErrorKind::Io, "cannot read " + path);
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on the format, so the format has to be set before this line.
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return Error::make(ErrorKind::Parse, "bad PNG " + path);
    }
    auto made = Canvas::create(image.width, image.height);
    if (!made) return made.error();
    Canvas canvas = std::move(made.value());
    auto px = canvas.pixels();
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = Color::rgba(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]).word();
    return canvas;
}

Difference compare(const Canvas& a, const Canvas& b, int tolerance, Canvas* diff)
{
    Difference d;
    d.total = a.pixel_count();
    if (a.width() != b.width() || a.height() != b.height()) {
        // differing may exceed total here: 10x10 against 20x10 gives 200 of 100. diff is left as
        // it was.
        d.differing = std::max(a.pixel_count(), b.pixel_count());
        return d;
    }
    if (diff) {
        auto made = Canvas::create(a.width(), a.height());
        if (made) *diff = std::move(made.value());
    }
    for (uint32_t y = 0; y < a.height(); ++y)
        for (uint32_t x = 0; x < a.width(); ++x) {
            const Color p = a.color_at(x, y), q = b.color_at(x, y);
            const bool differs = std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance
                || std::abs(p.b - q.b) > tolerance || std::abs(p.a - q.a) > tolerance;
            if (differs) ++d.differing;
            if (diff && diff->width() == a.width()) {
                // Maps 0..255 to 192..255, which cannot overflow a byte and keeps the copy pale
                // beside the red.
                const auto fade = [](uint8_t c) { return uint8_t(192 + c / 4); };
                diff->set_pixel(int32_t(x), int32_t(y),
                    differs ? Color::rgba(255, 0, 0).word()
                            : Color::rgba(fade(p.r), fade(p.g), fade(p.b)).word());
            }
        }
    return d;
}

} // namespace zrv::box_gallery
