/*
 * Works out how a field's placeholder looks and reads that look back for painting. of_node is the
 * entry point: it resolves the classes through the style sheet, parses the inline text as JSON or
 * as declarations, and merges the two field by field. An empty optional means "not specified"
 * throughout, which is what lets a later source fill the gap. placeholder_font works on the built
 * node instead, preferring its hints to its own font.
 */
#include "engine/renderer/components/input/placeholder.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/ascii.h"
#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/parser/wxss/style_sheet.h"
#include "engine/parser/wxss/style_value.h"
#include "engine/renderer/components/input/input_fields.h"
#include "engine/renderer/components/progress.h"
#include "engine/renderer/components/types.h"

namespace zrv::components {

namespace {

using wxss::StyleValue;

// Lengths in placeholder styles: "20rpx" (of the viewport width), "12px" or "12".
std::optional<float> length(std::string_view text, float viewport_width)
{
    auto v = progress::attr_len_px(ascii::trim(text), viewport_width);
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<float> finite(double v)
{
    // The second check is needed because a value such as 1e39 is finite as a double but too large
    // for a float.
    if (!std::isfinite(v)) return std::nullopt;
    const float f = float(v);
    return std::isfinite(f) ? std::optional<float>(f) : std::nullopt;
}

PlaceholderStyle from_json(std::string_view text, float viewport_width)
{
    PlaceholderStyle out;
    // The project's reader: bounded nesting, never throws.
    auto parsed = json::parse(text);
    // Text that fails to parse, or is not an object, specifies nothing, so of_node takes all three
    // fields from the classes.
    if (parsed.is_error() || !parsed.value().is_object()) return out;
    const JsonValue& v = parsed.value();
    if (auto it = v.find("color"); it != v.end() && it->is_string())
        out.color = input::parse_color_value(it->get_ref<const std::string&>());
    if (auto it = v.find("fontSize"); it != v.end()) {
        if (it->is_number())
            out.font_size = finite(it->get<double>());
        else if (it->is_string())
            out.font_size = length(it->get_ref<const std::string&>(), viewport_width);
    }
    // Once the key is present `bold` is always set: null, true or an unknown word gives false, not
    // empty, and so overrides a bold class.
    if (auto it = v.find("fontWeight"); it != v.end()) {
        if (it->is_string())
            out.bold = input::placeholder::weight_is_bold(it->get_ref<const std::string&>());
        else if (it->is_number())
            out.bold = it->get<double>() >= 600;
        else
            out.bold = false;
    }
    return out;
}

PlaceholderStyle from_declarations(std::string_view text, float viewport_width)
{
    PlaceholderStyle out;
    while (!text.empty()) {
        const size_t semi = text.find(';');
        const std::string_view decl = text.substr(0, semi);
        // The rest of the text is cut off before the declaration is examined, so skipping one
        // without a colon still moves the loop forward.
        text = semi == std::string_view::npos ? std::string_view {} : text.substr(semi + 1);
        const size_t colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = ascii::trim(decl.substr(0, colon));
        const std::string_view value = ascii::trim(decl.substr(colon + 1));
        // Names must match exactly, in lower case. Later declarations win, but an unreadable
        // colour resets the field to empty, whereas an unreadable or non-positive font size leaves
        // the earlier one in place.
        if (name == "color") {
            out.color = input::parse_color_value(value);
        } else if (name == "font-size") {
            if (auto v = length(value, viewport_width); v && *v > 0) out.font_size = v;
        } else if (name == "font-weight") {
            out.bold = input::placeholder::weight_is_bold(value);
        }
    }
    return out;
}

} // namespace

PlaceholderStyle PlaceholderStyle::from_inline(std::string_view text, float viewport_width)
{
    text = ascii::trim(text);
    // The first character after trimming picks the syntax; there is no second try with the other
    // reader if that one finds nothing.
    return text.starts_with('{') ? from_json(text, viewport_width)
                                 : from_declarations(text, viewport_width);
}

PlaceholderStyle PlaceholderStyle::from_class(
    std::string_view classes, const wxss::StyleSheet* sheet, float viewport_width)
{
    PlaceholderStyle out;
    std::vector<std::string> names;
    // Splits the class list at white space. Runs of spaces produce no empty names, because a name
    // is added only when j has moved past i.
    for (size_t i = 0; i < classes.size();) {
        while (i < classes.size() && ascii::is_space(classes[i]))
            ++i;
        size_t j = i;
        while (j < classes.size() && !ascii::is_space(classes[j]))
            ++j;
        if (j > i) names.emplace_back(classes.substr(i, j - i));
        i = j;
    }
    // Without names or a sheet nothing is specified, and the empty result is returned.
    if (names.empty() || !sheet) return out;
    const wxss::Declarations styles = sheet->get_styles(names, {});
    if (const StyleValue* c = styles.find("color"); c && c->kind() == StyleValue::Kind::Color)
        out.color = c->color_value();
    if (const StyleValue* f = styles.find("font-size")) {
        // The number is read before the kind is known, but used only in the Length and Number
        // cases.
        const float n = f->number_value();
        switch (f->kind()) {
        case StyleValue::Kind::Length:
            if (n > 0 && f->unit() == wxss::LengthUnit::Px) out.font_size = finite(n);
            // 750rpx span the viewport, so 20rpx at a width of 375 is 20 * 375 / 750 = 10 px.
            // Lengths in units other than px and rpx leave the size empty.
            if (n > 0 && f->unit() == wxss::LengthUnit::Rpx)
                out.font_size = finite(double(n) * viewport_width / 750);
            break;
        case StyleValue::Kind::Number:
            if (n > 0) out.font_size = finite(n);
            break;
        case StyleValue::Kind::Text:
            out.font_size = length(f->text_value(), viewport_width);
            break;
        default:
            break;
        }
    }
    if (const StyleValue* w = styles.find("font-weight")) {
        // Unlike in the JSON reader, a weight of another kind leaves `bold` empty here.
        if (w->kind() == StyleValue::Kind::Text)
            out.bold = input::placeholder::weight_is_bold(w->text_value());
        else if (w->kind() == StyleValue::Kind::Number)
            out.bold = w->number_value() >= 600;
    }
    return out;
}

PlaceholderStyle PlaceholderStyle::of_node(const wxml::WxmlNode& node, const ComponentContext& ctx)
{
    const std::string_view fallback
        = node.tag == "textarea" ? "textarea-placeholder" : "input-placeholder";
    const wxss::StyleSheet* sheet = ctx.sheet.get();
    if (node.attrs.empty()) return from_class(fallback, sheet, ctx.viewport_width);
    const std::string* cls = node.get_attr("placeholder-class");
    // The default class applies only when `placeholder-class` is absent. An empty attribute names
    // no classes, so the default one is not used either.
    const std::string_view classes = cls ? std::string_view(*cls) : fallback;
    const PlaceholderStyle from_classes = from_class(classes, sheet, ctx.viewport_width);
    const std::string* inline_style = node.get_attr("placeholder-style");
    if (!inline_style) return from_classes;
    PlaceholderStyle out = from_inline(*inline_style, ctx.viewport_width);
    // Each test asks whether a field was given, not what it holds, so an inline weight of 400
    // (false) still beats a bold class. An inline style with only a colour keeps the size and
    // weight of the classes.
    if (!out.font_size) out.font_size = from_classes.font_size;
    if (!out.color) out.color = from_classes.color;
    if (!out.bold) out.bold = from_classes.bold;
    return out;
}

namespace input::placeholder {

bool weight_is_bold(std::string_view text)
{
    text = ascii::trim(text);
    // Quotes are stripped from each end independently and need not be paired.
    while (text.starts_with('"'))
        text.remove_prefix(1);
    while (text.ends_with('"'))
        text.remove_suffix(1);
    if (ascii::equals_ignore_case(text, "bold") || ascii::equals_ignore_case(text, "bolder"))
        return true;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    uint64_t weight = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), weight);
    // Digits must reach the end of the text, so "700px" is not bold.
    if (end != text.data() + text.size()) return false;
    // A number too large for 64 bits is still a weight above 600. from_chars reports it as out of
    // range after consuming all its digits, so the check above lets it through.
    return ec == std::errc::result_out_of_range || (ec == std::errc() && weight >= 600);
}

std::pair<float, bool> placeholder_font(const RenderNode& node, float scale)
{
    float size = node.style.font_size;
    if (auto it = node.attrs.find("__placeholder_fs"); it != node.attrs.end()) {
        const std::string_view t = it->second;
        float v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // A hint that is not entirely a finite number is ignored, and the node's own size stays.
        if (ec == std::errc() && end == t.data() + t.size() && std::isfinite(v)) size = v;
    }
    bool bold = font_weight::is_bold(node.style.font_weight);
    // The hint decides by its presence: "1" is bold and any other value is regular, even when the
    // node's own font is bold.
    if (auto it = node.attrs.find("__placeholder_bold"); it != node.attrs.end())
        bold = it->second == "1";
    // Both sizes are in CSS px until here, so a hint of "14" at scale 2 gives 28.
    return { scale * size, bold };
}

} // namespace input::placeholder

} // namespace zrv::components
