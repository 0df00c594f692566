/*
 * Answers questions about form controls from the cached page layout: which choice group an id
 * belongs to, which control a label's tap goes to, which navigator lies under a point, and which
 * fields a tapped form button sends or resets. The lookups take the page from `page_of` and give
 * nothing when no layout is cached. They then go over the render tree in document order, with
 * `place` turning each node's layout into a rect in logical px and an interaction id. Points are
 * tested against rects with scroll offsets applied, while ids come from origins without them. What
 * is handed from parent to child, such as the current group, form or navigator, travels as a state
 * value on the walk's own stack.
 */
#include "engine/renderer/wxml_renderer/form_lookup.h"

#include "engine/interaction/interaction_manager.h"
#include "engine/interaction/scroll_controller.h"
#include "engine/json/json.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/slider.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/interactive.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <span>

namespace zrv::wxml_renderer::form_lookup {

using components::RenderNode;

namespace {

// The pointer refers to the string inside the node's own attribute map, so it is good only as long
// as the node. Null means the attribute is absent, which an empty value is not.
const std::string* attr(const RenderNode& node, std::string_view name)
{
    const auto it = node.attrs.find(name);
    return it == node.attrs.end() ? nullptr : &it->second;
}

// An absent attribute and a blank one both come back as the empty string; callers that must tell
// them apart use `attr`.
std::string trimmed(const RenderNode& node, std::string_view name)
{
    const std::string* v = attr(node, name);
    return v ? std::string(components::css_text::trim(*v)) : std::string();
}

bool attr_true(const RenderNode& node, std::string_view name)
{
    const std::string* v = attr(node, name);
    return v && components::event_attr::attr_is_true(*v);
}

// The tags a label can hand its tap to. Sliders and pickers are not among them, so a label passes
// over them and goes on to the next control.
bool is_control(std::string_view tag)
{
    return tag == "button" || tag == "switch" || tag == "checkbox" || tag == "textarea"
        || tag == "radio" || tag == "input";
}

// Where the walks stand on one node: its device origin as shown (scroll offsets applied) and
// its unshifted origin, which gives its interaction identity as the painter names it.
struct Origin {
    // The two pairs part ways below a scrolled scroll-view: `x`, `y` move with its content and
    // `ux`, `uy` stay, so a control keeps its id while it scrolls.
    float x = 0, y = 0; // device px
    float ux = 0, uy = 0; // device px, without scroll offsets
    bool fixed = false;
};

// `from` is kept besides `child` so that a later walk can start at this same node and place it
// again with the same result.
struct Placed {
    NodeGeom geom;
    Origin from; // where the node was placed from
    Origin child;
    bool fixed = false;
};

// Where the fixed layer placed each fixed root (device px), by `node_key`.
using FixedPlaces = std::map<std::uint64_t, std::pair<float, float>>;

// Adds the node's layout location to its parent's origin, in device px, then divides by `s` for
// the logical rect and id. `s` must not be zero. With a null `manager` no scroll offset is
// applied, which moves rects but leaves ids as they are. With a null `fixed`, fixed roots stay
// where the flow puts them.
Placed place(const RenderNode& node, const layout::LayoutTree& tree,
    const interaction::InteractionManager* manager, float s, const Origin& at,
    const FixedPlaces* fixed)
{
    const layout::Layout& l = tree.layout(node.layout);
    float x = at.x + l.location.x, y = at.y + l.location.y;
    float ux = at.ux + l.location.x, uy = at.uy + l.location.y;
    // A fixed root shows where the fixed layer placed it, in the viewport's pixels, whatever
    // its flow ancestors are; the taps that reach it come in the same pixels.
    if (node.style.fixed && fixed)
        if (const auto it = fixed->find(node_key(node.layout)); it != fixed->end()) {
            // Both pairs are replaced, not shifted, so the scroll offsets of the ancestors no
            // longer count for this node or its subtree.
            x = ux = it->second.first + l.location.x;
            y = uy = it->second.second + l.location.y;
        }
    Placed out;
    out.from = at;
    // Handed down to the children, so everything below a fixed node counts as part of the fixed
    // layer.
    out.fixed = at.fixed || node.style.fixed;
    out.geom.id = interactive::component_id(node, ux / s, uy / s);
    out.geom.rect = { x / s, y / s, l.size.width / s, l.size.height / s };
    out.child = { x, y, ux, uy, out.fixed };
    if (node.tag == "scroll-view" && manager) {
        // The offset is in logical px and is scaled before use. At scale 2, a view at y 100
        // scrolled by 30 gives its children the origin y 100 - 60 = 40, while their `uy` still
        // starts from 100. Only the children move; the view's own rect was set before.
        if (const interaction::ScrollController* c = manager->scroll_controller(out.geom.id)) {
            if (scroll_views::scroll_axes(node.attrs).horizontal)
                out.child.x -= c->offset * s;
            else
                out.child.y -= c->offset * s;
        }
        // A view that scrolls both ways keeps its horizontal offset apart from the controller's,
        // so it is taken off in addition.
        if (scroll_views::scroll_both(node.attrs))
            out.child.x -= manager->scroll_x_of(out.geom.id) * s;
    }
    out.geom.child_x = out.child.x;
    out.geom.child_y = out.child.y;
    return out;
}

// A depth-first walk in document order without recursion. `visit` sees each node placed with
// the state its parent handed down and answers the state for its children, or none to skip
// them; it sets `stop` to end the walk.
template <typename State, typename Visit>
void walk(std::span<const RenderNode> nodes, const layout::LayoutTree& tree,
    const interaction::InteractionManager* manager, float s, const FixedPlaces* fixed, Origin from,
    State start, Visit&& visit)
{
    struct Entry {
        const RenderNode* node;
        Origin at;
        State state;
    };
    std::vector<Entry> stack;
    // Pushed last to first, so that the first node is popped first. The same order for children
    // below puts a whole subtree before its next sibling, which callers rely on when they take the
    // first or the last match.
    for (size_t i = nodes.size(); i-- > 0;)
        stack.push_back({ &nodes[i], from, start });
    bool stop = false;
    while (!stack.empty() && !stop) {
        Entry e = std::move(stack.back());
        stack.pop_back();
        const Placed p = place(*e.node, tree, manager, s, e.at, fixed);
        std::optional<State> next = visit(*e.node, p, e.state, stop);
        if (!next || stop) continue;
        for (size_t i = e.node->children.size(); i-- > 0;)
            stack.push_back({ &e.node->children[i], p.child, *next });
    }
}

struct Page {
    std::span<const RenderNode> roots;
    const layout::LayoutTree* tree = nullptr;
    float scale = 1;
    // Known once the fixed layer was painted for this layout.
    const FixedPlaces* fixed = nullptr;
};

// Gives the view of the page the walks share; it points into the renderer's cached layout and
// paint state and must not outlive them. The lower bound on the scale keeps the divisions in
// `place` from dividing by zero. Fixed positions from another layout generation are left out,
// since their node keys belong to that other tree.
std::optional<Page> page_of(const WxmlRenderer& renderer)
{
    const auto& cached = renderer.cached_layout();
    if (!cached || !cached->tree) return std::nullopt;
    const PaintState& paint = renderer.paint_state();
    const FixedPlaces* fixed = paint.fixed_positions_generation == renderer.layout_generation()
        ? &paint.fixed_root_positions
        : nullptr;
    return Page { cached->roots, cached->tree.get(), std::max(renderer.scale(), 0.001f), fixed };
}

ChoiceMember member_of(const RenderNode& node, const std::string& id)
{
    return { id, input_value_attr(node), node.style.control_value > 0.5f };
}

// The first control under `nodes` (with `name`: the one whose trimmed "id" is that name).
std::optional<ControlHit> find_control(std::span<const RenderNode> nodes, const Page& page,
    const interaction::InteractionManager* manager, Origin from,
    std::optional<std::string_view> name)
{
    std::optional<ControlHit> found;
    walk(nodes, *page.tree, manager, page.scale, page.fixed, from, 0,
        [&](const RenderNode& node, const Placed& p, int, bool& stop) -> std::optional<int> {
            if (is_control(node.tag) && (!name || trimmed(node, "id") == *name)) {
                found = ControlHit { p.geom.id, p.geom.rect, node.tag };
                stop = true;
                return std::nullopt;
            }
            // The int state carries nothing; a value is returned only because an empty optional
            // would keep the walk out of the children.
            return 0;
        });
    return found;
}

bool layer_matches(bool fixed, Layer layer)
{
    return fixed == (layer == Layer::Fixed);
}

} // namespace

// Turns the attribute text into the type its mode calls for: a string for time and date, an array
// for region and multiSelector, and an integer for all others. Text that doesn't parse gives an
// empty array or 0, not an error.
JsonValue picker_value(std::string_view mode, std::string_view value)
{
    value = components::css_text::trim(value);
    if (mode == "time" || mode == "date") return JsonValue(std::string(value));
    if (mode == "region" || mode == "multiSelector") {
        JsonValue parsed = components::style_parse::parse_attr_json(value);
        return parsed.is_array() ? parsed : JsonValue::array();
    }
    // `from_chars` takes no leading plus, so one is removed first. The whole text must be used up:
    // "+3" gives 3, while "3px", an empty text and a number too large for 64 bits give 0.
    std::string_view digits = value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.starts_with('+')) return 0;
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return n;
}

bool catches_tap(const RenderNode& node)
{
    for (std::string_view name : { "catchtap", "catch:tap", "mut-bind:tap", "capture-catch:tap" })
        if (node.attrs.contains(name)) return true;
    return false;
}

NavigatorHit navigator_hit(const RenderNode& node)
{
    NavigatorHit hit;
    if (std::string t = trimmed(node, "open-type"); !t.empty()) hit.open_type = std::move(t);
    hit.url = trimmed(node, "url");
    if (trimmed(node, "target") == "miniProgram") {
        std::map<std::string, std::string> app;
        for (const char* name : { "app-id", "path", "extra-data", "version", "short-link" })
            if (const std::string* v = attr(node, name)) app[name] = *v;
        hit.target_app = std::move(app);
    }
    // Parsed as unsigned, so "-1" doesn't parse and leaves the default of `hit.delta`, as do ""
    // and "2x". "0" parses and is raised to 1.
    const std::string delta = trimmed(node, "delta");
    std::string_view d = delta;
    if (d.starts_with('+')) d.remove_prefix(1);
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), n);
    if (!d.empty() && ec == std::errc() && end == d.data() + d.size()) hit.delta = std::max(n, 1u);
    return hit;
}

// `id` may name the group itself or one of its members. The walk runs without a manager because
// only ids matter here, and scrolling doesn't change them.
std::optional<ChoiceGroup> choice_group(const WxmlRenderer& renderer, std::string_view id)
{
    const auto page = page_of(renderer);
    if (!page) return std::nullopt;
    // Groups are referred to by index, since a pointer into this vector would dangle once it
    // grows. A nested group takes over for its own subtree, and the outer index comes back for the
    // siblings after it.
    std::vector<ChoiceGroup> groups;
    // The state is the index of the current group plus one; 0 outside every group.
    walk(page->roots, *page->tree, nullptr, page->scale, page->fixed, Origin {}, size_t(0),
        [&](const RenderNode& node, const Placed& p, size_t group, bool&) -> std::optional<size_t> {
            if (node.tag == "radio-group" || node.tag == "checkbox-group") {
                groups.push_back({ p.geom.id, node.tag == "radio-group", {} });
                return groups.size();
            }
            if (node.tag == "radio" || node.tag == "checkbox") {
                // A member of the other kind, such as a radio in a checkbox-group, doesn't join,
                // and neither does one outside every group.
                if (group > 0 && groups[group - 1].is_radio == (node.tag == "radio"))
                    groups[group - 1].members.push_back(member_of(node, p.geom.id));
                return std::nullopt;
            }
            return group;
        });
    for (ChoiceGroup& g : groups) {
        if (g.id == id) return std::move(g);
        for (const ChoiceMember& m : g.members)
            if (m.id == id) return std::move(g);
    }
    return std::nullopt;
}

std::optional<ControlHit> label_target(const WxmlRenderer& renderer, Layer layer,
    const interaction::InteractionManager* manager, float x, float y)
{
    const auto page = page_of(renderer);
    if (!page) return std::nullopt;
    const RenderNode* label = nullptr;
    Origin label_children;
    walk(page->roots, *page->tree, manager, page->scale, page->fixed, Origin {}, 0,
        [&](const RenderNode& node, const Placed& p, int, bool&) -> std::optional<int> {
            if (node.tag == "label" && layer_matches(p.fixed, layer)
                && p.geom.rect.contains(x, y)) {
                // Later matches overwrite earlier ones, so of two nested labels under the point
                // the inner one is kept, together with the origin its children start from.
                label = &node;
                label_children = p.child;
            }
            return 0;
        });
    if (!label) return std::nullopt;
    const std::string target = trimmed(*label, "for");
    // Without "for" the search covers only the label's own subtree and continues from the origin
    // kept above; with it, the whole page is searched from the top.
    const auto control = target.empty()
        ? find_control(label->children, *page, manager, label_children, std::nullopt)
        : find_control(page->roots, *page, manager, Origin {}, std::string_view(target));
    // A point already on the control gives nothing: the tap reaches that control directly, and
    // handing it on as well would act on it twice.
    if (!control || control->rect.contains(x, y)) return std::nullopt;
    return control;
}

// The answer is revised at every node under the point inside a navigator, so the last one in
// document order decides. For navigator > view with catchtap > text, the navigator sets the
// answer, the view clears it and the text keeps it cleared; a later uncaught sibling under the
// point sets it again.
std::optional<NavigatorHit> find_navigator(const WxmlRenderer& renderer, Layer layer,
    const interaction::InteractionManager* manager, float x, float y)
{
    const auto page = page_of(renderer);
    if (!page) return std::nullopt;
    enum class Mode : std::uint8_t { Outside, Inside, Caught };
    struct State {
        const RenderNode* navigator = nullptr;
        Mode mode = Mode::Outside;
    };
    std::optional<NavigatorHit> answer;
    walk(page->roots, *page->tree, manager, page->scale, page->fixed, Origin {}, State {},
        [&](const RenderNode& node, const Placed& p, State state, bool&) -> std::optional<State> {
            const bool inside = layer_matches(p.fixed, layer) && p.geom.rect.contains(x, y);
            // A node that misses the point still hands its state down, because a child can lie
            // outside its parent's rect.
            if (!inside) return state;
            // Checked before the node can become the navigator itself, so a catching handler on an
            // outermost navigator doesn't block its own tap.
            if (state.mode == Mode::Inside && catches_tap(node)) state.mode = Mode::Caught;
            if (node.tag == "navigator") {
                answer = navigator_hit(node);
                return State { &node, Mode::Inside };
            }
            if (state.mode == Mode::Caught)
                answer.reset();
            else if (state.mode == Mode::Inside)
                answer = navigator_hit(*state.navigator);
            return state;
        });
    return answer;
}

namespace {

// Compares whole words separated by whitespace: "field group" has "field", but "fields" doesn't.
bool ff_has(const RenderNode& node, std::string_view word)
{
    const std::string* ff = attr(node, "__ff");
    if (!ff) return false;
    std::string_view rest = *ff;
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(" \t\n\r\f");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find_first_of(" \t\n\r\f"), rest.size());
        if (rest.substr(0, end) == word) return true;
        rest.remove_prefix(end);
    }
    return false;
}

// True when the children of this node belong to a component that doesn't let the relation named by
// `word` through. They stay hidden until a node with "__slot" is reached.
bool enters_shadow(const RenderNode& node, std::string_view word)
{
    return node.attrs.contains("__inst") && !ff_has(node, word);
}

std::optional<std::string> name_of(const RenderNode& node)
{
    std::string name = trimmed(node, "name");
    if (name.empty()) return std::nullopt;
    return name;
}

// The fields under a form, in document order; a group's field follows those found inside it.
std::vector<FormField> collect_form_fields(const RenderNode& form, const Page& page,
    const interaction::InteractionManager* manager, Origin from)
{
    struct Entry {
        const RenderNode* node;
        Origin at;
        bool shadow;
        // Points into the `GroupControl` owned by the group's closing entry. That object is on the
        // heap, so the pointer holds while the stack grows and moves its entries.
        std::vector<ChoiceMember>* group;
        // A group's end: its field is added once its members are known.
        std::unique_ptr<GroupControl> closing;
        std::optional<std::string> closing_name;
    };
    std::vector<FormField> out;
    std::vector<std::unique_ptr<GroupControl>> open;
    std::vector<Entry> stack;
    stack.push_back({ &form, from, false, nullptr, nullptr, std::nullopt });
    bool root = true;
    while (!stack.empty()) {
        Entry e = std::move(stack.back());
        stack.pop_back();
        if (e.closing) {
            out.push_back({ std::move(e.closing_name), std::move(*e.closing) });
            continue;
        }
        const RenderNode& node = *e.node;
        const Placed p = place(node, *page.tree, manager, page.scale, e.at, page.fixed);
        // The form itself is the first node popped; it is marked so that it isn't listed as a
        // custom field of its own.
        const bool is_root = std::exchange(root, false);
        bool shadow = e.shadow && !node.attrs.contains("__slot");
        std::vector<ChoiceMember>* group = e.group;
        auto push_children = [&](bool child_shadow, std::vector<ChoiceMember>* child_group) {
            for (size_t i = node.children.size(); i-- > 0;)
                stack.push_back({ &node.children[i], p.child, child_shadow, child_group, nullptr,
                    std::nullopt });
        };
        // A hidden node adds no field, but its children are still visited, since slotted content
        // further down counts again.
        if (shadow) {
            push_children(true, group);
            continue;
        }
        const std::optional<std::string> name = name_of(node);
        if (!is_root && node.attrs.contains("__inst") && ff_has(node, "field"))
            out.push_back({ name, CustomControl { *attr(node, "__inst") } });
        const bool child_shadow = enters_shadow(node, "group");
        const std::string& tag = node.tag;
        if (tag == "input" || tag == "textarea") {
            out.push_back({ name, TextControl { p.geom.id, input_value_attr(node) } });
        } else if (tag == "switch") {
            out.push_back({ name, SwitchControl { p.geom.id, node.style.control_value > 0.5f } });
        } else if (tag == "slider") {
            const components::SliderAttrs a = components::SliderAttrs::from_attrs(node.attrs);
            out.push_back({ name, SliderControl { p.geom.id, a.value, a.min } });
        } else if (tag == "picker") {
            out.push_back(
                { name, PickerControl { trimmed(node, "mode"), trimmed(node, "value") } });
            push_children(child_shadow, group);
        } else if (tag == "radio-group" || tag == "checkbox-group") {
            auto control = std::make_unique<GroupControl>();
            control->is_checkbox = tag == "checkbox-group";
            std::vector<ChoiceMember>* members = &control->members;
            // Pushed before the children and so popped after all of them, when `members` is
            // complete. Nested groups close before the outer one for the same reason.
            stack.push_back({ nullptr, {}, false, nullptr, std::move(control), name });
            push_children(child_shadow, members);
        } else if ((tag == "radio" || tag == "checkbox") && group) {
            group->push_back(member_of(node, p.geom.id));
            push_children(child_shadow, group);
        } else {
            push_children(child_shadow, group);
        }
    }
    return out;
}

} // namespace

// Finds the last enabled submit or reset button under the point that has a form around it, and
// only then collects the fields of that form, so the second pass runs once at most.
std::optional<FormButton> form_button_at(const WxmlRenderer& renderer, Layer layer,
    const interaction::InteractionManager* manager, float x, float y)
{
    const auto page = page_of(renderer);
    if (!page) return std::nullopt;
    struct State {
        const RenderNode* form = nullptr;
        Origin form_origin;
        std::string form_id;
        bool shadow = false;
    };
    struct Found {
        const RenderNode* form;
        Origin origin;
        std::string form_id;
        bool reset;
    };
    std::optional<Found> found;
    walk(page->roots, *page->tree, manager, page->scale, page->fixed, Origin {}, State {},
        [&](const RenderNode& node, const Placed& p, State state, bool&) -> std::optional<State> {
            // A form is never hidden, so a form inside a component works with the buttons of that
            // same component.
            const bool hidden
                = state.shadow && !node.attrs.contains("__slot") && node.tag != "form";
            State next = state;
            if (node.tag == "form") {
                next.form = &node;
                // The origin the form was placed from, not its own, because `collect_form_fields`
                // places the form again. With a parent at x 100 and a form at 20, it starts from
                // 100 and arrives at 120; starting from 120 would add the 20 twice.
                next.form_origin = p.from;
                next.form_id = p.geom.id;
            }
            if (node.tag == "button" && !hidden && layer_matches(p.fixed, layer)
                && p.geom.rect.contains(x, y)) {
                const std::string type = trimmed(node, "form-type");
                if ((type == "submit" || type == "reset") && !attr_true(node, "disabled")
                    && state.form)
                    found = Found { state.form, state.form_origin, state.form_id, type == "reset" };
            }
            next.shadow = hidden || enters_shadow(node, "button");
            return next;
        });
    if (!found) return std::nullopt;
    return FormButton { std::move(found->form_id),
        collect_form_fields(*found->form, *page, manager, found->origin), found->reset };
}

} // namespace zrv::wxml_renderer::form_lookup
