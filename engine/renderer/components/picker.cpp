/*
 * Builds and paints the trigger box of a picker and keeps a separate registry of picker states.
 * Building works out the text to show from the attributes and stores it in the node, and drawing
 * reads it from there without consulting the registry. The registry functions all go through
 * PerOwner, so they act on the states of the engine that is current at the call. The static show,
 * hide and set_value wrap one manager call each in with_manager.
 */
#include "engine/renderer/components/picker.h"

#include "engine/canvas/canvas.h"
#include "engine/gfx/path.h"
#include "engine/parser/expr/js_value.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/per_owner.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/text_renderer.h"

#include "engine/renderer/components/swiper/state.h"

#include <charconv>
#include <mutex>

namespace zrv::components {

namespace picker {

namespace {

const std::string* attr(const AttrMap& attrs, std::string_view name)
{
    const auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
}

} // namespace

// A missing or unknown mode counts as a plain selector.
PickerMode mode_of(const AttrMap& attrs)
{
    const std::string* mode = attr(attrs, "mode");
    if (!mode) return PickerMode::Selector;
    if (*mode == "multiSelector") return PickerMode::MultiSelector;
    if (*mode == "time") return PickerMode::Time;
    if (*mode == "date") return PickerMode::Date;
    if (*mode == "region") return PickerMode::Region;
    return PickerMode::Selector;
}

std::vector<std::string> column_texts(const AttrMap& attrs, std::string_view range_name)
{
    const std::string* text = attr(attrs, range_name);
    const JsonValue range = style_parse::parse_attr_json(text ? *text : std::string("[]"));
    std::vector<std::string> out;
    if (!range.is_array()) return out;
    const std::string* key = attr(attrs, "range-key");
    for (const JsonValue& item : range) {
        if (key && item.is_object()) {
            // An object without the named member yields an empty text instead of being skipped, so
            // positions in the result still match positions in the range.
            const auto it = item.find(*key);
            out.push_back(it == item.end() ? std::string() : expr::js_value::render_value(*it));
        } else {
            out.push_back(expr::js_value::render_value(item));
        }
    }
    return out;
}

std::uint64_t value_index(const AttrMap& attrs)
{
    const std::string* v = attr(attrs, "value");
    std::string_view t = v ? css_text::trim(*v) : std::string_view();
    // from_chars takes no plus sign, so one is removed first: "+3" gives 3, while "++3" gives 0.
    if (t.starts_with('+')) t.remove_prefix(1);
    std::uint64_t out = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // The whole text must be digits. "2px" stops early, "-1" does not parse as unsigned and a
    // number past 64 bits reports an error; all three give 0.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return 0;
    return out;
}

// With no value the index is 0, so a selector shows its first item, and an index past the end
// falls through to the placeholder. Multi-column and region pickers go straight to the
// placeholder.
std::string display_text(const AttrMap& attrs)
{
    const PickerMode mode = mode_of(attrs);
    if (mode == PickerMode::Selector) {
        const std::vector<std::string> texts = column_texts(attrs);
        if (const std::uint64_t i = value_index(attrs); i < texts.size()) return texts[i];
    } else if (mode == PickerMode::Time || mode == PickerMode::Date) {
        const std::string* v = attr(attrs, "value");
        if (const std::string_view t = v ? css_text::trim(*v) : std::string_view(); !t.empty())
            return std::string(t);
    }
    const std::string* placeholder = attr(attrs, "placeholder");
    return placeholder ? *placeholder : std::string("请选择");
}

namespace {

// Every engine's picker states.
using Managers = PerOwner<PickerStateManager>;

} // namespace

// The mutex is not recursive: `fn` must not call show, hide, park or anything else here that locks
// the same table, or it deadlocks. References into the manager should not be used after `fn`
// returns, since the lock is gone by then.
void with_manager(const std::function<void(PickerStateManager&)>& fn)
{
    Managers::Locked manager;
    fn(*manager);
}

PickerStateManager::Map park()
{
    // The first take removes the manager from the table under the lock; the second moves the map
    // out of that temporary.
    return Managers::take().take();
}

void unpark(PickerStateManager::Map parked)
{
    Managers::put(PickerStateManager(std::move(parked)));
}

void clear()
{
    Managers::erase();
}

} // namespace picker

const PickerState* PickerStateManager::get(std::string_view id) const
{
    const auto it = m_states.find(id);
    return it == m_states.end() ? nullptr : &it->second;
}

// The reference points into a std::map, so adding other pickers leaves it valid; removing the
// entry or the whole manager does not.
PickerState& PickerStateManager::get_or_create(
    std::string_view id, std::vector<std::string> items, PickerMode mode)
{
    if (auto it = m_states.find(id); it != m_states.end()) return it->second;
    PickerState state;
    state.items = std::move(items);
    state.mode = mode;
    return m_states.emplace(std::string(id), std::move(state)).first->second;
}

void PickerStateManager::show(std::string_view id)
{
    if (auto it = m_states.find(id); it != m_states.end()) it->second.visible = true;
}

void PickerStateManager::hide(std::string_view id)
{
    if (auto it = m_states.find(id); it != m_states.end()) it->second.visible = false;
}

void PickerStateManager::set_value(std::string_view id, std::uint64_t index)
{
    auto it = m_states.find(id);
    // The bound is checked in 64 bits before the cast, so a huge index cannot be cut down to a
    // valid one. With 3 items, 0 to 2 are accepted and an empty list accepts none.
    if (it == m_states.end() || index >= it->second.items.size()) return;
    it->second.selected = static_cast<std::size_t>(index);
}

void PickerComponent::show(std::string_view id)
{
    picker::with_manager([&](PickerStateManager& m) { m.show(id); });
}

void PickerComponent::hide(std::string_view id)
{
    picker::with_manager([&](PickerStateManager& m) { m.hide(id); });
}

void PickerComponent::set_value(std::string_view id, std::uint64_t index)
{
    picker::with_manager([&](PickerStateManager& m) { m.set_value(id, index); });
}

std::optional<RenderNode> PickerComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    // A container: the page tree builds the element's children, the page's own trigger.
    std::optional<RenderNode> out(std::in_place);
    ViewComponent::build_into(*out, node, ctx);
    out->tag = "picker";
    // One element child is enough to count as a trigger; text alone does not, so such a picker
    // still draws its own line and chevron.
    for (const wxml::WxmlNode& child : node.children)
        if (!child.is_text) {
            out->attrs["__has_trigger"] = std::string(1, '1');
            break;
        }
    // Reads the built node's attributes, so build_into has to run first.
    out->text = picker::display_text(out->attrs);
    return out;
}

void PickerComponent::draw(const registry::DrawCtx& ctx)
{
    const RenderNode& node = *ctx.node;
    const NodeStyle& style = node.style;
    Canvas& canvas = *ctx.canvas;
    const float s = ctx.scale, x = ctx.x, y = ctx.y, w = ctx.width, h = ctx.height;
    box_paint::draw_background(canvas, style, x, y, w, h);
    // The page's own trigger takes the place of the text, chevron and outline; the background is
    // painted either way.
    if (node.attrs.contains("__has_trigger")) return;
    if (ctx.text && !node.text.empty()) {
        const float fpx = s * style.font_size;
        ctx.text->draw_text_weighted(canvas, node.text, false,
            Paint { PaintStyle::Fill, style.color.value_or(Color::rgba(0, 0, 0)), 1, true },
            x + 12 * s, y + (h + fpx) / 2 - 2 * s, fpx, 0);
    }
    // In a 200 by 40 box at scale 1 the stroke runs from (180, 16) down to (184, 24) and up to
    // (188, 16), leaving 12 px to the right edge.
    const float x0 = x + w - 20 * s, y0 = y + (h - 8 * s) / 2;
    Path chevron;
    chevron.move_to(x0, y0).line_to(x0 + 4 * s, y0 + 8 * s).line_to(x0 + 8 * s, y0);
    canvas.draw_path(
        chevron, Paint { PaintStyle::Stroke, Color::rgba(0x99, 0x99, 0x99), 2 * s, true });
    if (style.border_width > 0) {
        Path outline;
        outline.move_to(x, y).line_to(x + w, y).line_to(x + w, y + h).line_to(x, y + h).close();
        canvas.draw_path(outline,
            Paint { PaintStyle::Stroke, style.border_color.value_or(Color::rgba(0xe5, 0xe5, 0xe5)),
                style.border_width, true });
    }
}

} // namespace zrv::components
