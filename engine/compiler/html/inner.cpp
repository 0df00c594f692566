/*
 * Builds the markup inside elements that HTML has no counterpart for, and the dot row of a swiper.
 * custom_inner_html picks the generator by tag: progress and slider read their numbers and colours
 * through number_attr and first_attr, while rich text is first turned into a JSON node tree that
 * render_rich_nodes walks recursively. Colours and rich text are escaped on the way out, and
 * numbers are parsed and written anew. Nothing is kept between calls.
 */
#include "engine/compiler/html/inner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "engine/base/ascii.h"
#include "engine/compiler/html/emit.h"
#include "engine/compiler/html/number_text.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/icon_data.h"
#include "engine/renderer/components/rich_text/html.h"

namespace zrv::compiler::html::inner {

namespace {

using emit::escape_attr;
using emit::escape_text;
using emit::is_truthy;

// A missing attribute and an unreadable one give the same fallback. The whole trimmed text must be
// a number, so " 40 " gives 40 while "6px" gives the fallback.
double number_attr(const wxml::WxmlNode& element, std::string_view name, double fallback)
{
    const std::string* text = element.get_attr(name);
    if (!text) return fallback;
    return parse_number(ascii::trim(*text)).value_or(fallback);
}

// The first of the attributes present, escaped for a double-quoted attribute, else `fallback`.
std::string first_attr(const wxml::WxmlNode& element, std::initializer_list<std::string_view> names,
    std::string_view fallback)
{
    // The order of the names is their priority, and a present but empty attribute still wins over
    // the later ones.
    for (std::string_view name : names)
        if (const std::string* value = element.get_attr(name)) return escape_attr(*value);
    return std::string(fallback);
}

std::string progress_html(const wxml::WxmlNode& element)
{
    // The bar width keeps the fraction while the label drops it: a percent of "33.7" gives a width
    // of 33.7% and the text "33%", and "120" is held at 100 for both.
    const double pct = std::clamp(number_attr(element, "percent", 0), 0.0, 100.0);
    const std::string color
        = first_attr(element, { "activeColor", "active-color", "color" }, "#09bb07");
    const double stroke = number_attr(element, "stroke-width", 6);
    const std::string background
        = first_attr(element, { "backgroundColor", "background-color" }, "#ebebeb");
    std::string out = "<div class=\"wx-progress-outer\" style=\"height:" + number_text(stroke)
        + "px;background:" + background + "\"><div class=\"wx-progress-inner\" style=\"width:"
        + number_text(pct) + "%;background:" + color + "\"></div></div>";
    if (is_truthy(element.get_attr("show-info")))
        out += "<span class=\"wx-progress-info\">" + number_text(std::trunc(pct)) + "%</span>";
    return out;
}

std::string slider_html(const wxml::WxmlNode& element)
{
    const double min = number_attr(element, "min", 0);
    const double max = number_attr(element, "max", 100);
    const double value = number_attr(element, "value", min);
    const std::string* step_text = element.get_attr("step");
    const std::string step = step_text ? escape_attr(*step_text) : "1";
    // Equal ends would make the division below divide by zero, so a span that small counts as 1.
    const double span = std::fabs(max - min) < 1.1920929e-7 ? 1 : max - min;
    // The filled share of the track: min 20, max 70 and value 30 give 10 / 50 * 100, so 20%. Only
    // this share is clamped; the input's value attribute keeps the number as read.
    const std::string pct = number_text(std::clamp((value - min) / span * 100, 0.0, 100.0));
    const std::string active = first_attr(element, { "activeColor", "active-color" }, "#09bb07");
    const std::string background
        = first_attr(element, { "backgroundColor", "background-color" }, "#e5e5e5");
    const std::string block = first_attr(element, { "block-color" }, "#ffffff");
    std::string out = "<input class=\"wx-slider\" type=\"range\" min=\"" + number_text(min)
        + "\" max=\"" + number_text(max) + "\" step=\"" + step + "\" value=\"" + number_text(value)
        + "\"" + (is_truthy(element.get_attr("disabled")) ? " disabled" : "")
        + " style=\"background:linear-gradient(to right," + active + " 0%," + active + " " + pct
        + "%," + background + " " + pct + "%," + background + " 100%);--wx-block:" + block + "\">";
    if (is_truthy(element.get_attr("show-value")) || is_truthy(element.get_attr("show-info"))) {
        const double rounded = std::round(value);
        // Hides floating point residue: 2.9999999 is shown as 3, while 2.5 stays 2.5.
        const double shown = std::fabs(value - rounded) < 0.000001 ? rounded : value;
        out += "<span class=\"wx-slider-value\">" + number_text(shown) + "</span>";
    }
    return out;
}

// Elements rich text shows. Anything else is not written; its children still are, except for
// the elements below whose content is code or a document of its own.
constexpr std::array<std::string_view, 67> kRichTags
    = { "a", "abbr", "address", "article", "aside", "b", "bdi", "bdo", "big", "blockquote", "br",
          "caption", "center", "cite", "code", "col", "colgroup", "dd", "del", "div", "dl", "dt",
          "em", "fieldset", "font", "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr",
          "i", "img", "ins", "label", "legend", "li", "mark", "nav", "ol", "p", "pre", "q", "rt",
          "ruby", "s", "section", "small", "span", "strong", "sub", "sup", "table", "tbody", "td",
          "tfoot", "th", "thead", "tr", "tt", "u", "ul", "figure", "figcaption" };
// The declared sizes of both tables must match their entries. A larger size would pad a table with
// empty names, and an element with an empty name would then be found in it.
constexpr std::array<std::string_view, 12> kDroppedWhole = { "script", "style", "iframe", "frame",
    "frameset", "object", "embed", "noscript", "template", "title", "svg", "math" };

// A name that no branch accepts is refused, so an "href" on "a" ends at the last line. Names are
// compared in lower case, which the caller has to provide.
bool attribute_allowed(std::string_view tag, std::string_view name, std::string_view value)
{
    if (name == "class" || name == "style") return true;
    if (tag == "img") {
        if (name == "src") {
            std::string scheme = ascii::lower(ascii::trim(value).substr(0, 11));
            return !scheme.starts_with("javascript:") && !scheme.starts_with("vbscript:");
        }
        return name == "alt" || name == "width" || name == "height";
    }
    if (tag == "td" || tag == "th")
        return name == "colspan" || name == "rowspan" || name == "width" || name == "height";
    if (tag == "col" || tag == "colgroup") return name == "span" || name == "width";
    if (tag == "ol") return name == "start" || name == "type";
    if (tag == "table") return name == "width";
    return false;
}

} // namespace

// Must list the same tags that custom_inner_html has a branch for; a tag named only here would get
// empty content.
bool has_custom_inner(std::string_view tag)
{
    return tag == "icon" || tag == "switch" || tag == "slider" || tag == "progress"
        || tag == "rich-text";
}

// Strings become text, arrays are joined in order, and an object becomes one text or one element;
// numbers, booleans and null give nothing. For example {"name": "P", "attrs": {"class": "x", "id":
// "y"}, "children": "hi"} gives a p element with the class x around "hi", the id being refused.
std::string render_rich_nodes(const JsonValue& value)
{
    if (value.is_string()) return escape_text(value.get_ref<const std::string&>());
    if (value.is_array()) {
        std::string out;
        for (const auto& item : value)
            out += render_rich_nodes(item);
        return out;
    }
    if (!value.is_object()) return {};
    auto type = value.find("type");
    if (type != value.end() && type->is_string() && *type == "text") {
        auto text = value.find("text");
        return text != value.end() && text->is_string()
            ? escape_text(text->get_ref<const std::string&>())
            : std::string();
    }
    // An object not marked as text is an element, and one without a string name counts as a div.
    auto name_it = value.find("name");
    std::string name = name_it != value.end() && name_it->is_string()
        ? ascii::lower(name_it->get_ref<const std::string&>())
        : "div";
    auto children_it = value.find("children");
    // Rendered before the tag is looked up, because an unlisted tag still returns its children.
    std::string children
        = children_it != value.end() ? render_rich_nodes(*children_it) : std::string();
    // Has to come before the kRichTags test: these tags are not listed there either, so that test
    // would return their children.
    if (std::find(kDroppedWhole.begin(), kDroppedWhole.end(), name) != kDroppedWhole.end())
        return {};
    if (std::find(kRichTags.begin(), kRichTags.end(), name) == kRichTags.end()) return children;
    std::string out = "<" + name;
    if (auto attrs = value.find("attrs"); attrs != value.end() && attrs->is_object()) {
        for (const auto& [key, attr_value] : attrs->items()) {
            if (!attr_value.is_string()) continue;
            const std::string& text = attr_value.get_ref<const std::string&>();
            const std::string attr_name = ascii::lower(key);
            if (!attribute_allowed(name, attr_name, text)) continue;
            out += ' ';
            out += attr_name;
            out += "=\"";
            out += escape_attr(text);
            out += '"';
        }
    }
    out += ">" + children + "</" + name + ">";
    return out;
}

std::string custom_inner_html(const wxml::WxmlNode& element)
{
    const std::string& tag = element.tag;
    if (tag == "icon") {
        const std::string* type = element.get_attr("type");
        return components::icon_data::icon_svg_markup(type ? std::string_view(*type) : "success");
    }
    if (tag == "switch") return "<span class=\"wx-switch-knob\"></span>";
    if (tag == "progress") return progress_html(element);
    if (tag == "slider") return slider_html(element);
    if (tag == "rich-text") {
        const std::string* nodes = element.get_attr("nodes");
        if (!nodes) return {};
        std::string trimmed(ascii::trim(*nodes));
        std::string quoted = trimmed;
        // Lets node lists written with single quotes, such as [{'name':'p'}], parse as JSON. The
        // replacement is done on a copy, so the HTML parser below still gets the original quotes.
        std::replace(quoted.begin(), quoted.end(), '\'', '"');
        if (auto parsed = json::parse(quoted); !parsed.is_error())
            return render_rich_nodes(parsed.value());
        // An HTML text goes through the same filter as node lists.
        return render_rich_nodes(components::rich_text::html::parse(trimmed));
    }
    return {};
}

std::optional<std::string> container_suffix_html(const wxml::WxmlNode& element)
{
    if (element.tag != "swiper" || !is_truthy(element.get_attr("indicator-dots")))
        return std::nullopt;
    // Only element children count as slides; text nodes between them, such as line breaks, must
    // not add dots.
    size_t count = 0;
    for (const auto& child : element.children)
        count += child.is_text ? 0 : 1;
    if (count < 2) return std::nullopt;
    size_t current = 0;
    // Accepted only when the whole text is digits after an optional plus: "+1" gives 1, while "2x"
    // or "-1" leaves the first dot active. A number past the last slide leaves no dot active.
    if (const std::string* text = element.get_attr("current")) {
        std::string_view digits = *text;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        size_t value = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size())
            current = value;
    }
    const std::string* active_color = element.get_attr("indicator-active-color");
    const std::string* color = element.get_attr("indicator-color");
    std::string out = "<div class=\"wx-swiper-dots\">";
    size_t index = 0;
    for (const auto& child : element.children) {
        if (child.is_text) continue;
        const bool active = index++ == current;
        const std::string* dot_color = active ? active_color : color;
        out += std::string("<i class=\"wx-swiper-dot") + (active ? " active" : "") + "\"";
        if (dot_color) out += " style=\"background:" + escape_attr(*dot_color) + "\"";
        out += "></i>";
    }
    out += "</div>";
    return out;
}

} // namespace zrv::compiler::html::inner
