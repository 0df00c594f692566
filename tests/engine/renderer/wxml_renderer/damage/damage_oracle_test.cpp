// The geometric oracle of damage planning: an independent checker pairs the old and new
// render nodes by tree path, takes every node whose tag, text, attributes, style or box
// differ, and works out plainly where it paints (its box with its shadow, through the
// transforms and sampled animations of its ancestors, clipped by clipping ancestors). Both
// footprints must lie inside the planned damage, or the plan is a whole frame; a footprint it
// cannot bound requires a whole frame; changes inside fixed subtrees set `fixed_changed`.

#include "engine/renderer/anim/timeline.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace zrv::wxml_renderer {
namespace {

using Kind = LayoutOutcome::Kind;
using components::Transform;

constexpr std::string_view kSheet = R"(
.sh{box-shadow:3px 4px 6px 2px rgba(0,0,0,0.5)}
.tr{transform:translateX(10px) rotate(20deg)}
.tp{transform:translateY(-100%)}
.sc{transform:scale(1.5);transform-origin:0 0}
.an{animation:wob 1s infinite}
.nf{animation:nowhere 1s}
.fx{position:fixed;top:0;left:0;width:120px}
.h1{height:20px}
.h2{height:35px}
.pad{padding:5px}
.row{display:flex;flex-direction:row}
.red{background:red}
.dark .red{background:blue;box-shadow:0 0 12px #000}
.dark .h1{height:24px}
@keyframes wob{from{transform:translateX(0)}50%{transform:translateY(-20px) rotate(30deg)}to{transform:translateX(30px) scale(1.2)}}
)";

constexpr const char* kClasses[]
    = { "", "sh", "tr", "tp", "sc", "an", "fx", "h1", "h2", "pad", "row", "red", "nf" };

// A random page: a template with bindings, and a generator of data for them.
struct RandomPage {
    std::mt19937 rng;
    std::string wxml;
    std::vector<std::pair<std::string, char>> vars; // name, kind

    explicit RandomPage(unsigned seed)
        : rng(seed)
    {
        wxml = R"(<view class="{{theme}}">)";
        vars.emplace_back("theme", 'm');
        const int roots = 1 + pick(3);
        for (int i = 0; i < roots; ++i)
            node(0);
        wxml += "</view>";
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    std::string var(char kind)
    {
        std::string name = fmt::format("v{}", vars.size());
        vars.emplace_back(name, kind);
        return name;
    }

    void node(int depth)
    {
        const int kind = depth >= 3 ? pick(2) * 6 : pick(10);
        const std::string cls = var('c');
        if (kind == 9) {
            wxml += fmt::format(
                R"(<view wx:for="{{{{{}}}}}" class="h1 {{{{{}}}}}">{{{{item}}}}</view>)", var('l'),
                cls);
            return;
        }
        if (kind == 6) {
            wxml += fmt::format(R"(<text class="{{{{{}}}}}">{{{{{}}}}}</text>)", cls, var('t'));
            return;
        }
        std::string open, close;
        if (kind == 7) {
            open = fmt::format(
                R"(<scroll-view scroll-y clip="{{{{{}}}}}" class="{{{{{}}}}}" style="height:60px">)",
                var('k'), cls);
            close = "</scroll-view>";
        } else if (kind == 8) {
            open = fmt::format(
                R"(<swiper clip="{{{{{}}}}}" class="{{{{{}}}}}" style="height:50px">)", var('k'),
                cls);
            close = "</swiper>";
        } else {
            open = fmt::format(
                R"(<view class="{{{{{}}}}}" style="min-height:{{{{{}}}}}px" data-v="{{{{{}}}}}">)",
                cls, var('h'), var('t'));
            close = "</view>";
        }
        wxml += open;
        const int children = pick(4);
        for (int i = 0; i < children; ++i)
            node(depth + 1);
        if (children == 0) wxml += fmt::format("{{{{{}}}}}", var('t'));
        wxml += close;
    }

    std::string value(char kind)
    {
        switch (kind) {
        case 'm':
            return pick(2) ? R"("dark")" : R"("light")";
        case 'c': {
            const char* a = kClasses[pick(std::size(kClasses))];
            // Most nodes stay plain, so that changes are local often enough to be planned.
            if (pick(3)) a = kClasses[7 + pick(5)];
            return fmt::format(R"("{}")", a);
        }
        case 'h':
            return std::to_string(pick(4) * 10);
        case 't':
            return fmt::format(
                R"("{}")", std::string(1 + pick(6), static_cast<char>('a' + pick(3))));
        case 'k':
            return pick(3) ? "true" : "false";
        case 'l': {
            std::string out = "[";
            const int n = pick(5);
            for (int i = 0; i < n; ++i)
                out += fmt::format(R"({}"i{}")", i ? "," : "", pick(3));
            out += "]";
            return out;
        }
        }
        return "null";
    }

    std::map<std::string, std::string> fresh_data()
    {
        std::map<std::string, std::string> d;
        for (const auto& [name, kind] : vars)
            d[name] = value(kind);
        return d;
    }
    void mutate(std::map<std::string, std::string>& d)
    {
        const int n = 1 + pick(2);
        for (int i = 0; i < n; ++i) {
            const auto& [name, kind] = vars[pick(static_cast<int>(vars.size()))];
            d[name] = value(kind);
        }
    }
    static std::string json(const std::map<std::string, std::string>& d)
    {
        std::string out = "{";
        for (const auto& [k, v] : d)
            out += fmt::format(R"({}"{}":{})", out.size() > 1 ? "," : "", k, v);
        out += "}";
        return out;
    }
};

struct OracleRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void unite(const OracleRect& r)
    {
        x0 = std::min(x0, r.x0);
        y0 = std::min(y0, r.y0);
        x1 = std::max(x1, r.x1);
        y1 = std::max(y1, r.y1);
    }
};

// What the checker knows of one node at one frame.
struct Seen {
    std::string tag, text;
    components::AttrMap attrs;
    components::NodeStyle style;
    OracleRect box;
    bool fixed = false;
    std::optional<OracleRect> footprint; // nothing: cannot be bounded
};

// The transform of a node at one moment, mapped about its origin.
OracleRect map_through(
    const OracleRect& r, const Transform& t, const OracleRect& box, const components::NodeStyle& s)
{
    const double w = box.x1 - box.x0, h = box.y1 - box.y0;
    double ox = w / 2, oy = h / 2;
    if (s.transform_origin) {
        const auto& [x, y] = *s.transform_origin;
        ox = x.kind == 1 ? x.value : x.value * w;
        oy = y.kind == 1 ? y.value : y.value * h;
    }
    const double cx = box.x0 + ox, cy = box.y0 + oy;
    const double tx = t.translate_x + t.translate_x_pct * w,
                 ty = t.translate_y + t.translate_y_pct * h;
    const double rad = t.rotate * M_PI / 180;
    const double kx = std::tan(t.skew_x * M_PI / 180), ky = std::tan(t.skew_y * M_PI / 180);
    OracleRect out { INFINITY, INFINITY, -INFINITY, -INFINITY };
    for (const auto& [px, py] : { std::pair { r.x0, r.y0 }, std::pair { r.x1, r.y0 },
             std::pair { r.x0, r.y1 }, std::pair { r.x1, r.y1 } }) {
        // Skew, then scale, then rotate, all about the origin; then translate.
        double dx = px - cx, dy = py - cy;
        const double sx = dx + kx * dy, sy = ky * dx + dy;
        dx = sx * t.scale_x;
        dy = sy * t.scale_y;
        const double qx = std::cos(rad) * dx - std::sin(rad) * dy;
        const double qy = std::sin(rad) * dx + std::cos(rad) * dy;
        out.unite({ cx + qx + tx, cy + qy + ty, cx + qx + tx, cy + qy + ty });
    }
    return out;
}

Transform lerp(const Transform& a, const Transform& b, double u)
{
    auto l = [&](float x, float y) { return static_cast<float>(x + (y - x) * u); };
    return { l(a.translate_x, b.translate_x), l(a.translate_y, b.translate_y),
        l(a.translate_x_pct, b.translate_x_pct), l(a.translate_y_pct, b.translate_y_pct),
        l(a.scale_x, b.scale_x), l(a.scale_y, b.scale_y), l(a.rotate, b.rotate),
        l(a.skew_x, b.skew_x), l(a.skew_y, b.skew_y) };
}

// Every transform a node shows: its own, or its animation's sampled densely.
std::optional<std::vector<Transform>> transforms_of(const RenderNode& n, const WxmlRenderer& r)
{
    const Transform base = n.style.transform.value_or(Transform {});
    if (n.attrs.contains("animation")) return std::nullopt;
    if (!n.style.animation) return std::vector<Transform> { base };
    const wxss::KeyframesRule* rule = r.style_sheet().keyframes_named(n.style.animation->name);
    if (!rule) return std::nullopt;
    const anim::Timeline timeline = anim::Timeline::from_rule(*rule, r.viewport_width(), r.scale());
    std::vector<std::pair<float, Transform>> frames;
    for (const anim::FrameValues& f : timeline.frames())
        if (f.transform) frames.emplace_back(f.offset, *f.transform);
    std::vector<Transform> out { base };
    for (int i = 0; i <= 256; ++i) {
        const double p = i / 256.0;
        const std::pair<float, Transform>* prev = nullptr;
        const std::pair<float, Transform>* next = nullptr;
        for (const auto& f : frames) {
            if (f.first <= p) prev = &f;
            if (f.first > p && !next) next = &f;
        }
        Transform t = base;
        if (prev && next)
            t = lerp(prev->second, next->second, (p - prev->first) / (next->first - prev->first));
        else if (prev)
            t = prev->first < 0.999999f
                ? lerp(prev->second, base, (p - prev->first) / (1 - prev->first))
                : prev->second;
        else if (next)
            t = next->first > 0.000001f ? lerp(base, next->second, p / next->first) : next->second;
        out.push_back(t);
    }
    return out;
}

struct Walker {
    const WxmlRenderer& renderer;
    const layout::LayoutTree& tree;
    std::map<std::string, Seen>& out;

    struct Up {
        const RenderNode* node;
        OracleRect box;
    };

    void walk(const RenderNode& n, const std::string& path, double ox, double oy,
        std::vector<Up>& chain, bool in_fixed)
    {
        const layout::Layout& l = tree.layout(n.layout);
        Seen s;
        s.tag = n.tag;
        s.text = n.text;
        s.attrs = n.attrs;
        s.style = n.style;
        s.box = { ox + l.location.x, oy + l.location.y, ox + l.location.x + l.size.width,
            oy + l.location.y + l.size.height };
        s.fixed = in_fixed || n.style.fixed;
        chain.push_back({ &n, s.box });
        s.footprint = footprint(chain);
        out[path] = s;
        for (size_t i = 0; i < n.children.size(); ++i)
            walk(n.children[i], path + "/" + std::to_string(i), s.box.x0, s.box.y0, chain, s.fixed);
        chain.pop_back();
    }

    std::optional<OracleRect> footprint(const std::vector<Up>& chain) const
    {
        const Up& self = chain.back();
        OracleRect r = self.box;
        if (const auto& sh = self.node->style.box_shadow; sh && !sh->inset) {
            const double g = std::abs(sh->spread) + std::abs(sh->blur);
            r.unite({ self.box.x0 + sh->offset_x - g, self.box.y0 + sh->offset_y - g,
                self.box.x1 + sh->offset_x + g, self.box.y1 + sh->offset_y + g });
        }
        std::vector<OracleRect> areas { r };
        for (size_t k = chain.size(); k-- > 0;) {
            const Up& up = chain[k];
            const RenderNode& a = *up.node;
            if (k + 1 < chain.size() && (a.tag == "scroll-view" || a.tag == "swiper")
                && scroll_views::clips(a.attrs))
                for (OracleRect& x : areas)
                    x = { std::max(x.x0, up.box.x0), std::max(x.y0, up.box.y0),
                        std::min(x.x1, up.box.x1), std::min(x.y1, up.box.y1) };
            if (!a.style.transform && !a.style.animation && !a.attrs.contains("animation"))
                continue;
            // A static transform paints through a raster of the box plus a margin for scaling
            // and turning: what lies outside is cut off; a box without area, or a raster
            // beyond 4,096 px, is painted as it lies.
            if (a.style.transform && !a.style.animation && !a.attrs.contains("animation")) {
                const Transform& t = *a.style.transform;
                const double W = up.box.x1 - up.box.x0, H = up.box.y1 - up.box.y0;
                const bool turns = std::abs(t.rotate) > 0.001 || std::abs(t.skew_x) > 0.001
                    || std::abs(t.skew_y) > 0.001;
                const double r = turns ? (std::hypot(W, H) - std::min(W, H)) / 2 : 0;
                const double sc
                    = std::max(std::max(std::abs(t.scale_x), std::abs(t.scale_y)) - 1.0, 0.0)
                    * std::max(W, H) / 2;
                const double g = std::ceil(std::max(sc, r) + 2);
                const double rw = std::ceil(W + 2 * g), rh = std::ceil(H + 2 * g);
                if (W <= 0 || H <= 0 || rw > 4096 || rh > 4096) continue;
                const OracleRect raster { up.box.x0 - g, up.box.y0 - g, up.box.x0 - g + rw,
                    up.box.y0 - g + rh };
                for (OracleRect& x : areas)
                    x = { std::max(x.x0, raster.x0), std::max(x.y0, raster.y0),
                        std::min(x.x1, raster.x1), std::min(x.y1, raster.y1) };
            }
            const auto ts = transforms_of(a, renderer);
            if (!ts) {
                // Unbounded, unless a clipping ancestor further up holds it.
                size_t j = k;
                while (j-- > 0) {
                    const RenderNode& c = *chain[j].node;
                    if ((c.tag == "scroll-view" || c.tag == "swiper")
                        && scroll_views::clips(c.attrs))
                        break;
                }
                if (j == static_cast<size_t>(-1)) return std::nullopt;
                areas = { chain[j].box };
                k = j + 1; // continue with the clipping ancestor's own transform
                continue;
            }
            std::vector<OracleRect> mapped;
            for (const OracleRect& x : areas) {
                if (x.x1 <= x.x0 || x.y1 <= x.y0) continue;
                OracleRect u = map_through(x, ts->front(), up.box, a.style);
                for (const Transform& t : *ts)
                    u.unite(map_through(x, t, up.box, a.style));
                mapped.push_back(u);
            }
            areas = std::move(mapped);
        }
        std::optional<OracleRect> total;
        for (const OracleRect& x : areas) {
            if (x.x1 <= x.x0 || x.y1 <= x.y0) continue;
            if (!total)
                total = x;
            else
                total->unite(x);
        }
        return total.value_or(OracleRect {});
    }
};

std::map<std::string, Seen> observe(const WxmlRenderer& renderer)
{
    std::map<std::string, Seen> out;
    const CachedLayout& c = *renderer.cached_layout();
    Walker w { renderer, *c.tree, out };
    std::vector<Walker::Up> chain;
    for (size_t i = 0; i < c.roots.size(); ++i)
        w.walk(c.roots[i], std::to_string(i), 0, 0, chain, false);
    return out;
}

bool same(const Seen& a, const Seen& b)
{
    auto near = [](double x, double y) { return std::abs(x - y) <= 0.01; };
    return a.tag == b.tag && a.text == b.text && a.attrs == b.attrs && a.style == b.style
        && near(a.box.x0, b.box.x0) && near(a.box.y0, b.box.y0) && near(a.box.x1, b.box.x1)
        && near(a.box.y1, b.box.y1);
}

// Every whole pixel of the footprint (within the page canvas) lies in one of the rects.
bool covered(const OracleRect& f, const std::vector<PaintRect>& rects, double width, double height)
{
    const double x0 = std::max(f.x0, 0.0), y0 = std::max(f.y0, 0.0);
    const double x1 = std::min(f.x1, width), y1 = std::min(f.y1, height);
    for (double y = std::floor(y0) + 0.5; y < y1; y += 1)
        for (double x = std::floor(x0) + 0.5; x < x1; x += 1) {
            bool in = false;
            for (const PaintRect& r : rects)
                in = in
                    || (x >= std::floor(r.x) && x <= std::ceil(r.x + r.width)
                        && y >= std::floor(r.y) && y <= std::ceil(r.y + r.height));
            if (!in) return false;
        }
    return true;
}

TEST(DamageOracle, RandomPagesAndChanges)
{
    size_t planned = 0, whole = 0, checked = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        RandomPage gen(seed);
        auto d = gen.fresh_data();
        test::Page page(kSheet, gen.wxml, RandomPage::json(d));
        page.layout();
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE(
                fmt::format("seed {} step {}\n{}\n{}", seed, step, gen.wxml, RandomPage::json(d)));
            const auto before = observe(*page.renderer);
            const float old_height = page.cached().content_height;
            gen.mutate(d);
            const LayoutOutcome outcome = page.set(RandomPage::json(d));
            const auto after = observe(*page.renderer);
            const double canvas_h = std::max(old_height, page.cached().content_height);
            std::vector<std::pair<std::string, std::optional<OracleRect>>> changed;
            bool fixed_change = false, unbounded = false;
            for (const auto* side : { &before, &after })
                for (const auto& [path, seen] : *side) {
                    const auto& other = side == &before ? after : before;
                    auto it = other.find(path);
                    if (it != other.end() && same(seen, it->second)) continue;
                    if (seen.fixed) {
                        fixed_change = true;
                        continue;
                    }
                    if (!seen.footprint) unbounded = true;
                    changed.emplace_back(path, seen.footprint);
                }
            ++checked;
            if (outcome.kind == Kind::Whole) {
                ++whole;
                continue;
            }
            EXPECT_FALSE(unbounded) << "a change the checker cannot bound was planned";
            if (outcome.kind == Kind::Unchanged) {
                EXPECT_TRUE(changed.empty());
                continue;
            }
            ++planned;
            if (fixed_change) {
                EXPECT_TRUE(outcome.fixed_changed);
            }
            const std::vector<PaintRect> parts = page.renderer->take_damage_parts(outcome.rect);
            for (const auto& [path, f] : changed) {
                if (!f) continue;
                EXPECT_TRUE(covered(*f, parts, 375, canvas_h))
                    << path << " paints " << f->x0 << "," << f->y0 << " to " << f->x1 << ","
                    << f->y1;
            }
            if (changed.empty() && !fixed_change) {
                EXPECT_EQ(outcome.rect, PaintRect {});
            }
        }
    }
    std::printf("damage oracle: %zu steps, %zu planned, %zu whole\n", checked, planned, whole);
    EXPECT_GT(planned, checked / 4);
}

} // namespace
} // namespace zrv::wxml_renderer
