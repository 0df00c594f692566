/*
 * Turns the attributes of one template element into sorted event bindings, and its data attributes
 * into a dataset. extract_events tests each attribute name with parse_event_attr and calls
 * dataset_of only once something is bound, then copies that dataset into every binding. The values
 * stay raw text until coerce_dataset gives them types. That step depends on the "__str" and
 * "__json" entries dataset_of stores beside the data, so the map must reach it with both still
 * inside. Nothing is kept between calls; the only shared data are constant tables.
 */
#include "engine/parser/template/events.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "engine/parser/expr/js_value.h"
#include "engine/parser/template/text_util.h"

namespace zrv::event_attr {

namespace {

struct Prefix {
    std::string_view text;
    bool catch_;
    bool capture;
    bool mut;
};

// Longest first, so "capture-catch:" is never read as "capture-catch" plus ":tap".
constexpr std::array<Prefix, 10> kPrefixes { {
    { "capture-catch:", true, true, false },
    { "capture-catch", true, true, false },
    { "capture-bind:", false, true, false },
    { "capture-bind", false, true, false },
    { "mut-bind:", false, false, true },
    { "mut-bind", false, false, true },
    { "catch:", true, false, false },
    { "catch", true, false, false },
    { "bind:", false, false, false },
    { "bind", false, false, false },
} };

// The count is written by hand and must match the names: a larger one would pad the array with
// empty names, which extract_events would then look up as attributes.
constexpr std::array<std::string_view, 12> kOpenTypeAttrs { "open-type", "lang", "session-from",
    "send-message-title", "send-message-path", "send-message-img", "app-parameter",
    "show-message-card", "phone-number-no-quota-toast", "need-show-entrance", "entrance-path",
    "id" };

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece. The
// pieces are views into the given text, which must outlive them.
std::vector<std::string_view> split_commas(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = s.find(',', start);
        out.push_back(s.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

bool listed(const std::vector<std::string_view>& list, std::string_view key)
{
    return std::find(list.begin(), list.end(), key) != list.end();
}

} // namespace

std::optional<EventAttr> parse_event_attr(std::string_view name)
{
    // The flags come from the table entry, not from the rest of the name: "catchtap" fails
    // "catch:", matches "catch" and yields "tap" with catch_ set. An entry with empty text would
    // match every name.
    for (const Prefix& p : kPrefixes) {
        if (!name.starts_with(p.text)) continue;
        const std::string_view type = tmpl::text::trim(name.substr(p.text.size()));
        // The first matching prefix decides; an empty rest is no binding at all.
        if (type.empty()) return std::nullopt;
        return EventAttr { std::string(type), p.catch_, p.capture, p.mut };
    }
    return std::nullopt;
}

std::string dataset_key(std::string_view rest)
{
    std::string lowered(rest);
    for (char& c : lowered) {
        // Only ASCII letters change; other bytes pass through. Capitals therefore mark no word
        // break: "userName" becomes "username".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return tmpl::text::camel_case(lowered);
}

std::map<std::string, std::string> dataset_of(const wxml::WxmlNode& node)
{
    std::map<std::string, std::string> ds;
    // Names that reduce to the same key overwrite each other, so the last one in attribute order
    // wins.
    for (const auto& [name, value] : node.attrs) {
        if (name.size() > 5 && name.starts_with("data-"))
            ds[dataset_key(std::string_view(name).substr(5))] = value;
    }
    if (const std::string* s = node.get_attr("__ds_s")) ds["__str"] = *s;
    if (const std::string* j = node.get_attr("__ds_j")) ds["__json"] = *j;
    // These run after the data- loop, so the control's own attribute replaces a data- value stored
    // under the same key.
    if (node.tag == "input" || node.tag == "textarea") {
        for (const char* name : { "maxlength", "type", "password" }) {
            if (const std::string* v = node.get_attr(name)) ds[name] = *v;
        }
    }
    return ds;
}

std::vector<EventBind> extract_events(const wxml::WxmlNode& node)
{
    // The owner and dataset are the same for every binding: filled in at the end, and only
    // read when the node binds anything (most nodes bind nothing).
    const std::string owner;
    const std::map<std::string, std::string> dataset;
    std::vector<EventBind> out;
    for (const auto& [name, value] : node.attrs) {
        const bool blank = tmpl::text::trim(value).empty();
        // "worklet:on" is 10 characters, so "worklet:onscroll" is stored as "worklet:scroll"; the
        // bare prefix is not accepted.
        if (name.size() > 10 && name.starts_with("worklet:on")) {
            if (!blank)
                out.push_back(
                    { "worklet:" + name.substr(10), value, owner, dataset, false, false, false });
            continue;
        }
        if (blank) continue;
        if (auto ev = parse_event_attr(name))
            out.push_back({ ev->type, value, owner, dataset, ev->catch_, ev->capture, ev->mut });
    }
    // Disabling a button drops only this built-in binding; those collected above remain.
    if (node.tag == "button" && !bool_attr_of(node, "disabled")) {
        const std::string* open_type = node.get_attr("open-type");
        if (open_type && !tmpl::text::trim(*open_type).empty()) {
            // The handler slot carries JSON text here instead of a handler name. Attributes the
            // button lacks are left out of the object, while blank ones appear as empty strings.
            JsonValue obj = JsonValue::object();
            for (std::string_view attr : kOpenTypeAttrs) {
                if (const std::string* v = node.get_attr(attr))
                    obj[std::string(attr)] = std::string(tmpl::text::trim(*v));
            }
            out.push_back({ "__opentype", json::write(obj), owner, dataset, false, false, false });
        }
    }
    if (out.empty()) return out;
    const std::string* comp = node.get_attr("__comp");
    const auto node_dataset = dataset_of(node);
    for (EventBind& bind : out) {
        if (comp) bind.owner = *comp;
        bind.dataset = node_dataset;
    }
    // Bindings with equal type and handler, such as bindtap="a" and catchtap="a", compare equal;
    // the stable sort keeps them in attribute order.
    std::stable_sort(out.begin(), out.end(), [](const EventBind& a, const EventBind& b) {
        if (a.type != b.type) return a.type < b.type;
        return a.handler < b.handler;
    });
    return out;
}

JsonValue coerce_dataset(const std::map<std::string, std::string>& dataset)
{
    // These views point into the strings of `dataset`, which is not changed while they are in use.
    std::vector<std::string_view> as_text;
    std::vector<std::string_view> as_json;
    if (auto it = dataset.find("__str"); it != dataset.end()) as_text = split_commas(it->second);
    if (auto it = dataset.find("__json"); it != dataset.end()) as_json = split_commas(it->second);
    JsonValue out = JsonValue::object();
    for (const auto& [key, value] : dataset) {
        if (is_dataset_marker(key)) continue;
        // The lists are consulted before any guessing, and JSON comes first: a key in both is
        // parsed. Text that fails to parse is reported as it stands.
        if (listed(as_json, key)) {
            auto parsed = json::parse(value);
            out[key] = parsed.is_ok() ? parsed.release_value() : JsonValue(value);
            continue;
        }
        // Keeps a listed "true" or "12" a string, which the tests below would otherwise turn into
        // a boolean or a number.
        if (listed(as_text, key)) {
            out[key] = value;
            continue;
        }
        if (value == "true" || value == "false") {
            out[key] = value == "true";
            continue;
        }
        const std::string_view t = tmpl::text::trim(value);
        if ((t.starts_with('[') && t.ends_with(']')) || (t.starts_with('{') && t.ends_with('}'))) {
            // Lets a literal such as ['a'] parse as JSON. The quotes change only in a copy, so
            // after a failed parse the original text goes on to the tests below.
            std::string quoted(value);
            std::replace(quoted.begin(), quoted.end(), '\'', '"');
            if (auto parsed = json::parse(quoted); parsed.is_ok()) {
                out[key] = parsed.release_value();
                continue;
            }
        }
        double d = 0;
        const char* first = value.data();
        const char* last = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
        // The whole text must be consumed: "12px" stops at "p" and stays text, as does " 5",
        // because from_chars skips no leading spaces.
        if (!value.empty() && ec == std::errc() && ptr == last) {
            // Only texts that read back identically become numbers: "05" and "1.0" stay texts.
            const JsonValue n = expr::js_value::num(d);
            if (!n.is_null() && expr::js_value::number_to_string(n) == value) {
                out[key] = n;
                continue;
            }
        }
        out[key] = value;
    }
    return out;
}

bool attr_is_true(std::string_view text)
{
    // Anything outside this list is true, including "False" and "no", since the comparison is
    // case-sensitive. Unlike HTML boolean attributes, an empty value is false.
    const std::string_view t = tmpl::text::trim(text);
    return !(t.empty() || t == "0" || t == "false" || t == "null" || t == "undefined"
        || t == "{{false}}");
}

bool bool_attr_of(const wxml::WxmlNode& node, std::string_view name)
{
    const std::string* v = node.get_attr(name);
    return v && attr_is_true(*v);
}

std::vector<std::string> get_classes(const wxml::WxmlNode& node)
{
    std::vector<std::string> out;
    if (const std::string* cls = node.get_attr("class")) {
        for (std::string_view w : tmpl::text::split_white(*cls))
            out.emplace_back(w);
    }
    return out;
}

// Each nested element's text is trimmed before it is joined: "a " followed by an element holding "
// b " gives "a b".
std::string get_text_content(const wxml::WxmlNode& node)
{
    // Most text elements hold one run of text: copied once, already trimmed.
    if (node.children.size() == 1 && node.children.front().is_text)
        return std::string(tmpl::text::trim(node.children.front().text));
    std::string out;
    for (const auto& child : node.children) {
        if (child.is_text)
            out += child.text;
        else
            out += get_text_content(child);
    }
    // Trimmed in place.
    const std::string_view kept = tmpl::text::trim(out);
    // The offset is taken before erasing, while the view is still valid, and needs trim to return
    // a view into `out`. The tail goes first because cutting the front would shift it: "  hi " has
    // start 2 and length 2, so erasing from 4 and then the first 2 leaves "hi".
    const size_t start = static_cast<size_t>(kept.data() - out.data());
    out.erase(start + kept.size());
    out.erase(0, start);
    return out;
}

} // namespace zrv::event_attr
