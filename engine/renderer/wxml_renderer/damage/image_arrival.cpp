#include "engine/renderer/wxml_renderer/damage/image_arrival.h"

#include "engine/base/ascii.h"
#include "engine/renderer/components/image/image_component.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/wxml_renderer/animation.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_grow.h"

#include <fmt/format.h>

#include <algorithm>

namespace zrv::wxml_renderer::image_arrival {

namespace {

std::string_view trimmed(std::string_view s)
{
    const size_t start = s.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string_view::npos) return {};
    const size_t end = s.find_last_not_of(" \t\n\r\f\v");
    return s.substr(start, end - start + 1);
}

// Nodes of the three image tags, and the source and mode of their text ("source|mode", split
// at the last bar as the image component does, so a source may hold a bar).
bool is_image(const RenderNode& node)
{
    return components::registry::spec_for(node.tag).draw == components::registry::DrawKind::Image;
}

std::pair<std::string_view, std::optional<std::string_view>> pieces(std::string_view text)
{
    const auto [src, mode] = components::image_attrs::split_source_mode(text);
    return { src, mode };
}

std::optional<std::string> lookup(std::string_view src, const ArrivedSet& arrived)
{
    if (arrived.contains(src)) return std::string(src);
    const std::string_view t = trimmed(src);
    if (arrived.contains(t)) return std::string(t);
    return std::nullopt;
}

bool remote(std::string_view src)
{
    return src.starts_with("http://") || src.starts_with("https://");
}

void add_page(ArrivalScan& scan, const PaintRect& r)
{
    damage::widen(scan.page, r);
}

} // namespace

ArrivedSet arrived_set(const std::vector<std::string>& sources)
{
    ArrivedSet set;
    for (const std::string& s : sources) {
        std::string_view v = s;
        if (v.starts_with("local:")) v.remove_prefix(6);
        set.emplace(v);
    }
    return set;
}

std::optional<std::pair<std::string, bool>> uses(const RenderNode& node, const ArrivedSet& arrived)
{
    if (arrived.empty()) return std::nullopt;
    if (is_image(node)) {
        const auto [src, mode] = pieces(node.text);
        std::optional<std::string> found = lookup(src, arrived);
        if (!found) return std::nullopt;
        const std::string_view m = mode ? trimmed(*mode) : std::string_view();
        const bool relayout = remote(trimmed(src)) && (m == "widthFix" || m == "heightFix");
        return std::pair { std::move(*found), relayout };
    }
    if (node.tag == "video") {
        auto poster = node.attrs.find("poster");
        if (poster == node.attrs.end()) return std::nullopt;
        if (std::optional<std::string> found = lookup(poster->second, arrived))
            return std::pair { std::move(*found), false };
    }
    return std::nullopt;
}

void arrival_hits(const RenderNode& node, const ArrivedSet& arrived,
    std::vector<std::pair<std::string, bool>>& out)
{
    if (auto use = uses(node, arrived)) out.push_back(std::move(*use));
    for (const RenderNode& child : node.children)
        arrival_hits(child, arrived, out);
}

void arrival_walk(const layout::LayoutTree& tree, const RenderNode& node, const ArrivedSet& arrived,
    const DiffCtx& ctx, ArrivalScan& scan, float ox, float oy)
{
    std::vector<std::pair<std::string, bool>> hits;
    auto note_hits = [&] {
        for (auto& [src, relayout] : hits) {
            scan.seen.insert(src);
            scan.relayout = scan.relayout || relayout;
        }
    };
    if (node.style.fixed) {
        arrival_hits(node, arrived, hits);
        note_hits();
        if (!hits.empty()) scan.fixed = true;
        return;
    }
    const layout::Layout& l = tree.layout(node.layout);
    const PaintRect box { ox + l.location.x, oy + l.location.y, l.size.width, l.size.height };
    const TreeLayouts lookup(tree);
    const bool overflowing_scroll
        = node.tag == "scroll-view" && damage::children_overflow(lookup, node);
    const bool displaced = node.style.transform || node.style.animation
        || has_script_animation(node) || node.tag == "swiper" || overflowing_scroll;

    if (!displaced) {
        if (auto use = uses(node, arrived)) {
            scan.seen.insert(use->first);
            scan.relayout = scan.relayout || use->second;
            if (box.width > 0 && box.height > 0) add_page(scan, damage::inflate(box, node.style));
        }
        for (const RenderNode& child : node.children)
            arrival_walk(tree, child, arrived, ctx, scan, box.x, box.y);
        return;
    }

    arrival_hits(node, arrived, hits);
    if (hits.empty()) return;
    note_hits();
    if (node.tag == "swiper" || overflowing_scroll) {
        if (!damage::clips(node)) {
            scan.reason = fmt::format("<{} clip=false> 里的图", node.tag);
        } else if (box.width > 0 && box.height > 0) {
            add_page(scan, damage::inflate(box, node.style));
        }
        return;
    }
    const std::optional<PaintRect> e = damage::anim_extent(lookup, node, ctx, ox, oy);
    if (!e) {
        scan.reason = fmt::format("<{}> 变换 / 动画画到哪算不准", node.tag);
    } else if (e->width > 0 && e->height > 0) {
        add_page(scan, *e);
    }
}

ImageArrival answer(const layout::LayoutTree& tree, std::span<const RenderNode> roots,
    const ArrivedSet& arrived, const DiffCtx& ctx)
{
    ImageArrival out;
    ArrivalScan scan;
    for (const RenderNode& root : roots)
        arrival_walk(tree, root, arrived, ctx, scan, 0, 0);
    if (scan.relayout) {
        out.kind = ImageArrival::Kind::Relayout;
        return out;
    }
    if (scan.reason) {
        out.kind = ImageArrival::Kind::Full;
        out.reason = *scan.reason;
        return out;
    }
    if (scan.page && !damage::finite_rect(*scan.page)) {
        out.kind = ImageArrival::Kind::Full;
        out.reason = damage::kNonFiniteLabel;
        return out;
    }
    out.page = scan.page;
    out.fixed = scan.fixed;
    for (const std::string& s : arrived)
        if (!scan.seen.contains(s)) ++out.missing;
    return out;
}

void walk_images(const RenderNode& node, const layout::LayoutTree& tree,
    std::vector<ImagePlan>& out, float ox, float oy)
{
    if (node.style.fixed || node.style.transform || node.style.animation
        || node.tag == "scroll-view")
        return;
    const layout::Layout& l = tree.layout(node.layout);
    const float px = ox + l.location.x, py = oy + l.location.y;
    if (is_image(node)) {
        const auto [src, mode] = pieces(node.text);
        const std::string_view s = trimmed(src);
        const float w = l.size.width, h = l.size.height;
        if (s.empty() || !(w > 0) || !(h > 0)) return;
        const float limit = std::max(std::min(w, h) / 2, 0.0f);
        const float radius = std::clamp(
            node.style.radius_top_left.value_or(node.style.border_radius), 0.0f, limit);
        out.push_back({ std::string(s), mode ? std::string(*mode) : std::string("scaleToFill"), px,
            py, w, h, radius });
        return;
    }
    for (const RenderNode& child : node.children)
        walk_images(child, tree, out, px, py);
}

} // namespace zrv::wxml_renderer::image_arrival
