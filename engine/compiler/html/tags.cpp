/*
 * Builds the opening tag of the HTML element for one rendered WXML element. build_open_tag picks
 * the HTML name, gathers classes and inline style, then appends tag-specific attributes, the
 * hidden flag, hover data, event bindings and data sets to one string in that order. The small
 * helpers each settle one value, mostly by supplying a default for a missing or unknown attribute.
 * The closing name and the void flag are returned next to the text, so that the caller can finish
 * the element.
 */
#include "engine/compiler/html/tags.h"

#include <charconv>

#include "engine/base/ascii.h"
#include "engine/compiler/html/css.h"
#include "engine/compiler/html/emit.h"
#include "engine/compiler/html/number_text.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::compiler::html::tags {

namespace {

using emit::escape_attr;
using emit::is_truthy;

// The html view may point into the element's own tag text, so a Mapping must not outlive the
// element it was made for.
struct Mapping {
    std::string_view html;
    bool is_void;
};

// Tags without a line of their own, custom components among them, become a div. Only img and input
// are void, meaning they take no content and no closing tag.
Mapping html_tag(std::string_view tag)
{
    if (tag == "view") return { "div", false };
    if (tag == "text") return { "span", false };
    if (tag == "icon") return { "i", false };
    if (tag == "image" || tag == "cover-image") return { "img", true };
    if (tag == "input" || tag == "radio" || tag == "checkbox") return { "input", true };
    if (tag == "video" || tag == "audio" || tag == "button" || tag == "canvas" || tag == "textarea")
        return { tag, false };
    if (tag == "navigator") return { "a", false };
    return { "div", false };
}

// Compares the mode exactly, case included. A missing or unknown mode gives fill, which stretches
// the picture to its box.
std::string_view image_style(const std::string* mode)
{
    struct Row {
        std::string_view mode;
        std::string_view style;
    };
    static constexpr Row kRows[] = {
        { "aspectFit", "object-fit:contain" },
        { "aspectFill", "object-fit:cover" },
        { "widthFix", "height:auto" },
        { "heightFix", "width:auto" },
        { "top", "object-fit:none;object-position:center top" },
        { "bottom", "object-fit:none;object-position:center bottom" },
        { "center", "object-fit:none;object-position:center" },
        { "left", "object-fit:none;object-position:left center" },
        { "right", "object-fit:none;object-position:right center" },
        { "top left", "object-fit:none;object-position:left top" },
        { "top right", "object-fit:none;object-position:right top" },
        { "bottom left", "object-fit:none;object-position:left bottom" },
        { "bottom right", "object-fit:none;object-position:right bottom" },
    };
    if (mode)
        for (const Row& row : kRows)
            if (*mode == row.mode) return row.style;
    return "object-fit:fill";
}

// Appends one part of an inline style, with a ";" before it unless the text so far (trailing
// white space aside) ends with one or is empty.
void add_style(std::string& style, std::string_view part)
{
    // An empty part must leave the style untouched, otherwise an element without a base style
    // could gain a stray ";".
    if (part.empty()) return;
    std::string_view so_far = ascii::trim(style);
    if (!so_far.empty() && so_far.back() != ';') style += ';';
    style.append(part);
}

// Escapes the value itself, so callers pass raw text; text escaped beforehand would be escaped
// twice.
void attr(std::string& out, std::string_view name, std::string_view value)
{
    out += ' ';
    out.append(name);
    out += "=\"";
    out += escape_attr(value);
    out += '"';
}

std::string_view input_type(const wxml::WxmlNode& element)
{
    // The password flag wins over whatever type says.
    const std::string* password = element.get_attr("password");
    if (password && *password == "true") return "password";
    const std::string* type = element.get_attr("type");
    if (!type) return "text";
    if (*type == "safe-password") return "password";
    if (*type == "digit" || *type == "number" || *type == "idcard") return "number";
    return *type;
}

// A trimmed attribute text read as a whole number text, for the icon size.
std::string icon_size(const std::string& text)
{
    // " 40px " gives "40" and "17.5" stays "17.5"; a text that is not a number gives "23". Going
    // through the number also keeps other text out of the style.
    std::string_view trimmed = ascii::trim(text);
    if (trimmed.ends_with("px")) trimmed.remove_suffix(2);
    if (auto value = parse_number(trimmed)) return number_text(*value);
    return "23";
}

// Unlike is_truthy, an empty text means off and any unlisted text means on, so "no" and "1" both
// hide the element.
bool hidden_is_on(std::string_view text)
{
    const std::string_view t = ascii::trim(text);
    return !(t.empty() || t == "0" || t == "false" || t == "null" || t == "undefined");
}

// Writes the hover class and its two delays only when a class applies: buttons and navigators have
// a default one, other tags need hover-class. Without hover attributes a button gets
// "button-hover", "20" and "70", and a navigator "navigator-hover", "50" and "600".
void hover_attributes(const wxml::WxmlNode& element, std::string& out)
{
    std::string hover_class;
    std::string start = "50";
    std::string stay = "400";
    if (element.tag == "button") {
        hover_class = "button-hover";
        start = "20";
        stay = "70";
    } else if (element.tag == "navigator") {
        hover_class = "navigator-hover";
        stay = "600";
    }
    if (const std::string* given = element.get_attr("hover-class")) {
        // The word "none" turns the effect off even where a default exists, while a blank value
        // keeps the default.
        std::string_view trimmed = ascii::trim(*given);
        if (trimmed == "none")
            hover_class.clear();
        else if (!trimmed.empty())
            hover_class = trimmed;
    }
    if (hover_class.empty() || is_truthy(element.get_attr("disabled"))) return;
    if (const std::string* value = element.get_attr("hover-start-time");
        value && !ascii::trim(*value).empty())
        start = *value;
    if (const std::string* value = element.get_attr("hover-stay-time");
        value && !ascii::trim(*value).empty())
        stay = *value;
    attr(out, "data-hover-class", hover_class);
    attr(out, "data-hover-start", start);
    attr(out, "data-hover-stay", stay);
    if (is_truthy(element.get_attr("hover-stop-propagation"))) out += " data-hover-stop=\"1\"";
}

} // namespace

OpenTag build_open_tag(const wxml::WxmlNode& element)
{
    const std::string& tag = element.tag;
    const Mapping mapping = html_tag(tag);

    std::string base_style;
    if (tag == "scroll-view") {
        base_style = is_truthy(element.get_attr("scroll-x"))
            ? "display:flex;flex-direction:row;flex-wrap:nowrap;overflow-x:auto;overflow-y:hidden"
            : "overflow-y:auto";
    } else if (tag == "image" || tag == "cover-image") {
        base_style = image_style(element.get_attr("mode"));
    }

    std::string classes = "wx-" + tag;
    // The range input that custom_inner_html puts inside has the class "wx-slider", so the element
    // around it takes "wx-slider-wrap".
    if (tag == "slider") classes += "-wrap";
    if (const std::string* cls = element.get_attr("class"); cls && !cls->empty())
        classes += " " + *cls;
    if (tag == "icon") {
        if (const std::string* type = element.get_attr("type"))
            classes += " wxicon wxicon-" + *type;
    } else if (tag == "switch") {
        if (is_truthy(element.get_attr("disabled"))) classes += " wx-switch-disabled";
        if (is_truthy(element.get_attr("checked"))) classes += " wx-switch-on";
    } else if (tag == "button") {
        const std::string* type = element.get_attr("type");
        // A missing or unknown type counts as default, so every button carries one of the three
        // type classes.
        if (type && *type == "warn")
            classes += " wx-button-warn";
        else if (type && *type == "primary")
            classes += " wx-button-primary";
        else
            classes += " wx-button-default";
        if (const std::string* size = element.get_attr("size"); size && *size == "mini")
            classes += " wx-button-mini";
        if (is_truthy(element.get_attr("plain"))) classes += " wx-button-plain";
        if (is_truthy(element.get_attr("disabled"))) classes += " wx-button-disabled";
    }

    std::string out = "<" + std::string(mapping.html);
    attr(out, "class", classes);
    if (const std::string* id = element.get_attr("id")) attr(out, "id", *id);

    std::string style;
    if (const std::string* given = element.get_attr("style")) style = css::convert_rpx(*given);
    // Comes after the element's own style, so on the same property the base declaration wins
    // unless the other is marked important: with the mode "widthFix" a given height ends up as
    // auto.
    add_style(style, base_style);
    if (tag == "icon") {
        if (const std::string* size = element.get_attr("size")) {
            const std::string s = icon_size(*size);
            add_style(style, "width:" + s + "px;height:" + s + "px");
        }
        if (const std::string* color = element.get_attr("color"))
            add_style(style, "color:" + *color);
    }
    if (!style.empty()) attr(out, "style", style);

    if (tag == "input") {
        attr(out, "type", input_type(element));
        const std::string* value = element.get_attr("value");
        // A two-way binding gives the initial value when there is no plain one; an empty value
        // attribute still counts as given.
        if (!value) value = element.get_attr("model:value");
        if (value) attr(out, "value", *value);
        if (const std::string* placeholder = element.get_attr("placeholder"))
            attr(out, "placeholder", *placeholder);
    } else if (tag == "radio" || tag == "checkbox") {
        attr(out, "type", tag);
        if (const std::string* value = element.get_attr("value")) attr(out, "value", *value);
        if (is_truthy(element.get_attr("checked"))) out += " checked";
        if (is_truthy(element.get_attr("disabled"))) out += " disabled";
    } else if (tag == "video") {
        if (const std::string* src = element.get_attr("src")) attr(out, "src", *src);
        if (const std::string* poster = element.get_attr("poster")) attr(out, "poster", *poster);
        const std::string* controls = element.get_attr("controls");
        // Controls are on by default and only the exact text "false" removes them, so this is not
        // an is_truthy test.
        if (!controls || *controls != "false") out += " controls";
        if (is_truthy(element.get_attr("autoplay"))) out += " autoplay";
        if (is_truthy(element.get_attr("loop"))) out += " loop";
        if (is_truthy(element.get_attr("muted"))) out += " muted";
        out += " playsinline";
    } else if (tag == "audio") {
        if (const std::string* src = element.get_attr("src")) attr(out, "src", *src);
        const std::string* controls = element.get_attr("controls");
        if (!controls || *controls != "false") out += " controls";
    } else if (tag == "image" || tag == "cover-image") {
        if (const std::string* src = element.get_attr("src")) attr(out, "src", *src);
    } else if (tag == "swiper") {
        auto flag = [&](std::string_view name) {
            return is_truthy(element.get_attr(name)) ? "true" : "false";
        };
        // Written as "true" or "false", so the attribute is present even when the option is off;
        // data-vertical below appears only when it is on.
        attr(out, "data-autoplay", flag("autoplay"));
        const std::string* interval = element.get_attr("interval");
        attr(out, "data-interval", interval ? *interval : "5000");
        attr(out, "data-circular", flag("circular"));
        attr(out, "data-dots", flag("indicator-dots"));
        if (is_truthy(element.get_attr("vertical"))) out += " data-vertical=\"true\"";
    } else if (tag == "canvas") {
        if (const std::string* id = element.get_attr("canvas-id")) attr(out, "data-canvas-id", *id);
        if (const std::string* type = element.get_attr("type")) attr(out, "data-type", *type);
    } else if (tag == "navigator") {
        // The "#" makes the address a fragment, so following the link stays in the same document
        // instead of loading the package path as a file.
        if (const std::string* url = element.get_attr("url")) attr(out, "href", "#" + *url);
    }

    // The engine hides an element whose "hidden" is set to anything but a false-like text,
    // whatever its style says (the base sheet's [hidden] rule does that part).
    if (const std::string* hidden = element.get_attr("hidden"); hidden && hidden_is_on(*hidden))
        out += " hidden";

    hover_attributes(element, out);

    // Attributes are kept in ascending name order.
    for (const auto& [name, value] : element.attrs) {
        // Holds the event name once the prefix is cut off: "bindtap" and "catch:tap" both give
        // "tap", written as data-tap with the attribute's value.
        std::string_view event;
        if (name.starts_with("bind"))
            event = std::string_view(name).substr(4);
        else if (name.starts_with("catch"))
            event = std::string_view(name).substr(5);
        else
            continue;
        // "bind:tap" is the same binding as "bindtap".
        if (event.starts_with(':')) event.remove_prefix(1);
        if (!event.empty()) attr(out, "data-" + std::string(event), value);
    }
    // The "ds-" keeps the element's data apart from event names: data-tap becomes data-ds-tap,
    // while bindtap became data-tap. A bare "data-" has no key and is left out.
    for (const auto& [name, value] : element.attrs)
        if (name.starts_with("data-") && name.size() > 5)
            attr(out, "data-ds-" + name.substr(5), value);

    out += '>';
    // The HTML name is copied into a string because the view may point into the element.
    return { std::move(out), std::string(mapping.html), mapping.is_void };
}

} // namespace zrv::compiler::html::tags
