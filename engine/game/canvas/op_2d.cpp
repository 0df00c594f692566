/*
 * Runs one numbered 2D canvas operation on the CPU, against the context held in a slot. The
 * dispatcher reads its operands by position through `Operands`, checks them, then calls the
 * context directly or, for shadows, compositing and gradients, builds a JSON command for the
 * shared canvas interpreter. An ignored call still returns success; a failed result means a
 * JavaScript exception is already pending. The code works on `slot.ctx` alone and leaves the
 * slot's GPU state and write count alone, so keeping the CPU and GPU copies in step is up to the
 * caller.
 */
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/numeric.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/ops.h"
#include "engine/js/binary.h"
#include "engine/js/js_runtime.h"
#include "engine/js/natives.h"
#include "engine/js/value_text.h"
#include "engine/json/json.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/renderer/components/canvas/commands.h"

namespace zrv::game::canvas {

namespace {

namespace cmd = components::canvas::commands;

// The most states one context keeps saved.
constexpr size_t kMaxSaved = 1024;
// The most bytes one getImageData may read.
constexpr uint64_t kMaxReadBytes = 268'435'456;

// Throws first and then wraps the pending exception, so a caller can return this result directly.
Result<void> range_error(JSContext* cx, std::string_view message)
{
    js::fast_fn::throw_typed(cx, JSEXN_RANGEERR, message);
    return js::pending_exception();
}

// JSON has no NaN or infinity, so a missing or non-finite operand travels to the command
// interpreter as null.
JsonValue number_or_null(float v)
{
    return std::isfinite(v) ? JsonValue(double(v)) : JsonValue();
}

// The numeric elements of an array operand as 32-bit floats; other elements are skipped and a
// non-array gives the empty list.
Result<std::vector<float>> dash_list(const Operands& in, size_t i)
{
    std::vector<float> out;
    if (i >= in.size() || !in.at(i).isObject()) return out;
    JSContext* cx = in.cx();
    JS::RootedObject array(cx, &in.at(i).toObject());
    bool is_array = false;
    if (!JS::IsArrayObject(cx, array, &is_array)) return js::pending_exception();
    if (!is_array) return out;
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length)) return js::pending_exception();
    JS::RootedValue item(cx);
    // The cap bounds the loop whatever length the script sets: an array of length 4294967295 is
    // read up to element 65535 and the rest is dropped. Each read can fail with an exception,
    // which ends the whole list.
    for (uint32_t k = 0; k < length && k < 65536; ++k) {
        if (!JS_GetElement(cx, array, k, &item)) return js::pending_exception();
        if (item.isNumber()) out.push_back(float(item.toNumber()));
    }
    return out;
}

// Text that does not parse leaves the colour and any gradient or pattern as they were; the boolean
// result tells the caller which case occurred.
void parse_color_into(Slot& slot, bool stroke, const std::string& text, JS::MutableHandleValue rval)
{
    // The colour replaces any gradient or pattern of that paint.
    const auto colour = color_parse::parse_color_str(text);
    if (colour) {
        auto& st = slot.ctx.state();
        (stroke ? st.stroke_color : st.fill_color) = *colour;
        (stroke ? st.stroke_source : st.fill_source).reset();
    }
    rval.setBoolean(colour.has_value());
}

} // namespace

// Going through a 32-bit float keeps whole numbers exact only up to 16777216: an operand of
// 16777217 comes out as 16777216.
uint32_t Operands::index(size_t i) const
{
    return saturate_cast<uint32_t>(
        float(i < m_values.size() && m_values[i].isNumber() ? m_values[i].toNumber() : 0.0));
}

std::string Operands::text(size_t i) const
{
    if (!is_string(i)) return {};
    return js::string_to_utf8(m_cx, m_values[i].toString()).value_or(std::string());
}

Result<void> op_2d(Slot& slot, int32_t op, const Operands& in, JS::MutableHandleValue rval)
{
    // Set before any check, so an early return answers undefined; only operations with something
    // to report overwrite it.
    rval.setUndefined();
    Canvas2DContext& ctx = slot.ctx;
    // A missing or non-numeric operand reads as NaN here, which is what the finite checks below
    // catch.
    auto g = [&](size_t i) { return in.geom(i); };
    switch (op) {
    case kFillRect:
    case kStrokeRect:
    case kClearRect:
        // One unusable operand drops the whole call without an exception, so `fillRect(0, 0, 10)`
        // draws nothing.
        if (!in.finite(0, 4)) return {};
        if (op == kFillRect)
            ctx.fill_rect(g(0), g(1), g(2), g(3));
        else if (op == kStrokeRect)
            ctx.stroke_rect(g(0), g(1), g(2), g(3));
        else
            ctx.clear_rect(g(0), g(1), g(2), g(3));
        return {};
    case kBeginPath:
        ctx.begin_path();
        return {};
    case kClosePath:
        ctx.close_path();
        return {};
    case kMoveTo:
    case kLineTo:
        if (!in.finite(0, 2)) return {};
        if (op == kMoveTo)
            ctx.move_to(g(0), g(1));
        else
            ctx.line_to(g(0), g(1));
        return {};
    case kArc:
        if (!in.finite(0, 5)) return {};
        // Tested after the finite check, so a NaN radius is silently ignored while a radius of -1
        // throws.
        if (g(2) < 0) return range_error(in.cx(), "arc: 半径不能为负（IndexSizeError）");
        ctx.arc(in.flag(5), g(0), g(1), g(2), g(3), g(4));
        return {};
    case kRect:
        if (in.finite(0, 4)) ctx.rect(g(0), g(1), g(2), g(3));
        return {};
    case kQuadTo:
        if (in.finite(0, 4)) ctx.quadratic_curve_to(g(0), g(1), g(2), g(3));
        return {};
    case kBezierTo:
        if (in.finite(0, 6)) ctx.bezier_curve_to(g(0), g(1), g(2), g(3), g(4), g(5));
        return {};
    case kArcTo:
        if (in.finite(0, 5)) ctx.arc_to(g(0), g(1), g(2), g(3), g(4));
        return {};
    case kEllipse:
        if (in.finite(0, 7)) ctx.ellipse(g(0), g(1), g(2), g(3), g(4), g(5), g(6), in.flag(7));
        return {};
    case kFill:
        ctx.fill(true);
        return {};
    case kStroke:
        ctx.stroke();
        return {};
    case kClip:
        ctx.clip(true);
        return {};
    case kSave:
        // At the limit the state is not pushed and the answer is false; a successful save answers
        // undefined. The caller can use this to keep its own save depth matched with later
        // restores.
        if (ctx.saved_count() >= kMaxSaved) {
            rval.setBoolean(false);
            return {};
        }
        ctx.save();
        return {};
    case kRestore:
        ctx.restore();
        return {};
    case kTranslate:
        if (in.finite(0, 2)) ctx.translate(g(0), g(1));
        return {};
    case kRotate:
        if (in.finite(0, 1)) ctx.rotate(g(0));
        return {};
    case kScale:
        if (in.finite(0, 2)) ctx.scale(g(0), g(1));
        return {};
    case kSetTransform:
        if (in.finite(0, 6))
            ctx.set_transform_pre({ g(0), g(1), g(2), g(3), g(4), g(5) }, 1.0f, 1.0f);
        return {};
    case kTransform:
        if (in.finite(0, 6)) ctx.transform_by({ g(0), g(1), g(2), g(3), g(4), g(5) });
        return {};
    case kResetTransform: {
        // Back to the device scale, not to the plain identity: with a ratio of 2 the user point
        // (10, 5) lands on device pixel (20, 10).
        const float s = ctx.dpr();
        ctx.state().transform = { s, 0, 0, s, 0, 0 };
        return {};
    }
    case kFillStyle:
    case kStrokeStyle:
        parse_color_into(slot, op == kStrokeStyle, in.text(0), rval);
        return {};
    case kLineWidth:
        // Zero, negative and non-finite widths keep the previous one.
        if (std::isfinite(g(0)) && g(0) > 0) ctx.state().line_width = g(0);
        return {};
    case kGlobalAlpha:
        // Out-of-range values are ignored, not clamped: 1.5 leaves the old alpha in place.
        if (std::isfinite(g(0)) && g(0) >= 0 && g(0) <= 1)
            ctx.state().global_alpha = std::clamp(g(0), 0.0f, 1.0f);
        return {};
    case kTextAlign: {
        const std::string t = in.text(0);
        // The codes 0, 1 and 2 are also read by the GPU route to place a text's box, so both must
        // agree. Unknown text sets 0 and does not keep the old alignment.
        ctx.state().text_align = t == "end" || t == "right" ? 2 : t == "center" ? 1 : 0;
        return {};
    }
    case kTextBaseline:
        ctx.set_text_baseline(in.text(0));
        return {};
    case kLineCap: {
        const std::string t = in.text(0);
        // An unrecognised cap sets butt instead of keeping the previous one; joins fall back to
        // miter in the same way.
        ctx.set_line_cap(t == "square" || t == "round" ? t : "butt");
        return {};
    }
    case kLineJoin: {
        const std::string t = in.text(0);
        ctx.set_line_join(t == "round" || t == "bevel" ? t : "miter");
        return {};
    }
    case kMiterLimit:
        if (std::isfinite(g(0)) && g(0) > 0) ctx.state().miter_limit = g(0);
        return {};
    case kLineDash:
        // If reading the array throws, the operation returns here and the old dash pattern stays.
        ctx.set_line_dash(ZRV_TRY(dash_list(in, 0)));
        return {};
    case kLineDashOffset:
        if (std::isfinite(g(0))) ctx.state().line_dash_offset = g(0);
        return {};
    case kShadow:
        // A colour that is not a string becomes fully transparent, which the GPU route's shadow
        // test counts as no shadow.
        cmd::run_command(ctx,
            JsonValue { { "type", "setShadow2d" }, { "blur", number_or_null(g(0)) },
                { "color", in.is_string(1) ? in.text(1) : std::string("rgba(0,0,0,0)") },
                { "offsetX", number_or_null(g(2)) }, { "offsetY", number_or_null(g(3)) } });
        return {};
    case kComposite:
        cmd::run_command(ctx, JsonValue { { "type", "setComposite" }, { "op", in.text(0) } });
        return {};
    case kGradient: {
        if (!in.is_string(0)) return {};
        auto parsed = json::parse(in.text(0));
        // Malformed JSON or a non-object leaves the current paint unchanged, with no exception.
        if (parsed.is_error() || !parsed.value().is_object()) return {};
        JsonValue command = parsed.release_value();
        // Overwrites any type the text carried. A "src" member with operand 1 true gives
        // "setStrokePattern"; no "src" and no true flag gives "setFillGradient".
        command["type"] = std::string("set") + (in.flag(1) ? "Stroke" : "Fill")
            + (command.contains("src") ? "Pattern" : "Gradient");
        cmd::run_command(ctx, command);
        return {};
    }
    case kGetImageData: {
        // Sizes below one pixel are refused, so 0.5 throws, and so does a negative width.
        if (!in.finite(0, 4) || !(g(2) >= 1) || !(g(3) >= 1))
            return range_error(in.cx(), "getImageData: 宽高必须为正数（IndexSizeError）");
        const uint32_t w = saturate_cast<uint32_t>(g(2));
        const uint32_t h = saturate_cast<uint32_t>(g(3));
        // The limit itself is allowed: 8192 by 8192 takes exactly 268435456 bytes and is read,
        // while 8193 by 8192 takes 268468224 and throws.
        if (uint64_t(w) * h * 4 > kMaxReadBytes)
            return range_error(in.cx(), "getImageData: 区域过大");
        std::vector<uint8_t> bytes = ctx.read_rgba(g(0), g(1), w, h, 1.0f, 1.0f);
        // The reader refuses more than it can lay out; the caller still gets its size.
        bytes.resize(size_t(uint64_t(w) * h * 4));
        JSObject* buffer = js::binary::array_buffer(in.cx(), std::move(bytes));
        if (!buffer) return js::pending_exception();
        rval.setObject(*buffer);
        return {};
    }
    case kPutImageData: {
        const uint32_t w = in.index(1);
        const uint32_t h = in.index(2);
        // Comes before the data checks, so a non-finite position returns quietly even when the
        // data operand is not binary.
        if (!std::isfinite(g(3)) || !std::isfinite(g(4))) return {};
        // `Operands::at` does no bounds check, so a missing operand is replaced by undefined here
        // and then fails as non-binary data.
        JS::RootedValue bytes_value(in.cx(), in.size() > 0 ? in.at(0) : JS::UndefinedValue());
        auto view = js::binary::view(in.cx(), bytes_value);
        if (!view) {
            js::fast_fn::throw_typed(in.cx(), JSEXN_TYPEERR, "imageData.data 不是二进制数据");
            return js::pending_exception();
        }
        if (view->length > js::binary::kMaxCrossing) {
            js::fast_fn::throw_typed(in.cx(), JSEXN_RANGEERR, "imageData.data 太大");
            return js::pending_exception();
        }
        const uint64_t need = uint64_t(w) * h * 4;
        js::binary::with_bytes(in.cx(), bytes_value, [&](std::span<const uint8_t> data) {
            // Data too short for the stated size draws nothing and throws nothing: 10 by 10 needs
            // 400 bytes, so 399 are ignored. Extra bytes are accepted.
            if (w == 0 || h == 0 || data.size() < need) return 0;
            ctx.put_image_data(data, w, h, g(3), g(4), 1.0f, 1.0f);
            return 0;
        });
        return {};
    }
    case kPointInPath:
    case kPointInStroke:
        // For `kPointInPath` operand 2 is passed inverted, so anything but the boolean true counts
        // as true here; `kPointInStroke` ignores that operand.
        rval.setBoolean(ctx.is_point_in_path(
            g(0), g(1), op == kPointInPath ? !in.flag(2) : true, op == kPointInStroke));
        return {};
    case kColorCheck:
        // Only tests whether the text parses; no paint changes.
        rval.setBoolean(color_parse::parse_color_str(in.text(0)).has_value());
        return {};
    // Text, image and unknown codes end here as a successful no-op, so the caller must send text
    // and image operations to their own functions.
    default:
        return {};
    }
}

} // namespace zrv::game::canvas
