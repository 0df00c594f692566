#include "engine/parser/template/for_loop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <functional>
#include <string_view>

#include "engine/base/numeric.h"
#include "engine/base/unicode.h"
#include "engine/parser/expr/ast.h"
#include "engine/parser/expr/eval.h"
#include "engine/parser/expr/js_value.h"
#include "engine/parser/expr/wxs.h"
#include "engine/parser/template/expansion_memo.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/template/text_util.h"

namespace zrv::tmpl {

namespace for_loop {

bool has_wx_key(const wxml::WxmlNode& node)
{
    if (node.is_text) return false;
    if (node.tag != "wxs" && node.get_attr("wx:key")) return true;
    if (node.tag == "input" || node.tag == "textarea") return true;
    for (const auto& c : node.children) {
        if (has_wx_key(c)) return true;
    }
    return false;
}

std::optional<std::string> item_key(
    std::string_view spec, const JsonValue& item, const expr::Scope& scope)
{
    JsonValue selected;
    const JsonValue* v = &selected;
    if (spec == "*this") {
        v = &item;
    } else if (spec.find("{{") != std::string_view::npos) {
        selected = TemplateEngine::eval_value(spec, scope);
    } else if (item.is_object()) {
        if (auto it = item.find(spec); it != item.end()) v = &*it;
    }
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) return json::write(*v);
    return std::nullopt;
}

std::string js_str(const JsonValue& value)
{
    if (value.is_null()) return {};
    if (value.is_array()) {
        std::string out;
        bool first = true;
        for (const auto& e : value) {
            if (!first) out += ',';
            first = false;
            out += js_str(e);
        }
        return out;
    }
    if (value.is_object()) return "[object Object]";
    return expr::js_value::render_value(value);
}

std::string js_string_interpolate(std::string_view text, const expr::Scope& data)
{
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, open - pos));
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            return out;
        }
        out += js_str(eval_expr(text.substr(open + 2, close - open - 2), data));
        pos = close + 2;
    }
}

} // namespace for_loop

namespace {

void string_items(std::string_view s, std::vector<JsonValue>& items)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto d = unicode::decode(s, i);
        std::string one;
        unicode::append_utf8(d.cp, one);
        items.emplace_back(std::move(one));
        i += d.length;
    }
}

std::string quote_for_warning(std::string_view k)
{
    std::string out = "\"";
    for (char c : k) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7f) {
            switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                out += fmt::format("\\u{{{:x}}}", b);
            }
            }
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// A list bound as a plain name or member path ("items", "page.rows") names a value that
// already exists in the scope: iterate it where it stands rather than copying it. Any
// other form (a WXS module, an index, a computed value) goes through evaluation.
const JsonValue* resolve_in_place(const expr::Expr& e, const expr::Scope& scope)
{
    switch (e.kind) {
    case expr::Expr::Kind::Ident:
        if (!scope.resolves() || expr::wxs::module_id(e.text)) return nullptr;
        return scope.find(e.text);
    case expr::Expr::Kind::Member: {
        const JsonValue* o = e.a ? resolve_in_place(*e.a, scope) : nullptr;
        if (!o || !o->is_object()) return nullptr;
        auto it = o->find(e.text);
        return it == o->end() ? nullptr : &*it;
    }
    default:
        return nullptr;
    }
}

// How often each wx:key text has come up in one list. The texts sit in one buffer and are
// found through an open-addressed table of entry numbers, so counting a list's keys
// allocates a few times as the table grows rather than once per key.
class KeyCounts {
public:
    // Room for `expected` keys, taken at the first one.
    explicit KeyCounts(std::size_t expected)
        : m_expected(expected)
    {
    }

    // Counts one more use of `key`; the number of uses so far, this one included.
    std::uint32_t add(std::string_view key)
    {
        if (m_slots.empty()) {
            std::size_t slots = 16;
            while (slots < 2 * m_expected)
                slots *= 2;
            m_slots.assign(slots, 0);
            m_entries.reserve(m_expected);
        }
        if (2 * (m_entries.size() + 1) > m_slots.size()) grow();
        const std::size_t hash = std::hash<std::string_view> {}(key);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint32_t slot = m_slots[i];
            if (slot == 0) {
                m_entries.push_back({ hash, m_chars.size(), key.size(), 1 });
                m_chars.append(key);
                m_slots[i] = static_cast<std::uint32_t>(m_entries.size());
                return 1;
            }
            Entry& e = m_entries[slot - 1];
            if (e.hash == hash && std::string_view(m_chars).substr(e.offset, e.length) == key)
                return ++e.count;
        }
    }

private:
    struct Entry {
        std::size_t hash;
        std::size_t offset;
        std::size_t length;
        std::uint32_t count;
    };

    void grow()
    {
        m_slots.assign(2 * m_slots.size(), 0);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t n = 0; n < m_entries.size(); ++n) {
            std::size_t i = m_entries[n].hash & mask;
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = static_cast<std::uint32_t>(n + 1);
        }
    }

    std::vector<std::uint32_t> m_slots;
    std::vector<Entry> m_entries;
    std::string m_chars;
    std::size_t m_expected;
};

// A long list's items lie far apart in a large data tree, so each item's first lookup
// would wait on memory several times over (the object, then its members one after
// another). An object's members are allocated together as the data is built or parsed,
// so fetching the lines after the object a few items ahead brings most of them in while
// the items before it render (the object itself four items before its members, whose
// count it holds).
constexpr std::size_t kPrefetchAhead = 4;
constexpr std::size_t kPrefetchMaxLines = 16;
constexpr std::size_t kLine = 64;

void prefetch_item(const JsonValue& list, std::size_t i)
{
    if (i + 2 * kPrefetchAhead < list.size()) {
        if (const auto* ahead = list[i + 2 * kPrefetchAhead].get_ptr<const JsonValue::object_t*>())
            __builtin_prefetch(ahead);
    }
    if (i + kPrefetchAhead >= list.size()) return;
    const auto* object = list[i + kPrefetchAhead].get_ptr<const JsonValue::object_t*>();
    if (!object) return;
    // About two lines per member: its tree node and, for a text or a container, the block
    // the value points to.
    const std::size_t lines = std::min(kPrefetchMaxLines, 2 + 2 * object->size());
    // Addresses as numbers: the lines lie past the object itself.
    const auto block = reinterpret_cast<std::uintptr_t>(object);
    for (std::size_t k = 1; k < lines; ++k)
        __builtin_prefetch(reinterpret_cast<const void*>(block + kLine * k));
}

} // namespace

void TemplateEngine::render_for(const wxml::WxmlNode& element, const expr::Scope& data, Cx& cx,
    const Frame& frame, const SlotFilter* filter, NodeVec& out)
{
    if (filter && slot_name_of(element, *filter->data) != filter->name) return;
    const std::string& raw = *element.get_attr("wx:for");
    const std::string* item_attr = element.get_attr("wx:for-item");
    const std::string* index_attr = element.get_attr("wx:for-index");
    const std::string item_name = item_attr ? *item_attr : "item";
    const std::string index_name = index_attr ? *index_attr : "index";
    std::string_view key_spec;
    const std::string* key_attr = element.get_attr("wx:key");
    if (key_attr) key_spec = text::trim(*key_attr);
    const std::string* cond = element.get_attr("wx:if");

    // The items: values with their index (positions, or member names for an object).
    std::vector<JsonValue> strings;
    const JsonValue* list = nullptr;
    JsonValue evaluated;
    std::uint32_t count_items = 0;
    enum class Form { None, Count, Strings, Array, Object } form = Form::None;

    const std::string_view v = raw;
    const bool single = v.size() >= 4 && v.starts_with("{{") && v.ends_with("}}")
        && v.substr(2, v.size() - 4).find("{{") == std::string_view::npos
        && v.substr(2, v.size() - 4).find("}}") == std::string_view::npos;
    if (!single) {
        string_items(for_loop::js_string_interpolate(v, data), strings);
        form = Form::Strings;
    } else {
        const std::string_view inner = text::trim(v.substr(2, v.size() - 4));
        const expr::Expr* parsed = inner.empty() ? nullptr : cached_expr(inner);
        const JsonValue* direct = parsed ? resolve_in_place(*parsed, data) : nullptr;
        if (!direct) evaluated = eval_expr(inner, data);
        const JsonValue& value = direct ? *direct : evaluated;
        if (value.is_number()) {
            const double n = expr::js_value::to_number(value);
            if (std::isfinite(n) && n > 0) {
                const double capped = std::min(std::floor(n), double(for_loop::kMaxNumberItems));
                count_items = saturate_cast<std::uint32_t>(capped);
                form = Form::Count;
            }
        } else if (value.is_string()) {
            string_items(value.get_ref<const std::string&>(), strings);
            form = Form::Strings;
        } else if (value.is_array()) {
            list = &value;
            form = Form::Array;
        } else if (value.is_object()) {
            list = &value;
            form = Form::Object;
        }
    }
    if (form == Form::None) return;
    const std::size_t n = form == Form::Count ? count_items
        : form == Form::Strings               ? strings.size()
                                              : list->size();
    // Room for one node per item up front, growing geometrically so that a loop nested in
    // another loop, appending to the same list, never reallocates on every pass.
    if (out.capacity() < out.size() + n) out.reserve(std::max(out.size() + n, 2 * out.capacity()));

    KeyCounts key_counts(n);

    // Plain lists outside component templates record their items for the page's next render,
    // which takes those whose inputs are unchanged instead of expanding them again.
    ExpansionMemo* memo = filter ? nullptr : cx.memo_here();
    if (memo && (!frame.owner.empty() || frame.slot || frame.node_styles)) memo = nullptr;
    const ExpansionMemo::List memo_list
        = memo ? memo->open_list(element, data, cx, cx.nesting()) : ExpansionMemo::List {};
    if (!memo_list.record) memo = nullptr;

    // Each item renders in a scope layered over the data: the item and its index are read
    // where they stand, so neither the data nor the item is ever copied. When the two names
    // are the same, the index wins.
    auto run = [&](std::uint32_t i, const JsonValue& item, const JsonValue& index) {
        const expr::Scope scope(data, item_name, item, index_name, index);
        if (cond && !expr::eval::truthy(eval_value(*cond, scope))) return;
        Seg seg = Seg::list_index(i);
        if (!key_spec.empty()) {
            // The item itself, not the scope member: when wx:for-item and wx:for-index
            // name the same variable, that member holds the index.
            if (auto k = for_loop::item_key(key_spec, item, scope)) {
                const std::uint32_t n = key_counts.add(*k);
                std::string escaped = escape_key(*k);
                if (n > 1) {
                    warn_once(fmt::format("wx:key=\"{}\" 出现重复值 {}：列表项身份会按出现次序区分",
                        *key_attr, quote_for_warning(*k)));
                    escaped += '~';
                    escaped += std::to_string(n);
                }
                seg = Seg::keyed(std::move(escaped));
            }
        }
        auto guard = cx.enter(std::move(seg));
        if (!memo) return emit_element(element, scope, cx, frame, out);
        if (memo->take(memo_list, item, index, i, cx, cx.out_path(), out)) return;
        const std::size_t before = out.size();
        {
            const Cx::RecordingGuard recording(cx);
            emit_element(element, scope, cx, frame, out);
        }
        ++memo->m_expanded;
        memo->record(cx.out_path(), before, out);
    };

    switch (form) {
    case Form::Count:
        for (std::uint32_t i = 0; i < count_items; ++i)
            run(i, JsonValue(i), JsonValue(i));
        break;
    case Form::Strings:
        for (std::uint32_t i = 0; i < strings.size(); ++i)
            run(i, strings[i], JsonValue(i));
        break;
    case Form::Array:
        for (std::uint32_t i = 0; i < list->size(); ++i) {
            prefetch_item(*list, i);
            run(i, (*list)[i], JsonValue(i));
        }
        break;
    case Form::Object: {
        std::uint32_t i = 0;
        for (auto it = list->begin(); it != list->end(); ++it, ++i)
            run(i, it.value(), JsonValue(it.key()));
        break;
    }
    case Form::None:
        break;
    }
}

} // namespace zrv::tmpl
