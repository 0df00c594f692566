#include "engine/parser/template/component.h"

#include "engine/parser/expr/js_value.h"
#include "engine/parser/template/events.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/template/text_util.h"

namespace zrv::tmpl {

namespace {

void write_key(std::string_view key, std::string& out)
{
    json::write_string(key, out);
    out += ':';
}

} // namespace

std::optional<ChainFrame> ChainFrame::of(
    const wxml::WxmlNode& element, const expr::Scope& scope, bool force)
{
    ChainFrame f;
    for (const auto& [name, value] : element.attrs) {
        if (TemplateEngine::is_directive(name)) continue;
        if (name.starts_with("data-")) {
            f.dataset[component::camel_case(std::string_view(name).substr(5))]
                = component::typed_attr(value, scope);
            continue;
        }
        if (name == "id") {
            f.id = TemplateEngine::interpolate(value, scope);
            continue;
        }
        if (auto ev = event_attr::parse_event_attr(name)) {
            std::string handler(text::trim(TemplateEngine::interpolate(value, scope)));
            if (handler.empty()) continue;
            JsonValue& list = f.ev[ev->type];
            if (!list.is_array()) list = JsonValue::array();
            list.push_back(JsonValue::array({ JsonValue(std::move(handler)),
                JsonValue(
                    std::string(1, component::mode_letter(ev->catch_, ev->capture, ev->mut))) }));
        }
    }
    if (!force && f.ev.empty()) return std::nullopt;
    return f;
}

void ChainFrame::write_json(std::string& out) const
{
    out += '{';
    if (!id.empty()) {
        write_key("id", out);
        json::write_string(id, out);
        out += ',';
    }
    if (!dataset.empty()) {
        write_key("dataset", out);
        json::write_to(dataset, out);
        out += ',';
    }
    write_key("ev", out);
    json::write_to(ev, out);
    out += '}';
}

void Occurrence::write_json(std::string& out) const
{
    out += '{';
    write_key("key", out);
    json::write_string(key, out);
    out += ',';
    write_key("tag", out);
    json::write_string(tag, out);
    out += ',';
    write_key("owner", out);
    json::write_string(owner, out);
    out += ',';
    write_key("props", out);
    json::write_to(props, out);
    if (!id.empty()) {
        out += ',';
        write_key("id", out);
        json::write_string(id, out);
    }
    if (!cls.empty()) {
        out += ',';
        write_key("class", out);
        json::write_string(cls, out);
    }
    if (!dataset.empty()) {
        out += ',';
        write_key("dataset", out);
        json::write_to(dataset, out);
    }
    if (!events.empty()) {
        out += ',';
        write_key("events", out);
        json::write_to(events, out);
    }
    if (!chain.empty()) {
        out += ',';
        write_key("chain", out);
        out += '[';
        for (std::size_t i = 0; i < chain.size(); ++i) {
            if (i) out += ',';
            chain[i]->write_json(out);
        }
        out += ']';
    }
    out += '}';
}

std::string occurrences_json(const std::vector<Occurrence>& list)
{
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        list[i].write_json(out);
    }
    out += ']';
    return out;
}

namespace component {

std::string camel_case(std::string_view t)
{
    return text::camel_case(t);
}

JsonValue typed_attr(std::string_view value, const expr::Scope& scope)
{
    const std::string_view t = text::trim(value);
    if (t.size() >= 4 && t.starts_with("{{") && t.ends_with("}}")) {
        const std::string_view inner = t.substr(2, t.size() - 4);
        if (inner.find("{{") == std::string_view::npos
            && inner.find("}}") == std::string_view::npos)
            return eval_expr(inner, scope);
    }
    return JsonValue(TemplateEngine::interpolate(value, scope));
}

std::string instance_key(std::string_view owner, std::string_view tag, std::string_view site)
{
    std::string out;
    out.reserve(owner.size() + tag.size() + site.size() + 2);
    out += owner;
    out += '/';
    out += tag;
    out += '@';
    out += site;
    return out;
}

std::string_view tag_of_instance_key(std::string_view key)
{
    const std::size_t slash = key.rfind('/');
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    return name.substr(0, name.find('@'));
}

std::optional<std::string> worklet_prop(std::string_view name)
{
    if (!name.starts_with("worklet:")) return std::nullopt;
    const std::string_view rest = text::trim(name.substr(8));
    if (rest.empty()) return std::nullopt;
    if (rest == "ongesture") return std::string("onGestureEvent");
    return camel_case(rest);
}

bool is_property_attr(std::string_view name)
{
    if (name.find(':') != std::string_view::npos) return false;
    if (name.starts_with("bind") || name.starts_with("catch") || name.starts_with("data-"))
        return false;
    if (event_attr::parse_event_attr(name)) return false;
    return !(name == "id" || name == "eS" || name == "eA" || name == "slot" || name == "class"
        || name == "style" || name == "hidden");
}

char mode_letter(bool catch_, bool capture, bool mut)
{
    if (capture && catch_) return 'X';
    if (capture) return 'C';
    if (catch_) return 'c';
    if (mut) return 'm';
    return 'b';
}

} // namespace component

} // namespace zrv::tmpl
