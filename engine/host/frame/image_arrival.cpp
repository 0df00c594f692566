// Arrived pictures and image prefetch: an arrival repaints only the boxes that show it once
// their scaled copies are ready, and the planner prepares the pictures the user is about to
// scroll to.

#include "engine/host/frame/image_arrival.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <compare>
#include <cstdio>

#include <fmt/format.h>

#include "engine/base/env.h"
#include "engine/host/frame/background_work.h"
#include "engine/host/mini_engine.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/renderer/components/prefetch.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

namespace zrv::host {

namespace engine_image_arrival {

namespace {

// The counter is a function-local static, so one instance serves the whole process and is built on
// first use. Relaxed ordering is enough in both accessors: the number guards no other data and
// only its own total matters.
std::atomic<uint64_t>& partial()
{
    static std::atomic<uint64_t> count { 0 };
    return count;
}

// Longest time, counted from the first batch of a wait, that a repaint is held back for scaled
// copies still in preparation.
constexpr uint64_t kWaitMs = 120;
// Age at which the prefetch plans are rebuilt even though the layout generation has not changed.
constexpr uint64_t kReplanMs = 250;

} // namespace

uint64_t image_arrival_partial_count()
{
    return partial().load(std::memory_order_relaxed);
}

void count_partial()
{
    partial().fetch_add(1, std::memory_order_relaxed);
}

std::string describe(const wxml_renderer::ImageArrival& arrival)
{
    using Kind = wxml_renderer::ImageArrival::Kind;
    switch (arrival.kind) {
    case Kind::Rects: {
        std::string page = "无";
        if (arrival.page)
            page = fmt::format("({:.0f},{:.0f} {:.0f}×{:.0f})", arrival.page->x, arrival.page->y,
                arrival.page->width, arrival.page->height);
        return fmt::format(
            "局部 页面 {} 固定层 {} 未找到 {}", page, arrival.fixed ? "是" : "否", arrival.missing);
    }
    case Kind::Relayout:
        return "重新布局";
    case Kind::Full:
        return fmt::format("整帧 ({})", arrival.reason);
    }
    // Each kind returns inside the switch; this covers only a value outside the enumerators.
    return {};
}

std::vector<wxml_renderer::ImagePlan> prefetch_order(
    const std::vector<wxml_renderer::ImagePlan>& plans, float scroll, float viewport, float ratio)
{
    // Scroll and viewport are logical, plans are in page pixels, so the limits are scaled first.
    // With scroll 1000, viewport 800 and ratio 2 the range is 400 to 6800: one viewport above the
    // visible part and two below it. A plan that only touches a limit is kept.
    const float top = (scroll - viewport) * ratio;
    const float bottom = (scroll + 3 * viewport) * ratio;
    std::vector<wxml_renderer::ImagePlan> kept;
    for (const auto& plan : plans)
        if (plan.y + plan.height >= top && plan.y <= bottom) kept.push_back(plan);
    const float centre = (scroll + viewport / 2) * ratio;
    // Compares the distance between box centre and viewport centre, 2800 in the example above. The
    // sort is stable, so equally distant boxes keep the order of `plans`, which prefetch_images
    // has sorted by y.
    std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
        return std::fabs(a.y + a.height / 2 - centre) < std::fabs(b.y + b.height / 2 - centre);
    });
    return kept;
}

} // namespace engine_image_arrival

void MiniEngine::images_arrived(const std::vector<std::string>& arrived)
{
    if (arrived.empty()) return;
    // False means a kept canvas has gathered more missed pictures than its list may hold; the
    // epoch then moves on.
    if (!m_kept_canvases.note_arrived(arrived)) ++m_fs.keep_epoch;
    if (!m_fs.damage.no_damage && m_renderer) {
        const auto set = wxml_renderer::image_arrival::arrived_set(arrived);
        std::vector<wxml_renderer::ImagePlan> shown;
        // Only pictures that the page's plans show are worth waiting for. If none of the batch is
        // among them, it is applied at once below.
        for (auto& plan : m_renderer->image_plans())
            if (set.contains(plan.src)) shown.push_back(std::move(plan));
        if (!shown.empty()) {
            // One wait gathers arrivals until its deadline; the boxes are prepared meanwhile.
            if (!m_fs.arrival_wait)
                m_fs.arrival_wait
                    = frame::ArrivalWait { {}, {}, mono_ms() + engine_image_arrival::kWaitMs };
            // Later batches join the open wait without moving its deadline: one at 1000 ms sets
            // 1120, and another at 1100 still ends at 1120.
            frame::ArrivalWait& wait = *m_fs.arrival_wait;
            for (const auto& plan : shown) {
                components::prefetch::request_plan(
                    plan.src, plan.mode, plan.x, plan.y, plan.width, plan.height, plan.radius);
                wait.pending.push_back(plan.src);
            }
            // The whole batch is kept, not just the shown pictures, because the damage step must
            // also learn of those the page does not show.
            wait.arrived.insert(wait.arrived.end(), arrived.begin(), arrived.end());
            return;
        }
    }
    apply_image_arrivals(arrived);
}

// Ends the wait once no pending picture is being prepared any more, or at the deadline regardless.
// `tick` must come from the same clock as mono_ms(), which set the deadline.
void MiniEngine::finish_arrival_wait(uint64_t tick)
{
    if (!m_fs.arrival_wait) return;
    const frame::ArrivalWait& wait = *m_fs.arrival_wait;
    const bool working = std::any_of(wait.pending.begin(), wait.pending.end(),
        [](const std::string& source) { return components::prefetch::busy(source); });
    if (tick < wait.deadline && working) return;
    // The list is moved out before the reset destroys it, and `wait` dangles from then on.
    // Applying comes last, so it runs with no wait open.
    const std::vector<std::string> arrived = std::move(m_fs.arrival_wait->arrived);
    m_fs.arrival_wait.reset();
    apply_image_arrivals(arrived);
}

void MiniEngine::apply_image_arrivals(const std::vector<std::string>& arrived)
{
    using Kind = wxml_renderer::ImageArrival::Kind;
    // Done for both renderers before the outcome is known, so it holds for partial repaints as
    // well as full ones.
    if (m_renderer) m_renderer->invalidate_offscreen_caches();
    if (m_tabbar_renderer) m_tabbar_renderer->invalidate_offscreen_caches();

    wxml_renderer::ImageArrival outcome;
    // Without a renderer, or with damage tracking off, there are no rectangles to work out, so the
    // whole frame is repainted and the reason goes to the log.
    if (!m_renderer) {
        outcome = { Kind::Full, std::nullopt, false, 0, "没有渲染器" };
    } else if (m_fs.damage.no_damage) {
        outcome = { Kind::Full, std::nullopt, false, 0, "ZORV_NO_DAMAGE" };
    } else {
        outcome = m_renderer->image_arrival_damage(arrived,
            wxml_renderer::Viewport {
                m_fs.painted_scroll.value_or(m_scroll.offset), viewport_height() });
    }
    if (m_fs.damage.damage_log)
        std::fprintf(stderr, "%s\n",
            fmt::format("🖼 图到了 {} 张 → {}", arrived.size(),
                engine_image_arrival::describe(outcome))
                .c_str());

    // Pictures the page tree does not show may be shown by the tab bar, a tip or a sheet.
    if (outcome.kind == Kind::Rects && outcome.missing > 0) {
        // Deliberately coarse: a source starting with a NUL byte, or a toast, loading tip or sheet
        // merely being open, is enough. Only the tab bar is asked whether it uses the pictures.
        const bool elsewhere = std::any_of(arrived.begin(), arrived.end(),
                                   [](const std::string& s) { return s.starts_with('\0'); })
            || (m_tabbar_renderer && m_tabbar_renderer->uses_any_image(arrived))
            || (m_fs.toast && m_fs.toast->visible) || (m_fs.loading && m_fs.loading->visible)
            || overlay::ui_overlay::sheet_overlay_visible() || picker_sheet::slot().has_value();
        if (elsewhere) {
            m_fs.mount_refresh = true;
            mark_structural();
            // Leaves before the switch, so this batch is not counted as a partial repaint.
            return;
        }
    }
    switch (outcome.kind) {
    case Kind::Rects:
        engine_image_arrival::count_partial();
        // The rectangle may be absent, when only the fixed layer is touched or nothing on the page
        // shows the pictures. No structural mark is set here, which is what keeps the repaint
        // partial.
        if (outcome.page) {
            const auto& r = *outcome.page;
            frame::fold(m_fs.damage.union_rect, Rect { r.x, r.y, r.width, r.height });
        }
        if (outcome.fixed) m_fs.damage.fixed_marked = true;
        break;
    case Kind::Relayout:
        // Unlike a full repaint, sizes may change here, so both layouts are dropped before the
        // frame is marked.
        if (m_renderer) m_renderer->invalidate_layout();
        if (m_tabbar_renderer) m_tabbar_renderer->invalidate_layout();
        m_fs.mount_refresh = true;
        mark_structural();
        break;
    case Kind::Full:
        m_fs.mount_refresh = true;
        mark_structural();
        break;
    }
}

void MiniEngine::prefetch_images(uint64_t tick)
{
    if (env::get("ZORV_NO_PREFETCH").has_value() || !m_renderer) return;
    frame::PrefetchPlans& p = m_fs.prefetch;
    const uint64_t generation = m_renderer->layout_generation();
    if (!p.planned_at || p.generation != generation
        || tick >= *p.planned_at + engine_image_arrival::kReplanMs) {
        p.plans = m_renderer->image_plans();
        // strong_order ranks every float, NaN included, so the comparison stays valid for the sort
        // where a plain `<` would not.
        std::stable_sort(p.plans.begin(), p.plans.end(),
            [](const auto& a, const auto& b) { return std::strong_order(a.y, b.y) < 0; });
        p.generation = generation;
        p.planned_at = tick;
        // Forgetting the offset lets the new plans be requested even if the page has not scrolled.
        p.last_offset.reset();
    }
    const float vh = viewport_height();
    const float y = m_scroll.offset;
    // `last_offset` is where pictures were last requested, not the previous tick's position, so
    // slow scrolling adds up. With a viewport of 800, requests go out again after 200.
    if (p.last_offset && std::fabs(*p.last_offset - y) < vh / 4) return;
    p.last_offset = y;
    for (const auto& plan : engine_image_arrival::prefetch_order(p.plans, y, vh, m_ratio))
        components::prefetch::request_plan(
            plan.src, plan.mode, plan.x, plan.y, plan.width, plan.height, plan.radius);
}

} // namespace zrv::host
