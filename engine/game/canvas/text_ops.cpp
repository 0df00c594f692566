/*
 * Handles a canvas slot's text operations: setting the font, filling or stroking text, and
 * measuring it. A font operation stores family, size, weight and style in the Slot, and later
 * draws and measurements read them back, so the font has to be set before the text it should apply
 * to. Drawing goes through the slot's context, while measuring asks the renderer for advance and
 * ink bounds and restates them relative to the current alignment and baseline. Weights of 600 and
 * up count as bold in both.
 */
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

// Falls back to the shared fonts when the family has no renderer of its own. Callers keep the
// shared_ptr in a local, so the renderer stays alive while its raw pointer is in use.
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

float text_advance(const Slot& slot, const std::string& text)
{
    auto renderer = renderer_of(slot.font_family);
    if (!renderer || text.empty()) return 0;
    // Measured as it is drawn: tabs and line breaks count as spaces.
    const std::optional<std::string> one_line = components::canvas::one_line_text(text);
    return renderer->measure_text_weighted(
        one_line ? *one_line : text, slot.font_size, slot.font_weight >= 600, 0);
}

Result<void> text_op(Slot& slot, int32_t op, const Operands& in, JS::MutableHandleValue rval)
{
    rval.setUndefined();
    JSContext* cx = in.cx();
    if (op == kFont) {
        auto spec = FontSpec::parse(in.text(0));
        if (!spec) {
            // null tells the script that the font string was rejected. The slot keeps its previous
            // font, as nothing has been written to it yet.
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
    // Measured as it is drawn: tabs and line breaks count as spaces.
    std::string text = in.text(0);
    if (auto one_line = components::canvas::one_line_text(text)) text = std::move(*one_line);
    auto renderer = renderer_of(slot.font_family);
    const float size = slot.font_size;
    float width = 0;
    text::InkBounds ink;
    if (renderer && !text.empty()) {
        width = renderer->measure_text_weighted(text, size, bold, 0);
        ink = renderer->ink_bounds(text, size, bold);
    }
    const auto& st = slot.ctx.state();
    // Distance from the text's left edge to the alignment point. With width 40 and alignment 1 it
    // is 20, so ink from 1 to 38 gives a left extent of 19 and a right extent of 18.
    const float align = st.text_align == 1 ? width / 2 : st.text_align == 2 ? width : 0;
    // Moves the vertical metrics from the baseline to the point y refers to. At size 20 a shift of
    // 0.3 is 6, so the font box reports 16 - 6 = 10 above and 4 + 6 = 10 below.
    const float shift = baseline_shift(st.text_baseline) * size;
    // Rooted because defining the properties can trigger a garbage collection. rval is set last,
    // so a failed definition leaves it undefined.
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
