/*
 * Counts the bytes behind the engine's large buffers and caches and turns them into log text.
 * MiniEngine::memory_breakdown gathers one item per holder: for raw pixel buffers it asks the
 * system which bytes are resident, while the caches give their own figures. memory_line then
 * sorts, totals and formats those items. memory_report needs no engine, since it reads only
 * process-wide caches. Gathering also changes state, because it collects finished packs of the
 * kept canvases, so it belongs on the engine thread.
 */
#include "engine/host/frame/memory_report.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/canvas/images.h"
#include "engine/host/mini_engine.h"
#include "engine/renderer/components/image_cache.h"
#include "engine/renderer/components/row_cache.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/sys/mem_probe.h"
#include "engine/text/family.h"
#include "engine/text/mem.h"
#include "engine/text/text_renderer.h"

namespace zrv::host {

namespace frame {

namespace {

constexpr float kPerMiB = 1.0f / 1048576.0f;

float mib(uint64_t bytes)
{
    return float(bytes) * kPerMiB;
}

} // namespace

// The list is taken by value, so sorting leaves the caller's order alone. The total sums resident
// bytes, not held ones: A with 2 MiB resident of 4 held and B with 3 of 3 give a total of 5.0,
// then B 3.0/3.0, then A 2.0/4.0.
std::string memory_line(std::vector<MemItem> items)
{
    std::stable_sort(items.begin(), items.end(),
        [](const MemItem& a, const MemItem& b) { return a.resident > b.resident; });
    uint64_t total = 0;
    std::string parts;
    for (const MemItem& item : items) {
        total += item.resident;
        if (item.held == 0) continue;
        if (!parts.empty()) parts += "，";
        parts += fmt::format("{} {:.1f}/{:.1f}", item.name, mib(item.resident), mib(item.held));
    }
    return fmt::format("内存（驻留/分配 MB）合计 {:.1f}：{}", mib(total), parts);
}

std::string memory_report()
{
    const auto [scaled, mip] = images::scaled_image_cache_bytes();
    const std::vector<std::string> files = text::family::loaded_font_files();
    std::string names;
    for (const std::string& f : files) {
        if (!names.empty()) names += ", ";
        names += f;
    }
    return fmt::format("{}；缩放缓存 {:.1f}MB + mip {:.1f}MB；自定义字体 {} 个（{}）；{}",
        components::image_cache::image_cache_report(), mib(scaled), mib(mip), files.size(), names,
        text::mem::report());
}

} // namespace frame

namespace {

frame::MemItem canvas_item(const char* name, const Canvas& canvas)
{
    const auto pixels = canvas.pixels();
    return { name, uint64_t(pixels.size_bytes()), sys::mem_probe::resident(pixels) };
}

// Adds to an existing item instead of making one, so that several renderers can share a single
// line of the report. A null renderer adds nothing.
void add_offscreen(frame::MemItem& item, const wxml_renderer::WxmlRenderer* renderer)
{
    if (!renderer) return;
    for (const auto& buffer : renderer->offscreen_buffers()) {
        item.held += buffer.size_bytes();
        item.resident += sys::mem_probe::resident(buffer);
    }
}

} // namespace

std::vector<frame::MemItem> MiniEngine::memory_breakdown()
{
    std::vector<frame::MemItem> items;
    items.push_back(canvas_item("页面画布", m_page_canvas->read()));
    items.push_back(canvas_item("覆盖层画布", m_fixed_canvas->read()));
    items.push_back(canvas_item("tabBar 画布", m_tabbar_canvas->read()));
    if (m_fs.nav_canvas) items.push_back(canvas_item("导航栏画布", m_fs.nav_canvas->read()));
    // Capacity is counted, not size, because a vector keeps its allocation when it shrinks. A
    // frame word is 4 bytes, so a capacity of 1048576 words is 4.0 MiB held.
    items.push_back(
        { "合成缓冲", uint64_t(m_frame.capacity()) * 4, sys::mem_probe::resident(m_frame) });
    items.push_back(
        { "RGBA 读出缓冲", uint64_t(m_fs.rgba.capacity()), sys::mem_probe::resident(m_fs.rgba) });

    // A shot may carry raw pixels, a packed copy or both. Packed bytes are not probed: their
    // length goes into both figures.
    frame::MemItem shots { "侧滑返回截图" };
    for (const compositor::PageShot& shot : m_shots) {
        const uint64_t packed = shot.packed ? shot.packed->size() : 0;
        shots.held += uint64_t(shot.pixels.capacity()) * 4 + packed;
        shots.resident += sys::mem_probe::resident(shot.pixels) + packed;
    }
    items.push_back(shots);

    // Collecting first lets a pack that has just finished report its real length; otherwise
    // bytes() would still give the estimate for a running pack. It never waits for one still
    // running.
    m_kept_canvases.collect();
    const auto [kept_held, kept_resident] = m_kept_canvases.bytes();
    items.push_back({ "留着的页面画布", kept_held, kept_resident });

    frame::MemItem live { "scroll-view 离屏缓存" };
    add_offscreen(live, m_renderer.get());
    add_offscreen(live, m_tabbar_renderer.get());
    items.push_back(live);
    frame::MemItem covered { "留着的页面的离屏缓存" };
    for (const SavedView& view : m_keep.covered)
        add_offscreen(covered, view.renderer.get());
    for (const auto& [route, kept] : m_keep.tabs)
        add_offscreen(covered, kept.second.renderer.get());
    items.push_back(covered);

    // From here on the holders report one figure each, which stands for both held and resident.
    const auto [still, animated] = components::image_cache::image_cache_bytes();
    items.push_back({ "解码图片", still, still });
    items.push_back({ "动图帧", animated, animated });
    const auto [scaled, mip] = images::scaled_image_cache_bytes();
    items.push_back({ "图片缩放 / mip 缓存", scaled + mip, scaled + mip });
    if (const auto fonts = text::shared_fonts()) {
        const text::FontMemory m = fonts->font_memory();
        items.push_back(
            { "字体（几何 + 表）", m.glyph_bytes + m.table_bytes, m.glyph_bytes + m.table_bytes });
        items.push_back({ "字形位图缓存", m.cache_bytes, m.cache_bytes });
    }
    const uint64_t rows = components::row_cache::bytes();
    items.push_back({ "渐变行缓存", rows, rows });
    const uint64_t js = m_app->js_memory().memory_used_size;
    items.push_back({ "JS 堆（QuickJS）", js, js });
    return items;
}

std::string MiniEngine::memory_report_line()
{
    return frame::memory_line(memory_breakdown());
}

} // namespace zrv::host
