/*
 * Expands parsed template nodes against data into output nodes or, in collecting mode, walks the
 * same way to list component use sites and drops what it rendered. render_nodes_into picks which
 * siblings appear and passes them to emit_element, which dispatches by tag to includes, templates,
 * slots, components or plain elements; their content comes back through render_nodes_into. Cx
 * carries the state of one whole walk (site path, event chain, budgets, mode), while a Frame
 * describes the template being expanded: its data, owner, slot and depths. Whatever a method
 * pushes or swaps on Cx it must undo in reverse order before returning.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "engine/parser/expr/eval.h"
#include "engine/parser/expr/js_value.h"
#include "engine/parser/expr/lexer.h"
#include "engine/parser/template/events.h"
#include "engine/parser/template/expansion_memo.h"
#include "engine/parser/template/node_styles.h"
#include "engine/parser/template/slot.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/template/text_util.h"
#include "engine/parser/wxml/tree_memory.h"

namespace zrv::tmpl {

namespace {

// Names for which the literal text "false" is written as "true" by emit_plain. Component hosts do
// not consult this list.
constexpr std::array<std::string_view, 25> kBooleanAttrs { "loop", "plain", "focus", "muted",
    "decode", "hidden", "checked", "loading", "bounces", "disabled", "password", "scroll-x",
    "scroll-y", "autoplay", "circular", "vertical", "controls", "enhanced", "lazy-load",
    "auto-focus", "selectable", "user-select", "indicator-dots", "show-scrollbar",
    "hover-stop-propagation" };

// Attributes the engine writes for the renderer, the event layer and the logic layer. A
// template that writes one itself loses it: the engine's value (or its absence, as for
// "__comp" at the page root) is what the layers after it must see.
constexpr std::array<std::string_view, 11> kGeneratedAttributes { "__comp", "__inst", "__ff",
    "__slot", "__vhost", "__key", "__ds_s", "__ds_j", "__rt_keys", "__siv_keys", "__per_item" };

// On these tags an attribute that is one binding to an array or object is written with
// to_js_string instead of going through interpolate_attr.
constexpr std::array<std::string_view, 5> kNativeViewTags { "map", "camera", "web-view",
    "live-player", "live-pusher" };

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view s)
{
    // A linear scan compares lengths before bytes for string views, which is enough for lists this
    // short.
    return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_directive_or_generated(std::string_view name)
{
    // Every directive and generated name starts with one of four letters: most names are
    // told apart by their first byte.
    if (name.empty()) return false;
    // A name starting with "__" that is not in the list counts as the template's own and is copied
    // through. "__mergechild" is such a name: emit_component looks for it later on the rendered
    // children.
    switch (name[0]) {
    case 'w':
    case 's':
    case 'g':
        return TemplateEngine::is_directive(name);
    case '_':
        return name.starts_with("__") && one_of(kGeneratedAttributes, name);
    default:
        return false;
    }
}

std::string join(std::vector<std::string> items, bool sort)
{
    // The list is taken by value, so sorting touches this function's own copy. {"b", "a"} gives
    // "a,b" when sorted and "b,a" otherwise; an empty list gives an empty string.
    if (sort) std::sort(items.begin(), items.end());
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += items[i];
    }
    return out;
}

const JsonValue& empty_object()
{
    // Allocated once and never deleted, so references handed out stay valid even while other
    // statics are being destroyed at exit.
    static const JsonValue* v = new JsonValue(JsonValue::object());
    return *v;
}

const ComponentTable& empty_table()
{
    static const ComponentTable* t = new ComponentTable;
    return *t;
}

// The wx: directives of an element, found in one pass (attributes are sorted, so they
// sit together).
struct Directives {
    // The pointers lead into the node's own attribute values and are valid only while that node is
    // alive and unchanged. Null means the directive is absent; a directive written with an empty
    // value is still non-null, which is what wx:else relies on.
    const std::string* for_ { nullptr };
    const std::string* if_ { nullptr };
    const std::string* elif { nullptr };
    const std::string* else_ { nullptr };
};

Directives directives_of(const wxml::WxmlNode& node)
{
    Directives d;
    for (const auto& [name, value] : node.attrs) {
        // Five characters is the shortest directive looked for here, "wx:if", so the length test
        // also makes the three index reads valid.
        if (name.size() < 5 || name[0] != 'w' || name[1] != 'x' || name[2] != ':') continue;
        const std::string_view rest = std::string_view(name).substr(3);
        if (rest == "for")
            d.for_ = &value;
        else if (rest == "if")
            d.if_ = &value;
        else if (rest == "elif")
            d.elif = &value;
        else if (rest == "else")
            d.else_ = &value;
    }
    return d;
}

enum class TagKind { Other, Wxs, Slot, Block, Import, Include, Template };

// `tag` (of the literal's length) spells the literal: a fixed-size compare the compiler
// turns into a load or two, since every element asks.
template <std::size_t N> bool spells(std::string_view tag, const char (&literal)[N])
{
    // Reads N - 1 bytes (N counts the literal's closing zero) without looking at the tag's length.
    // The caller must have matched the length already, as the switch in kind_of does; a shorter
    // tag would be read past its end.
    return std::memcmp(tag.data(), literal, N - 1) == 0;
}

TagKind kind_of(std::string_view tag)
{
    // Each case label must equal the length of the literal compared under it. A new tag of an
    // already listed length needs a second compare in that case, not a new label.
    switch (tag.size()) {
    case 3:
        return spells(tag, "wxs") ? TagKind::Wxs : TagKind::Other;
    case 4:
        return spells(tag, "slot") ? TagKind::Slot : TagKind::Other;
    case 5:
        return spells(tag, "block") ? TagKind::Block : TagKind::Other;
    case 6:
        return spells(tag, "import") ? TagKind::Import : TagKind::Other;
    case 7:
        return spells(tag, "include") ? TagKind::Include : TagKind::Other;
    case 8:
        return spells(tag, "template") ? TagKind::Template : TagKind::Other;
    default:
        return TagKind::Other;
    }
}

// The one data name of a two-way binding ("{{ name }}"), or none.
std::optional<std::string> model_field(std::string_view value)
{
    // The value must be a single binding whose token list has exactly two entries, the first an
    // identifier. "{{ name }}" gives "name"; a path such as "{{ a.b }}" has more tokens and gives
    // none, as does text that fails to tokenize.
    const auto single = text::single_binding(value);
    if (!single.ok) return std::nullopt;
    auto tokens = expr::Lexer(single.inner).tokenize();
    if (!tokens.is_ok() || tokens.value().size() != 2
        || tokens.value()[0].kind != expr::TokKind::Ident)
        return std::nullopt;
    return std::move(tokens.value()[0].text);
}

bool is_boolean_attr(std::string_view name)
{
    return one_of(kBooleanAttrs, name);
}

Frame page_frame(Cx& cx, const NodeVec& nodes, const JsonValue& data)
{
    // The frame keeps a pointer to the data, so the caller's object has to outlive the walk. Owner
    // is left unset, which is how elements of the page itself end up without "__comp".
    Frame f;
    f.table = cx.table_of(nodes);
    f.data = &data;
    f.node_styles = node_styles_of(data);
    f.wxs = cx.wxs_of(nodes);
    return f;
}

} // namespace

NodeVec TemplateEngine::render_root(
    const NodeVec& nodes, const JsonValue& data, const ComponentTable& components)
{
    return render_root(nodes, data, components, nullptr);
}

NodeVec TemplateEngine::render_root(const NodeVec& nodes, const JsonValue& data,
    const ComponentTable& components, ExpansionMemo* memo)
{
    // The rendered tree is made here in one go and usually dropped in one go.
    const wxml::tree_memory::Scope tree_blocks;
    // Keys are tracked before the page frame is built and the walk starts, in the same order as in
    // collect_components, so both walks set up their context alike.
    Cx cx(components, data);
    cx.track_keys_in(nodes);
    // begin and end bracket the walk: the memo is attached to the context after begin and closed
    // once the output is complete. With a null memo the walk runs without one.
    if (memo) {
        memo->begin(nodes);
        cx.set_memo(memo);
    }
    const Frame page = page_frame(cx, nodes, data);
    NodeVec out;
    render_nodes_into(nodes, data, cx, page, nullptr, out);
    if (memo) memo->end();
    return out;
}

NodeVec TemplateEngine::render(const NodeVec& nodes, const JsonValue& data)
{
    // With an empty component table the lookup in emit_element is skipped, so a custom tag comes
    // out as a plain element.
    return render_root(nodes, data, empty_table());
}

std::vector<Occurrence> TemplateEngine::collect_components(
    const NodeVec& nodes, const JsonValue& data, const ComponentTable& components)
{
    // Without components there can be no occurrence, so the walk is saved altogether.
    if (components.empty()) return {};
    // What is rendered here only lives while its content is walked.
    const wxml::tree_memory::Scope tree_blocks;
    Cx cx(components, data);
    cx.track_keys_in(nodes);
    // The mode must be on before the walk, since the emit methods ask for it at every element to
    // choose between recording and building attributes.
    cx.start_collecting();
    const Frame page = page_frame(cx, nodes, data);
    NodeVec discarded;
    render_nodes_into(nodes, data, cx, page, nullptr, discarded);
    return std::move(cx.collected());
}

NodeVec TemplateEngine::render_nodes_where(
    NodeList nodes, const expr::Scope& data, Cx& cx, const Frame& frame, const SlotFilter* filter)
{
    NodeVec out;
    render_nodes_into(nodes, data, cx, frame, filter, out);
    return out;
}

void TemplateEngine::render_nodes_into(NodeList nodes, const expr::Scope& data, Cx& cx,
    const Frame& frame, const SlotFilter* filter, NodeVec& out, bool index_steps)
{
    // The guard makes this frame's wxs modules current for the whole list and holds until return.
    // Nested calls enter their own frame's modules, so content rendered for another template does
    // not leave its modules active here.
    std::optional<expr::wxs::ScopeGuard> wxs_guard;
    if (cx.has_wxs()) wxs_guard.emplace(expr::wxs::enter(frame.wxs));

    auto accepts = [&](const wxml::WxmlNode& n) {
        // The slot name is worked out against the filter's own data, not against the scope being
        // rendered. A null filter accepts every element.
        return !filter || slot_name_of(n, *filter->data) == filter->name;
    };
    // in_chain says that a preceding wx:if can still be continued, chain_taken that one of its
    // branches has already been true. With if false, elif true and else, the elif is emitted and
    // sets chain_taken, so the else is skipped.
    bool in_chain = false;
    bool chain_taken = false;
    for (std::size_t p = 0; p < nodes.size(); ++p) {
        const wxml::WxmlNode& node = nodes[p];
        // A text's content never reads the site path: only elements take a step.
        if (node.is_text) {
            // Text cannot name a slot, so under a filter it belongs to the unnamed one. While
            // collecting, it is not even interpolated, because no occurrence comes out of text.
            if ((!filter || filter->name.empty()) && !cx.collecting()) {
                wxml::WxmlNode& t = out.emplace_back();
                t.is_text = true;
                t.text = interpolate(node.text, data);
            }
            // Text ends a chain: an elif or else that follows it renders nothing.
            in_chain = false;
            continue;
        }
        // The step is the position in the source list, skipped siblings included, so an element
        // keeps its site path when a condition before it changes. The guard takes the step back at
        // the end of each turn; without index_steps the path stays as the caller left it.
        auto guard = index_steps ? cx.enter(Seg::at(static_cast<std::uint32_t>(p)))
                                 : Cx::PathGuard(nullptr);
        // Definitions render nothing in place and leave the loop before the chain flags are
        // touched, so one standing between an if and its else does not break the chain.
        const TagKind kind = kind_of(node.tag);
        if (kind == TagKind::Wxs || kind == TagKind::Import
            || (kind == TagKind::Template && node.get_attr("name")))
            continue;
        const Directives d = directives_of(node);
        // Looping comes before the conditions, so a wx:if on the same element is not evaluated
        // here. The whole element goes to render_for together with the filter, and it ends any
        // chain before it.
        if (d.for_) {
            render_for(node, data, cx, frame, filter, out);
            in_chain = false;
            continue;
        }
        if (const std::string* cond = d.if_) {
            // The chain follows the condition alone. A true branch that the slot filter rejects
            // still counts as taken; otherwise its else would show up in a slot as if the
            // condition had been false.
            const bool yes = expr::eval::truthy(eval_value(*cond, data));
            if (yes && accepts(node)) emit_element(node, data, cx, frame, out);
            chain_taken = yes;
            in_chain = true;
        } else if (const std::string* elif = d.elif) {
            if (!in_chain || chain_taken) continue;
            if (expr::eval::truthy(eval_value(*elif, data))) {
                if (accepts(node)) emit_element(node, data, cx, frame, out);
                chain_taken = true;
            }
        } else if (d.else_) {
            // An else without a live chain renders nothing, and in either case it closes the
            // chain.
            if (in_chain && !chain_taken && accepts(node)) emit_element(node, data, cx, frame, out);
            in_chain = false;
            chain_taken = false;
        } else {
            if (accepts(node)) emit_element(node, data, cx, frame, out);
            in_chain = false;
        }
    }
}

void TemplateEngine::stamp_owner(wxml::WxmlNode& node, std::string_view owner)
{
    // An empty owner means the page root, where the attribute must stay absent.
    if (!owner.empty()) node.set_attr("__comp", std::string(owner));
}

void TemplateEngine::emit_element(
    const wxml::WxmlNode& node, const expr::Scope& data, Cx& cx, const Frame& frame, NodeVec& out)
{
    const std::string& tag = node.tag;
    const TagKind kind = kind_of(tag);
    if (kind == TagKind::Wxs || kind == TagKind::Import) return;
    // The nesting count covers this element and everything below it and is given back when the
    // guard goes out of scope. A false guard means the limit is reached, so the element and its
    // content are dropped.
    auto nesting = cx.nest();
    if (!nesting) {
        warn_once(fmt::format("<{}>：元素嵌套超过 {} 层，已截断", tag, kMaxNesting));
        return;
    }
    // Slots have this meaning only inside a component's template. Without slot context the tag
    // falls through and is treated like any other element.
    if (kind == TagKind::Slot && frame.slot) {
        if (frame.slot->dynamic_slots)
            emit_dynamic_slot(node, data, cx, frame, out);
        else
            emit_slot(node, data, cx, frame, out);
        return;
    }
    if (kind == TagKind::Block) {
        // A block leaves no node of its own: its children go straight into the caller's list. They
        // get no filter, since the block itself has already been matched against the slot name.
        render_nodes_into(node.children, data, cx, frame, nullptr, out);
        return;
    }
    if (kind == TagKind::Include) {
        if (node.children.empty()) return;
        // Templates and wxs come from the included content, while owner, slot, depths and node
        // styles carry on from the including frame, so included nodes still belong to the same
        // component instance.
        Frame inc { cx.include_table(frame, node.children), frame.data, frame.owner, frame.slot,
            cx.wxs_of(node.children), frame.template_depth, frame.component_depth,
            frame.node_styles };
        // Included content sees the scope's base data, not loop variables around it.
        render_nodes_into(node.children, *frame.data, cx, inc, nullptr, out);
        return;
    }
    if (kind == TagKind::Template) {
        emit_template(node, data, cx, frame, out);
        return;
    }
    const ComponentTable& components = cx.components();
    if (!components.empty()) {
        // A tag missing from the table may be a generic placeholder that the use site bound to a
        // real component. From here on the table's own key serves as the tag, so instance keys
        // name the real component and not the placeholder.
        auto it = components.find(tag);
        if (it == components.end() && frame.slot) {
            if (auto generic = frame.slot->generic_tag(tag, components))
                it = components.find(*generic);
        }
        if (it != components.end()) {
            emit_component(node, it->first, it->second, data, cx, frame, out);
            return;
        }
    }
    emit_plain(node, data, cx, frame, out);
}

void TemplateEngine::emit_template(
    const wxml::WxmlNode& node, const expr::Scope& data, Cx& cx, const Frame& frame, NodeVec& out)
{
    if (node.attrs.empty() || node.get_attr("name")) return;
    const std::string* is = node.get_attr("is");
    if (!is) return;
    // The name is interpolated on each render, so data can choose the template; a name that comes
    // out blank renders nothing.
    const std::string name(text::trim(interpolate(*is, data)));
    if (name.empty()) return;
    // Without a table the iterator is a mere placeholder. The null test below has to come first,
    // because it keeps the iterator from being compared or dereferenced.
    auto def = frame.table ? frame.table->find(name) : DefTable::const_iterator {};
    if (!frame.table || def == frame.table->end()) {
        warn_once(fmt::format(
            "<template is=\"{}\">：当前文件里没有这个模板（也不在 import 的文件里），什么都不渲染",
            name));
        return;
    }
    if (frame.template_depth >= kMaxTemplateDepth) {
        warn_once(fmt::format("<template is=\"{}\">：模板嵌套超过 {} 层，疑似无终止的递归，已截断",
            name, kMaxTemplateDepth));
        return;
    }
    // The depth limit alone does not bound the work: a template that uses itself twice doubles per
    // level, which is already 1024 expansions at level 10. The budget counts expansions over the
    // whole walk.
    if (!cx.take_template_budget()) {
        warn_once(fmt::format("<template is=\"{}\">：单次渲染展开的模板过多，已截断", name));
        return;
    }
    const std::string* data_attr = node.get_attr("data");
    // The body sees only what the data attribute passes, not the variables around the use site;
    // without the attribute it gets an empty object. tdata is a local that the frame points to, so
    // it must live until the body is rendered.
    const JsonValue tdata = data_attr ? template_data(*data_attr, data) : JsonValue::object();
    const Def& d = def->second;
    // Names inside the body resolve in the file that defined the template, hence table and wxs
    // from the definition's scope. Owner and slot stay those of the use site, and only the
    // template depth grows.
    const Frame tf { cx.table_of(*d.scope), &tdata, frame.owner, frame.slot, cx.wxs_of(*d.scope),
        frame.template_depth + 1, frame.component_depth, node_styles_of(tdata) };
    render_nodes_into(*d.body, tdata, cx, tf, nullptr, out);
}

void TemplateEngine::emit_plain(
    const wxml::WxmlNode& node, const expr::Scope& data, Cx& cx, const Frame& frame, NodeVec& out)
{
    // A view, so that the tag tests below compare lengths before any bytes.
    const std::string_view tag = node.tag;
    // Built where it ends up: nothing else is added to `out` while the element renders (its
    // content goes into its own children), so the reference stays valid.
    wxml::WxmlNode& el = out.emplace_back();
    el.tag = node.tag;
    cx.push_out(out.size() - 1);
    bool pushed = false;
    if (cx.collecting()) {
        // While collecting, attributes are not built at all. An element that binds events puts its
        // frame on the chain, so that components below it can list it.
        if (auto f = ChainFrame::of(node, data, false))
            pushed = cx.push_chain(frame.owner, std::make_shared<const ChainFrame>(std::move(*f)));
    } else {
        // The template's attributes are sorted with each name once, and so are those kept of
        // them. The generated ones (whose names the template's own never take: those are
        // dropped) go in where their names sort, so the list is never sorted.
        std::size_t kept = 0;
        bool has_dataset = false;
        for (const auto& [name, value] : node.attrs) {
            if (is_directive_or_generated(name)) continue;
            ++kept;
            has_dataset = has_dataset || name.starts_with("data-");
        }
        // Owner and identity are known up front and join in order during the walk.
        bool comp_pending = !frame.owner.empty();
        // Text fields get an identity even outside keyed lists, derived from their site; other
        // elements have "__key" only when keyed_identity gives one.
        std::optional<std::string> key = cx.keyed_identity(frame.owner);
        if (!key && (tag == "input" || tag == "textarea")) key = cx.site_identity(frame.owner);
        bool key_pending = key.has_value();
        const bool scroll_view = tag == "scroll-view";
        const bool text_field = tag == "input" || tag == "textarea";
        const std::string* model = text_field ? node.get_attr("model:value") : nullptr;
        const std::string* refresher = scroll_view ? node.get_attr("refresher-triggered") : nullptr;
        const std::string* into_view = scroll_view ? node.get_attr("scroll-into-view") : nullptr;
        // Only a value containing a binding has data names to list; a plain literal adds no
        // attribute and reserves no room.
        const bool refresher_keys = refresher && refresher->find("{{") != std::string::npos;
        const bool into_view_keys = into_view && into_view->find("{{") != std::string::npos;
        // Room for exactly what the element ends with, so a list of thousands carries no
        // spare entries: the rare ones added after the walk are counted here too. Only a
        // dataset mixing texts and values takes one list more than reserved (it grows once).
        wxml::WxmlAttrs& attrs = el.attrs;
        // The flags count as 0 or 1. An input owned by a component and written with data-a="1",
        // value="x" and model:value="{{v}}" keeps 3 and adds "__comp", "__key", one dataset list
        // and "__model_value": 7 entries. A new generated attribute has to be counted here as
        // well.
        attrs.reserve(kept + comp_pending + key_pending + has_dataset + (model != nullptr)
            + refresher_keys + into_view_keys);
        // Called before each kept name, this slips in the pending entries that sort ahead of it.
        // "__comp" goes before "__key", so the key waits until the owner is placed. Before
        // "bindtap" both are added, since an underscore sorts below lowercase letters.
        auto add_generated_before = [&](std::string_view limit) {
            if (comp_pending && std::string_view("__comp") < limit) {
                attrs.append_sorted("__comp", std::string(frame.owner));
                comp_pending = false;
            }
            if (key_pending && !comp_pending && std::string_view("__key") < limit) {
                attrs.append_sorted("__key", std::move(*key));
                key_pending = false;
            }
        };
        std::vector<std::string> ds_text;
        std::vector<std::string> ds_json;
        for (const auto& [name, value] : node.attrs) {
            if (is_directive_or_generated(name)) continue;
            if (comp_pending || key_pending) add_generated_before(name);
            const auto single = text::single_binding(value);
            if (name.starts_with("data-")) {
                // Attributes hold text only, so each dataset key is also listed by how to read it
                // back: "__ds_s" for texts, "__ds_j" for JSON. data-n="3" is a text, while
                // data-n="{{3}}" is written as "3" too but listed as JSON. A null binding becomes
                // an empty text in neither list.
                std::string ds_key = event_attr::dataset_key(std::string_view(name).substr(5));
                if (single.ok) {
                    JsonValue v = eval_expr(single.inner, data);
                    if (v.is_null()) {
                        attrs.append_sorted(name, std::string());
                    } else if (v.is_string()) {
                        attrs.append_sorted(name, std::move(v.get_ref<std::string&>()));
                        ds_text.push_back(std::move(ds_key));
                    } else {
                        attrs.append_sorted(name, expr::js_value::to_json_text(v));
                        ds_json.push_back(std::move(ds_key));
                    }
                    continue;
                }
                // A dataset value that is not one single binding is a text whatever it contains,
                // and is written by the general path below.
                ds_text.push_back(std::move(ds_key));
            }
            // The literal text decides, so "{{false}}" still renders as false.
            if (value.size() >= 5 && text::trim(value) == "false" && is_boolean_attr(name)) {
                // The bare text "false" is a non-empty string and therefore true, unlike the bound
                // value.
                attrs.append_sorted(name, "true");
                continue;
            }
            // Arrays and objects are caught here; a value of any other kind falls through to
            // interpolate_attr.
            if (single.ok && one_of(kNativeViewTags, tag)) {
                JsonValue v = eval_expr(single.inner, data);
                if (v.is_array() || v.is_object()) {
                    attrs.append_sorted(name, expr::js_value::to_js_string(v));
                    continue;
                }
            }
            attrs.append_sorted(name, interpolate_attr(name, value, data));
        }
        // Whatever no template name sorted after is still pending and goes last, owner before key.
        // With no attributes kept, both are added here.
        if (comp_pending) attrs.append_sorted("__comp", std::string(frame.owner));
        if (key_pending) attrs.append_sorted("__key", std::move(*key));
        // A two-way field names the data field its typed text goes back to; the binding
        // takes one name, not a path or an expression.
        if (model)
            if (auto field = model_field(*model)) el.attrs.set("__model_value", *field);
        // Rare ones, put in place within the room set aside above.
        if (!ds_json.empty()) el.attrs.set("__ds_j", join(std::move(ds_json), true));
        // Dataset keys are sorted in their converted form, while the binding roots below keep the
        // order in which they were found.
        if (!ds_text.empty()) el.attrs.set("__ds_s", join(std::move(ds_text), true));
        if (refresher_keys)
            el.attrs.set("__rt_keys", join(bindings::binding_roots(*refresher), false));
        if (into_view_keys)
            el.attrs.set("__siv_keys", join(bindings::binding_roots(*into_view), false));
        // Node styles come after all attributes are in place, so they are applied to the finished
        // element.
        if (frame.node_styles) node_styles::apply(el, *frame.node_styles);
    }
    // Builders render their own content into the element; every other tag goes through the usual
    // child walk, reserving one place per source child as a first estimate.
    if (tag == "list-builder" || tag == "grid-builder") {
        render_builder(node, data, cx, frame, el);
    } else if (tag == "rich-text") {
        // Rich text replaces what its children make.
        const Cx::OpaqueGuard opaque(cx);
        el.children.reserve(node.children.size());
        render_nodes_into(node.children, data, cx, frame, nullptr, el.children);
    } else {
        el.children.reserve(node.children.size());
        render_nodes_into(node.children, data, cx, frame, nullptr, el.children);
    }
    if (cx.collecting()) {
        // Collecting reads nothing of what was rendered: let it go while it is fresh rather
        // than keep a tree of the whole page for the end.
        NodeVec().swap(el.children);
    } else if (tag == "rich-text" && !node.attrs.empty()) {
        // Runs after the children so that its result takes their place. It is skipped while
        // collecting and for an element without attributes.
        expand_rich_text(node, data, frame, el);
    }
    // Undoes the two pushes from above in reverse order. An early return added between them would
    // leave the context unbalanced for all later siblings.
    cx.pop_chain(pushed);
    cx.pop_out();
}

void TemplateEngine::emit_component(const wxml::WxmlNode& node, const std::string& tag,
    const NodeVec& templ, const expr::Scope& data, Cx& cx, const Frame& frame, NodeVec& out)
{
    // The host and the nodes of its template are moved and edited after they are made.
    const Cx::OpaqueGuard opaque(cx);
    // The key joins owner, tag and site path, so it must be made before the path is swapped out
    // below. The collecting and rendering walks both build it here, which lets a later render find
    // the data of an instance that was collected.
    const std::string key = component::instance_key(frame.owner, tag, cx.site());
    const JsonValue* instance = cx.instance_data(key, tag);
    wxml::WxmlNode host = wxml::WxmlNode::new_element(tag);
    ChainFramePtr site_frame;

    if (cx.collecting()) {
        Occurrence occ;
        occ.key = key;
        occ.tag = tag;
        occ.owner = std::string(frame.owner);
        // Handlers are gathered in two lists and joined afterwards, so capture handlers lead
        // whatever order the attributes are in: a bubbling "b" and a capturing "a" for one type
        // give ["a", "b"].
        std::vector<std::pair<std::string, std::string>> capture;
        std::vector<std::pair<std::string, std::string>> bubble;
        for (const auto& [name, value] : node.attrs) {
            if (is_directive(name)) continue;
            if (name.starts_with("data-")) {
                occ.dataset[component::camel_case(std::string_view(name).substr(5))]
                    = component::typed_attr(value, data);
            } else if (auto prop = component::worklet_prop(name)) {
                // The tests run from special to general: a worklet or event attribute is
                // recognised before the property test at the end, so a binding does not also reach
                // the component as a property.
                occ.props[*prop] = component::typed_attr(value, data);
            } else if (auto ev = event_attr::parse_event_attr(name)) {
                std::string handler(text::trim(interpolate(value, data)));
                // A handler that comes out blank binds nothing and is left out.
                if (!handler.empty())
                    (ev->capture ? capture : bubble).emplace_back(ev->type, std::move(handler));
            } else if (name == "id") {
                occ.id = interpolate(value, data);
            } else if (name == "class") {
                occ.cls = interpolate_attr(name, value, data);
            } else if (component::is_property_attr(name)) {
                occ.props[component::camel_case(name)] = component::typed_attr(value, data);
            }
        }
        for (auto* list : { &capture, &bubble }) {
            for (auto& [type, handler] : *list) {
                JsonValue& handlers = occ.events[type];
                if (!handlers.is_array()) handlers = JsonValue::array();
                handlers.push_back(std::move(handler));
            }
        }
        // The frame is forced, so the optional holds a value even when no event is bound and can
        // be dereferenced. The occurrence's chain gets it in any case.
        auto own = std::make_shared<const ChainFrame>(*ChainFrame::of(node, data, true));
        // The same frame goes on the stack for the template's own use sites when it binds events.
        if (!own->ev.empty()) site_frame = own;
        occ.chain = cx.chain_for(frame.owner, { std::move(own) });
        cx.collected().push_back(std::move(occ));
        // The template of an instance without data is searched in a later pass, once the
        // logic layer has created the instance.
        if (!instance) {
            // This return comes before the path swap and the chain push, so there is nothing to
            // undo.
            out.push_back(std::move(host));
            return;
        }
    } else {
        // The roles are joined by spaces in a fixed order: a component with both formField and
        // formFieldButton gets "field button".
        std::string ff;
        for (auto [option, word] :
            { std::pair { "formField", "field" }, std::pair { "formFieldGroup", "group" },
                std::pair { "formFieldButton", "button" } }) {
            if (cx.comp_option(tag, option)) {
                if (!ff.empty()) ff += ' ';
                ff += word;
            }
        }
        std::size_t kept = 0;
        for (const auto& entry : node.attrs)
            kept += !is_directive_or_generated(entry.first);
        // Exactly the entries the host ends with: its own, the instance key, the form
        // field roles and the owner.
        // The template's attributes are in order, and so are those kept of them.
        host.attrs.reserve(kept + 1 + !ff.empty() + !frame.owner.empty());
        for (const auto& [name, value] : node.attrs) {
            if (!is_directive_or_generated(name))
                host.attrs.append_sorted(name, interpolate_attr(name, value, data));
        }
        // Unlike the kept attributes, these are not appended in sorted order, so they go through
        // set_attr instead of append_sorted.
        host.set_attr("__inst", key);
        if (!ff.empty()) host.set_attr("__ff", std::move(ff));
        stamp_owner(host, frame.owner);
    }

    // At either limit the host is still emitted, just without content, so its place among the
    // siblings is kept. While collecting, its occurrence has already been recorded by now.
    if (frame.component_depth >= kMaxComponentDepth) {
        warn_once(fmt::format(
            "<{}>：组件嵌套超过 {} 层，疑似无终止的自引用，已截断", tag, kMaxComponentDepth));
        out.push_back(std::move(host));
        return;
    }
    if (!cx.take_instance_budget()) {
        warn_once(fmt::format("<{}>：单次渲染展开的组件实例过多，已截断", tag));
        out.push_back(std::move(host));
        return;
    }

    // An instance the logic layer has no data for still renders its template, against an empty
    // object. That happens only when rendering, since the collecting walk has returned by then.
    const JsonValue& instance_data = instance ? *instance : empty_object();
    // Slot content is written at the use site, so it keeps that site's data, frame and path for
    // when the template reaches its slot. These are pointers to the caller's objects, valid only
    // during the nested render below.
    SlotCx slot;
    slot.path = cx.path_snapshot();
    slot.content = node.children;
    slot.data = &data;
    slot.frame = &frame;
    slot.tag = tag;
    slot.multiple_slots = cx.multiple_slots(tag);
    slot.dynamic_slots = cx.comp_option(tag, "dynamicSlots");
    slot = SlotCx::with_generics(std::move(slot), node);
    // Inside the template the owner is this instance's key and the slot context is the one just
    // made; the template depth carries over and the component depth grows by one. The frame points
    // at the local slot and must not outlive it.
    const Frame cf { cx.table_of(templ), &instance_data, key, &slot, cx.wxs_of(templ),
        frame.template_depth, frame.component_depth + 1, node_styles_of(instance_data) };

    // Sites in the template are counted from its own root, since the owner key already tells where
    // the instance sits. The use site's path is put back once the template is rendered.
    std::vector<Seg> use_site = cx.swap_path({});
    // The use site's frame belongs to the outer owner and is null when rendering or when the host
    // binds no event. The returned flag tells pop_chain whether there is anything to take off.
    const bool pushed = cx.push_chain(frame.owner, std::move(site_frame));
    NodeVec children;
    children.reserve(templ.size());
    render_nodes_into(templ, instance_data, cx, cf, nullptr, children);
    cx.pop_chain(pushed);
    cx.swap_path(std::move(use_site));

    // While collecting, the host goes out without its rendered nodes, because the occurrences
    // found in them are already recorded.
    if (cx.collecting() || !cx.comp_option(tag, "virtualHost")) {
        if (!cx.collecting()) host.children = std::move(children);
        out.push_back(std::move(host));
        return;
    }

    // Virtual host: the template's top nodes stand in for the host element.
    const bool merge = cx.comp_option(tag, "__mergeHost");
    // Only one child can take over the host's attributes: the first element not marked
    // "__mergechild". Text and marked children pass by without using up that turn.
    bool host_used = false;
    for (auto& child : children) {
        if (child.is_text) {
            out.push_back(std::move(child));
            continue;
        }
        if (child.get_attr("__mergechild")) {
            // A marked child may turn into several nodes, or remain as one, and is not stamped
            // with "__vhost".
            for (auto& n : gesture_merge::merge_into_child(std::move(child)))
                out.push_back(std::move(n));
            continue;
        }
        if (merge && !host_used) {
            // Class and style combine both sides, with the host's part first, and are set even if
            // neither side has one, as empty text. Of the remaining host attributes only the id
            // and dataset are copied, replacing the child's own.
            child.set_attr(
                "class", merge_host(host.get_attr("class"), child.get_attr("class"), ' '));
            child.set_attr(
                "style", merge_host(host.get_attr("style"), child.get_attr("style"), ';'));
            for (const auto& [name, value] : host.attrs) {
                if (name == "id" || name.starts_with("data-")) child.set_attr(name, value);
            }
            host_used = true;
        } else if (const std::string* vhost = child.get_attr("__vhost")) {
            // Inner components finish first, so the outer tag goes in front: a node from "b"
            // inside "a" ends up with "a b", listing the hosts from outside in.
            child.set_attr("__vhost", tag + " " + *vhost);
        } else {
            child.set_attr("__vhost", tag);
        }
        out.push_back(std::move(child));
    }
}

std::string TemplateEngine::merge_host(const std::string* host, const std::string* child, char sep)
{
    // Trailing semicolons of the host part are dropped before joining: "color:red;" and "top:0"
    // give "color:red;top:0", not a doubled separator. A blank side adds no separator at all.
    if (host && child) {
        std::string_view a = text::trim(*host);
        const std::string_view b = text::trim(*child);
        if (a.empty()) return std::string(b);
        if (b.empty()) return std::string(a);
        while (!a.empty() && a.back() == ';')
            a.remove_suffix(1);
        std::string out(a);
        out += sep;
        out += b;
        return out;
    }
    if (host) return std::string(text::trim(*host));
    if (child) return std::string(text::trim(*child));
    return {};
}

namespace gesture_merge {

NodeVec merge_into_child(wxml::WxmlNode element)
{
    // The mark is removed first, so the wrapper carries no trace of it if it is returned as it is.
    element.attrs.erase("__mergechild");
    auto target = std::find_if(element.children.begin(), element.children.end(),
        [](const wxml::WxmlNode& c) { return !c.is_text; });
    // With no element child there is nothing to carry the handlers, so the wrapper itself stays,
    // text and all.
    if (target == element.children.end()) {
        NodeVec self;
        self.push_back(std::move(element));
        return self;
    }
    for (const auto& [name, value] : element.attrs) {
        // Only event bindings with a non-blank value move to the child. The wrapper's other
        // attributes go away with it.
        if (text::trim(value).empty() || !event_attr::parse_event_attr(name)) continue;
        // An event can be written with or without the colon, so "bind:tap" may also be placed as
        // "bindtap" when the first spelling is taken by another handler. A name without a colon
        // has just the one spelling.
        std::vector<std::string> candidates { name };
        if (const std::size_t colon = name.find(':'); colon != std::string::npos)
            candidates.push_back(name.substr(0, colon) + name.substr(colon + 1));
        bool placed = false;
        for (const std::string& cand : candidates) {
            const std::string* existing = target->get_attr(cand);
            if (!existing) {
                target->set_attr(cand, value);
                placed = true;
                break;
            }
            // Two nested handlers both marking the child (scroll lock, native view) agree.
            if (*existing == value && !value.starts_with("__gh:")) {
                placed = true;
                break;
            }
            if (existing->size() >= 5 && existing->starts_with("__gh:") && value.size() >= 5
                && value.starts_with("__gh:")) {
                // Two values with the "__gh:" prefix share one attribute, joined by a bar:
                // "__gh:a" and "__gh:b" become "__gh:a|__gh:b". The child's existing value stays
                // in front.
                target->set_attr(cand, *existing + "|" + value);
                placed = true;
                break;
            }
        }
        // If every spelling is taken by a handler that cannot be joined, the child's own binding
        // wins and the loss is reported on stderr.
        if (!placed) {
            const std::string line
                = fmt::format("⚠️ 手势组件：子节点 <{}> 已经写了 "
                              "{}，手势的这条绑定放不上去\n",
                    target->tag, name);
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    }
    // target points into element.children, so the children are moved out only after all bindings
    // are placed. All children replace the wrapper, not just the one that took the handlers, while
    // blank text between them is dropped.
    NodeVec out;
    for (auto& c : element.children) {
        if (c.is_text && text::trim(c.text).empty()) continue;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace gesture_merge

} // namespace zrv::tmpl
