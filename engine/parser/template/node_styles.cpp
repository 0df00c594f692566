/*
 * Matches the selectors of a style map against an element and appends the style texts that apply,
 * and separately lists the names that an attribute's bindings read. apply walks the map and asks
 * matches about each key. binding_roots shares nothing with them: it scans the characters between
 * {{ and }} without parsing the expression, so it needs no scope or cache.
 */
#include "engine/parser/template/node_styles.h"

#include <algorithm>

#include "engine/parser/template/text_util.h"

namespace zrv::tmpl {

namespace node_styles {

bool matches(const wxml::WxmlNode& element, std::string_view selector)
{
    const auto words = text::split_white(selector);
    if (words.empty()) return false;
    // Ancestors are not checked: ".list view.row#a" is tested as "view.row#a", giving tag "view",
    // class "row" and id "a".
    const std::string_view compound = words.back();
    // tag, then "#id" and ".class" parts in any order.
    std::string_view tag;
    std::string_view id;
    std::vector<std::string_view> classes;
    std::size_t pos = compound.find_first_of("#.");
    // Without a marker pos is npos, and the whole compound is the tag.
    tag = compound.substr(0, pos);
    while (pos != std::string_view::npos) {
        const char marker = compound[pos];
        const std::size_t next = compound.find_first_of("#.", pos + 1);
        const std::string_view part
            = compound.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1);
        // An empty part, as between the dots of "a..b", sets no condition.
        if (!part.empty()) {
            if (marker == '#')
                id = part;
            else
                classes.push_back(part);
        }
        pos = next;
    }
    if (!tag.empty() && tag != element.tag) return false;
    if (!id.empty()) {
        const std::string* el_id = element.get_attr("id");
        if (!el_id || *el_id != id) return false;
    }
    if (classes.empty()) return true;
    const std::string* cls = element.get_attr("class");
    if (!cls) return false;
    const auto have = text::split_white(*cls);
    // Every class of the selector must be present; their order and further classes on the element
    // do not matter.
    return std::all_of(classes.begin(), classes.end(),
        [&](std::string_view c) { return std::find(have.begin(), have.end(), c) != have.end(); });
}

void apply(wxml::WxmlNode& element, const JsonValue& styles)
{
    if (!styles.is_object()) return;
    for (auto it = styles.begin(); it != styles.end(); ++it) {
        if (!it.value().is_string()) continue;
        const std::string& css = it.value().get_ref<const std::string&>();
        if (text::trim(css).empty() || !matches(element, it.key())) continue;
        // Read afresh for each entry, as an earlier match may have set it; the texts of several
        // matching entries therefore add up in map order.
        const std::string* current = element.get_attr("style");
        std::string style = current ? *current : std::string();
        const std::string_view t = text::trim(style);
        // Keeps declarations apart: "color:red" followed by "top:1px" becomes "color:red;top:1px".
        // The view t points into style, so it must not be used after this append.
        if (!t.empty() && !t.ends_with(';')) style += ';';
        style += css;
        element.set_attr("style", std::move(style));
    }
}

} // namespace node_styles

namespace bindings {

namespace {

bool name_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool name_char(char c)
{
    return name_start(c) || (c >= '0' && c <= '9');
}

} // namespace

// For "{{a.b + c['d'] + a}}" the result is a, c: b follows a dot, 'd' is quoted and the second a
// is a repeat.
std::vector<std::string> binding_roots(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) return out;
        std::size_t close = text.find("}}", open + 2);
        // An unclosed binding is scanned up to the end of the text, after which the function
        // returns.
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        const std::string_view inner = text.substr(open + 2, end - open - 2);
        std::size_t i = 0;
        while (i < inner.size()) {
            const char c = inner[i];
            if (c == '\'' || c == '"') {
                // Words inside quotes are no names. A quote that is never closed ends the scan of
                // this binding.
                const std::size_t q = inner.find(c, i + 1);
                i = q == std::string_view::npos ? inner.size() : q + 1;
                continue;
            }
            if (!name_start(c)) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < inner.size() && name_char(inner[j]))
                ++j;
            const std::string_view name = inner.substr(i, j - i);
            // Trimming lets "a . b" still show the dot in front of b.
            const std::string_view before = text::trim(inner.substr(0, i));
            // Only trailing white space counts; trim() also drops leading, which is harmless here.
            const bool member = !before.empty() && before.back() == '.';
            if (!member && name != "undefined" && name != "false" && name != "true"
                && name != "null" && std::find(out.begin(), out.end(), name) == out.end())
                out.emplace_back(name);
            i = j;
        }
        if (close == std::string_view::npos) return out;
        pos = close + 2;
    }
}

} // namespace bindings

} // namespace zrv::tmpl
