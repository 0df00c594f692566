#include "engine/renderer/wxml_renderer/host_regions.h"

#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/wxml_renderer/interactive.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zrv::wxml_renderer::host_regions {

namespace {

// The attributes the host's native editor needs.
// With the field's data name and owner, which a two-way field's typed text goes back to.
constexpr std::array<std::string_view, 14> kEditorAttrs { "type", "password", "placeholder",
    "maxlength", "confirm-type", "confirm-hold", "adjust-position", "cursor-spacing",
    "hold-keyboard", "cursor", "selection-start", "selection-end", "__model_value", "__comp" };

template <typename Attrs> std::string_view id_attr_of(const Attrs& attrs)
{
    const auto it = attrs.find("id");
    return it == attrs.end() ? std::string_view() : components::css_text::trim(it->second);
}

// A view without an id is keyed by its tag numbered among the page's views of that tag in the
// order a whole repaint registers them: the page's content first, then the fixed layer. A
// repaint of one layer keeps the other's regions at the front of the list, so the numbers are
// worked out over both layers in that order, not from the list's.
void number_unnamed(std::vector<NativeRegion>& regions)
{
    std::vector<std::pair<std::string_view, size_t>> seen;
    for (const bool fixed : { false, true })
        for (NativeRegion& r : regions) {
            if (r.in_fixed != fixed) continue;
            auto it = std::find_if(
                seen.begin(), seen.end(), [&](const auto& p) { return p.first == r.tag; });
            if (it == seen.end()) it = seen.insert(seen.end(), { r.tag, 0 });
            const size_t number = it->second++;
            if (id_attr_of(r.attrs).empty()) r.id = r.tag + "#" + std::to_string(number);
        }
}

} // namespace

void set_native_components(PaintState& paint, std::span<const std::string> tags)
{
    paint.host_native_tags.assign(tags.begin(), tags.end());
}

bool is_host_native(const PaintState& paint, std::string_view tag)
{
    return std::find(paint.host_native_tags.begin(), paint.host_native_tags.end(), tag)
        != paint.host_native_tags.end();
}

std::optional<InputRegion> input_region(const Registrations& reg, std::string_view id)
{
    for (const InputRegion& r : reg.input_regions)
        if (r.id == id) return r;
    return std::nullopt;
}

void register_input_region(
    Registrations& reg, const components::RenderNode& node, const std::string& id, bool in_fixed)
{
    std::erase_if(reg.input_regions, [&](const InputRegion& r) { return r.id == id; });
    InputRegion region;
    region.id = id;
    region.tag = node.tag;
    for (std::string_view name : kEditorAttrs)
        if (auto it = node.attrs.find(name); it != node.attrs.end())
            region.attrs.emplace(std::string(name), it->second);
    region.in_fixed = in_fixed;
    reg.input_regions.push_back(std::move(region));
}

void register_native_region(Registrations& reg, const components::RenderNode& node,
    const std::string& id, const HitRect& rect, bool in_fixed)
{
    for (const NativeRegion& r : reg.view_regions)
        if (r.key == id && r.in_fixed == in_fixed) return;
    NativeRegion region;
    region.tag = node.tag;
    region.key = id;
    // The host's key: the trimmed id, else the tag numbered among the page's views of it.
    region.id = std::string(id_attr_of(node.attrs));
    for (const components::EventBind& b : node.events)
        region.bindings.push_back({ b.event, b.handler, b.owner, b.dataset });
    region.attrs.insert(node.attrs.begin(), node.attrs.end());
    region.rect = rect;
    region.in_fixed = in_fixed;
    reg.view_regions.push_back(std::move(region));
    number_unnamed(reg.view_regions);
}

void clear_fixed_native_regions(PaintState& paint)
{
    std::erase_if(paint.reg.view_regions, [](const NativeRegion& r) { return r.in_fixed; });
}

void register_fixed_native_regions(PaintState& paint, const layout::LayoutTree& tree,
    const components::RenderNode& root, float ox, float oy, float scale)
{
    if (paint.host_native_tags.empty()) return;
    const float s = std::max(scale, 0.001f);
    struct Item {
        const components::RenderNode* node;
        float x, y; // parent origin, device px
    };
    std::vector<Item> stack { { &root, ox, oy } };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const components::RenderNode& node = *item.node;
        if (!tree.contains(node.layout) || node.style.visibility_hidden) continue;
        const layout::Layout& box = tree.layout(node.layout);
        const float x = item.x + box.location.x;
        const float y = item.y + box.location.y;
        if (is_host_native(paint, node.tag)) {
            const HitRect rect { x / s, y / s, box.size.width / s, box.size.height / s };
            register_native_region(
                paint.reg, node, interactive::component_id(node, rect.x, rect.y), rect, true);
        }
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({ &*it, x, y });
    }
}

void clear_fixed_host_regions(PaintState& paint)
{
    Registrations& reg = paint.reg;
    std::erase_if(reg.input_regions, [](const InputRegion& r) { return r.in_fixed; });
    std::erase_if(reg.view_regions, [](const NativeRegion& r) { return r.in_fixed; });
    std::erase_if(reg.scroll_views, [](const ScrollViewInfo& s) { return s.fixed; });
    std::erase_if(paint.swiper_regions, [](const Registration& r) { return r.fixed_layer; });
}

void retain_fixed_host_regions(PaintState& paint)
{
    Registrations& reg = paint.reg;
    std::erase_if(reg.input_regions, [](const InputRegion& r) { return !r.in_fixed; });
    std::erase_if(reg.view_regions, [](const NativeRegion& r) { return !r.in_fixed; });
}

} // namespace zrv::wxml_renderer::host_regions
