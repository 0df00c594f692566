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
    const auto it = node.attrs.find("id");
    const std::string_view id_attr
        = it == node.attrs.end() ? std::string_view() : components::css_text::trim(it->second);
    if (!id_attr.empty()) {
        region.id = std::string(id_attr);
    } else {
        const auto same_tag = std::count_if(reg.view_regions.begin(), reg.view_regions.end(),
            [&](const NativeRegion& r) { return r.tag == node.tag; });
        region.id = node.tag + "#" + std::to_string(same_tag);
    }
    for (const components::EventBind& b : node.events)
        region.bindings.push_back({ b.event, b.handler, b.owner, b.dataset });
    region.attrs.insert(node.attrs.begin(), node.attrs.end());
    region.rect = rect;
    region.in_fixed = in_fixed;
    reg.view_regions.push_back(std::move(region));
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
