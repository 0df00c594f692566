// Paints a long page of cards under a fixed header with sticky section heads (near the
// canvas's pixel cap at scale 2) and one a tenth as long: the first viewport, scrolled
// frames and the fixed layer. In the same run headless Chromium, warm, is timed around
// Page.captureScreenshot of the same viewports (DevTools over a pipe). Ours is timed for the
// paint alone and with PNG encoding of the composed viewport; a frame repaints the fixed
// layer only when its damage plan says it changed. The long page's scrolled frames are set
// against the short page's with the pages alternating, so machine load falls on both.
//   bench_paint                 everything (Chromium when `chromium` is on PATH)
//   bench_paint --no-chromium   ours only

#include "bench/support/devtools_peer.h"
#include "bench/support/side_by_side.h"
#include "engine/canvas/canvas.h"
#include "engine/json/json.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "tests/support/page_dump/page_dump.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace zrv {
namespace {

namespace fs = std::filesystem;

constexpr float kWidth = 375, kHeight = 667, kScale = 2;
constexpr int kRounds = 5;
// Rounds of the long-against-short comparison, whose frames alternate between the pages so
// that the load of a busy machine falls on both alike.
constexpr int kFrameRounds = 15;

constexpr const char* kWxml = R"(
<view class="header"><text class="head-title">Paint bench</text></view>
<view class="page">
  <view wx:for="{{sections}}" wx:key="name" class="section">
    <view class="head"><text class="head-label">{{item.name}}</text></view>
    <view wx:for="{{item.cards}}" wx:for-item="card" wx:key="*this" class="card">
      <view class="badge"></view>
      <text class="title">{{card}}</text>
      <text class="body">A card with a shadow, a radius and some text.</text>
    </view>
  </view>
</view>)";

constexpr const char* kWxss = R"(
.header { position: fixed; top: 0; left: 0; right: 0; height: 56px; background-color: #2255aa; z-index: 10; }
.head-title { color: #ffffff; font-size: 18px; line-height: 56px; padding-left: 16px; }
.page { padding-top: 56px; background-color: #f4f4f4; }
.head { position: sticky; top: 0; height: 40px; background-color: #ffe9b0; }
.head-label { font-size: 16px; line-height: 40px; padding-left: 12px; color: #6a4a00; }
.card { height: 100px; margin: 8px 12px; padding: 12px; background-color: #ffffff; border-radius: 12px; box-shadow: 0 2px 8px rgba(0, 0, 0, 0.2); }
.card:nth-child(3n) { background: linear-gradient(180deg, #ffcc66, #ff6666); }
.badge { position: absolute; right: 12px; top: 12px; width: 32px; height: 32px; border-radius: 16px; background-color: #ee3355; }
.title { font-size: 18px; line-height: 26px; color: #222222; }
.body { font-size: 14px; line-height: 20px; color: #666666; }
)";

// A page folder for the harness and the browser, `sections` sections of ten cards.
fs::path write_page(const fs::path& dir, int sections)
{
    fs::create_directories(dir);
    std::ofstream(dir / "page.wxml") << kWxml;
    std::ofstream(dir / "page.wxss") << kWxss;
    JsonValue data = JsonValue::object();
    JsonValue list = JsonValue::array();
    for (int s = 0; s < sections; ++s) {
        JsonValue cards = JsonValue::array();
        for (int c = 0; c < 10; ++c)
            cards.push_back(fmt::format("Card {}.{}", s + 1, c + 1));
        list.push_back(
            JsonValue { { "name", fmt::format("Section {}", s + 1) }, { "cards", cards } });
    }
    data["sections"] = list;
    std::ofstream(dir / "data.json") << json::write(data);
    return dir;
}

struct Page {
    page_dump::Page page;
    std::unique_ptr<wxml_renderer::WxmlRenderer> renderer;
    Canvas layer; // page coordinates
    Canvas fixed; // the viewport
    Canvas view; // the composed frame, reused as a frame pipeline reuses its pooled buffers
    float content = 0;
};

Page load(const fs::path& folder)
{
    Page p { page_dump::load_page(folder).release_value(), nullptr, {}, {}, {}, 0 };
    p.renderer = wxml_renderer::WxmlRenderer::create(p.page.sheet, kWidth, kHeight, kScale);
    (void)p.renderer->update_layout_if_needed(
        p.page.templ, p.page.data, wxml_renderer::Viewport { 0, kHeight });
    p.content = p.renderer->cached_layout()->content_height;
    const auto w = static_cast<std::uint32_t>(kWidth * kScale);
    // Rows past the pixel cap are cut; untouched rows of the mapped raster cost nothing.
    p.layer = Canvas::create(w, static_cast<std::uint32_t>(p.content * kScale)).value();
    p.fixed = Canvas::create(w, static_cast<std::uint32_t>(kHeight * kScale)).value();
    p.view = Canvas::create(w, static_cast<std::uint32_t>(kHeight * kScale)).value();
    return p;
}

// One frame at a scroll offset: the page band, and the fixed layer when its damage plan says
// it changed (the first frame, a changed fixed subtree), as the frame pipeline does.
void paint(Page& p, float scroll)
{
    const float s = scroll * kScale;
    p.layer.clear_area(Rect { 0, s, kWidth * kScale, kHeight * kScale }, 0xFFF4F4F4);
    // As the frame pipeline does: only the viewport band of the page layer is repainted.
    p.renderer->set_paint_clip(
        wxml_renderer::PaintRect { 0, s, kWidth * kScale, kHeight * kScale });
    p.renderer->render_with_scroll_and_viewport(
        p.layer, p.page.templ, p.page.data, nullptr, scroll, kHeight);
    const wxml_renderer::Viewport viewport { scroll, kHeight };
    const auto fixed_damage
        = p.renderer->plan_fixed_damage(p.page.templ, p.page.data, viewport, kHeight * kScale);
    if (!fixed_damage || (fixed_damage->width > 0 && fixed_damage->height > 0)) {
        p.fixed.clear(0);
        p.renderer->render_fixed_elements(p.fixed, p.page.templ, p.page.data, nullptr);
        p.renderer->remember_fixed_display(p.page.templ, p.page.data, viewport, kHeight * kScale);
    }
}

void encode(Page& p, float scroll)
{
    Canvas& view = p.view;
    const auto top = static_cast<std::uint32_t>(scroll * kScale);
    for (std::uint32_t y = 0; y < view.height(); ++y)
        if (top + y < p.layer.height())
            std::memcpy(view.row(y), p.layer.row(top + y), view.width() * 4);
        else
            std::memset(view.row(y), 0, view.width() * 4);
    view.blend_pixels(0, 0, p.fixed.pixels(), view.width());
    (void)view.save_png("/dev/shm/zrv-paint-bench.png");
}

// The peer's two steps: scroll the page's scroller, take a screenshot.
bool scroll_to(zrv::bench::DevToolsPeer& peer, float y)
{
    return peer
        .call("Runtime.evaluate",
            { { "expression",
                fmt::format("document.getElementById('zrv-scroller').scrollTop = {}", y) } })
        .has_value();
}

bool shoot(zrv::bench::DevToolsPeer& peer)
{
    return peer.call("Page.captureScreenshot", { { "format", "png" } }).has_value();
}

std::string html_for(Page& p)
{
    std::string html = page_dump::html_of(p.page, *p.renderer);
    const std::string scroller = "<div id=\"zrv-scroller\" style=\"display:block;position:absolute;"
                                 "left:0;top:0;width:375px;height:667px;overflow-y:scroll\">";
    html.replace(html.find("<body>"), 6, "<body>" + scroller);
    html.replace(html.rfind("</body>"), 7, "</div></body>");
    return html;
}

struct Row {
    std::string name;
    double paint = 0, encoded = 0, peer = -1;
};

// The first viewport and three scrolled offsets, logical px.
std::vector<float> offsets_of(const Page& p)
{
    std::vector<float> out;
    for (float at : { 0.0f, 0.25f, 0.5f, 0.75f })
        out.push_back(std::min(p.content * at, std::max(p.content - kHeight, 0.0f)));
    return out;
}

std::vector<Row> run(const char* label, Page& p, bool with_chromium, const fs::path& tmp)
{
    const std::vector<float> offsets = offsets_of(p);
    std::vector<Row> rows;
    std::optional<zrv::bench::DevToolsPeer> peer;
    if (with_chromium) {
        const fs::path html = tmp / (std::string(label) + ".html");
        std::ofstream(html) << html_for(p);
        peer.emplace();
        if (!peer->start(tmp / "profile", { "--force-color-profile=srgb" })
            || !peer->open("file://" + html.string(), 375, 667, 2))
            peer.reset();
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        const float y = offsets[i];
        Row row { fmt::format(
            "{} {}", label, i == 0 ? "first viewport" : fmt::format("scrolled {:.0f}", y)) };
        double paint_best = 1e30, encoded_best = 1e30, peer_best = 1e30;
        for (int r = 0; r < kRounds; ++r) {
            paint_best = std::min(paint_best, bench::seconds([&] { paint(p, y); }));
            encoded_best = std::min(encoded_best, bench::seconds([&] {
                paint(p, y);
                encode(p, y);
            }));
            if (peer && scroll_to(*peer, y))
                peer_best = std::min(peer_best, bench::seconds([&] { (void)shoot(*peer); }));
        }
        row.paint = paint_best * 1000;
        row.encoded = encoded_best * 1000;
        row.peer = peer_best < 1e29 ? peer_best * 1000 : -1;
        rows.push_back(row);
    }
    Row fixed { fmt::format("{} fixed layer", label) };
    fixed.paint = 1e30;
    for (int r = 0; r < kRounds; ++r)
        fixed.paint = std::min(fixed.paint, bench::seconds([&] {
            p.fixed.clear(0);
            p.renderer->render_fixed_elements(p.fixed, p.page.templ, p.page.data, nullptr);
        }) * 1000);
    fixed.encoded = -1;
    rows.push_back(fixed);
    std::printf("%s page: %.0f CSS px tall (%u device rows)\n", label, p.content, p.layer.height());
    return rows;
}

// The scrolled frames of each page, fastest of the rounds, summed; rounds alternate pages.
std::pair<double, double> scrolled_frames(Page& long_page, Page& short_page)
{
    Page* pages[2] = { &long_page, &short_page };
    std::vector<double> best[2];
    for (int k = 0; k < 2; ++k)
        best[k].assign(offsets_of(*pages[k]).size(), 1e30);
    for (int r = 0; r < kFrameRounds; ++r)
        for (int k = 0; k < 2; ++k) {
            const std::vector<float> offsets = offsets_of(*pages[k]);
            for (size_t i = 1; i < offsets.size(); ++i)
                best[k][i] = std::min(
                    best[k][i], bench::seconds([&] { paint(*pages[k], offsets[i]); }) * 1000);
        }
    double sum[2] = { 0, 0 };
    for (int k = 0; k < 2; ++k)
        for (size_t i = 1; i < best[k].size(); ++i)
            sum[k] += best[k][i];
    return { sum[0], sum[1] };
}

} // namespace
} // namespace zrv

int main(int argc, char** argv)
{
    using namespace zrv;
    bool with_chromium = std::system("command -v chromium >/dev/null 2>&1") == 0;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-chromium") with_chromium = false;
    components::layout_profile::set_active("skyline");
    const fs::path tmp
        = fs::temp_directory_path() / ("zrv-paint-bench-" + std::to_string(::getpid()));
    // Sections of ten cards and a head, about 1,200 CSS px: 74 sections come near the 2^27-pixel
    // cap of a 750 px wide canvas.
    auto load_quietly = [&](const fs::path& folder) {
        bench::QuietStdout quiet;
        return load(folder);
    };
    Page long_page = load_quietly(write_page(tmp / "long", 74));
    Page short_page = load_quietly(write_page(tmp / "short", 7));
    const auto long_rows = run("long", long_page, with_chromium, tmp);
    const auto short_rows = run("short", short_page, with_chromium, tmp);
    const auto [long_frames, short_frames] = scrolled_frames(long_page, short_page);
    std::filesystem::remove_all(tmp);

    std::printf("fastest of %d rounds, %ld cores, 375x667 at scale 2\n", kRounds,
        sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-28s %10s %12s %12s %10s %10s\n", "", "paint ms", "+png ms", "chromium ms",
        "cap/+png", "cap/paint");
    for (const auto* rows : { &long_rows, &short_rows })
        for (const auto& r : *rows) {
            if (r.peer > 0)
                std::printf("%-28s %10.3f %12.3f %12.3f %9.2fx %9.2fx\n", r.name.c_str(), r.paint,
                    r.encoded, r.peer, r.peer / r.encoded, r.peer / r.paint);
            else if (r.encoded > 0)
                std::printf("%-28s %10.3f %12.3f %12s\n", r.name.c_str(), r.paint, r.encoded, "-");
            else
                std::printf("%-28s %10.3f\n", r.name.c_str(), r.paint);
        }
    std::printf("frames repaint the fixed layer only when its damage plan says it changed; "
                "the fixed layer row is a full repaint\n");
    if (short_frames > 0)
        std::printf("scrolled frame, long page against short: %.2fx (%.3f / %.3f ms, pages "
                    "alternating, fastest of %d)\n",
            long_frames / short_frames, long_frames, short_frames, kFrameRounds);
    return 0;
}
