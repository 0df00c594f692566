#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/base/numeric.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/ops.h"
#include "engine/game/image/image_store.h"

namespace zrv::game::canvas {

namespace {

using components::canvas::Backing;
using components::canvas::PatternSource;

// A canvas's pixels as straight RGBA bytes, copied under its lock.
std::shared_ptr<const std::vector<uint8_t>> copy_pixels(const Backing& backing)
{
    const Canvas& c = backing.pixels;
    std::span<const uint32_t> words = c.pixels();
    auto out = std::make_shared<std::vector<uint8_t>>(words.size_bytes());
    if (!words.empty()) std::memcpy(out->data(), words.data(), words.size_bytes());
    return out;
}

// Source-over of one straight RGBA pixel onto another at alpha `as` (0...1), with the
// arithmetic of the context's own compositing so both paths give the same bytes.
inline uint32_t over(uint32_t dst, const uint8_t* s, float as)
{
    const Color d = Color::from_word(dst);
    const float ab = d.a / 255.0f;
    const float fb = 1 - as;
    const float ao = std::min(1.0f, as + ab * fb);
    if (ao <= 0) return 0;
    auto channel = [&](uint8_t cs, uint8_t cb) {
        const float co = as * (cs / 255.0f) + ab * fb * (cb / 255.0f);
        return uint8_t(std::clamp(std::lround(co / ao * 255.0f), 0L, 255L));
    };
    return Color { channel(s[0], d.r), channel(s[1], d.g), channel(s[2], d.b),
        uint8_t(std::clamp(std::lround(ao * 255.0f), 0L, 255L)) }
        .word();
}

// The common sprite case drawn directly: no scaling, whole-pixel placement under a plain
// translation, source-over, no clip and no shadow. False when the general path must draw.
// With the image's row spans and full alpha, opaque runs are copied whole and transparent
// pixels are never visited; the bytes are those of the pixel-by-pixel walk.
bool blit(Slot& target, const SharedPixels& src, float sx, float sy, float sw, float sh, float dx,
    float dy, const image::Decoded* image)
{
    const auto& st = target.ctx.state();
    const auto& m = st.transform;
    const bool shadow = st.shadow_color.a != 0
        && (st.shadow_blur > 0 || st.shadow_offset_x != 0 || st.shadow_offset_y != 0);
    if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1 || st.clip_mask || st.clip_box || shadow
        || st.composite != components::canvas::Composite::SourceOver)
        return false;
    const float x = dx + m.e, y = dy + m.f;
    for (float v : { x, y, sx, sy, sw, sh })
        if (std::nearbyint(v) != v || std::fabs(v) > 1e8f) return false;
    const auto& backing = target.ctx.backing();
    std::lock_guard lock(backing->mutex);
    Canvas& canvas = backing->pixels;
    const int64_t x0 = std::max<int64_t>(int64_t(x), 0);
    const int64_t y0 = std::max<int64_t>(int64_t(y), 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x + sw), canvas.width());
    const int64_t y1 = std::min<int64_t>(int64_t(y + sh), canvas.height());
    const float alpha = std::clamp(st.global_alpha, 0.0f, 1.0f);
    const uint8_t* pixels = src.rgba->data();
    if (image && alpha == 1) {
        const components::canvas::RowSpans& spans = image->spans();
        // Image columns [c0, c1) land on [x0, x1).
        const int64_t c0 = int64_t(sx) + (x0 - int64_t(x));
        const int64_t c1 = c0 + (x1 - x0);
        for (int64_t row = y0; row < y1; ++row) {
            const int64_t srow = int64_t(sy) + (row - int64_t(y));
            uint32_t* out = canvas.row(uint32_t(row)) + x0;
            const uint8_t* in = pixels + uint64_t(srow) * src.width * 4;
            for (const auto& span : spans.row(uint32_t(srow))) {
                const int64_t a = std::max<int64_t>(span.start, c0);
                const int64_t b = std::min<int64_t>(int64_t(span.start) + span.length, c1);
                if (a >= b) continue;
                if (span.opaque) {
                    std::memcpy(out + (a - c0), in + a * 4, size_t(b - a) * 4);
                    continue;
                }
                for (int64_t col = a; col < b; ++col)
                    out[col - c0]
                        = over(out[col - c0], in + col * 4, float(in[col * 4 + 3]) / 255.0f);
            }
        }
        return true;
    }
    for (int64_t row = y0; row < y1; ++row) {
        const uint64_t srow = uint64_t(int64_t(sy) + (row - int64_t(y)));
        uint32_t* out = canvas.row(uint32_t(row));
        const uint8_t* in
            = pixels + (srow * src.width + uint64_t(int64_t(sx) + (x0 - int64_t(x)))) * 4;
        for (int64_t col = x0; col < x1; ++col, in += 4) {
            const uint8_t a = in[3];
            if (a == 0) continue;
            if (a == 255 && alpha == 1) {
                out[col] = Color { in[0], in[1], in[2], 255 }.word();
                continue;
            }
            out[col] = over(out[col], in, float(a) / 255.0f * alpha);
        }
    }
    return true;
}

} // namespace

std::optional<ImgSource> source(
    GameCanvases& canvases, image::ImageStore* images, uint32_t kind, uint32_t id, uint32_t target)
{
    if (kind == 1) {
        if (!images) return std::nullopt;
        auto decoded = images->get(id);
        if (!decoded || !decoded->pixels) return std::nullopt;
        return SharedPixels { decoded->pixels, decoded->width, decoded->height, decoded };
    }
    if (kind != 2) return std::nullopt;
    canvases.sync_cpu(id);
    const Slot* s = canvases.slot(id);
    if (!s || s->width == 0 || s->height == 0) return std::nullopt;
    const std::shared_ptr<Backing>& backing = s->ctx.backing();
    if (!backing) return std::nullopt;
    if (id != target) return CanvasSource { backing, s->width, s->height };
    // Drawing a canvas onto itself reads a copy: the target is written while it is drawn.
    std::lock_guard lock(backing->mutex);
    return SharedPixels { copy_pixels(*backing), backing->pixels.width(),
        backing->pixels.height() };
}

void draw_image(Slot& target, const ImgSource& src, const Operands& in)
{
    const uint32_t n = in.size() >= 4 ? in.index(3) : 0;
    // The pixels and their natural size. A canvas is read as it is now: its backing may be
    // cut below its requested size, so the backing's own size is the natural size.
    std::shared_ptr<const std::vector<uint8_t>> pixels;
    const image::Decoded* image = nullptr;
    uint32_t nw = 0, nh = 0;
    if (const auto* shared = std::get_if<SharedPixels>(&src)) {
        pixels = shared->rgba;
        if (shared->image && shared->image->pixels == pixels) image = shared->image.get();
        nw = shared->width;
        nh = shared->height;
    } else {
        const auto& c = std::get<CanvasSource>(src);
        std::lock_guard lock(c.backing->mutex);
        pixels = copy_pixels(*c.backing);
        nw = c.backing->pixels.width();
        nh = c.backing->pixels.height();
    }
    float sx = 0, sy = 0, sw = float(nw), sh = float(nh), dx, dy, dw, dh;
    if (n == 9) {
        sx = in.geom(4), sy = in.geom(5), sw = in.geom(6), sh = in.geom(7);
        dx = in.geom(8), dy = in.geom(9), dw = in.geom(10), dh = in.geom(11);
    } else if (n == 5) {
        dx = in.geom(4), dy = in.geom(5), dw = in.geom(6), dh = in.geom(7);
    } else if (n == 3) {
        dx = in.geom(4), dy = in.geom(5), dw = float(nw), dh = float(nh);
    } else {
        return;
    }
    for (float v : { sx, sy, sw, sh, dx, dy, dw, dh })
        if (!std::isfinite(v)) return;
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    if (dw < 0) dx += dw, dw = -dw;
    if (dh < 0) dy += dh, dh = -dh;
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
    const float left = std::max(sx, 0.0f), top = std::max(sy, 0.0f);
    const float right = std::min(sx + sw, float(nw)), bottom = std::min(sy + sh, float(nh));
    if (right <= left || bottom <= top) return;
    const float kx = dw / sw, ky = dh / sh;
    const float x = dx + (left - sx) * kx, y = dy + (top - sy) * ky;
    if (kx == 1 && ky == 1
        && blit(target, SharedPixels { pixels, nw, nh }, left, top, right - left, bottom - top, x,
            y, image))
        return;
    // Smoothing samples between pixels; where every pixel lands whole on a pixel there is
    // nothing between them, and the nearest-pixel painting (what the GPU route draws without
    // smoothing) gives the same picture.
    const auto& m = target.ctx.state().transform;
    const bool whole = kx == 1 && ky == 1 && m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1
        && std::nearbyint(x + m.e) == x + m.e && std::nearbyint(y + m.f) == y + m.f
        && std::nearbyint(left) == left && std::nearbyint(top) == top;
    const bool smoothing = in.unless_false(2) && !whole;
    target.ctx.draw_image_shared(std::move(pixels), nw, nh, left, top, right - left, bottom - top,
        x, y, (right - left) * kx, (bottom - top) * ky, smoothing,
        smoothing ? components::canvas::ImagePath::Direct : components::canvas::ImagePath::Pattern);
}

bool set_pattern(
    Slot& target, const ImgSource& src, std::optional<std::string> repetition, bool stroke)
{
    const std::string rep = repetition.value_or(std::string());
    bool rx = false, ry = false;
    if (rep.empty() || rep == "repeat")
        rx = ry = true;
    else if (rep == "repeat-x")
        rx = true;
    else if (rep == "repeat-y")
        ry = true;
    else if (rep != "no-repeat")
        return false;
    PatternSource pattern;
    if (const auto* shared = std::get_if<SharedPixels>(&src)) {
        pattern.rgba = shared->rgba;
        pattern.width = shared->width;
        pattern.height = shared->height;
    } else {
        // A canvas pattern is a snapshot: later drawing on the source does not change it.
        const auto& c = std::get<CanvasSource>(src);
        std::lock_guard lock(c.backing->mutex);
        pattern.rgba = copy_pixels(*c.backing);
        pattern.width = c.backing->pixels.width();
        pattern.height = c.backing->pixels.height();
    }
    if (pattern.width == 0 || pattern.height == 0 || !pattern.rgba) return false;
    pattern.repeat_x = rx;
    pattern.repeat_y = ry;
    auto& state = target.ctx.state();
    if (stroke)
        state.stroke_source = std::move(pattern);
    else
        state.fill_source = std::move(pattern);
    return true;
}

} // namespace zrv::game::canvas
