#include "engine/renderer/components/rich_text/tree.h"

#include "engine/base/ascii.h"
#include "engine/json/json.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/rich_text/html.h"
#include "engine/text/code_points.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

namespace zrv::components::rich_text::tree {

namespace {

using wxml::NodeVec;
using wxml::WxmlNode;

constexpr std::array<std::string_view, 65> kElements { "a", "abbr", "address", "article", "aside",
    "b", "bdi", "bdo", "big", "blockquote", "br", "caption", "center", "cite", "code", "col",
    "colgroup", "dd", "del", "div", "dl", "dt", "em", "fieldset", "font", "footer", "h1", "h2",
    "h3", "h4", "h5", "h6", "header", "hr", "i", "img", "ins", "label", "legend", "li", "mark",
    "nav", "ol", "p", "pre", "q", "rt", "ruby", "s", "section", "small", "span", "strong", "sub",
    "sup", "table", "tbody", "td", "tfoot", "th", "thead", "tr", "tt", "u", "ul" };

constexpr std::array<std::string_view, 26> kInline { "a", "abbr", "b", "bdi", "bdo", "big", "cite",
    "code", "del", "em", "font", "i", "ins", "label", "mark", "q", "rt", "ruby", "s", "small",
    "span", "strong", "sub", "sup", "tt", "u" };

// The deepest inline level that is still expanded.
constexpr std::uint32_t kMaxInlineDepth = kMaxBlockDepth - 1;

template <size_t N> bool listed(const std::array<std::string_view, N>& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

enum class Kind : std::uint8_t { Text, Element, Ignored };

struct Classified {
    Kind kind = Kind::Ignored;
    std::string_view text; // Text
    std::string name; // Element
};

Classified classify(const JsonValue& v)
{
    if (v.is_string()) return { Kind::Text, v.get_ref<const std::string&>(), {} };
    if (!v.is_object()) return {};
    const auto text_of = [&]() -> std::string_view {
        const auto it = v.find("text");
        return it != v.end() && it->is_string()
            ? std::string_view(it->get_ref<const std::string&>())
            : std::string_view();
    };
    const auto type = v.find("type");
    if (type != v.end() && type->is_string() && type->get_ref<const std::string&>() == "text")
        return { Kind::Text, text_of(), {} };
    const auto name = v.find("name");
    if (name != v.end() && name->is_string()) {
        std::string n = ascii::lower(css_text::trim(name->get_ref<const std::string&>()));
        if (!listed(kElements, n)) return {};
        return { Kind::Element, {}, std::move(n) };
    }
    const auto text = v.find("text");
    if (text != v.end() && text->is_string()) return { Kind::Text, text_of(), {} };
    return {};
}

// The value of attribute `name`, compared without regard to ASCII case; strings only.
std::optional<std::string_view> attr(const JsonValue& v, std::string_view name)
{
    const auto attrs = v.find("attrs");
    if (attrs == v.end() || !attrs->is_object()) return std::nullopt;
    for (auto it = attrs->begin(); it != attrs->end(); ++it) {
        if (!ascii::equals_ignore_case(it.key(), name)) continue;
        if (!it->is_string()) return std::nullopt;
        return std::string_view(it->get_ref<const std::string&>());
    }
    return std::nullopt;
}

const JsonValue* children_of(const JsonValue& v)
{
    if (!v.is_object()) return nullptr;
    const auto it = v.find("children");
    return it != v.end() && it->is_array() ? &*it : nullptr;
}

// An output element carrying the source's class and style, nothing else.
WxmlNode element(std::string tag, const JsonValue& source)
{
    WxmlNode out = WxmlNode::new_element(std::move(tag));
    for (std::string_view name : { "class", "style" })
        if (const auto value = attr(source, name)) {
            const std::string_view trimmed = css_text::trim(*value);
            if (!trimmed.empty()) out.set_attr(std::string(name), std::string(trimmed));
        }
    return out;
}

bool is_white(char32_t c)
{
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s)
{
    while (!s.empty()) {
        const auto d = text::decode_utf8(s, 0);
        if (!is_white(d.ch)) break;
        s.remove_prefix(d.length);
    }
    while (!s.empty()) {
        size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const auto d = text::decode_utf8(s, start);
        if (!is_white(d.ch)) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

bool is_blank(std::string_view s)
{
    return trim_unicode(s).empty();
}

// The value of the last declaration of `name` in a style text (names compared without regard
// to ASCII case), or none.
std::optional<std::string_view> declared(std::string_view style, std::string_view name)
{
    std::optional<std::string_view> value;
    size_t start = 0;
    while (start <= style.size()) {
        const size_t end = std::min(style.find(';', start), style.size());
        const std::string_view decl = style.substr(start, end - start);
        const size_t colon = decl.find(':');
        if (colon != std::string_view::npos
            && ascii::equals_ignore_case(css_text::trim(decl.substr(0, colon)), name))
            value = css_text::trim(decl.substr(colon + 1));
        start = end + 1;
    }
    return value;
}

bool declares(std::string_view style, std::string_view name)
{
    return declared(style, name).has_value();
}

// Whether a height is given that fixes the picture's height: "auto" leaves it to the width.
bool fixes_height(std::string_view value)
{
    return !value.empty() && !ascii::equals_ignore_case(value, "auto");
}

std::string with_px(std::string_view v)
{
    const bool plain = !v.empty() && std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.';
    });
    std::string out(v);
    if (plain) out += "px";
    return out;
}

WxmlNode image_of(const JsonValue& source)
{
    WxmlNode img = WxmlNode::new_element("image");
    if (const auto src = attr(source, "src"))
        img.set_attr("src", std::string(css_text::trim(*src)));
    if (const auto cls = attr(source, "class"))
        if (const auto t = css_text::trim(*cls); !t.empty()) img.set_attr("class", std::string(t));
    const std::string_view own = css_text::trim(attr(source, "style").value_or(""));
    const std::string_view width = css_text::trim(attr(source, "width").value_or(""));
    const std::string_view height = css_text::trim(attr(source, "height").value_or(""));
    std::string style;
    if (!width.empty()) style += "width:" + with_px(width) + ";";
    if (!height.empty()) style += "height:" + with_px(height) + ";";
    if (width.empty() && !declares(own, "width")) style += "max-width:100%;";
    style += own;
    if (!style.empty()) img.set_attr("style", std::move(style));
    // A picture whose height is not fixed keeps its proportions at the width it is given
    // (`width:100%;height:auto` is how rich text usually makes a picture fit).
    if (!fixes_height(height) && !fixes_height(declared(own, "height").value_or("")))
        img.set_attr("mode", "widthFix");
    return img;
}

std::string letters(std::uint64_t n, bool upper)
{
    std::string out;
    while (n > 0) {
        --n;
        out.push_back(static_cast<char>((upper ? 'A' : 'a') + n % 26));
        n /= 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string roman(std::int64_t n, bool upper)
{
    static constexpr std::array<std::pair<int, std::string_view>, 13> kParts { { { 1000, "m" },
        { 900, "cm" }, { 500, "d" }, { 400, "cd" }, { 100, "c" }, { 90, "xc" }, { 50, "l" },
        { 40, "xl" }, { 10, "x" }, { 9, "ix" }, { 5, "v" }, { 4, "iv" }, { 1, "i" } } };
    std::string out;
    for (const auto& [value, text] : kParts)
        while (n >= value) {
            out += text;
            n -= value;
        }
    if (upper)
        for (char& c : out)
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::int64_t list_start(const JsonValue& list)
{
    const auto text = attr(list, "start");
    if (!text) return 1;
    std::string_view t = css_text::trim(*text);
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return 1;
    return value;
}

struct Cx {
    std::uint32_t pre_depth = 0;
    std::uint32_t list_depth = 0;
    std::optional<char32_t> space;

    [[nodiscard]] bool keeps_edges() const { return pre_depth > 0 || space.has_value(); }

    std::string text(std::string_view raw) const
    {
        std::string decoded = html::decode(raw);
        if (space) {
            std::string out;
            for (char c : decoded)
                if (c == ' ')
                    text::append_utf8(out, *space);
                else
                    out.push_back(c);
            return out;
        }
        if (pre_depth > 0) return decoded;
        std::string out;
        bool in_run = false;
        for (char c : decoded) {
            const bool white = c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
            if (!white) {
                out.push_back(c);
                in_run = false;
            } else if (!in_run) {
                out.push_back(' ');
                in_run = true;
            }
        }
        return out;
    }

    static bool is_inline(const JsonValue& v, std::uint32_t depth)
    {
        const Classified c = classify(v);
        if (c.kind != Kind::Element) return true;
        if (c.name == "img" || c.name == "br") return true;
        if (!listed(kInline, c.name) || depth > kMaxInlineDepth) return false;
        if (const JsonValue* kids = children_of(v))
            for (const JsonValue& k : *kids)
                if (!is_inline(k, depth + 1)) return false;
        return true;
    }

    void blocks(const JsonValue& list, std::uint32_t depth, NodeVec& out)
    {
        std::vector<const JsonValue*> items;
        items.reserve(list.size());
        for (const JsonValue& v : list)
            items.push_back(&v);
        blocks(items, depth, out);
    }

    void blocks(const std::vector<const JsonValue*>& items, std::uint32_t depth, NodeVec& out)
    {
        std::vector<const JsonValue*> pending;
        for (const JsonValue* v : items) {
            if (is_inline(*v, depth)) {
                pending.push_back(v);
                continue;
            }
            if (depth >= kMaxBlockDepth) continue;
            paragraph(pending, depth, out);
            pending.clear();
            block(*v, classify(*v).name, depth, out);
        }
        paragraph(pending, depth, out);
    }

    void block(const JsonValue& v, const std::string& name, std::uint32_t depth, NodeVec& out)
    {
        if (name == "col" || name == "colgroup") return;
        if (name == "hr") {
            out.push_back(element("rt-hr", v));
            return;
        }
        if (name == "ul" || name == "ol") {
            out.push_back(list(v, name, depth));
            return;
        }
        if (name == "li") {
            out.push_back(list_item(v, "\u2022", depth));
            return;
        }
        WxmlNode node = element("rt-" + name, v);
        const bool pre = name == "pre";
        pre_depth += pre;
        if (const JsonValue* kids = children_of(v)) blocks(*kids, depth + 1, node.children);
        pre_depth -= pre;
        out.push_back(std::move(node));
    }

    WxmlNode list(const JsonValue& v, const std::string& name, std::uint32_t depth)
    {
        const bool nested = list_depth > 0;
        WxmlNode node = element("rt-" + name + (nested ? "-nested" : ""), v);
        const std::int64_t start = list_start(v);
        const std::string type(css_text::trim(attr(v, "type").value_or("1")));
        const std::uint32_t stands_at = list_depth;
        ++list_depth;
        std::uint64_t counter = 0;
        if (const JsonValue* kids = children_of(v)) {
            for (const JsonValue& k : *kids) {
                const Classified c = classify(k);
                if (c.kind == Kind::Element && c.name == "li") {
                    std::string marker;
                    if (name == "ul")
                        marker = stands_at == 0 ? "\u2022" : stands_at == 1 ? "\u25E6" : "\u25AA";
                    else
                        marker = ordered_marker(start, counter, type);
                    ++counter;
                    node.children.push_back(list_item(k, marker, depth + 1));
                } else {
                    blocks(std::vector<const JsonValue*> { &k }, depth + 1, node.children);
                }
            }
        }
        --list_depth;
        return node;
    }

    WxmlNode list_item(const JsonValue& v, std::string_view marker, std::uint32_t depth)
    {
        WxmlNode item = element("rt-li", v);
        WxmlNode mark = WxmlNode::new_element("rt-marker");
        mark.children.push_back(WxmlNode::new_text(std::string(marker)));
        item.children.push_back(std::move(mark));
        if (depth < kMaxBlockDepth)
            if (const JsonValue* kids = children_of(v)) blocks(*kids, depth + 1, item.children);
        return item;
    }

    void paragraph(const std::vector<const JsonValue*>& run, std::uint32_t depth, NodeVec& out)
    {
        if (run.empty()) return;
        const bool has_elements = std::any_of(run.begin(), run.end(), [](const JsonValue* v) {
            const Classified c = classify(*v);
            return c.kind == Kind::Element && c.name != "br";
        });
        if (has_elements) {
            WxmlNode span = WxmlNode::new_element("span");
            for (const JsonValue* v : run)
                inline_node(*v, depth + 1, span.children);
            if (!keeps_edges()) trim_edges(span);
            if (!span.children.empty()) out.push_back(std::move(span));
            return;
        }
        std::string joined;
        for (const JsonValue* v : run) {
            const Classified c = classify(*v);
            if (c.kind == Kind::Text)
                joined += text(c.text);
            else if (c.kind == Kind::Element)
                joined += '\n';
        }
        if (!keeps_edges()) {
            std::string lines;
            size_t start = 0;
            for (;;) {
                const size_t end = joined.find('\n', start);
                lines += trim_unicode(std::string_view(joined).substr(
                    start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                lines += '\n';
                start = end + 1;
            }
            joined = std::move(lines);
        }
        if (is_blank(joined) && joined.find('\n') == std::string::npos) return;
        WxmlNode node = WxmlNode::new_element("text");
        if (pre_depth > 0) node.set_attr("style", "white-space:pre");
        node.children.push_back(WxmlNode::new_text(std::move(joined)));
        out.push_back(std::move(node));
    }

    void inline_node(const JsonValue& v, std::uint32_t depth, NodeVec& out)
    {
        const Classified c = classify(v);
        if (c.kind == Kind::Text) {
            std::string t = text(c.text);
            if (!t.empty()) out.push_back(WxmlNode::new_text(std::move(t)));
            return;
        }
        if (c.kind != Kind::Element) return;
        if (c.name == "br") {
            out.push_back(WxmlNode::new_text("\n"));
            return;
        }
        if (c.name == "img") {
            out.push_back(image_of(v));
            return;
        }
        if (depth > kMaxInlineDepth) return;
        WxmlNode node = element("rt-" + c.name, v);
        if (const JsonValue* kids = children_of(v))
            for (const JsonValue& k : *kids)
                inline_node(k, depth + 1, node.children);
        out.push_back(std::move(node));
    }

    // Leading spaces of the first text and trailing spaces of the last, stopping at images.
    static void trim_edges(WxmlNode& span)
    {
        if (WxmlNode* first = edge_text(span, true)) {
            const size_t keep = first->text.find_first_not_of(' ');
            first->text.erase(0, keep == std::string::npos ? first->text.size() : keep);
        }
        if (WxmlNode* last = edge_text(span, false)) {
            const size_t keep = last->text.find_last_not_of(' ');
            last->text.erase(keep == std::string::npos ? 0 : keep + 1);
        }
    }

    static WxmlNode* edge_text(WxmlNode& node, bool first)
    {
        struct Frame {
            WxmlNode* node;
            size_t next;
        };
        // Depth-first without recursion; inline nesting is bounded but may still be deep.
        std::vector<Frame> stack { { &node, 0 } };
        while (!stack.empty()) {
            Frame& top = stack.back();
            const size_t count = top.node->children.size();
            if (top.next == count) {
                stack.pop_back();
                continue;
            }
            const size_t index = first ? top.next : count - 1 - top.next;
            ++top.next;
            WxmlNode& child = top.node->children[index];
            if (child.is_text) return &child;
            if (child.tag == "image") return nullptr;
            stack.push_back({ &child, 0 });
        }
        return nullptr;
    }
};

} // namespace

std::string ordered_marker(std::int64_t start, std::uint64_t counter, std::string_view type)
{
    // A start near the end of the 64-bit range saturates rather than wrapping.
    std::int64_t n = start;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    if (counter > static_cast<std::uint64_t>(kMax)
        || start > kMax - static_cast<std::int64_t>(counter))
        n = kMax;
    else
        n = start + static_cast<std::int64_t>(counter);
    std::string out;
    if ((type == "a" || type == "A") && n > 0)
        out = letters(static_cast<std::uint64_t>(n), type == "A");
    else if ((type == "i" || type == "I") && n >= 1 && n <= 3999)
        out = roman(n, type == "I");
    else
        out = std::to_string(n);
    out += '.';
    return out;
}

wxml::NodeVec expand(const JsonValue& nodes, std::optional<char32_t> space)
{
    Cx cx;
    cx.space = space;
    NodeVec out;
    if (nodes.is_string()) {
        const std::string& text = nodes.get_ref<const std::string&>();
        if (is_blank(text)) return out;
        cx.blocks(html::parse(text), 0, out);
    } else if (nodes.is_array()) {
        cx.blocks(nodes, 0, out);
    } else if (nodes.is_object()) {
        cx.blocks(std::vector<const JsonValue*> { &nodes }, 0, out);
    }
    return out;
}

} // namespace zrv::components::rich_text::tree
