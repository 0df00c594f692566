/*
 * Paints small pictures into an overlay's frame: two glyph shapes, images loaded by path, and a
 * turning spinner. A glyph is sampled once per side length into a coverage mask that the thread
 * caches, while images and the spinner are computed pixel by pixel on each call. The drawing
 * functions first work out the area in pixels, then hand a colour and an alpha to blend_pixel.
 * Images come through the calling thread's loader, so a custom loader has to be set on the thread
 * that draws.
 */
#include "engine/host/overlay/icons.h"

#include "engine/base/numeric.h"
#include "engine/canvas/codec/codec.h"
#include "engine/renderer/components/image/load.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace zrv::overlay {

namespace {

// Not owned: the loader must stay alive until set_icon_loader replaces it or clears it with null.
thread_local const IconLoader* t_loader = nullptr;

// 4096 x 4096. A glyph side of 4096 is still drawn, while 4097 squares to 16,785,409 and is not.
constexpr uint64_t kMaxMaskPixels = 16'777'216;

} // namespace

void set_icon_loader(const IconLoader* loader)
{
    t_loader = loader;
}

const IconLoader* icon_loader()
{
    // One default serves every thread and is built on first use; a thread returns to it after
    // set_icon_loader(nullptr).
    static const PictureIconLoader pictures;
    return t_loader ? t_loader : &pictures;
}

std::optional<IconImage> decode_icon(std::span<const uint8_t> bytes)
{
    codec::Limits limits;
    // Four bytes a pixel, so 16,777,216 pixels allow 67,108,864 bytes.
    limits.max_bytes = kMaxIconPixels * 4;
    auto picture = codec::decode(bytes, limits);
    if (picture.is_error() || picture->width == 0 || picture->height == 0) return std::nullopt;
    IconImage out;
    out.width = picture->width;
    out.height = picture->height;
    out.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(picture->rgba));
    // Freshly decoded pixels get a new generation, whereas PictureIconLoader passes on the one its
    // picture already carries.
    out.generation = next_image_generation();
    return out;
}

std::optional<IconImage> PictureIconLoader::load_image(std::string_view path) const
{
    // Icons name files of the package or of the file system, never network addresses.
    if (path.empty() || path.starts_with("http://") || path.starts_with("https://"))
        return std::nullopt;
    components::SharedImage image = components::load::load_image(path);
    // The product is taken in 64 bits because two 32-bit sides can overflow 32. The buffer's
    // length is checked as well, since readers index it by width and height.
    if (!image || !image->pixels || image->width == 0 || image->height == 0
        || uint64_t(image->width) * image->height > kMaxIconPixels
        || image->pixels->size() < uint64_t(image->width) * image->height * 4)
        return std::nullopt;
    // Shares the pixel buffer rather than copying it, so the icon keeps it alive by itself.
    return IconImage { image->width, image->height, image->pixels, image->generation };
}

namespace icons {

namespace {

struct Pt {
    float x, y;
};

// Outline of the tick in a 24 x 24 box with y pointing down; the last point joins back to the
// first.
constexpr Pt kCheck[] = { { 20.678f, 5 }, { 22.092f, 6.414f }, { 10.072f, 18.435f },
    { 9.747f, 18.652f }, { 9.365f, 18.728f }, { 8.982f, 18.652f }, { 8.657f, 18.435f },
    { 3, 12.778f }, { 4.414f, 11.364f }, { 9.364f, 16.314f } };

bool inside_check(float x, float y)
{
    // Even-odd rule.
    bool in = false;
    const size_t n = std::size(kCheck);
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Pt a = kCheck[i], b = kCheck[j];
        // The first test holds only for an edge that crosses height y, so the division by b.y -
        // a.y is never by zero. Each crossing to the right of the point flips the result: one
        // crossing means inside, two mean outside.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// A disc of radius 10 around (12, 12) with an exclamation mark cut out: the bar and the dot count
// as outside, so the background shows through them.
bool inside_error(float x, float y)
{
    if ((x - 12) * (x - 12) + (y - 12) * (y - 12) > 100) return false;
    if (y >= 6.136f && y <= 13.732f) {
        // The bar narrows downwards: e grows from 0 to 0.11, which takes the width from 1.525 to
        // 1.305.
        const float e = (y - 6.136f) / 7.596f * 0.11f;
        if (x >= 11.237f + e && x <= 12.762f - e) return false;
    }
    const float dx = x - 11.996f, dy = y - 16.221f;
    // The limit is 0.882 squared, the dot's radius.
    return dx * dx + dy * dy > 0.77792406f;
}

thread_local std::map<std::pair<int, uint32_t>, std::shared_ptr<const std::vector<uint8_t>>>
    t_masks;

} // namespace

// Tests 16 points in each pixel and stores the share that hits as 0 to 255. Callers asking for the
// same glyph and side on one thread share one buffer; a side of 0 gives an empty mask.
std::shared_ptr<const std::vector<uint8_t>> glyph_mask(Glyph glyph, uint32_t s)
{
    const auto key = std::pair { int(glyph), s };
    if (auto it = t_masks.find(key); it != t_masks.end()) return it->second;
    auto mask = std::make_shared<std::vector<uint8_t>>(size_t(s) * s);
    const float fxs[4] = { 0.125f, 0.375f, 0.625f, 0.875f };
    for (uint32_t j = 0; j < s; ++j) {
        for (uint32_t i = 0; i < s; ++i) {
            // 16 hits give 16 * 255 >> 4 = 255, and 8 hits give 127.
            uint32_t hits = 0;
            for (float fx : fxs) {
                for (int k = 0; k < 4; ++k) {
                    const float x = (float(i) + fx) * 24.0f / float(s);
                    // The row offsets come out as the same 0.125 to 0.875 as in fxs, so the
                    // samples sit at the centres of a 4 x 4 grid.
                    const float y = (float(j) + (float(k) + 0.5f) * 0.25f) * 24.0f / float(s);
                    if (glyph == Glyph::Success ? inside_check(x, y) : inside_error(x, y)) ++hits;
                }
            }
            (*mask)[size_t(j) * s + i] = uint8_t(hits * 255 >> 4);
        }
    }
    t_masks.emplace(key, mask);
    return mask;
}

// The glyph is a square whose side is rect.width rounded, at least 1; rect.height is not read. The
// corner is rounded to whole pixels too, so a cached mask fits at any position without resampling.
void draw_glyph(const Target& t, Glyph glyph, const Rect& rect, uint32_t color)
{
    if (!std::isfinite(rect.width) || !std::isfinite(rect.x) || !std::isfinite(rect.y)) return;
    const uint32_t s = uint32_t(std::max<int64_t>(saturate_round<int64_t>(rect.width), 1));
    if (uint64_t(s) * s > kMaxMaskPixels) return;
    const auto mask = glyph_mask(glyph, s);
    const int64_t x0 = saturate_round<int64_t>(rect.x);
    const int64_t y0 = saturate_round<int64_t>(rect.y);
    for (uint32_t j = 0; j < s; ++j) {
        for (uint32_t i = 0; i < s; ++i) {
            const uint8_t m = (*mask)[size_t(j) * s + i];
            if (m) blend_pixel(t.at(x0 + i, y0 + j), color, float(m) / 255.0f);
        }
    }
}

// Fits the whole picture into a square of side rect.width, centred, with bilinear sampling;
// rect.height is not read. A buffer too short for the picture's sides draws nothing.
void draw_image_pixels(const Target& t, const IconImage& img, const Rect& rect)
{
    const uint32_t iw = img.width, ih = img.height;
    if (iw == 0 || ih == 0 || img.rgba().size() < size_t(iw) * ih * 4) return;
    const float l = rect.width;
    if (!std::isfinite(l) || !std::isfinite(rect.x) || !std::isfinite(rect.y) || !(l > 0)) return;
    // The smaller ratio keeps the proportions: a 200 x 100 picture at width 50 gets s = 0.25, is
    // drawn 50 x 25 and starts 12.5 below rect.y.
    const float s = std::min(l / float(iw), l / float(ih));
    const float x0 = rect.x + (l - s * float(iw)) / 2;
    const float y0 = rect.y + (l - s * float(ih)) / 2;
    const int64_t r0 = std::max<int64_t>(saturate_floor<int64_t>(y0), 0);
    const int64_t r1 = std::min<int64_t>(t.height, saturate_ceil<int64_t>(s * float(ih) + y0));
    const int64_t c0 = std::max<int64_t>(saturate_floor<int64_t>(x0), 0);
    const int64_t c1 = std::min<int64_t>(t.width, saturate_ceil<int64_t>(s * float(iw) + x0));
    // Repeats the border pixels beyond the picture; at its edges the four neighbours would
    // otherwise index outside the buffer.
    auto px = [&](int64_t x, int64_t y, int c) {
        x = std::clamp<int64_t>(x, 0, iw - 1);
        y = std::clamp<int64_t>(y, 0, ih - 1);
        return float(img.rgba()[(size_t(y) * iw + size_t(x)) * 4 + size_t(c)]);
    };
    for (int64_t py = r0; py < r1; ++py) {
        for (int64_t qx = c0; qx < c1; ++qx) {
            // Maps the target pixel's centre into source pixels. With s = 2 and x0 = 0, qx = 0
            // gives sx = -0.25, which lies between columns -1 and 0.
            const float sx = (float(qx) + 0.5f - x0) / s - 0.5f;
            const float sy = (float(py) + 0.5f - y0) / s - 0.5f;
            const float fx = std::floor(sx), fy = std::floor(sy);
            const int64_t ix = saturate_cast<int64_t>(fx), iy = saturate_cast<int64_t>(fy);
            const float tx = sx - fx, ty = sy - fy;
            const float w[4] = { (1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty };
            const int64_t xs[4] = { ix, ix + 1, ix, ix + 1 }, ys[4] = { iy, iy, iy + 1, iy + 1 };
            float a = 0, ch[3] = { 0, 0, 0 };
            for (int k = 0; k < 4; ++k) {
                // Each colour is weighted by its own alpha, so the unseen colour of transparent
                // neighbours does not bleed into edges.
                const float pa = px(xs[k], ys[k], 3);
                a += pa * w[k];
                for (int c = 0; c < 3; ++c)
                    ch[c] += px(xs[k], ys[k], c) * pa / 255.0f * w[k];
            }
            if (!(a > 0)) continue;
            uint32_t color = 0;
            for (int c = 0; c < 3; ++c) {
                // Divides the alpha weight out again: opaque red and a transparent pixel at half
                // weight each give ch[0] = a = 127.5, hence red 255 blended at alpha 0.5.
                const float v = std::min(std::round(ch[c] * 255.0f / a), 255.0f);
                color |= uint32_t(saturate_cast<int32_t>(v)) << (16 - 8 * c);
            }
            blend_pixel(t.at(qx, py), color, a / 255.0f);
        }
    }
}

// Draws nothing while the loader has no picture to give, so one that arrives later shows only when
// the caller paints again.
void draw_image(const Target& t, std::string_view path, const Rect& rect)
{
    const IconLoader* loader = icon_loader();
    if (!loader) return;
    if (auto img = loader->load_image(path)) draw_image_pixels(t, *img, rect);
}

// Paints a ring that fades along its length, with a rounded head at the bright end, turned
// clockwise by step sixtieths of a circle.
void draw_spinner(const Target& t, uint32_t step, uint32_t color, float cx, float cy,
    float diameter, float stroke)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(diameter)
        || !std::isfinite(stroke))
        return;
    const float theta = float(step) / 60.0f * 2.0f * float(M_PI);
    const float R = diameter / 2;
    const float c = std::cos(theta), sn = std::sin(theta);
    const int64_t r0 = std::max<int64_t>(saturate_floor<int64_t>(cy - R - 1), 0);
    const int64_t r1 = std::min<int64_t>(t.height, saturate_ceil<int64_t>(cy + R + 1));
    const int64_t c0 = std::max<int64_t>(saturate_floor<int64_t>(cx - R - 1), 0);
    const int64_t c1 = std::min<int64_t>(t.width, saturate_ceil<int64_t>(cx + R + 1));
    for (int64_t py = r0; py < r1; ++py) {
        for (int64_t px = c0; px < c1; ++px) {
            const float X = float(px) + 0.5f - cx, Y = float(py) + 0.5f - cy;
            // Turns the pixel back to the position of step 0, where the head is at the top (U =
            // -R), so the shape below is described for one angle only. At step 15 the head appears
            // at the right.
            const float S = c * X + sn * Y, U = c * Y - sn * X;
            const float d = std::sqrt(S * S + U * U);
            // Coverage of the band between radii R - stroke and R, with edges one pixel soft.
            const float ring = std::clamp(R - d + 0.5f, 0.0f, 1.0f)
                * std::clamp(d - (R - stroke) + 0.5f, 0.0f, 1.0f);
            float arc = 0;
            if (ring > 0) {
                const float side = std::clamp(0.5f - S, 0.0f, 1.0f);
                // tt rises from 0 near the top to 1 near the bottom. The left half fades from 1 to
                // 0.3 going down and the right half from 0.3 to 0 going up, so they meet at 0.3.
                const float tt = std::clamp(((R + U) / diameter - 0.08f) / 0.87f, 0.0f, 1.0f);
                arc = ring * (side * (1 - 0.7f * tt) + (1 - side) * (0.3f * tt));
            }
            const float uc = stroke / 2 - R;
            // dc is the distance to a circle on the middle of the stroke and db to a box over that
            // circle's left half; negative means inside. Joined, they round the head on the right
            // and meet the bright arc squarely on the left.
            const float dc = std::sqrt(S * S + (U - uc) * (U - uc)) - stroke / 2;
            const float bx = std::fabs(S + stroke / 4) - stroke / 4,
                        by = std::fabs(U - uc) - stroke / 2;
            const float db = std::sqrt(std::max(bx, 0.0f) * std::max(bx, 0.0f)
                                 + std::max(by, 0.0f) * std::max(by, 0.0f))
                + std::min(std::max(bx, by), 0.0f);
            const float head = std::clamp(0.5f - std::min(dc, db), 0.0f, 1.0f);
            blend_pixel(t.at(px, py), color, std::max(arc, head));
        }
    }
}

// One turn a second: 2.25 seconds give step 15. Negative times count as 0, and the cap keeps the
// step at 59 or below.
uint32_t spinner_step(double seconds)
{
    const double s = std::max(seconds, 0.0);
    const double frac = s - std::floor(s);
    return std::min<uint32_t>(saturate_cast<uint32_t>(frac * 60.0), 59);
}

} // namespace icons

} // namespace zrv::overlay
