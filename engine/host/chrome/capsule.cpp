/*
 * Places and paints the rounded capsule of buttons at the top right of a window and turns pointer
 * input on it into button ids. parse reads the button list into specs, build loads their icons
 * into Segments, and CapsulePad keeps those for drawing and hit tests. Rectangles stay in points
 * until draw_segments scales them to pixels, where shapes are painted pixel by pixel with edge
 * coverage as alpha. In CapsulePad an empty segment list stands for the menu and close pair. A
 * press yields an id only if release falls on the segment where it began.
 */
#include "engine/host/chrome/capsule.h"

#include "engine/base/ascii.h"
#include "engine/base/numeric.h"
#include "engine/host/overlay/icons.h"
#include "engine/json/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace zrv::chrome {

namespace {

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// alpha is on a 0 to 255 scale, not 0 to 1, and is rounded and clamped here. It replaces the
// colour's own alpha; a pixel that rounds to 0 is not touched.
void put(Canvas& c, int64_t x, int64_t y, Color color, float alpha)
{
    const uint32_t a = uint32_t(std::clamp<int64_t>(saturate_round<int64_t>(alpha), 0, 255));
    if (a == 0) return;
    c.set_pixel(int32_t(x), int32_t(y), color.with_alpha(uint8_t(a)).word());
}

// Signed distance from a point to a rounded rectangle (negative inside).
float rrect_distance(float px, float py, float x, float y, float w, float h, float r)
{
    // Folding the point around the centre reduces the four corners to one. For an 87 x 32 box with
    // r = 16, the centre gives qx = -27.5, qy = 0 and a distance of -16; the middle of the top
    // edge gives qy = 16 and a distance of 0.
    const float cx = x + w / 2, cy = y + h / 2;
    const float qx = std::fabs(px - cx) - (w / 2 - r), qy = std::fabs(py - cy) - (h / 2 - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Length shared by two intervals, 0 when they are apart. With a pixel as one of them it is the
// covered share: pixel 3 to 4 against a bar from 3.25 to 10 gives 0.75.
float overlap(float a0, float a1, float b0, float b1)
{
    return std::max(0.0f, std::min(a1, b1) - std::max(a0, b0));
}

// The line goes to stderr in any case; the sink is optional and may be null.
void warn(std::vector<std::string>* sink, const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    if (sink) sink->push_back(line);
}

} // namespace

// A loaded icon wins over the id, so a "close" button with its own icon shows that icon. Any other
// id without an icon gets an empty segment that can still be pressed.
Glyph Segment::glyph() const
{
    if (icon) return { GlyphKind::Icon, icon };
    if (id == "close") return { GlyphKind::Close, nullptr };
    if (id == "menu") return { GlyphKind::Menu, nullptr };
    return { GlyphKind::Blank, nullptr };
}

// Brings an image down to at most 128 pixels a side, keeping its proportions; smaller ones are
// copied as they are. rgba must hold w * h * 4 bytes with straight alpha.
CapsuleIcon CapsuleIcon::fitted(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba, bool tint)
{
    CapsuleIcon icon;
    icon.tint = tint;
    if (w <= 128 && h <= 128) {
        icon.width = w;
        icon.height = h;
        icon.rgba = rgba;
        return icon;
    }
    const float k = std::min(128.0f / float(w), 128.0f / float(h));
    // At least 1 pixel, since a very flat image would round to nothing: 1000 x 2 has k = 0.128,
    // and 2 * 0.128 rounds to 0. A 256 x 64 image becomes 128 x 32.
    icon.width = std::max<uint32_t>(1, uint32_t(saturate_round<int64_t>(float(w) * k)));
    icon.height = std::max<uint32_t>(1, uint32_t(saturate_round<int64_t>(float(h) * k)));
    icon.rgba.assign(size_t(icon.width) * icon.height * 4, 0);
    // Linear filter over the source footprint of each target pixel (a triangle of its size).
    const float sx = float(w) / float(icon.width), sy = float(h) / float(icon.height);
    for (uint32_t ty = 0; ty < icon.height; ++ty) {
        for (uint32_t tx = 0; tx < icon.width; ++tx) {
            // Target pixel centre in source coordinates. Halving 256 to 128, pixel 0 has cx = 1
            // and sx = 2, so source pixels 0, 1 and 2 count with weights 0.75, 0.75 and 0.25.
            const float cx = (float(tx) + 0.5f) * sx, cy = (float(ty) + 0.5f) * sy;
            const int64_t x0 = std::max<int64_t>(0, int64_t(std::floor(cx - sx))),
                          x1 = std::min<int64_t>(w, int64_t(std::ceil(cx + sx)));
            const int64_t y0 = std::max<int64_t>(0, int64_t(std::floor(cy - sy))),
                          y1 = std::min<int64_t>(h, int64_t(std::ceil(cy + sy)));
            float acc[4] = { 0, 0, 0, 0 }, total = 0;
            for (int64_t y = y0; y < y1; ++y) {
                const float wy = std::max(0.0f, 1 - std::fabs(float(y) + 0.5f - cy) / sy);
                for (int64_t x = x0; x < x1; ++x) {
                    const float wgt = wy * std::max(0.0f, 1 - std::fabs(float(x) + 0.5f - cx) / sx);
                    if (wgt <= 0) continue;
                    const uint8_t* p = &rgba[(size_t(y) * w + size_t(x)) * 4];
                    // Colours are weighted by alpha so that the hidden colour of transparent
                    // pixels does not bleed into the edges.
                    const float a = float(p[3]);
                    for (int c = 0; c < 3; ++c)
                        acc[c] += float(p[c]) * a * wgt;
                    acc[3] += a * wgt;
                    total += wgt;
                }
            }
            uint8_t* out = &icon.rgba[(size_t(ty) * icon.width + tx) * 4];
            // Colour is divided by the summed alpha and alpha by the summed weight, which also
            // evens out windows cut off at the image border. A fully transparent footprint keeps
            // the zeros from assign.
            if (total > 0 && acc[3] > 0) {
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t(std::clamp(std::round(acc[c] / acc[3]), 0.0f, 255.0f));
                out[3] = uint8_t(std::clamp(std::round(acc[3] / total), 0.0f, 255.0f));
            }
        }
    }
    return icon;
}

std::optional<std::shared_ptr<const CapsuleIcon>> CapsuleIcon::load(
    const std::string& path, bool tint)
{
    // The host names this file in its own options: a host path, not a package one.
    std::string file = path;
    if (file.size() > 6 && file.starts_with("file://")) file = file.substr(7);
    std::ifstream in(file, std::ios::binary);
    std::optional<overlay::IconImage> image;
    // Reason for a file that does not open; it is replaced once bytes were read but could not be
    // decoded.
    std::string error = "读不到文件";
    if (in) {
        const std::vector<uint8_t> bytes { std::istreambuf_iterator<char>(in), {} };
        image = overlay::decode_icon(bytes);
        if (!image) error = "无法解码";
    }
    if (!image) {
        std::fprintf(
            stderr, "⚠️  胶囊图标读不出（%s）：%s\n", path.c_str(), error.c_str());
        // Failure is reported but not fatal: build() keeps the segment and leaves its icon unset.
        return std::nullopt;
    }
    return std::make_shared<const CapsuleIcon>(
        fitted(image->width, image->height, *image->pixels, tint));
}

// Fits the icon into a box of 18 points a side around (cx, cy), averaging the source pixels under
// each canvas pixel. cx and cy are in pixels, s is pixels per point.
void CapsuleIcon::draw(Canvas& canvas, Color color, float cx, float cy, float s) const
{
    // The size check guards the indexing below, which trusts width and height.
    if (width == 0 || height == 0 || rgba.size() < size_t(width) * height * 4) return;
    // k is canvas pixels per source pixel. A 36 x 36 icon at s = 1 gives 0.5, so each canvas pixel
    // averages 2 x 2 source pixels.
    const float k = std::min(18 * s / float(width), 18 * s / float(height));
    const float dw = float(width) * k, dh = float(height) * k;
    const float x0 = cx - dw / 2, y0 = cy - dh / 2;
    for (int64_t py = saturate_floor<int64_t>(y0); py < saturate_ceil<int64_t>(y0 + dh); ++py) {
        for (int64_t px = saturate_floor<int64_t>(x0); px < saturate_ceil<int64_t>(x0 + dw); ++px) {
            // Share of this pixel inside the icon's box, which softens the border when the box
            // does not start on a whole pixel.
            const float edge = overlap(float(px), float(px + 1), x0, x0 + dw)
                * overlap(float(py), float(py + 1), y0, y0 + dh);
            // Source pixels inside this pixel's footprint.
            const int64_t sx0 = std::max<int64_t>(0, saturate_floor<int64_t>((float(px) - x0) / k));
            // sx0 + 1 asks for at least one source pixel even when the icon is enlarged and a
            // canvas pixel covers only part of one; the outer min keeps the range inside the
            // image.
            const int64_t sx1 = std::min<int64_t>(width,
                std::max<int64_t>(sx0 + 1, saturate_ceil<int64_t>((float(px + 1) - x0) / k)));
            const int64_t sy0 = std::max<int64_t>(0, saturate_floor<int64_t>((float(py) - y0) / k));
            const int64_t sy1 = std::min<int64_t>(height,
                std::max<int64_t>(sy0 + 1, saturate_ceil<int64_t>((float(py + 1) - y0) / k)));
            float sum_a = 0, sum_c[3] = { 0, 0, 0 };
            int64_t count = 0;
            for (int64_t y = sy0; y < sy1; ++y) {
                for (int64_t x = sx0; x < sx1; ++x) {
                    const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
                    sum_a += p[3];
                    for (int c = 0; c < 3; ++c)
                        sum_c[c] += float(p[c]) * p[3];
                    ++count;
                }
            }
            if (count == 0 || sum_a <= 0) continue;
            // Transparent pixels count in the mean alpha, but not in the colour, which is weighted
            // by alpha below.
            const float m = sum_a / float(count);
            // With tint the icon is only a mask: its own colours are dropped and its mean alpha
            // scales that of the given colour. Without it the averaged colour is used.
            if (tint) {
                put(canvas, px, py, color, edge * float(color.a) * m / 255.0f);
            } else {
                const Color avg = Color::rgba(uint8_t(std::round(sum_c[0] / sum_a)),
                    uint8_t(std::round(sum_c[1] / sum_a)), uint8_t(std::round(sum_c[2] / sum_a)));
                put(canvas, px, py, avg, edge * m);
            }
        }
    }
}

namespace capsule {

// 43.5 points a segment, with the count held to 1 to 4: 2 gives 87, 0 gives 43.5, 6 gives 174.
float width_for(size_t n)
{
    return 43.5f * float(std::clamp<size_t>(n, 1, 4));
}

float top_gap(std::string_view platform)
{
    return ascii::lower(platform) == "android" ? 8.0f : 4.0f;
}

// Takes "menuButton" from info when it is complete, else derives the place from window width,
// status bar and platform. With windowWidth 375, statusBarHeight 20, n = 2 and no platform, the
// result is x 281, y 24, 87 x 32.
Rect rect_for(const JsonValue& info, size_t n)
{
    if (info.is_object()) {
        if (auto mb = info.find("menuButton"); mb != info.end() && mb->is_object()) {
            auto number = [&](const char* key) -> std::optional<float> {
                auto it = mb->find(key);
                if (it == mb->end() || !it->is_number()) return std::nullopt;
                return it->get<float>();
            };
            const auto l = number("left"), t = number("top"), w = number("width"),
                       h = number("height");
            // All four numbers and a positive size are needed; a partial "menuButton" is ignored
            // as a whole. When it is used, n has no effect on the width.
            if (l && t && w && h && *w > 0 && *h > 0) return Rect { *l, *t, *w, *h };
        }
    }
    auto field = [&](const char* key, float fallback) {
        if (!info.is_object()) return fallback;
        auto it = info.find(key);
        return it != info.end() && it->is_number() ? it->get<float>() : fallback;
    };
    const float width = width_for(n);
    const float right
        = info.is_object() && info.contains("windowWidth") && info.at("windowWidth").is_number()
        ? field("windowWidth", 375) - 7
        : 368.0f;
    float status = field("statusBarHeight", 20);
    // A reported height of 0 is treated like a missing one.
    if (status == 0) status = 20;
    std::string platform;
    if (info.is_object() && info.contains("platform") && info.at("platform").is_string())
        platform = info.at("platform").get<std::string>();
    return Rect { right - width, status + top_gap(platform), width, 32 };
}

Rect rect(const JsonValue& info)
{
    return rect_for(info, 2);
}

std::optional<size_t> segment_at(const Rect& r, size_t n, float x, float y)
{
    // The negated comparisons make a NaN coordinate miss. Right and bottom edges are outside, and
    // an empty rectangle has no hits, so the division below never sees a zero width.
    if (n == 0 || !(x >= r.x) || x >= r.x + r.width || !(y >= r.y) || y >= r.y + r.height)
        return std::nullopt;
    const float w = r.width / float(n);
    // The min covers rounding: a point just left of the right edge could otherwise give index n.
    // With x 281, width 87 and n = 2, a touch at 330 is 49 / 43.5, segment 1.
    return std::min<size_t>(size_t(saturate_floor<int64_t>((x - r.x) / w)), n - 1);
}

std::optional<size_t> half_at(const Rect& r, float x, float y)
{
    return segment_at(r, 2, x, y);
}

void disc(Canvas& canvas, Color color, float cx, float cy, float radius)
{
    for (int64_t py = saturate_floor<int64_t>(cy - radius - 1);
         py <= saturate_ceil<int64_t>(cy + radius + 1); ++py) {
        for (int64_t px = saturate_floor<int64_t>(cx - radius - 1);
             px <= saturate_ceil<int64_t>(cx + radius + 1); ++px) {
            const float d = std::hypot(float(px) + 0.5f - cx, float(py) + 0.5f - cy);
            // Coverage falls from 1 to 0 over one pixel around the edge and is 0.5 exactly at the
            // radius.
            const float cov = clamp01(radius - d + 0.5f);
            if (px < 0 || py < 0 || px >= canvas.width() || py >= canvas.height()) continue;
            put(canvas, px, py, color, 255.0f * cov);
        }
    }
}

// rect_pt is in points and scale is pixels per point; everything from here on is in pixels.
// pressed is an index into glyphs, and one outside the range highlights nothing.
void draw_segments(Canvas& canvas, const Rect& rect_pt, bool dark, const std::vector<Glyph>& glyphs,
    std::optional<size_t> pressed, float scale)
{
    // A scale that is not finite counts as 1, and small, zero or negative ones are raised to 0.1.
    const float s = std::max(std::isfinite(scale) ? scale : 1.0f, 0.1f);
    const float x = rect_pt.x * s, y = rect_pt.y * s, w = rect_pt.width * s, h = rect_pt.height * s;
    if (!(w > 0) || !(h > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
    const float r = h / 2;
    // With no glyphs the capsule is still painted, as one empty segment, and the division below
    // stays valid.
    const size_t n = std::max<size_t>(glyphs.size(), 1);
    const float seg = w / float(n);
    // Half a point wide, but never under one pixel, so the border does not fade out at low scales:
    // 1 at scale 2, 1.5 at scale 3.
    const float b = std::max(0.5f * s, 1.0f);
    const Color ink = dark ? Color::rgba(255, 255, 255) : Color::rgba(0, 0, 0);
    const Color fill = dark ? Color::rgba(0, 0, 0) : Color::rgba(255, 255, 255);
    const float fill_a = dark ? 38 : 153, press_a = dark ? 46 : 26, ring_a = dark ? 64 : 20,
                sep_a = dark ? 64 : 51;

    // One pixel of margin for the soft edge, cut to the canvas.
    const int64_t x0 = std::max<int64_t>(saturate_floor<int64_t>(x) - 1, 0),
                  x1 = std::min<int64_t>(saturate_ceil<int64_t>(x + w) + 1, canvas.width());
    const int64_t y0 = std::max<int64_t>(saturate_floor<int64_t>(y) - 1, 0),
                  y1 = std::min<int64_t>(saturate_ceil<int64_t>(y + h) + 1, canvas.height());
    for (int64_t py = y0; py < y1; ++py) {
        for (int64_t px = x0; px < x1; ++px) {
            const float d = rrect_distance(float(px) + 0.5f, float(py) + 0.5f, x, y, w, h, r);
            const float cov = clamp01(0.5f - d);
            if (cov > 0) put(canvas, px, py, fill, cov * fill_a);
            // Multiplying by cov keeps the highlight inside the rounded ends, and overlap splits a
            // pixel that straddles two segments.
            if (pressed && *pressed < n) {
                const float o = overlap(float(px), float(px + 1), x + seg * float(*pressed),
                    x + seg * float(*pressed + 1));
                if (cov * o > 0) put(canvas, px, py, ink, cov * o * press_a);
            }
            // Coverage of the shape minus that of the same shape shrunk by b leaves a band along
            // the inner edge. With b = 1, d = -0.5 gives 1 and d = -1.5 gives 0.
            const float ring = std::max(clamp01(0.5f - d) - clamp01(0.5f - (d + b)), 0.0f);
            if (ring > 0) put(canvas, px, py, ink, ring * ring_a);
        }
    }
    // Separators between segments.
    const float bar_h = 0.5625f * h, bar_y = y + (h - bar_h) / 2;
    // Starts at 1, as separators stand only between segments: a single segment has none, two have
    // one in the middle.
    for (size_t j = 1; j < n; ++j) {
        const float cx = x + seg * float(j);
        for (int64_t py = saturate_floor<int64_t>(bar_y);
             py < saturate_ceil<int64_t>(bar_y + bar_h); ++py)
            for (int64_t px = saturate_floor<int64_t>(cx - b / 2);
                 px < saturate_ceil<int64_t>(cx + b / 2); ++px) {
                const float cov = overlap(float(px), float(px + 1), cx - b / 2, cx + b / 2)
                    * overlap(float(py), float(py + 1), bar_y, bar_y + bar_h);
                if (cov > 0) put(canvas, px, py, ink, cov * sep_a);
            }
    }
    // Glyphs.
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const float gx = x + seg * (float(i) + 0.5f), gy = y + h / 2;
        switch (glyphs[i].kind) {
        case GlyphKind::Menu:
            disc(canvas, ink, gx - 6.2f * s, gy, 1.7f * s);
            disc(canvas, ink, gx, gy, 2.4f * s);
            disc(canvas, ink, gx + 6.2f * s, gy, 1.7f * s);
            break;
        case GlyphKind::Close: {
            const float outer = 7.4f * s, inner = 5.5f * s;
            for (int64_t py = saturate_floor<int64_t>(gy - outer - 1);
                 py <= saturate_ceil<int64_t>(gy + outer + 1); ++py)
                for (int64_t px = saturate_floor<int64_t>(gx - outer - 1);
                     px <= saturate_ceil<int64_t>(gx + outer + 1); ++px) {
                    const float dist = std::hypot(float(px) + 0.5f - gx, float(py) + 0.5f - gy);
                    // The difference of two discs gives a ring between the radii 5.5 and 7.4
                    // points, soft on both sides; the dot is added afterwards.
                    const float cov = clamp01(outer - dist + 0.5f) - clamp01(inner - dist + 0.5f);
                    if (cov > 0) put(canvas, px, py, ink, 255 * cov);
                }
            disc(canvas, ink, gx, gy, 2.7f * s);
            break;
        }
        case GlyphKind::Icon:
            if (glyphs[i].icon) glyphs[i].icon->draw(canvas, ink, gx, gy, s);
            break;
        case GlyphKind::Blank:
            break;
        }
    }
}

// The standard pair, in fixed order: pressed_half 0 is the menu and 1 is close, the same indices
// that half_at returns.
void draw(Canvas& canvas, const Rect& r, bool dark, std::optional<size_t> pressed_half, float scale)
{
    draw_segments(canvas, r, dark, { { GlyphKind::Menu, nullptr }, { GlyphKind::Close, nullptr } },
        pressed_half, scale);
}

} // namespace capsule

namespace capsule_buttons {

// Accepts objects or bare strings, where a string is short for an object with just an id. A
// missing or non-array value gives an empty list without a warning.
std::vector<CapsuleButtonSpec> parse(const JsonValue* value, std::vector<std::string>* warnings)
{
    std::vector<CapsuleButtonSpec> specs;
    if (!value || !value->is_array()) return specs;
    for (const JsonValue& element : *value) {
        CapsuleButtonSpec spec;
        if (element.is_object()) {
            if (auto it = element.find("id"); it != element.end() && it->is_string())
                spec.id = it->get<std::string>();
            if (auto it = element.find("icon");
                it != element.end() && it->is_string() && !it->get<std::string>().empty())
                spec.icon = it->get<std::string>();
            if (auto it = element.find("tint"); it != element.end() && it->is_boolean())
                spec.tint = it->get<bool>();
        } else if (element.is_string()) {
            spec.id = element.get<std::string>();
        } else {
            // Numbers, nulls and other kinds are passed over silently, unlike bad ids.
            continue;
        }
        const bool taken = std::any_of(specs.begin(), specs.end(),
            [&](const CapsuleButtonSpec& s) { return s.id == spec.id; });
        // Ids must be unique because release() reports a button by id alone. The first one wins,
        // and an object without a text id ends here as well.
        if (spec.id.empty() || taken) {
            warn(warnings,
                "⚠️  capsuleButtons：丢掉一格（id 为空或重复）："
                    + json::write(element));
            continue;
        }
        // Tested after the id check, so a duplicate past the limit gets its own warning and the
        // loop goes on. The first valid extra button ends it, and later elements are not looked
        // at.
        if (specs.size() == capsule::kMaxButtons) {
            warn(warnings,
                "⚠️  capsuleButtons：最多 " + std::to_string(capsule::kMaxButtons)
                    + " 格，后面的丢掉");
            break;
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

std::vector<Segment> build(const std::vector<CapsuleButtonSpec>& specs)
{
    if (specs.empty()) return { { "menu", nullptr }, { "close", nullptr } };
    std::vector<Segment> segments;
    for (const CapsuleButtonSpec& spec : specs) {
        Segment s { spec.id, nullptr };
        if (spec.icon) {
            // When loading fails the segment stays with a null icon, so indices still match the
            // specs and glyph() falls back on the id.
            if (auto icon = CapsuleIcon::load(*spec.icon, spec.tint)) s.icon = *icon;
        }
        segments.push_back(std::move(s));
    }
    return segments;
}

} // namespace capsule_buttons

// Empty specs leave m_segments empty instead of taking the pair build() would return; draw() and
// release() handle that case themselves.
CapsulePad::CapsulePad(const std::vector<CapsuleButtonSpec>& specs)
    : m_segments(specs.empty() ? std::vector<Segment> {} : capsule_buttons::build(specs))
{
}

CapsulePad::CapsulePad(std::vector<Segment> segments)
    : m_segments(std::move(segments))
{
}

// Starts tracking the segment under the point. A miss returns false and leaves the state as it
// was.
bool CapsulePad::press(const Rect& r, float x, float y)
{
    const auto hit = capsule::segment_at(r, count(), x, y);
    if (!hit) return false;
    m_pressing = hit;
    m_inside = true;
    return true;
}

// Empty when no press is active, else whether the highlight has just switched on or off. Moving
// onto a neighbouring segment counts as leaving, and coming back switches it on again.
std::optional<bool> CapsulePad::drag(const Rect& r, float x, float y)
{
    if (!m_pressing) return std::nullopt;
    const bool inside = capsule::segment_at(r, count(), x, y) == m_pressing;
    const bool changed = inside != m_inside;
    m_inside = inside;
    return changed;
}

std::optional<size_t> CapsulePad::pressed() const
{
    return m_inside ? m_pressing : std::nullopt;
}

std::optional<std::string> CapsulePad::release(const Rect& r, float x, float y)
{
    // Cleared before the hit test, so the press is over whatever this returns.
    const auto pressing = std::exchange(m_pressing, std::nullopt);
    m_inside = false;
    if (!pressing || capsule::segment_at(r, count(), x, y) != pressing) return std::nullopt;
    // Matches the pair drawn for an empty list: index 0 is the menu, any other is close.
    if (m_segments.empty()) return std::string(*pressing == 0 ? "menu" : "close");
    return m_segments[*pressing].id;
}

// Paints the pressed segment it is given, not the pad's own state; pressed() supplies the tracked
// one.
void CapsulePad::draw(
    Canvas& canvas, const Rect& r, bool dark, std::optional<size_t> pressed, float scale) const
{
    if (m_segments.empty()) {
        capsule::draw(canvas, r, dark, pressed, scale);
        return;
    }
    std::vector<Glyph> glyphs;
    for (const Segment& s : m_segments)
        glyphs.push_back(s.glyph());
    capsule::draw_segments(canvas, r, dark, glyphs, pressed, scale);
}

} // namespace zrv::chrome
