#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <mutex>

#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/gpu2d.h"
#include "engine/game/canvas/ops.h"

namespace zrv::game::canvas {

namespace {

using components::canvas::Composite;

// A device coordinate the GPU can draw exactly: a whole number within the 32-bit range.
std::optional<int64_t> whole(float v)
{
    if (!std::isfinite(v) || std::fabs(v) > 1e9f || std::nearbyint(v) != v) return std::nullopt;
    return int64_t(v);
}

struct Box {
    int64_t x0, y0, x1, y1;
};

// The device box of a user rectangle under a transform without rotation or skew, when every
// edge lands on a whole pixel.
std::optional<Box> exact_box(
    const components::canvas::Matrix& m, float x, float y, float w, float h)
{
    if (m.b != 0 || m.c != 0) return std::nullopt;
    const auto a = m.map(x, y), b = m.map(x + w, y + h);
    const auto x0 = whole(std::min(a.x, b.x)), x1 = whole(std::max(a.x, b.x));
    const auto y0 = whole(std::min(a.y, b.y)), y1 = whole(std::max(a.y, b.y));
    if (!x0 || !x1 || !y0 || !y1) return std::nullopt;
    return Box { *x0, *y0, *x1, *y1 };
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
    if (st.clip_mask || st.clip_box) return false;
    const auto box = exact_box(st.transform, in.geom(0), in.geom(1), in.geom(2), in.geom(3));
    if (!box) return false;
    uint32_t colour = 0;
    if (op == kFillRect) {
        // Solid opaque colour, drawn over whatever is there: the same as replacing it.
        const bool shadow = st.shadow_color.a != 0
            && (st.shadow_blur > 0 || st.shadow_offset_x != 0 || st.shadow_offset_y != 0);
        if (st.fill_source || shadow || st.global_alpha < 1 || st.fill_color.a != 255
            || (st.composite != Composite::SourceOver && st.composite != Composite::Copy))
            return false;
        colour = st.fill_color.word();
    }
    if (!sync_gpu(id)) return false;
    if (!gpu2d->fill(id, box->x0, box->y0, box->x1, box->y1, colour)) {
        lost_all("上下文丢失");
        return false;
    }
    return true;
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
    if (gpu2d && gpu2d->lost()) lost_all("上下文丢失");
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
