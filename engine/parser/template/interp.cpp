/*
 * Turns attribute and text strings with {{ }} bindings into final text or values, by finding the
 * brace pairs and handing what lies between to the expression helpers. interpolate handles mixed
 * text and is the fallback for interpolate_attr, which joins class and style lists and objects in
 * its own way. eval_value and template_data return the JsonValue itself instead of rendering it.
 */
#include "engine/parser/expr/eval.h"
#include "engine/parser/expr/js_value.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/template/text_util.h"

namespace zrv::tmpl {

// With a = 1 and b = 2, "x{{a}}-{{b}}" is built as "x", "1", "-", "2"; the tail after the last
// binding is added once the loop ends.
std::string TemplateEngine::interpolate(std::string_view text, const expr::Scope& scope)
{
    std::size_t open = text.find("{{");
    if (open == std::string_view::npos) return std::string(text);
    std::string out;
    // A text that is one binding takes the length of its value: room for the text itself
    // only helps mixed text.
    if (open != 0 || !text.ends_with("}}")) out.reserve(text.size());
    std::size_t pos = 0;
    while (open != std::string_view::npos) {
        out.append(text.substr(pos, open - pos));
        const std::size_t close = text.find("}}", open + 2);
        // An opening without its close is kept as literal text, braces included: "x{{a" stays
        // "x{{a".
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            return out;
        }
        append_binding(text.substr(open + 2, close - open - 2), scope, out);
        pos = close + 2;
        // The search goes on in the source text, so braces inside a rendered value are not
        // expanded again.
        open = text.find("{{", pos);
    }
    out.append(text.substr(pos));
    return out;
}

std::string TemplateEngine::interpolate_attr(
    std::string_view name, std::string_view value, const expr::Scope& scope)
{
    const bool is_class = name == "class";
    if (!is_class && name != "style") return interpolate(value, scope);
    const auto single = text::single_binding(value);
    if (!single.ok) return interpolate(value, scope);
    const JsonValue v = eval_expr(single.inner, scope);
    const std::string_view sep = is_class ? " " : ";";
    std::string out;
    bool first = true;
    auto add = [&](std::string_view piece) {
        if (!first) out += sep;
        out += piece;
        first = false;
    };
    // Blank items are dropped before a separator is written, so a class list ["a", "", "b"] gives
    // "a b".
    if (v.is_array()) {
        for (const auto& item : v) {
            const std::string t = expr::js_value::render_value(item);
            if (!text::trim(t).empty()) add(t);
        }
        return out;
    }
    // A falsy value drops its entry. For class, {"on": true, "off": false} gives "on"; for style,
    // {"color": "red", "width": "2px"} gives "color:red;width:2px".
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!expr::eval::truthy(it.value())) continue;
            if (is_class) {
                add(it.key());
            } else {
                std::string decl = it.key();
                decl += ':';
                decl += expr::js_value::render_value(it.value());
                add(decl);
            }
        }
        return out;
    }
    return expr::js_value::render_value(v);
}

// The braces are optional: "{{n > 1}}" and "n > 1" evaluate alike.
JsonValue TemplateEngine::eval_value(std::string_view value, const expr::Scope& scope)
{
    std::string_view t = text::trim(value);
    if (t.size() >= 4 && t.starts_with("{{") && t.ends_with("}}")) t = t.substr(2, t.size() - 4);
    return eval_expr(t, scope);
}

bool TemplateEngine::is_directive(std::string_view name)
{
    return name.starts_with("wx:") || name.starts_with("slot:") || name.starts_with("generic:");
}

JsonValue TemplateEngine::template_data(std::string_view value, const expr::Scope& scope)
{
    const std::string_view t = text::trim(value);
    if (t.size() < 4 || !t.starts_with("{{") || !t.ends_with("}}")) return JsonValue::object();
    // The body of an object literal ("a, b: 1, ...c"), else one expression giving an object.
    const std::string_view body = text::trim(t.substr(2, t.size() - 4));
    if (body.empty()) return JsonValue::object();
    // Reused per thread: template uses run per list item.
    thread_local std::string braced;
    braced.assign(1, '{');
    braced += body;
    braced += '}';
    // The braced reading comes first; the bare body is evaluated only when that gives no object.
    // If neither does, the template gets an empty object.
    if (JsonValue v = eval_expr(braced, scope); v.is_object()) return v;
    if (JsonValue v = eval_expr(body, scope); v.is_object()) return v;
    return JsonValue::object();
}

} // namespace zrv::tmpl
