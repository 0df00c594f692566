#include "engine/game/canvas/text_ops.h"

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

// Splits at white space outside quotes.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size()) break;
        size_t j = i;
        char quote = 0;
        while (j < text.size()) {
            const char c = text[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                break;
            }
            ++j;
        }
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

std::optional<float> number_with_unit(std::string_view word)
{
    const size_t slash = word.find('/');
    if (slash != std::string_view::npos) word = word.substr(0, slash);
    float scale = 0;
    for (auto [unit, k] : { std::pair { std::string_view("rem"), 16.0f }, { "px", 1.0f },
             { "pt", 4.0f / 3.0f }, { "em", 16.0f } }) {
        if (word.size() > unit.size() && word.ends_with(unit)) {
            word.remove_suffix(unit.size());
            scale = k;
            break;
        }
    }
    if (scale == 0) return std::nullopt;
    float v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v * scale;
}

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

std::optional<FontSpec> FontSpec::parse(std::string_view text)
{
    const std::vector<std::string_view> parts = words(text);
    FontSpec spec;
    size_t i = 0;
    for (; i < parts.size(); ++i) {
        const std::string_view w = parts[i];
        if (auto size = number_with_unit(w)) {
            spec.size = *size;
            break;
        }
        if (w == "normal" || w == "small-caps") continue;
        if (w == "italic") {
            spec.style = 1;
        } else if (w == "oblique") {
            spec.style = 2;
        } else if (w == "bold" || w == "bolder") {
            spec.weight = 700;
        } else if (w == "lighter") {
            spec.weight = 100;
        } else {
            int weight = 0;
            auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), weight);
            if (ec != std::errc() || end != w.data() + w.size() || weight < 1 || weight > 1000)
                return std::nullopt;
            spec.weight = uint16_t(weight);
        }
    }
    if (i >= parts.size() || i + 1 >= parts.size()) return std::nullopt;
    // The family list is the rest, as written (with its single spaces).
    const size_t from = size_t(parts[i + 1].data() - text.data());
    std::string_view family = text.substr(from);
    while (!family.empty() && std::isspace(static_cast<unsigned char>(family.back())))
        family.remove_suffix(1);
    if (family.empty()) return std::nullopt;
    spec.family = std::string(family);
    return spec;
}

std::string FontSpec::to_css() const
{
    std::string out;
    if (style == 1) out += "italic ";
    if (style == 2) out += "oblique ";
    if (weight == 700)
        out += "bold ";
    else if (weight != 400)
        out += fmt::format("{} ", weight);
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
