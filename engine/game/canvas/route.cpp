#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <mutex>

#include "engine/base/numeric.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/gpu2d.h"
#include "engine/game/canvas/ops.h"
#include "engine/game/image/image_store.h"
#include "engine/game/slow_frame.h"
#include <algorithm>
#include <functional>
#include <optional>
#include <variant>

namespace zrv::game::canvas {

namespace {

using components::canvas::Composite;

bool shadow_visible(const components::canvas::ContextState& st)
{
    return st.shadow_color.a != 0
        && (st.shadow_blur > 0 || st.shadow_offset_x != 0 || st.shadow_offset_y != 0);
}

// Whether the transform only rotates and scales evenly, and whether it mirrors too.
bool similarity(const components::canvas::Matrix& m, bool allow_mirror)
{
    const float scale
        = std::max({ std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d) });
    const float tolerance = std::max(scale, 1.0f) * 1e-4f;
    if (std::fabs(m.a - m.d) <= tolerance && std::fabs(m.b + m.c) <= tolerance) return true;
    return allow_mirror && std::fabs(m.a + m.d) <= tolerance && std::fabs(m.b - m.c) <= tolerance;
}

// The fill's or the stroke's gradient in device pixels, as the GPU evaluates it, with at most
// 8 stops. None for a solid colour, a pattern, a gradient the CPU paints as nothing (a
// zero-length line, equal radii), and for radial and conic gradients whose device form the
// GPU formula cannot follow (two centres, a skewing or uneven transform): those draw on the
// CPU inside the layer.
std::optional<Gpu2d::Gradient> gpu_gradient(const components::canvas::ContextState& st, bool stroke)
{
    namespace cc = components::canvas;
    const auto& source = stroke ? st.stroke_source : st.fill_source;
    if (!source) return std::nullopt;
    const std::vector<cc::GradientStop>* stops = nullptr;
    Gpu2d::Gradient out;
    const cc::Matrix& m = st.transform;
    const float det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12f) return std::nullopt;
    if (const auto* lin = std::get_if<cc::LinearSource>(&*source)) {
        stops = &lin->stops;
        const float dx = lin->x1 - lin->x0, dy = lin->y1 - lin->y0;
        const float len2 = dx * dx + dy * dy;
        if (!(len2 > 0) || !std::isfinite(len2)) return std::nullopt;
        // t = dot(M^-1 p - p0, d) / |d|^2 = dot(p - M p0, L^-T d) / |d|^2.
        const auto p0 = m.map(lin->x0, lin->y0);
        out.kind = 0;
        out.g0[0] = p0.x, out.g0[1] = p0.y;
        out.g0[2] = (m.d * dx - m.b * dy) / det;
        out.g0[3] = (-m.c * dx + m.a * dy) / det;
        out.g1 = len2;
    } else if (const auto* rad = std::get_if<cc::RadialSource>(&*source)) {
        stops = &rad->stops;
        const auto c0 = m.map(rad->x0, rad->y0), c1 = m.map(rad->x1, rad->y1);
        if (std::fabs(c0.x - c1.x) >= 0.01f || std::fabs(c0.y - c1.y) >= 0.01f
            || !(rad->r1 > rad->r0 + 0.0001f) || !similarity(m, true))
            return std::nullopt;
        const float scale = m.mean_scale();
        out.kind = 1;
        out.g0[0] = c1.x, out.g0[1] = c1.y, out.g0[2] = rad->r0 * scale,
        out.g0[3] = rad->r1 * scale;
    } else if (const auto* con = std::get_if<cc::ConicSource>(&*source)) {
        stops = &con->stops;
        if (!similarity(m, false)) return std::nullopt;
        const auto c = m.map(con->cx, con->cy);
        out.kind = 2;
        out.g0[0] = c.x, out.g0[1] = c.y, out.g0[2] = con->angle + std::atan2(m.b, m.a);
    } else {
        return std::nullopt;
    }
    if (stops->empty() || stops->size() > 8) return std::nullopt;
    out.count = uint32_t(stops->size());
    for (size_t i = 0; i < stops->size(); ++i) {
        const auto& stop = (*stops)[i];
        out.offsets[i] = stop.offset;
        out.colours[i][0] = float(stop.color.r) / 255.0f;
        out.colours[i][1] = float(stop.color.g) / 255.0f;
        out.colours[i][2] = float(stop.color.b) / 255.0f;
        out.colours[i][3] = float(stop.color.a) / 255.0f;
    }
    for (float v : out.g0)
        if (!std::isfinite(v)) return std::nullopt;
    return out;
}

// A device-space box, min and max corners.
struct Box {
    float x0 { 0 }, y0 { 0 }, x1 { 0 }, y1 { 0 };
};

// The box of the four corners of a user-space rectangle, grown by a margin.
Box corners_box(const components::canvas::Matrix& m, float x, float y, float w, float h, float grow)
{
    const Point p[4] = { m.map(x, y), m.map(x + w, y), m.map(x + w, y + h), m.map(x, y + h) };
    Box b { p[0].x, p[0].y, p[0].x, p[0].y };
    for (const auto& q : p) {
        b.x0 = std::min(b.x0, q.x), b.y0 = std::min(b.y0, q.y);
        b.x1 = std::max(b.x1, q.x), b.y1 = std::max(b.y1, q.y);
    }
    b.x0 -= grow, b.y0 -= grow, b.x1 += grow, b.y1 += grow;
    return b;
}

// How far a stroke reaches beyond its path: five line widths (a miter at the default limit)
// or half the miter limit's, whichever is more, and two pixels.
float stroke_margin(const components::canvas::ContextState& st)
{
    const float width = st.line_width * st.transform.mean_scale();
    return std::max(width * std::max(5.0f, st.miter_limit / 2), 0.0f) + 2;
}

// The device-space hull of the current path (every point and control point), none when
// it is empty.
std::optional<Box> path_bounds(const Canvas2DContext& ctx, bool stroke)
{
    const Path path = ctx.build_path();
    std::optional<Box> b;
    for (const PathCommand& c : path.commands()) {
        const int points = c.kind == PathCommand::Kind::QuadTo ? 2
            : c.kind == PathCommand::Kind::CubicTo             ? 3
            : c.kind == PathCommand::Kind::Close               ? 0
                                                               : 1;
        for (int i = 0; i < points; ++i) {
            const float x = c.v[i * 2], y = c.v[i * 2 + 1];
            if (!b) b = Box { x, y, x, y };
            b->x0 = std::min(b->x0, x), b->y0 = std::min(b->y0, y);
            b->x1 = std::max(b->x1, x), b->y1 = std::max(b->y1, y);
        }
    }
    if (b && stroke) {
        const float grow = stroke_margin(ctx.state());
        b->x0 -= grow, b->y0 -= grow, b->x1 += grow, b->y1 += grow;
    }
    return b;
}

// The bounds of the pixels that are not fully transparent (zero) within a region of a canvas.
struct Ink {
    bool empty { true };
    int64_t x0 { 0 }, y0 { 0 }, x1 { 0 }, y1 { 0 };
};
Ink ink_bounds(const Canvas& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    Ink ink;
    for (int64_t y = y0; y < y1; ++y) {
        const uint32_t* row = c.row(uint32_t(y));
        // Most rows are empty: one pass that only ORs (the compiler vectorises it) tells.
        uint32_t any = 0;
        for (int64_t x = x0; x < x1; ++x)
            any |= row[x];
        if (!any) continue;
        int64_t l = x0, r = x1;
        while (!row[l])
            ++l;
        while (!row[r - 1])
            --r;
        if (ink.empty) {
            ink = Ink { false, l, y, r, y + 1 };
        } else {
            ink.x0 = std::min(ink.x0, l), ink.x1 = std::max(ink.x1, r);
            ink.y1 = y + 1;
        }
    }
    return ink;
}

// Spare layer canvases (the most recently returned first), the small layer texts are drawn
// into, and the bytes of one tile.
thread_local std::vector<Canvas> t_layers;
thread_local Canvas t_text_layer;
thread_local std::vector<uint8_t> t_tile;

// Draws one operation on the CPU into a transparent layer canvas restricted to the operation's
// region, and hands the region to the renderer as a tile: as it is (the layer drawn in
// source-over with every other setting applied), or as the coverage of a GPU gradient (the
// layer drawn in opaque white). The renderer then composites it and applies the clip mask.
enum class Drawn : uint8_t { Shape, Text };
bool layer_path(GameCanvases& set, uint32_t id, Box box, bool stroke_style, Drawn drawn,
    const std::function<void(Slot&)>& draw)
{
    Slot* s = set.slot(id);
    if (!s || !s->ctx.backing()) return true;
    auto& st = s->ctx.state();
    // Texts and shapes alike: the layer holds the drawing made in source-over, and the tile is
    // composited with the context's operator.
    const uint8_t composite = uint8_t(st.composite);
    if (composite > 10) return false;
    const bool shadow = shadow_visible(st);
    std::optional<Gpu2d::Gradient> gradient;
    if (shadow) {
        if (composite != 0) return false;
        // The shadow's reach: its blur on both sides and its offset in device pixels.
        const float spread = st.shadow_blur * 2 + 2;
        // The context offsets its shadows by the device ratio, not by the transform.
        const float scale = std::max(st.transform.mean_scale(), s->ctx.dpr());
        const float ox = st.shadow_offset_x * scale, oy = st.shadow_offset_y * scale;
        box.x0 = std::min(box.x0, box.x0 + ox) - spread;
        box.y0 = std::min(box.y0, box.y0 + oy) - spread;
        box.x1 = std::max(box.x1, box.x1 + ox) + spread;
        box.y1 = std::max(box.y1, box.y1 + oy) + spread;
    } else if (drawn == Drawn::Shape) {
        gradient = gpu_gradient(st, stroke_style);
    }
    if (st.clip_mask && unbounded(composite)) return false;
    for (float v : { box.x0, box.y0, box.x1, box.y1 })
        if (std::isnan(v)) return false;
    const auto& backing = s->ctx.backing();
    const int64_t cw = backing->pixels.width(), ch = backing->pixels.height();
    const int64_t x0 = std::clamp<int64_t>(saturate_floor<int64_t>(box.x0 - 2), 0, cw);
    const int64_t y0 = std::clamp<int64_t>(saturate_floor<int64_t>(box.y0 - 2), 0, ch);
    const int64_t x1 = std::clamp<int64_t>(saturate_ceil<int64_t>(box.x1 + 2), x0, cw);
    const int64_t y1 = std::clamp<int64_t>(saturate_ceil<int64_t>(box.y1 + 2), y0, ch);
    if (x1 <= x0 || y1 <= y0) return !unbounded(composite);
    if (!set.sync_gpu(id) || !set.gpu2d) return false;
    s = set.slot(id);
    if (!s) return true;
    // A text is drawn into a small layer of the region's size, its transform moved by the
    // region's corner (whole pixels: the glyphs land on the same subpixel places), so the
    // layer is small and stays in the cache; other drawings into a layer of the canvas's
    // size, restricted to the region.
    const bool shifted = drawn == Drawn::Text;
    const int64_t ox = shifted ? x0 : 0, oy = shifted ? y0 : 0;
    Canvas layer;
    if (shifted) {
        const auto up = [](int64_t v) { return uint32_t((v + 63) / 64 * 64); };
        if (int64_t(t_text_layer.width()) < x1 - x0 || int64_t(t_text_layer.height()) < y1 - y0) {
            auto made = Canvas::create(std::max(t_text_layer.width(), up(x1 - x0)),
                std::max(t_text_layer.height(), up(y1 - y0)));
            if (made.is_error()) return false;
            t_text_layer = made.release_value();
            if (int64_t(t_text_layer.width()) < x1 - x0
                || int64_t(t_text_layer.height()) < y1 - y0) {
                t_text_layer = Canvas();
                return false;
            }
        }
        layer = std::move(t_text_layer);
    } else {
        for (auto it = t_layers.begin(); it != t_layers.end(); ++it)
            if (int64_t(it->width()) == cw && int64_t(it->height()) == ch) {
                layer = std::move(*it);
                t_layers.erase(it);
                break;
            }
        if (layer.pixel_count() == 0) {
            auto made = Canvas::create(uint32_t(cw), uint32_t(ch));
            if (made.is_error()) return false;
            layer = made.release_value();
            if (int64_t(layer.width()) != cw || int64_t(layer.height()) != ch) return false;
        }
    }
    layer.save();
    layer.clip_rect(Rect { float(x0 - ox), float(y0 - oy), float(x1 - x0), float(y1 - y0) });
    auto& state = s->ctx.state();
    const auto saved_transform = state.transform;
    state.transform.e -= float(ox);
    state.transform.f -= float(oy);
    const auto swap_in = [&] {
        std::lock_guard lock(backing->mutex);
        std::swap(backing->pixels, layer);
    };
    swap_in();
    // What the layer draw changes is put back exactly afterwards. The clip mask is the
    // renderer's to apply, once.
    const auto saved_mask = std::move(state.clip_mask);
    const auto saved_box = std::move(state.clip_box);
    state.clip_mask.reset();
    state.clip_box.reset();
    const auto saved_composite = state.composite;
    state.composite = Composite::SourceOver;
    if (gradient) {
        auto fill_source = std::move(state.fill_source);
        auto stroke_source = std::move(state.stroke_source);
        const auto fill_color = state.fill_color, stroke_color = state.stroke_color;
        const float alpha = state.global_alpha;
        state.fill_source.reset();
        state.stroke_source.reset();
        state.fill_color = state.stroke_color = Color::rgba(255, 255, 255);
        state.global_alpha = 1;
        draw(*s);
        state.fill_source = std::move(fill_source);
        state.stroke_source = std::move(stroke_source);
        state.fill_color = fill_color, state.stroke_color = stroke_color;
        state.global_alpha = alpha;
    } else {
        draw(*s);
    }
    state.composite = saved_composite;
    state.clip_mask = saved_mask;
    state.clip_box = saved_box;
    state.transform = saved_transform;
    swap_in();
    // The region is generous (a text's box is several times its ink): the tile is cut to the
    // pixels the draw reached, the rest of the region being transparent in the layer as in
    // the tile. Every composite treats the tile's outside as transparent, so the cut changes
    // nothing drawn; it saves copying, uploading and shading the empty part.
    const Ink ink = ink_bounds(layer, x0 - ox, y0 - oy, x1 - ox, y1 - oy);
    const int64_t ix0 = ink.empty ? x0 : ink.x0 + ox, iy0 = ink.empty ? y0 : ink.y0 + oy;
    const int64_t ix1 = ink.empty ? x0 + 1 : ink.x1 + ox, iy1 = ink.empty ? y0 + 1 : ink.y1 + oy;
    // The ink's rows into the tile; the layer left transparent for its next use.
    const size_t rw = size_t(ix1 - ix0), rh = size_t(iy1 - iy0);
    t_tile.resize(rw * rh * 4);
    for (size_t y = 0; y < rh; ++y) {
        uint32_t* row = layer.row(uint32_t(iy0 - oy + int64_t(y))) + (ix0 - ox);
        std::memcpy(t_tile.data() + y * rw * 4, row, rw * 4);
        std::fill(row, row + rw, 0u);
    }
    layer.restore();
    if (shifted) {
        t_text_layer = std::move(layer);
    } else {
        t_layers.insert(t_layers.begin(), std::move(layer));
        if (t_layers.size() > 2) t_layers.resize(2);
    }
    const float alpha = std::clamp(state.global_alpha, 0.0f, 1.0f);
    if (!set.gpu2d) return false;
    // Nothing drawn changes nothing, except where the composite clears what it does not cover.
    if (ink.empty && !unbounded(composite)) return true;
    return set.gpu2d->tile(id, ix0, iy0, ix1, iy1, t_tile, gradient ? &*gradient : nullptr, alpha,
        state.clip_mask, composite);
}

// UTF-8 characters of a text (bytes that do not continue a sequence).
size_t characters(std::string_view text)
{
    return size_t(std::count_if(
        text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

} // namespace

void GameCanvases::choose_2d(uint32_t id)
{
    Slot* s = slot(id);
    if (!s || (cover && *cover == id) || mode != Mode2d::Gpu || gpu_failed) return;
    if (!gpu2d) {
        auto made = Gpu2d::make(gl_backend, prefer_software_gl);
        if (made.is_error()) {
            gpu_failed = true;
            notes.push_back(fmt::format(
                "ℹ️ 2D 画布后端 cpu（GPU 建不了：{}）", made.error().message));
            return;
        }
        gpu2d = made.release_value();
        notes.push_back(
            fmt::format("🎨 2D 画布后端 gpu（{}，纹理共享组{}）：ZORV_2D=gpu，全部 2D 画布",
                gpu2d->backend(), gpu2d->share_group() ? "有" : "没有"));
    }
    s->gpu = GpuState::Synced;
}

bool GameCanvases::sync_cpu(uint32_t id)
{
    Slot* s = slot(id);
    if (!s || s->gpu != GpuState::GpuNewer) return false;
    const auto& backing = s->ctx.backing();
    bool read = false;
    if (gpu2d && backing) {
        std::lock_guard lock(backing->mutex);
        std::span<uint32_t> words = backing->pixels.pixels();
        read = gpu2d->read(
            id, std::span<uint8_t>(reinterpret_cast<uint8_t*>(words.data()), words.size_bytes()));
    }
    if (read) {
        s->gpu = GpuState::Synced;
        return true;
    }
    lost_all(gpu2d && gpu2d->lost() ? "上下文丢失" : "读回失败");
    return true;
}

bool GameCanvases::sync_gpu(uint32_t id)
{
    Slot* s = slot(id);
    if (!s) return false;
    if (s->gpu == GpuState::GpuNewer) {
        ++s->writes;
        return true;
    }
    if (!gpu2d || s->gpu == GpuState::CpuOnly) return false;
    const auto& backing = s->ctx.backing();
    bool ok = false;
    {
        std::lock_guard lock(backing->mutex);
        const Canvas& c = backing->pixels;
        ok = gpu2d->ensure(id, c.width(), c.height());
        if (ok && s->gpu == GpuState::CpuNewer) {
            std::span<const uint32_t> words = c.pixels();
            ok = gpu2d->write(id,
                std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(words.data()), words.size_bytes()));
        }
    }
    if (!ok) {
        lost_all(gpu2d && gpu2d->lost() ? "上下文丢失" : "建画布纹理失败");
        return false;
    }
    s->gpu = GpuState::GpuNewer;
    ++s->writes;
    return true;
}

bool GameCanvases::gpu_op(uint32_t id, int32_t op, const Operands& in)
{
    if (op != kFillRect && op != kStrokeRect && op != kClearRect && op != kFill && op != kStroke
        && op != kFillText && op != kStrokeText)
        return false;
    Slot* s = slot(id);
    if (!s) return true;
    if (!gpu2d || s->gpu == GpuState::CpuOnly) return false;
    const auto& st = s->ctx.state();
    const auto& m = st.transform;
    switch (op) {
    case kFill:
    case kStroke: {
        const auto bounds = path_bounds(s->ctx, op == kStroke);
        if (!bounds) return true;
        return layer_path(*this, id, *bounds, op == kStroke, Drawn::Shape, [op](Slot& target) {
            if (op == kFill)
                target.ctx.fill(true);
            else
                target.ctx.stroke();
        });
    }
    case kFillText:
    case kStrokeText: {
        const std::string text = in.text(0);
        const float x = in.geom(1), y = in.geom(2);
        if (!std::isfinite(x) || !std::isfinite(y) || text.empty()) return true;
        // A generous box, on either side of x whatever the alignment: the text's advance but
        // at least an em a character (the advance alone fell short of what mixed Latin and CJK
        // texts drew), and an em more for overhangs; within two ems above or below the
        // baseline.
        const float size = s->font_size;
        const float chars = float(characters(text));
        const float advance = text_advance(*s, text);
        float half = size * (1 + 1.5f * chars);
        if (std::isfinite(advance) && advance >= 0)
            half = std::min(half, std::max(advance, chars * size) + size);
        if (in.size() > 3 && !in.at(3).isUndefined()) {
            const float max_width = in.geom(3);
            if (std::isfinite(max_width) && max_width > 0) half = std::min(half, max_width + size);
        }
        const float extra = op == kStrokeText ? 2 * st.line_width : 0;
        // The text starts at x, is centred on it or ends at it: the reach goes that way, with
        // an em behind for overhangs.
        const float left = st.text_align == 1 ? half / 2 + size : st.text_align == 2 ? half : size;
        const float right = st.text_align == 1 ? half / 2 + size : st.text_align == 2 ? size : half;
        const Box box = corners_box(m, x - left - extra, y - 2 * size - extra,
            left + right + 2 * extra, 4 * size + 2 * extra, 0);
        return layer_path(*this, id, box, op == kStrokeText, Drawn::Text, [op, &in](Slot& target) {
            JS::RootedValue ignored(in.cx());
            (void)text_op(target, op, in, &ignored);
        });
    }
    default:
        break;
    }
    if (!in.finite(0, 4)) return true;
    const float x = in.geom(0), y = in.geom(1), w = in.geom(2), h = in.geom(3);
    const auto p0 = m.map(x, y), p1 = m.map(x + w, y + h);
    if (op == kClearRect) {
        // Under a rotation the cleared area is no box; a clip makes it no box either.
        if (m.b != 0 || m.c != 0 || st.clip_mask) return false;
        const auto& backing = s->ctx.backing();
        const int64_t cw = backing ? backing->pixels.width() : 0;
        const int64_t ch = backing ? backing->pixels.height() : 0;
        const int64_t x0 = std::clamp<int64_t>(saturate_cast<int64_t>(std::min(p0.x, p1.x)), 0, cw);
        const int64_t x1 = std::clamp<int64_t>(saturate_cast<int64_t>(std::max(p0.x, p1.x)), 0, cw);
        const int64_t y0 = std::clamp<int64_t>(saturate_cast<int64_t>(std::min(p0.y, p1.y)), 0, ch);
        const int64_t y1 = std::clamp<int64_t>(saturate_cast<int64_t>(std::max(p0.y, p1.y)), 0, ch);
        if (x1 <= x0 || y1 <= y0) return true;
        if (!sync_gpu(id)) return false;
        return gpu2d && gpu2d->clear(id, x0, y0, x1, y1);
    }
    if (op == kStrokeRect)
        return layer_path(*this, id, corners_box(m, x, y, w, h, stroke_margin(st)), true,
            Drawn::Shape, [x, y, w, h](Slot& target) { target.ctx.stroke_rect(x, y, w, h); });
    const uint8_t composite = uint8_t(st.composite);
    const auto cpu_fill = [x, y, w, h](Slot& target) { target.ctx.fill_rect(x, y, w, h); };
    const Box corners = corners_box(m, x, y, w, h, 0);
    // Rotated or skewed rectangles, shadows and patterns are drawn through a layer.
    if (composite > 10 || m.b != 0 || m.c != 0 || shadow_visible(st)
        || (st.clip_mask && unbounded(composite)))
        return layer_path(*this, id, corners, false, Drawn::Shape, cpu_fill);
    std::optional<Gpu2d::Gradient> gradient;
    if (st.fill_source) {
        gradient = gpu_gradient(st, false);
        if (!gradient) return layer_path(*this, id, corners, false, Drawn::Shape, cpu_fill);
    }
    auto colour = st.fill_color;
    const float alpha = std::clamp(st.global_alpha, 0.0f, 1.0f);
    if (alpha < 1) colour.a = uint8_t(std::min(255.0f, std::trunc(alpha * float(colour.a))));
    if (!sync_gpu(id)) return layer_path(*this, id, corners, false, Drawn::Shape, cpu_fill);
    s = slot(id);
    if (!s || !gpu2d) return false;
    return gpu2d->rect(id, std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x),
        std::max(p0.y, p1.y), gradient ? 0xFFFFFFFFu : colour.word(), composite,
        s->ctx.state().clip_mask, gradient ? &*gradient : nullptr, alpha);
}

bool GameCanvases::gpu_draw_image(image::ImageStore* images, uint32_t id, const Operands& in)
{
    if (in.size() == 0) return true;
    const uint32_t kind = in.index(0), source_id = in.index(1);
    if (kind == 2 && source_id == id) return false;
    if (kind != 1 && kind != 2) return true;
    Gpu2d::Source source;
    std::shared_ptr<components::canvas::Backing> source_backing;
    if (kind == 1) {
        auto decoded = images ? images->get(source_id) : nullptr;
        if (!decoded || !decoded->pixels) return true;
        source.kind = Gpu2d::Source::Decoded;
        source.pixels = decoded->pixels;
        source.width = decoded->width;
        source.height = decoded->height;
    } else {
        const Slot* from = slot(source_id);
        if (!from || !from->ctx.backing()) return true;
        source_backing = from->ctx.backing();
        source.width = source_backing->pixels.width();
        source.height = source_backing->pixels.height();
        if (from->width == 0 || from->height == 0 || source.width == 0 || source.height == 0)
            return true;
        source.canvas = source_id;
        source.writes = from->writes;
    }
    const uint32_t n = in.size() >= 4 ? in.index(3) : 0;
    const float nw = float(source.width), nh = float(source.height);
    float sx = 0, sy = 0, sw = nw, sh = nh, dx = NAN, dy = NAN, dw = nw, dh = nh;
    if (n == 9) {
        sx = in.geom(4), sy = in.geom(5), sw = in.geom(6), sh = in.geom(7);
        dx = in.geom(8), dy = in.geom(9), dw = in.geom(10), dh = in.geom(11);
    } else if (n == 5) {
        dx = in.geom(4), dy = in.geom(5), dw = in.geom(6), dh = in.geom(7);
    } else if (n == 3) {
        dx = in.geom(4), dy = in.geom(5);
    }
    for (float v : { sx, sy, sw, sh, dx, dy, dw, dh })
        if (!std::isfinite(v)) return true;
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    if (dw < 0) dx += dw, dw = -dw;
    if (dh < 0) dy += dh, dh = -dh;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return true;
    // The source rectangle cut to the image, the destination in proportion.
    const float left = std::max(sx, 0.0f), top = std::max(sy, 0.0f);
    const float right = std::min(sx + sw, nw), bottom = std::min(sy + sh, nh);
    if (right <= left || bottom <= top) return true;
    const float kx = dw / sw, ky = dh / sh;
    const float x0 = dx + (left - sx) * kx, y0 = dy + (top - sy) * ky;
    const float x1 = x0 + (right - left) * kx, y1 = y0 + (bottom - top) * ky;
    Slot* target = slot(id);
    if (!target) return true;
    const auto& st = target->ctx.state();
    const uint8_t composite = uint8_t(st.composite);
    if (composite > 10 || shadow_visible(st) || unbounded(composite)) return false;
    const float alpha = std::clamp(st.global_alpha, 0.0f, 1.0f);
    if (alpha <= 0) return true;
    const auto& m = st.transform;
    const auto c0 = m.map(x0, y0), c1 = m.map(x1, y0), c2 = m.map(x1, y1), c3 = m.map(x0, y1);
    const float corners[8] = { c0.x, c0.y, c1.x, c1.y, c2.x, c2.y, c3.x, c3.y };
    const float u0 = left / nw, u1 = right / nw, v0 = top / nh, v1 = bottom / nh;
    // A pixel centre that falls exactly on a texel edge takes the texel after it, as the CPU's
    // nearest sampling does: the interpolated coordinate is nudged by a 1/1024 texel.
    const float nu = 1.0f / (1024.0f * nw), nv = 1.0f / (1024.0f * nh);
    const float uv[8] = { u0 + nu, v0 + nv, u1 + nu, v0 + nv, u1 + nu, v1 + nv, u0 + nu, v1 + nv };
    // Half a texel inside, so filtering never reaches past the source rectangle.
    const float hu = 0.5f / nw, hv = 0.5f / nh;
    float bounds[4] = { u0 + hu, u1 - hu, v0 + hv, v1 - hv };
    if (bounds[1] < bounds[0]) bounds[0] = bounds[1] = (u0 + u1) / 2;
    if (bounds[3] < bounds[2]) bounds[2] = bounds[3] = (v0 + v1) / 2;
    if (!sync_gpu(id) || !gpu2d) return false;
    std::optional<std::lock_guard<std::mutex>> lock;
    if (kind == 2) {
        const Slot* from = slot(source_id);
        if (from && (from->gpu == GpuState::Synced || from->gpu == GpuState::GpuNewer)) {
            if (!sync_gpu(source_id) || !gpu2d) return false;
            source.kind = Gpu2d::Source::GpuCanvas;
        } else {
            // A CPU canvas (or one whose CPU copy is newer) is read as it is now.
            if (from && from->gpu == GpuState::CpuNewer && !sync_gpu(source_id)) return false;
            if (from && from->gpu == GpuState::GpuNewer) {
                source.kind = Gpu2d::Source::GpuCanvas;
            } else {
                lock.emplace(source_backing->mutex);
                const auto words = source_backing->pixels.pixels();
                source.kind = Gpu2d::Source::CpuCanvas;
                source.canvas_pixels = std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(words.data()), words.size_bytes());
                if (const Slot* again = slot(source_id)) source.writes = again->writes;
            }
        }
    }
    if (!gpu2d) return false;
    return gpu2d->image(id, source, corners, uv, bounds, in.unless_false(2), m.b != 0 || m.c != 0,
        alpha, composite, st.clip_mask);
}

void GameCanvases::demote(uint32_t id, std::string_view reason)
{
    Slot* s = slot(id);
    if (!s || s->gpu == GpuState::CpuOnly) return;
    sync_cpu(id);
    if (Slot* again = slot(id)) again->gpu = GpuState::CpuOnly;
    if (gpu2d) gpu2d->free(id);
    notes.push_back(fmt::format("ℹ️ 2D 画布 #{} 回到 CPU：{}", id, reason));
}

void GameCanvases::lost_all(std::string_view reason)
{
    notes.push_back(fmt::format("⚠️ GPU 2D 画布回退 CPU：{}", reason));
    for (auto& s : slots)
        if (s) s->gpu = GpuState::CpuOnly;
    gpu2d.reset();
    gpu_failed = true;
}

void GameCanvases::gpu_frame_end()
{
    if (!gpu2d) return;
    gpu2d->end_frame();
    if (slow_frame::threshold_ms()) {
        if (++gpu2d->frames >= 120) {
            const Gpu2d::Stats st = gpu2d->take_stats();
            const double frames = double(st.frames), mb = 1024.0 * 1024.0;
            notes.push_back(fmt::format(
                "🎨 GPU 2D {} 帧：draw call {}（提交 {:.2f}ms/帧、顶点 {:.2f}MB/帧）、临时层 "
                "{:.1f}MB、裁剪蒙版 {} 次 {:.1f}MB、读回 {}、直拷 {}",
                st.frames, st.draws, double(st.submit_ns) / 1e6 / frames,
                double(st.vertex_bytes) / mb / frames, double(st.tile_bytes) / mb, st.clip_uploads,
                double(st.clip_bytes) / mb, st.read_backs, st.copies));
        }
    }
    if (gpu2d->lost()) lost_all("上下文丢失");
}

void GameCanvases::gpu_ready_main()
{
    if (!main) return;
    const Slot* s = slot(*main);
    if (s && (s->gpu == GpuState::Synced || s->gpu == GpuState::CpuNewer)) (void)sync_gpu(*main);
}

std::optional<std::pair<uint32_t, uint32_t>> GameCanvases::gpu_copy_to_webgl(uint32_t id,
    uint32_t destination, std::optional<std::pair<int32_t, int32_t>> placement, bool flip,
    bool premultiply, LastCopy& last)
{
    Slot* s = slot(id);
    if (!s || s->gpu == GpuState::CpuOnly || !gpu2d || !gpu2d->share_group()) return std::nullopt;
    if (s->gpu != GpuState::GpuNewer && !sync_gpu(id)) return std::nullopt;
    s = slot(id);
    if (!s) return std::nullopt;
    if (last.valid && last.canvas == id && last.writes == s->writes && last.placement == placement
        && last.flip == flip && last.premultiply == premultiply)
        return std::pair { s->width, s->height };
    auto copied = gpu2d->copy_to(id, destination, placement, flip, premultiply);
    if (copied) last = LastCopy { id, s->writes, placement, flip, premultiply, true };
    return copied;
}

} // namespace zrv::game::canvas
