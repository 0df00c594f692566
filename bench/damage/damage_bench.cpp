// Damage planning after a one-item change, beside a plain recursive equality walk over the
// same two render trees in one run: the 1,000-item list page and a page of about 10,000
// nodes. Also runs scripted change sequences through incremental relayout and prints the
// damaged share of the viewport and how often a frame falls back to a whole repaint.
//
//   bench_damage

#include "bench/support/side_by_side.h"
#include "engine/base/thread.h"
#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/wxml_renderer/damage/invalidate.h"
#include "engine/renderer/wxml_renderer/relayout/relayout.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

using namespace zrv;
using namespace zrv::wxml_renderer;

namespace {

// Only .liked .title reacts to the "class" change, and it sets nothing but a colour, so that
// change repaints a title without moving any box.
constexpr const char* kWxss = R"(
.list { padding: 8px 12px; }
.item { flex-direction: row; align-items: center; padding: 10px 0; border-bottom: 1px solid #eeeeee; }
.thumb { width: 48px; height: 48px; border-radius: 6px; background-color: #dddddd; margin-right: 12px; }
.body { flex: 1; }
.title { font-size: 16px; color: #222222; }
.sub { font-size: 12px; color: #999999; margin-top: 4px; }
.liked .title { color: #e33e33; }
)";

// Each item makes five elements: the row, the thumb, the body and two texts. 1,000 items therefore
// give about 5,000 nodes under one list view.
constexpr const char* kWxml
    = R"(<view class="list"><view wx:for="{{items}}" wx:key="id" class="item {{item.cls}}">
<view class="thumb"></view><view class="body"><text class="title">{{item.title}}</text><text class="sub">{{item.sub}}</text></view>
</view></view>)";

// Builds the page data with at most one edit. An index of -1 with an empty `how` matches no branch
// and gives the base page; "append" ignores `changed`.
JsonValue items_data(int count, int changed, std::string_view how)
{
    JsonValue items = JsonValue::array();
    for (int i = 0; i < count; ++i) {
        // Leaves a gap instead of renumbering: three items with index 1 removed keep ids 0 and 2,
        // so wx:key still identifies the survivors.
        if (how == "remove" && i == changed) continue;
        std::string title = fmt::format("Item number {} of the list", i);
        std::string cls;
        if (i == changed && how == "title") title = "Changed title";
        if (i == changed && how == "class") cls = "liked";
        items.push_back({ { "id", i }, { "title", title }, { "cls", cls },
            { "sub", fmt::format("第 {} 条 · subtitle text", i) } });
    }
    if (how == "append")
        items.push_back(
            { { "id", count }, { "title", "New item" }, { "cls", "" }, { "sub", "appended" } });
    return JsonValue { { "items", items } };
}

size_t count_nodes(const std::vector<RenderNode>& nodes)
{
    size_t n = nodes.size();
    for (const RenderNode& c : nodes)
        n += count_nodes(c.children);
    return n;
}

// The peer: compare every node of both trees by tag, text, attributes and box.
size_t plain_walk(const Layouts& a, const Layouts& b, std::span<const RenderNode> xs,
    std::span<const RenderNode> ys, float ox, float oy, float nx, float ny)
{
    // A length mismatch counts as one difference however many siblings are extra, because the loop
    // below stops at the shorter list.
    size_t differing = xs.size() != ys.size();
    // Siblings pair by index, not by key, so after a removal every later item is compared with its
    // neighbour.
    for (size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
        const RenderNode &x = xs[i], &y = ys[i];
        const auto la = a.layout(x.layout), lb = b.layout(y.layout);
        // A pair without a box on either side counts once and its subtree is skipped, as there is
        // no origin to pass down.
        if (!la || !lb) {
            ++differing;
            continue;
        }
        // Locations are relative to the parent, so the origins are summed on the way down,
        // separately for each tree. A row that moves by 20 px makes its descendants differ too,
        // even where their own locations are equal.
        const float ax = ox + la->location.x, ay = oy + la->location.y;
        const float bx = nx + lb->location.x, by = ny + lb->location.y;
        if (x.tag != y.tag || x.text != y.text || x.attrs != y.attrs || std::abs(ax - bx) > 0.01f
            || std::abs(ay - by) > 0.01f || std::abs(la->size.width - lb->size.width) > 0.01f
            || std::abs(la->size.height - lb->size.height) > 0.01f)
            ++differing;
        differing += plain_walk(a, b, x.children, y.children, ax, ay, bx, by);
    }
    return differing;
}

// Keeps the parsed template beside its renderer, since each later relayout needs the same template
// again.
struct Laid {
    std::unique_ptr<WxmlRenderer> renderer;
    wxml::NodeVec templ;
};

Laid lay_out(const JsonValue& data)
{
    Laid l { WxmlRenderer::create(wxss::WxssParser(kWxss).parse().value(), 375, 667),
        wxml::parse(kWxml).value() };
    l.renderer->set_text_renderer(nullptr);
    (void)l.renderer->update_layout_if_needed(l.templ, data, Viewport { 0, 667 });
    return l;
}

// Lays out the base and the changed page in two separate renderers, so both trees exist at once
// and neither timed side includes any layout work.
void planning_beside_walk(int items)
{
    const Laid old_page = lay_out(items_data(items, -1, ""));
    const Laid new_page = lay_out(items_data(items, items / 2, "title"));
    // These references and the pointers in `in` reach into the two pages and the local box views,
    // which must outlive the timed runs.
    const CachedLayout& o = *old_page.renderer->cached_layout();
    const CachedLayout& n = *new_page.renderer->cached_layout();
    const TreeLayouts old_boxes(*o.tree), new_boxes(*n.tree);
    relayout::DiffInput in;
    in.old_roots = o.roots;
    in.old_boxes = &old_boxes;
    in.old_content_height = o.content_height;
    in.new_roots = n.roots;
    in.tree = n.tree.get();
    in.new_content_height = n.content_height;

    // Declared outside the lambdas because best_pair hands back only the two times; what is
    // printed comes from the last run of each.
    LayoutOutcome outcome;
    size_t differing = 0;
    const auto [plan, walk] = bench::best_pair(
        25, [&] { outcome = damage::plan_from_diff(*new_page.renderer, in); },
        [&] { differing = plain_walk(old_boxes, new_boxes, o.roots, n.roots, 0, 0, 0, 0); });
    // Area over the 375 x 667 viewport: a 375 x 69 rectangle gives 25875 / 250125, about 0.10.
    const double share
        = static_cast<double>(outcome.rect.width) * outcome.rect.height / (375.0 * 667.0);
    std::printf("%5d items, %6zu nodes: planning %.3f ms, plain walk %.3f ms, ratio %.2f; "
                "outcome %s, damaged share %.4f (%zu nodes differ)\n",
        items, count_nodes(n.roots), plan * 1e3, walk * 1e3, plan / walk,
        outcome.kind == LayoutOutcome::Kind::Damage ? "Damage" : "Whole", share, differing);
}

// Plays 20 sequences of six changes, 120 frames in all, each sequence on a fresh renderer. Going
// back to the base page after each change is not counted as a frame.
void scripted_sequences()
{
    const char* const changes[] = { "title", "class", "append", "remove", "title", "class" };
    size_t frames = 0, whole = 0;
    double share = 0;
    for (int seq = 0; seq < 20; ++seq) {
        Laid page = lay_out(items_data(1000, -1, ""));
        for (const char* how : changes) {
            // Spreads the edits in a repeatable way: `frames` runs on across sequences, so
            // sequence 2 starts at (74 + 132) % 1000 = 206. The modulo keeps the index on an
            // existing item.
            const int at = (seq * 37 + frames * 11) % 1000;
            const LayoutOutcome outcome = page.renderer->update_layout_if_needed(
                page.templ, items_data(1000, at, how), Viewport { 0, 667 });
            ++frames;
            if (outcome.kind == LayoutOutcome::Kind::Whole) {
                ++whole;
                // A whole repaint counts as the full viewport.
                share += 1;
            } else {
                // Clips the rectangle to the visible rows: y = -20 with height 100 leaves 80,
                // while one starting at 700 clamps to 667 at both ends and adds nothing.
                const double h = std::clamp<double>(outcome.rect.y + outcome.rect.height, 0, 667)
                    - std::clamp<double>(outcome.rect.y, 0, 667);
                share += outcome.rect.width * std::max(h, 0.0) / (375.0 * 667.0);
            }
            // Back to the base page for the next change.
            (void)page.renderer->update_layout_if_needed(
                page.templ, items_data(1000, -1, ""), Viewport { 0, 667 });
        }
    }
    std::printf("scripted one-item changes: %zu frames, fallback rate %.2f, mean damaged share "
                "of the viewport %.4f\n",
        frames, static_cast<double>(whole) / frames, share / frames);
}

} // namespace

int main()
{
    std::printf("nproc %zu\n", available_processors());
    planning_beside_walk(1000);
    planning_beside_walk(2000); // about 10,000 nodes
    scripted_sequences();
    return 0;
}
