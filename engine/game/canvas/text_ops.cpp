#include "engine/game/canvas/text_ops.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <vector>

#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/ops.h"
#include "engine/js/js_runtime.h"
#include "engine/text/family.h"
#include "engine/text/text_renderer.h"

namespace zrv::game::canvas {

namespace {

std::shared_ptr<text::TextRenderer> renderer_of(const std::string& family)
{
    if (auto r = text::family::renderer_for_family(family)) return r;
    return text::shared_fonts();
}

// Where fill_text puts the baseline below y for each text baseline, in font sizes.
float baseline_shift(uint8_t baseline)
{
    switch (baseline) {
    case 0:
    case 1:
        return 0.8f;
    case 2:
        return 0.3f;
    case 4:
    case 5:
        return -0.2f;
    default:
        return 0;
    }
}

Result<void> set_number(JSContext* cx, JS::HandleObject obj, const char* name, double v)
{
    JS::RootedValue value(cx, JS::NumberValue(v));
    if (!JS_DefineProperty(cx, obj, name, value, JSPROP_ENUMERATE)) return js::pending_exception();
    return {};
}

} // namespace

namespace {

// The byte length of the white-space code point at the start of `text` (ASCII spaces and the
// Unicode spaces), 0 when it starts with anything else.
size_t space_at(std::string_view text)
{
    if (text.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto starts = [&](std::string_view seq) { return text.starts_with(seq); };
    if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9")
        || starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
        return 3;
    if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80
        && static_cast<unsigned char>(text[2]) >= 0x80
        && static_cast<unsigned char>(text[2]) <= 0x8A)
        return 3;
    return 0;
}

size_t space_before(std::string_view text)
{
    for (size_t n : { 1, 2, 3 })
        if (text.size() >= n && space_at(text.substr(text.size() - n)) == n) return n;
    return 0;
}

std::string_view trim_spaces(std::string_view text)
{
    while (size_t n = space_at(text))
        text.remove_prefix(n);
    while (size_t n = space_before(text))
        text.remove_suffix(n);
    return text;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A decimal number with an optional sign, fraction and exponent, and nothing else.
std::optional<double> decimal(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.starts_with('+')) return std::nullopt;
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e'))
            return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

bool is_keyword(const std::string& w, FontSpec& spec)
{
    if (w == "normal" || w == "small-caps") return true;
    if (w == "italic" || w == "oblique") {
        spec.style = w == "italic" ? 1 : 2;
        return true;
    }
    if (w == "bold" || w == "bolder") {
        spec.weight = 700;
        return true;
    }
    if (w == "lighter") {
        spec.weight = 300;
        return true;
    }
    if (w.size() == 3 && w[0] >= '1' && w[0] <= '9' && w[1] == '0' && w[2] == '0') {
        spec.weight = uint16_t((w[0] - '0') * 100);
        return true;
    }
    for (const char* stretch : { "condensed", "expanded", "semi-condensed", "semi-expanded",
             "extra-condensed", "extra-expanded", "ultra-condensed", "ultra-expanded" })
        if (w == stretch) return true;
    return false;
}

} // namespace

std::optional<FontSpec> FontSpec::parse(std::string_view text)
{
    text = trim_spaces(text);
    if (text.empty()) return std::nullopt;
    FontSpec spec;
    spec.weight = 400;
    spec.style = 0;
    std::string_view size_token;
    while (true) {
        size_t end = 0;
        while (end < text.size() && space_at(text.substr(end)) == 0)
            ++end;
        // A shorthand ends with a family after the size.
        if (end >= text.size()) return std::nullopt;
        const std::string_view token = text.substr(0, end);
        text.remove_prefix(end);
        text = trim_spaces(text);
        if (is_keyword(ascii_lower(token), spec)) continue;
        size_token = token;
        break;
    }
    const std::string size_part
        = ascii_lower(trim_spaces(size_token.substr(0, size_token.find('/'))));
    if (size_part.empty()) return std::nullopt;
    std::string_view number = size_part;
    double scale = 0;
    for (auto [unit, k] : { std::pair { std::string_view("px"), 1.0 }, { "pt", 4.0 / 3.0 },
             { "rem", 10.0 }, { "em", 10.0 }, { "%", 0.1 } }) {
        if (number.ends_with(unit)) {
            number.remove_suffix(unit.size());
            scale = k;
            break;
        }
    }
    if (scale == 0) return std::nullopt;
    const auto n = decimal(trim_spaces(number));
    if (!n || !std::isfinite(*n) || !(*n > 0)) return std::nullopt;
    const float size = float(*n * scale);
    if (!std::isfinite(size) || !(size > 0)) return std::nullopt;
    spec.size = size;
    const std::string_view family = trim_spaces(text);
    if (family.empty()) return std::nullopt;
    spec.family = std::string(family);
    return spec;
}

std::string FontSpec::to_css() const
{
    std::string out;
    if (style != 0) out += "italic ";
    if (weight == 700)
        out += "bold ";
    else if (weight != 400)
        out += fmt::format("{} ", weight);
    if (std::trunc(size) == size)
        out += fmt::format("{:.0f}px {}", size, family);
    else
        out += fmt::format("{}px {}", size, family);
    return out;
}

Result<void> text_op(Slot& slot, int32_t op, const Operands& in, JS::MutableHandleValue rval)
{
    rval.setUndefined();
    JSContext* cx = in.cx();
    if (op == kFont) {
        auto spec = FontSpec::parse(in.text(0));
        if (!spec) {
            rval.setNull();
            return {};
        }
        slot.ctx.set_font(fmt::format("{}px", spec->size));
        slot.font_family = spec->family;
        slot.font_size = spec->size;
        slot.font_weight = spec->weight;
        slot.font_style = spec->style;
        const std::string css = spec->to_css();
        JSString* s = JS_NewStringCopyN(cx, css.data(), css.size());
        if (!s) return js::pending_exception();
        rval.setString(s);
        return {};
    }
    const bool bold = slot.font_weight >= 600;
    if (op == kFillText || op == kStrokeText) {
        const std::string text = in.text(0);
        const float x = in.geom(1), y = in.geom(2);
        std::optional<float> max_width;
        if (in.size() > 3 && !in.at(3).isUndefined()) max_width = in.geom(3);
        if (!std::isfinite(x) || !std::isfinite(y) || text.empty()) return {};
        // A maximum width that is NaN draws nothing, as a negative one does.
        if (max_width && !(*max_width >= 0)) return {};
        auto renderer = renderer_of(slot.font_family);
        slot.ctx.fill_text(text, x, y, max_width, op == kStrokeText, renderer.get(), bold);
        return {};
    }
    if (op != kMeasureText) return {};
    const std::string text = in.text(0);
    auto renderer = renderer_of(slot.font_family);
    const float size = slot.font_size;
    float width = 0;
    text::InkBounds ink;
    if (renderer && !text.empty()) {
        width = renderer->measure_text_weighted(text, size, bold, 0);
        ink = renderer->ink_bounds(text, size, bold);
    }
    const auto& st = slot.ctx.state();
    const float align = st.text_align == 1 ? width / 2 : st.text_align == 2 ? width : 0;
    const float shift = baseline_shift(st.text_baseline) * size;
    JS::RootedObject obj(cx, JS_NewPlainObject(cx));
    if (!obj) return js::pending_exception();
    ZRV_TRY(set_number(cx, obj, "width", width));
    ZRV_TRY(set_number(cx, obj, "actualBoundingBoxLeft", align - ink.left));
    ZRV_TRY(set_number(cx, obj, "actualBoundingBoxRight", ink.right - align));
    ZRV_TRY(set_number(cx, obj, "actualBoundingBoxAscent", ink.ascent - shift));
    ZRV_TRY(set_number(cx, obj, "actualBoundingBoxDescent", ink.descent + shift));
    ZRV_TRY(set_number(cx, obj, "fontBoundingBoxAscent", size * 0.8f - shift));
    ZRV_TRY(set_number(cx, obj, "fontBoundingBoxDescent", size * 0.2f + shift));
    rval.setObject(*obj);
    return {};
}

} // namespace zrv::game::canvas
