#include "engine/renderer/wxml_renderer/damage/fixed_diff.h"

#include "engine/base/siphash.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_grow.h"

#include <array>
#include <bit>

namespace zrv::wxml_renderer::fixed_diff {

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;

void write_text(SipHasher13& h, std::string_view text)
{
    h.write(text);
    h.write_u8(0xFF);
}

void write_f32(SipHasher13& h, float v)
{
    h.write_u32(std::bit_cast<std::uint32_t>(v));
}

void write_content(
    SipHasher13& h, const layout::LayoutTree& tree, const RenderNode& node, bool positions)
{
    write_text(h, node.tag);
    write_text(h, node.text);
    // A wrapping sum of per-attribute hashes, so the order of attributes does not matter.
    std::uint64_t sum = 0;
    for (const auto& [name, value] : node.attrs) {
        SipHasher13 a;
        write_text(a, name);
        write_text(a, value);
        sum += a.finish();
    }
    h.write_u64(sum);
    // The computed style is part of what the node shows.
    h.write_u64(node.style_digest);
    const layout::Layout& l = tree.layout(node.layout);
    write_f32(h, l.size.width);
    write_f32(h, l.size.height);
    if (positions) {
        write_f32(h, l.location.x);
        write_f32(h, l.location.y);
        h.write_u64(node.children.size());
        for (const RenderNode& child : node.children)
            write_content(h, tree, child, true);
    } else {
        h.write_u64(node.children.size());
    }
}

bool has_area(const PaintRect& r)
{
    return r.width > 0 && r.height > 0;
}

} // namespace

bool self_drawn(std::string_view tag)
{
    static constexpr std::array<std::string_view, 12> kTags { "video", "voip-room", "canvas",
        "camera", "editor", "movable-area", "movable-view", "map", "web-view", "live-player",
        "live-pusher", "picker-view" };
    return std::find(kTags.begin(), kTags.end(), tag) != kTags.end();
}

std::uint64_t mix(std::uint64_t a, std::string_view text)
{
    SipHasher13 h;
    h.write_u64(a);
    write_text(h, text);
    return h.finish();
}

std::uint64_t root_key(size_t index, std::string_view tag)
{
    return mix(static_cast<std::uint64_t>(index) ^ kGolden, tag);
}

std::uint64_t child_key(std::uint64_t parent, size_t index, std::string_view tag)
{
    return mix(parent ^ (static_cast<std::uint64_t>(index) * kFnvPrime), tag);
}

std::uint64_t content_sig(const layout::LayoutTree& tree, const RenderNode& node, bool positions)
{
    SipHasher13 h;
    write_content(h, tree, node, positions);
    return h.finish();
}

std::optional<PaintRect> walk(const layout::LayoutTree& tree, const RenderNode& node,
    std::uint64_t key, const DiffCtx& ctx, FixedDisplay& display, float ox, float oy)
{
    if (self_drawn(node.tag)) return std::nullopt;
    // A positional rule can restyle the node without any change of its own.
    auto cls = node.attrs.find("class");
    if (ctx.positional.may_match(
            node.tag, cls == node.attrs.end() ? std::string_view() : std::string_view(cls->second)))
        return std::nullopt;
    const layout::Layout& l = tree.layout(node.layout);
    const PaintRect box { ox + l.location.x, oy + l.location.y, l.size.width, l.size.height };
    const TreeLayouts lookup(tree);

    if (node.style.transform || node.style.animation || node.attrs.contains("animation")) {
        const std::optional<PaintRect> e = damage::anim_extent(lookup, node, ctx, ox, oy);
        if (!e || !damage::finite_rect(*e)) return std::nullopt;
        display[key] = { *e, *e, content_sig(tree, node, true) };
        return e;
    }
    if (damage::is_scroller(node)) {
        if (!damage::clips(node)) return std::nullopt;
        const PaintRect r = damage::inflate(box, node.style);
        display[key] = { r, r, content_sig(tree, node, true) };
        return r;
    }
    const PaintRect own = damage::inflate(box, node.style);
    if (!damage::finite_rect(own)) return std::nullopt;
    PaintRect u = own;
    for (size_t j = 0; j < node.children.size(); ++j) {
        const RenderNode& child = node.children[j];
        if (child.style.fixed) continue; // a fixed root of its own
        const std::optional<PaintRect> r
            = walk(tree, child, child_key(key, j, child.tag), ctx, display, box.x, box.y);
        if (!r) return std::nullopt;
        u = damage::unite(u, *r);
    }
    display[key] = { own, u, content_sig(tree, node, false) };
    return u;
}

PaintRect compare(const FixedDisplay& before, const FixedDisplay& now)
{
    std::optional<PaintRect> d;
    auto take = [&](const PaintRect& r) {
        if (has_area(r)) damage::widen(d, r);
    };
    for (const auto& [key, entry] : now) {
        auto it = before.find(key);
        if (it == before.end()) {
            take(entry.subtree_rect);
        } else if (it->second.sig != entry.sig) {
            take(it->second.subtree_rect);
            take(entry.subtree_rect);
        } else if (!(it->second.own_rect == entry.own_rect)) {
            take(it->second.own_rect);
            take(entry.own_rect);
        }
    }
    for (const auto& [key, entry] : before)
        if (!now.contains(key)) take(entry.subtree_rect);
    return d.value_or(PaintRect {});
}

} // namespace zrv::wxml_renderer::fixed_diff
