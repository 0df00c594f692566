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
#include <optional>

namespace zrv::game::canvas {

namespace {

using components::canvas::Composite;

bool shadow_visible(const components::canvas::ContextState& st)
{
    return st.shadow_color.a != 0
        && (st.shadow_blur > 0 || st.shadow_offset_x != 0 || st.shadow_offset_y != 0);
}

// Composites that change pixels outside the drawn shape.
bool unbounded(uint8_t composite)
{
    return composite == 1 || composite == 2 || composite == 5 || composite == 7 || composite == 9;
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
    if (op != kFillRect && op != kClearRect) return false;
    Slot* s = slot(id);
    if (!s) return true;
    if (!gpu2d || s->gpu == GpuState::CpuOnly) return false;
    if (!in.finite(0, 4)) return true;
    const auto& st = s->ctx.state();
    const auto& m = st.transform;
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
    const uint8_t composite = uint8_t(st.composite);
    // Rotated or skewed rectangles, shadows, gradients and patterns are drawn on the CPU.
    if (composite > 10 || m.b != 0 || m.c != 0 || shadow_visible(st) || st.fill_source
        || (st.clip_mask && unbounded(composite)))
        return false;
    auto colour = st.fill_color;
    const float alpha = std::clamp(st.global_alpha, 0.0f, 1.0f);
    if (alpha < 1) colour.a = uint8_t(std::min(255.0f, std::trunc(alpha * float(colour.a))));
    if (!sync_gpu(id)) return false;
    return gpu2d
        && gpu2d->rect(id, std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x),
            std::max(p0.y, p1.y), colour.word(), composite, st.clip_mask);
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
    // Sampled as the CPU copy samples images (nearest texel, whatever the smoothing flag), so
    // that both copies hold the same picture.
    return gpu2d->image(id, source, corners, uv, bounds, false, m.b != 0 || m.c != 0, alpha,
        composite, st.clip_mask);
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
        Gpu2d::Stats& st = gpu2d->stats;
        if (++st.frames >= 120) {
            const double frames = double(st.frames), mb = 1024.0 * 1024.0;
            notes.push_back(fmt::format(
                "🎨 GPU 2D {} 帧：draw call {}（提交 {:.2f}ms/帧、顶点 {:.2f}MB/帧）、临时层 "
                "{:.1f}MB、裁剪蒙版 {} 次 {:.1f}MB、读回 {}、直拷 {}",
                st.frames, st.draws, double(st.submit_ns) / 1e6 / frames,
                double(st.vertex_bytes) / mb / frames, double(st.tile_bytes) / mb, st.clip_uploads,
                double(st.clip_bytes) / mb, st.read_backs, st.copies));
            st = Gpu2d::Stats {};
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
