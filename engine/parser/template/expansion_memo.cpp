#include "engine/parser/template/expansion_memo.h"

#include <algorithm>
#include <cstring>

#include "engine/parser/expr/ast.h"
#include "engine/parser/expr/wxs.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/template/text_util.h"

namespace zrv::tmpl {

namespace {

// What a taken node leaves behind: an element with its tag, no attributes or children, and
// this text followed by the taken node's identity. Rendered elements never carry text, so the
// marker cannot be met in a tree otherwise, and it makes the node unequal to any rendered one.
constexpr std::string_view kTakenMark = "\x01taken";

// Data nested deeper than this is not imaged: its items are expanded every time.
constexpr int kMaxImageDepth = 64;

// Tags whose element or content is not the plain expansion of its attributes and children
// in the item's scope: the lists holding them are expanded every time.
constexpr std::string_view kOpaqueTags[] = { "wxs", "slot", "block", "import", "include",
    "template", "rich-text", "list-builder", "grid-builder" };

// The address of the node's attribute block, else of its children: kept by the node when it
// moves, and held by no other live node. Read without touching the block.
const void* identity_of(const wxml::WxmlNode& node)
{
    if (node.is_text) return nullptr;
    if (const void* attrs = node.attrs.begin()) return attrs;
    if (!node.children.empty()) return node.children.data();
    return nullptr;
}

template <typename Out, typename T> void append_raw(Out& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

using Bytes = ExpansionMemo::Bytes;

void append_text(Bytes& out, std::string_view text)
{
    append_raw(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// The value written out with its types, so that two values write the same bytes exactly when
// they are the same value of the same types (1 and 1.0 differ, as do 0 and -0). False for data
// nested too deep or holding binary values.
bool write_image(const JsonValue& v, Bytes& out, int depth)
{
    if (depth > kMaxImageDepth) return false;
    using Type = JsonValue::value_t;
    switch (v.type()) {
    case Type::null:
        out.push_back('n');
        return true;
    case Type::boolean:
        out.push_back(*v.get_ptr<const JsonValue::boolean_t*>() ? 't' : 'f');
        return true;
    case Type::number_integer:
        out.push_back('i');
        append_raw(out, *v.get_ptr<const JsonValue::number_integer_t*>());
        return true;
    case Type::number_unsigned:
        out.push_back('u');
        append_raw(out, *v.get_ptr<const JsonValue::number_unsigned_t*>());
        return true;
    case Type::number_float:
        out.push_back('d');
        append_raw(out, *v.get_ptr<const JsonValue::number_float_t*>());
        return true;
    case Type::string:
        out.push_back('s');
        append_text(out, *v.get_ptr<const JsonValue::string_t*>());
        return true;
    case Type::array: {
        const auto& array = *v.get_ptr<const JsonValue::array_t*>();
        out.push_back('a');
        append_raw(out, static_cast<std::uint32_t>(array.size()));
        for (const JsonValue& e : array)
            if (!write_image(e, out, depth + 1)) return false;
        return true;
    }
    case Type::object: {
        const auto& object = *v.get_ptr<const JsonValue::object_t*>();
        out.push_back('o');
        append_raw(out, static_cast<std::uint32_t>(object.size()));
        for (const auto& [key, value] : object) {
            append_text(out, key);
            if (!write_image(value, out, depth + 1)) return false;
        }
        return true;
    }
    case Type::binary:
    case Type::discarded:
        return false;
    }
    return false;
}

// Adds the names an expression reads from its scope to `names`; false when it calls a
// function (a WXS module's, whose answer the memo cannot vouch for).
bool collect_names(const expr::Expr& e, std::vector<std::string>& names)
{
    using Kind = expr::Expr::Kind;
    switch (e.kind) {
    case Kind::Call:
        return false;
    case Kind::Ident:
        if (std::find(names.begin(), names.end(), e.text) == names.end()) names.push_back(e.text);
        return true;
    case Kind::Member:
        // The property name is no scope name.
        return !e.a || collect_names(*e.a, names);
    default:
        break;
    }
    for (const expr::ExprPtr* p : { &e.a, &e.b, &e.c })
        if (*p && !collect_names(**p, names)) return false;
    for (const expr::Expr& item : e.items)
        if (!collect_names(item, names)) return false;
    for (const expr::ObjEntry& entry : e.entries)
        if (entry.value && !collect_names(*entry.value, names)) return false;
    return true;
}

// The names every binding of a text reads; false as for collect_names.
bool collect_text_names(std::string_view text, std::vector<std::string>& names)
{
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) return true;
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos) return true;
        const std::string_view inner = text::trim(text.substr(open + 2, close - open - 2));
        // An expression that does not parse evaluates to null: it reads nothing.
        if (const expr::Expr* e = inner.empty() ? nullptr : cached_expr(inner))
            if (!collect_names(*e, names)) return false;
        pos = close + 2;
    }
}

bool opaque_tag(std::string_view tag)
{
    return std::find(std::begin(kOpaqueTags), std::end(kOpaqueTags), tag) != std::end(kOpaqueTags);
}

// Whether the element and its subtree take part, adding the names they read to `names`.
bool plain_subtree(
    const wxml::WxmlNode& node, bool list_element, const Cx& cx, std::vector<std::string>& names)
{
    if (node.is_text) return collect_text_names(node.text, names);
    if (opaque_tag(node.tag)) return false;
    if (cx.components().find(node.tag) != cx.components().end()) return false;
    for (const auto& [name, value] : node.attrs) {
        // The list's own value is read outside the items: an item's inputs are its value.
        if (list_element
            && (name == "wx:for" || name == "wx:for-item" || name == "wx:for-index"
                || name == "wx:key"))
            continue;
        if (!collect_text_names(value, names)) return false;
    }
    for (const wxml::WxmlNode& child : node.children)
        if (!plain_subtree(child, false, cx, names)) return false;
    return true;
}

} // namespace

bool ExpansionMemo::is_taken(const wxml::WxmlNode& old)
{
    return !old.is_text && old.text.size() == kTakenMark.size() + sizeof(const void*)
        && std::string_view(old.text).starts_with(kTakenMark);
}

bool ExpansionMemo::taken_as(const wxml::WxmlNode& old, const wxml::WxmlNode& next)
{
    if (!is_taken(old)) return false;
    const void* identity = identity_of(next);
    return identity
        && std::memcmp(old.text.data() + kTakenMark.size(), &identity, sizeof identity) == 0;
}

void ExpansionMemo::Generation::reset()
{
    bytes.clear();
    paths.clear();
    entries.clear();
    std::fill(slots.begin(), slots.end(), 0u);
}

const ExpansionMemo::Entry* ExpansionMemo::Generation::find(
    std::string_view key, std::uint64_t hash) const
{
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots[i];
        if (slot == 0) return nullptr;
        const Entry& e = entries[slot - 1];
        if (e.hash == hash && text(e.key_at, e.key_length) == key) return &e;
    }
}

ExpansionMemo::Entry& ExpansionMemo::Generation::add(std::string_view key, std::uint64_t hash)
{
    if (2 * (entries.size() + 1) > slots.size()) grow();
    Entry& e = entries.emplace_back();
    e.hash = hash;
    e.key_at = static_cast<std::uint32_t>(bytes.size());
    e.key_length = static_cast<std::uint32_t>(key.size());
    bytes.append(key);
    const std::size_t mask = slots.size() - 1;
    std::size_t i = hash & mask;
    while (slots[i] != 0)
        i = (i + 1) & mask;
    slots[i] = static_cast<std::uint32_t>(entries.size());
    return e;
}

void ExpansionMemo::Generation::grow()
{
    slots.assign(std::max<std::size_t>(64, 2 * slots.size()), 0u);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        std::size_t i = entries[n].hash & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = static_cast<std::uint32_t>(n + 1);
    }
}

void ExpansionMemo::begin(const wxml::NodeVec& templ)
{
    // Bodies are found by their template nodes' addresses: another template forgets them.
    const void* identity = templ.empty() ? static_cast<const void*>(&templ) : templ.data();
    if (identity != m_template) {
        m_bodies.clear();
        m_last.reset();
        m_previous = nullptr;
        m_template = identity;
    }
    m_next.reset();
    m_taken = 0;
    m_expanded = 0;
}

void ExpansionMemo::end()
{
    std::swap(m_last, m_next);
    m_next.reset();
    m_previous = nullptr;
}

const ExpansionMemo::Body& ExpansionMemo::body_of(const wxml::WxmlNode& element, const Cx& cx)
{
    auto [it, fresh] = m_bodies.try_emplace(&element);
    if (!fresh) return it->second;
    Body& body = it->second;
    std::vector<std::string> names;
    body.eligible = plain_subtree(element, true, cx, names);
    if (!body.eligible) return body;
    const std::string* item_attr = element.get_attr("wx:for-item");
    const std::string* index_attr = element.get_attr("wx:for-index");
    const std::string_view item_name = item_attr ? std::string_view(*item_attr) : "item";
    const std::string_view index_name = index_attr ? std::string_view(*index_attr) : "index";
    for (std::string& name : names) {
        if (name == item_name || name == index_name) continue;
        // A WXS module's exports are the module's to answer for.
        if (cx.has_wxs() && expr::wxs::module_id(name)) {
            body.eligible = false;
            body.outer.clear();
            return body;
        }
        body.outer.push_back(std::move(name));
    }
    return body;
}

ExpansionMemo::List ExpansionMemo::open_list(
    const wxml::WxmlNode& element, const expr::Scope& scope, const Cx& cx, std::uint32_t nesting)
{
    List list;
    const Body& body = body_of(element, cx);
    if (!body.eligible) return list;
    // Items are keyed by the list element, the nesting they expand at and their site.
    m_key.clear();
    m_key.push_back('L');
    append_raw(m_key, &element);
    append_raw(m_key, nesting);
    const std::size_t base = m_key.size();
    m_key.append(cx.site_view());
    const std::uint64_t hash = std::hash<std::string_view> {}(m_key.view());
    // A list met twice at one site (the same template used twice without keys to tell the
    // uses apart) records only its first use.
    if (m_next.find(m_key.view(), hash)) return list;
    Entry& entry = m_next.add(m_key.view(), hash);
    entry.image_at = static_cast<std::uint32_t>(m_next.bytes.size());
    for (const std::string& name : body.outer) {
        const JsonValue* v = scope.resolves() ? scope.find(name) : nullptr;
        if (!v) {
            m_next.bytes.push_back('-');
        } else if (!write_image(*v, m_next.bytes, 0)) {
            m_next.bytes.truncate(entry.image_at);
            return list;
        }
    }
    entry.image_length = static_cast<std::uint32_t>(m_next.bytes.size() - entry.image_at);
    list.record = true;
    if (m_previous) {
        const Entry* last = m_last.find(m_key.view(), hash);
        list.reuse = last
            && m_last.text(last->image_at, last->image_length)
                == m_next.text(entry.image_at, entry.image_length);
    }
    m_key.data()[0] = 'I';
    m_key.truncate(base);
    list.key_length = static_cast<std::uint32_t>(base);
    return list;
}

bool ExpansionMemo::take(const List& list, const JsonValue& item, const JsonValue& index,
    std::uint32_t position, const Cx& cx, std::span<const std::uint32_t> out_path,
    wxml::NodeVec& out)
{
    m_key.truncate(list.key_length);
    append_raw(m_key, position);
    m_key.append(cx.site_view());
    m_key_hash = std::hash<std::string_view> {}(m_key.view());
    m_image_at = static_cast<std::uint32_t>(m_next.bytes.size());
    if (!write_image(item, m_next.bytes, 0) || !write_image(index, m_next.bytes, 0)) {
        m_next.bytes.truncate(m_image_at);
        m_image_length = 0;
        return false;
    }
    m_image_length = static_cast<std::uint32_t>(m_next.bytes.size() - m_image_at);
    if (!list.reuse) return false;
    const Entry* last = m_last.find(m_key.view(), m_key_hash);
    if (!last
        || m_last.text(last->image_at, last->image_length)
            != m_next.text(m_image_at, m_image_length))
        return false;

    // The node where the last render left it, unchanged.
    wxml::NodeVec* list_of = m_previous;
    wxml::WxmlNode* node = nullptr;
    for (std::uint32_t k = 0; k < last->path_length; ++k) {
        const std::uint32_t at = m_last.paths[last->path_at + k];
        if (at >= list_of->size()) return false;
        node = &(*list_of)[at];
        list_of = &node->children;
    }
    if (!node || node->is_text || is_taken(*node) || identity_of(*node) != last->identity)
        return false;

    const std::size_t before = out.size();
    wxml::WxmlNode& taken = out.emplace_back(std::move(*node));
    node->tag = taken.tag;
    node->children.clear();
    node->attrs = {};
    node->text.assign(kTakenMark);
    append_raw(node->text, last->identity);
    ++m_taken;
    record(out_path, before, out);
    return true;
}

void ExpansionMemo::record(
    std::span<const std::uint32_t> out_path, std::size_t before, wxml::NodeVec& out)
{
    if (m_image_length == 0 || out.size() != before + 1) return;
    const void* identity = identity_of(out.back());
    if (!identity) return;
    Entry& e = m_next.add(m_key.view(), m_key_hash);
    e.image_at = m_image_at;
    e.image_length = m_image_length;
    e.path_at = static_cast<std::uint32_t>(m_next.paths.size());
    e.path_length = static_cast<std::uint32_t>(out_path.size() + 1);
    m_next.paths.insert(m_next.paths.end(), out_path.begin(), out_path.end());
    m_next.paths.push_back(static_cast<std::uint32_t>(before));
    e.identity = identity;
    m_image_length = 0;
}

} // namespace zrv::tmpl
