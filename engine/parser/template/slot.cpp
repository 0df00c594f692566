/*
 * Renders the children a use site gives a component at the place where the component's template
 * has its slot element. The SlotCx reached through the frame carries those children with the
 * scope, frame and site path of the use site; the template's own scope serves only the attributes
 * of the slot element. Both emitters swap the site path around the rendering and record slot names
 * in the shared `used` list. The elements they add are stamped with "__slot", which
 * slot_content_ancestors reads back for selector matching.
 */
#include "engine/parser/template/slot.h"

#include <algorithm>
#include <optional>

#include "engine/parser/template/component.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/template/text_util.h"
#include "engine/parser/wxss/selector.h"

#include "engine/base/ascii.h"

namespace zrv::tmpl {

namespace {

// Stamps only the top-level elements from index `from` on: nodes that were in `out` before the
// projection, and descendants of the new ones, are not touched.
void mark_projected(NodeVec& out, std::size_t from, const Cx& cx, const std::string& tag)
{
    if (cx.collecting()) return;
    for (std::size_t i = from; i < out.size(); ++i) {
        if (!out[i].is_text) out[i].set_attr("__slot", tag);
    }
}

} // namespace

// Earlier generics are dropped first, so the result holds those of `element` alone.
SlotCx SlotCx::with_generics(SlotCx cx, const wxml::WxmlNode& element)
{
    cx.generics.clear();
    for (const auto& [name, value] : element.attrs) {
        if (name.starts_with("generic:"))
            cx.generics.emplace_back(name.substr(8), std::string(text::trim(value)));
    }
    return cx;
}

// The first entry for `name` decides, even when its component is not in the table: the result is
// then none, without trying the default. With no entry, the default key is built from both names,
// so tag "list" and name "item" look up "list--item".
std::optional<std::string> SlotCx::generic_tag(
    std::string_view name, const ComponentTable& components) const
{
    for (const auto& [generic, tag_name] : generics) {
        if (generic == name) {
            if (components.contains(tag_name)) return tag_name;
            return std::nullopt;
        }
    }
    std::string key = tag;
    key += "--";
    key += name;
    if (components.contains(key)) return key;
    return std::nullopt;
}

// Text nodes and elements without a slot attribute give the empty name, which is that of the
// unnamed slot.
std::string TemplateEngine::slot_name_of(const wxml::WxmlNode& node, const expr::Scope& scope)
{
    if (node.is_text) return {};
    const std::string* slot = node.get_attr("slot");
    if (!slot) return {};
    return std::string(text::trim(interpolate(*slot, scope)));
}

void TemplateEngine::emit_slot(const wxml::WxmlNode& element, const expr::Scope& data, Cx& cx,
    const Frame& frame, NodeVec& out)
{
    SlotCx& s = *frame.slot;
    std::string name;
    if (s.multiple_slots) {
        if (const std::string* n = element.get_attr("name"))
            name = text::trim(interpolate(*n, data));
    }
    // Each name is filled once per instance. Without multiple slots the name stays empty, so only
    // the first slot element reached gets the content.
    if (std::find(s.used.begin(), s.used.end(), name) != s.used.end()) return;
    s.used.push_back(name);
    if (s.content.empty()) return;
    std::vector<Seg> path = s.path;
    if (cx.track_keys()) path.push_back(Seg::slot());
    std::vector<Seg> saved = cx.swap_path(std::move(path));
    const std::size_t first = out.size();
    if (s.multiple_slots) {
        const SlotFilter filter { s.data, name };
        render_nodes_into(s.content, *s.data, cx, *s.frame, &filter, out);
    } else {
        render_nodes_into(s.content, *s.data, cx, *s.frame, nullptr, out);
    }
    // Must be undone before returning, or the template nodes after the slot would get sites under
    // the use site's path.
    cx.swap_path(std::move(saved));
    mark_projected(out, first, cx, s.tag);
}

// Unlike emit_slot, a repeated name renders its content again, each time with the values of that
// slot element.
void TemplateEngine::emit_dynamic_slot(const wxml::WxmlNode& element, const expr::Scope& data,
    Cx& cx, const Frame& frame, NodeVec& out)
{
    SlotCx& s = *frame.slot;
    std::string name;
    if (const std::string* n = element.get_attr("name")) name = text::trim(interpolate(*n, data));
    // Taken before the push, so the first slot gets 0 and repeats of one name still get distinct
    // sites.
    const auto ordinal = static_cast<std::uint32_t>(s.used.size());
    s.used.push_back(name);

    JsonValue values = JsonValue::object();
    for (const auto& [attr, value] : element.attrs) {
        if (attr == "name" || is_directive(attr)) continue;
        values[component::camel_case(attr)] = component::typed_attr(value, data);
    }

    std::vector<Seg> path = s.path;
    if (cx.track_keys()) {
        path.push_back(Seg::slot());
        path.push_back(Seg::list_index(ordinal));
    }
    std::vector<Seg> saved = cx.swap_path(std::move(path));
    for (std::size_t i = 0; i < s.content.size(); ++i) {
        const wxml::WxmlNode& node = s.content[i];
        if (slot_name_of(node, *s.data) != name) continue;
        std::vector<std::pair<std::string, const JsonValue*>> vars;
        for (const auto& [attr, value] : node.attrs) {
            if (!attr.starts_with("slot:")) continue;
            const std::string_view wanted = std::string_view(attr).substr(5);
            // A bare attribute reads "true"; like a blank value it keeps the slot value's name.
            std::string_view given = text::trim(value);
            if (given == "true") given = {};
            const JsonValue* found = nullptr;
            for (auto it = values.begin(); it != values.end(); ++it) {
                if (ascii::equals_ignore_case(it.key(), wanted)) {
                    found = &it.value();
                    break;
                }
            }
            // slot:item="row" binds `row`, a blank slot:item binds `item`. The pointer stays valid
            // because `values` no longer changes; it is null when the slot passes no such value.
            vars.emplace_back(std::string(given.empty() ? wanted : given), found);
        }
        // Uses the node's position in the whole content list, since every one-node list starts
        // again at 0.
        auto guard = cx.enter(Seg::at(static_cast<std::uint32_t>(i)));
        const std::size_t first = out.size();
        const NodeList one(&node, 1);
        if (vars.empty()) {
            render_nodes_into(one, *s.data, cx, *s.frame, nullptr, out, false);
        } else {
            // The variables go into a flattened copy, so they shadow use-site data of the same
            // name for this node only.
            JsonValue scope = s.data->flatten();
            if (scope.is_object()) {
                for (auto& [var, value] : vars)
                    scope[var] = value ? *value : JsonValue();
            }
            render_nodes_into(one, scope, cx, *s.frame, nullptr, out, false);
        }
        mark_projected(out, first, cx, s.tag);
    }
    cx.swap_path(std::move(saved));
}

// Searches from the innermost end and clears one tag: with hosts card, view, card and "__slot" =
// card, only the last card loses its tag. The entry itself stays in the chain, and without a match
// the chain comes back unchanged.
std::optional<std::vector<wxss::ElementDesc>> slot_content_ancestors(
    const wxml::WxmlNode& node, const std::vector<wxss::ElementDesc>& ancestors)
{
    const std::string* slot = node.get_attr("__slot");
    if (!slot) return std::nullopt;
    std::vector<wxss::ElementDesc> chain = ancestors;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it->tag == *slot) {
            it->tag.clear();
            break;
        }
    }
    return chain;
}

} // namespace zrv::tmpl
