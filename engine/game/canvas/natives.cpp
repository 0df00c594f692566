/*
 * Gives game scripts their canvas calls by registering native functions on a JS runtime; each
 * turns loosely typed arguments into calls on one set of canvases and packs the answer as an
 * array, string, boolean or undefined. A failed lookup by id ends in undefined, false, an empty
 * data URL or a JSON error, not in an exception. Drawing goes through a single entry point that
 * tries the GPU first unless the slot is CPU-only, then falls back to the CPU copy and reports
 * pixel writes with cpu_wrote. Encoding and saving work from the CPU copy, so they sync it before
 * looking up the slot. The domain given at registration decides whether the shared canvas's pixels
 * may be read.
 */
#include "engine/game/canvas/natives.h"

#include <cmath>
#include <filesystem>
#include <fmt/format.h>
#include <optional>

#include "engine/base/file.h"
#include "engine/base/numeric.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/ops.h"
#include "engine/game/image/image_store.h"
#include "engine/game/slow_frame.h"
#include "engine/js/binary.h"
#include "engine/js/bridge_bin.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"
#include "engine/json/json.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::game::canvas {

namespace {

using Args = std::span<const JS::Value>;
using Native = js::FastNative;

// Script sees this text only from a save, as the "err" value; a refused encode gives "data:," and
// a refused pixel read an empty buffer.
constexpr std::string_view kSharedRefused = "主域不能读 sharedCanvas 的像素";

Result<void> number_array(
    JSContext* cx, std::initializer_list<double> items, JS::MutableHandleValue rval)
{
    // The vector keeps the values rooted while the array is allocated, since that allocation can
    // run the garbage collector.
    JS::RootedValueVector values(cx);
    for (double v : items)
        if (!values.append(JS::NumberValue(v))) return js::pending_exception();
    JSObject* array = JS::NewArrayObject(cx, values);
    if (!array) return js::pending_exception();
    rval.setObject(*array);
    return {};
}

Result<void> string_value(JSContext* cx, std::string_view text, JS::MutableHandleValue rval)
{
    JSString* s = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
    if (!s) return js::pending_exception();
    rval.setString(s);
    return {};
}

// `files`: the file root the game's engine fixed when its natives were registered.
std::string save_canvas(GameCanvases& set, uint32_t id, const JsonValue& options, bool refused,
    const std::filesystem::path& files)
{
    // Failures travel as JSON text with an "err" key, success as "tempFilePath", so the caller
    // tells them apart by key and no exception is raised.
    auto err = [](std::string_view why) { return json::write(JsonValue { { "err", why } }); };
    if (refused) return err(kSharedRefused);
    const Slot* slot = set.slot(id);
    if (!slot) return err("canvas not found");
    // Options that are not an object, a missing key and a non-number all give none, so each use
    // below picks its own default.
    auto num = [&](const char* key) -> std::optional<double> {
        if (!options.is_object()) return std::nullopt;
        auto it = options.find(key);
        if (it == options.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    bool jpeg = false;
    if (options.is_object())
        if (auto it = options.find("fileType"); it != options.end() && it->is_string())
            jpeg = it->get<std::string>() == "jpg";
    // The region needs both sides above 0. With x 10, width 100 and no height, h is 0, the region
    // stays empty and x is ignored; adding height 50 gives the region (10, 0, 100, 50).
    const uint32_t w = saturate_cast<uint32_t>(num("width").value_or(0));
    const uint32_t h = saturate_cast<uint32_t>(num("height").value_or(0));
    std::optional<Rect> region;
    if (w > 0 && h > 0)
        region
            = Rect { float(num("x").value_or(0)), float(num("y").value_or(0)), float(w), float(h) };
    const uint32_t dw = saturate_cast<uint32_t>(num("destWidth").value_or(0));
    const uint32_t dh = saturate_cast<uint32_t>(num("destHeight").value_or(0));
    const float quality = float(num("quality").value_or(1));
    auto bytes = slot->ctx.encode(jpeg, region, dw, dh, quality, 1.0f, 1.0f);
    if (bytes.is_error()) return err(bytes.error().message);
    // The file suffix follows the same flag as the encoder, and the script gets the virtual path,
    // never the host path written to.
    const wxfs::TempFile temp = wxfs::wxfile::new_temp(jpeg ? "jpg" : "png", files);
    const auto& data = bytes.value();
    auto written = write_file_private(temp.host_path.string(),
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (written.is_error()) return err(written.error().message);
    return json::write(JsonValue { { "tempFilePath", temp.virtual_path } });
}

} // namespace

Result<void> register_natives(js::JsRuntime& rt, std::shared_ptr<GameCanvases> canvases,
    std::shared_ptr<image::ImageStore> images, Domain domain)
{
    // Each lambda holds its own shared_ptr copy, so the canvases live at least as long as the
    // registered functions.
    auto set = canvases;
    // The main runtime never reads the shared canvas's pixels back.
    auto refused = [set, domain](uint32_t id) {
        // False for every id until a shared canvas exists, and always false outside the main
        // domain.
        return domain == Domain::Main && set->shared && *set->shared == id;
    };
    // A missing or non-numeric argument becomes id 0 and takes the ordinary lookup path.
    auto id_of = [](Args args, size_t i) {
        return saturate_cast<uint32_t>(
            float(i < args.size() && args[i].isNumber() ? args[i].toNumber() : 0.0));
    };

    ZRV_TRY(rt.register_fast("__game_canvas_new",
        [set](JSContext* cx, Args, JS::MutableHandleValue rval) -> Result<void> {
            const GameCanvases::Created c = set->create();
            // Script reads this by position: id, width, height, then 1 for the main canvas or 0
            // for another.
            return number_array(
                cx, { double(c.id), double(c.width), double(c.height), c.main ? 1.0 : 0.0 }, rval);
        }));
    ZRV_TRY(rt.register_fast("__game_canvas_shared",
        [set](JSContext* cx, Args, JS::MutableHandleValue rval) -> Result<void> {
            const GameCanvases::Created c = set->shared_canvas();
            return number_array(cx, { double(c.id), double(c.width), double(c.height) }, rval);
        }));
    ZRV_TRY(rt.register_fast("__game_canvas_size",
        [set, id_of](JSContext* cx, Args args, JS::MutableHandleValue rval) -> Result<void> {
            // Set first so that the early return for an unknown id already answers undefined.
            rval.setUndefined();
            const Slot* s = set->slot(id_of(args, 0));
            if (!s) return {};
            return number_array(cx, { double(s->width), double(s->height) }, rval);
        }));
    ZRV_TRY(rt.register_fast("__game_canvas_resize",
        [set, id_of](JSContext* cx, Args args, JS::MutableHandleValue rval) -> Result<void> {
            rval.setUndefined();
            auto num = [&](size_t i) {
                // NaN keeps an absent side distinct from an explicit 0 when it reaches resize.
                return i < args.size() && args[i].isNumber() ? args[i].toNumber() : NAN;
            };
            auto size = set->resize(id_of(args, 0), num(1), num(2));
            if (!size) return {};
            return number_array(cx, { double(size->first), double(size->second) }, rval);
        }));
    ZRV_TRY(rt.register_fast("__game_canvas_free",
        [set, id_of](JSContext*, Args args, JS::MutableHandleValue rval) -> Result<void> {
            rval.setUndefined();
            set->free(id_of(args, 0));
            return {};
        }));
    ZRV_TRY(rt.register_fast("__game_canvas_ctx",
        [set, id_of](JSContext* cx, Args args, JS::MutableHandleValue rval) -> Result<void> {
            const bool two_d = args.size() > 1 && args[1].isString()
                && js::string_to_utf8(cx, args[1].toString()).value_or(std::string()) == "2d";
            Slot* s = set->slot(id_of(args, 0));
            bool granted = false;
            if (s && two_d) {
                // Only the first "2d" request sets the baseline and the kind; a repeat skips this,
                // so a baseline the script has changed since is kept. A slot already holding
                // another kind is left alone and the answer is false.
                if (s->kind == kKindNone) {
                    s->ctx.set_text_baseline("alphabetic");
                    s->kind = kKind2d;
                    set->choose_2d(id_of(args, 0));
                }
                granted = s->kind == kKind2d;
            }
            rval.setBoolean(granted);
            return {};
        }));
    ZRV_TRY(rt.register_fast("__game_canvas_encode",
        [set, id_of, refused](
            JSContext* cx, Args args, JS::MutableHandleValue rval) -> Result<void> {
            const std::string type = args.size() > 1 && args[1].isString()
                ? js::string_to_utf8(cx, args[1].toString()).value_or(std::string())
                : std::string();
            // A substring match, so "image/jpeg" and "image/jpg" both select JPEG; an empty or
            // other type gives PNG.
            const bool jpeg
                = type.find("jpeg") != std::string::npos || type.find("jpg") != std::string::npos;
            double quality = 0.92;
            if (args.size() > 2 && args[2].isNumber() && std::isfinite(args[2].toNumber()))
                quality = args[2].toNumber();
            const uint32_t id = id_of(args, 0);
            // Must come before encode, which would otherwise miss drawing that so far exists only
            // in the texture.
            set->sync_cpu(id);
            const Slot* s = set->slot(id);
            if (!s || s->width == 0 || s->height == 0 || refused(id))
                return string_value(cx, "data:,", rval);
            auto bytes = s->ctx.encode(jpeg, std::nullopt, 0, 0, float(quality), 1.0f, 1.0f);
            if (bytes.is_error()) return string_value(cx, "data:,", rval);
            return string_value(cx,
                fmt::format("data:image/{};base64,{}", jpeg ? "jpeg" : "png",
                    js::bridge_bin::base64_encode(bytes.value())),
                rval);
        }));
    // The init capture evaluates root() once, here at registration, so later saves keep using that
    // root.
    ZRV_TRY(rt.register_fast("__game_canvas_save",
        [set, id_of, refused, files = wxfs::wxfile::root()](
            JSContext* cx, Args args, JS::MutableHandleValue rval) -> Result<void> {
            JsonValue options;
            // Missing or unparsable options stay null, which save_canvas reads as a PNG of the
            // whole canvas at quality 1.
            if (args.size() > 1 && args[1].isString())
                if (auto parsed = json::parse(
                        js::string_to_utf8(cx, args[1].toString()).value_or(std::string()));
                    parsed.is_ok())
                    options = parsed.release_value();
            const uint32_t id = id_of(args, 0);
            set->sync_cpu(id);
            return string_value(cx, save_canvas(*set, id, options, refused(id), files), rval);
        }));
    return rt.register_fast("__game_2d",
        [set, images, refused](
            JSContext* cx, Args args, JS::MutableHandleValue rval) -> Result<void> {
            rval.setUndefined();
            const uint32_t id = args.empty() || !args[0].isNumber()
                ? 0
                : saturate_cast<uint32_t>(float(args[0].toNumber()));
            const int32_t op = args.size() < 2 || !args[1].isNumber()
                ? 0
                : saturate_cast<int32_t>(float(args[1].toNumber()));
            // Timed for the slow-frame report only while the profiler is on.
            std::optional<slow_frame::Timer2d> timed;
            // Declared at function scope so that it spans every return path below, GPU and CPU
            // alike.
            if (slow_frame::threshold_ms()) timed.emplace(op);
            // Operands are numbered after the id and op: in.index(0) reads args[2].
            const Operands in(cx, args.size() > 2 ? args.subspan(2) : Args {});
            const bool main = set->is_main(id);
            if (const Slot* target = set->slot(id); target && target->gpu != GpuState::CpuOnly) {
                // True means the GPU took the op and nothing is left to do; false falls through to
                // the CPU code below, which must then be able to handle the same op.
                if (op == kDrawImage ? set->gpu_draw_image(images.get(), id, in)
                                     : set->gpu_op(id, op, in)) {
                    if (main) set->main_dirty = true;
                    return {};
                }
                // Only the ops that read or write pixels need the CPU copy current: state and
                // path ops leave the texture where it is.
                if (writes_pixels(op) || op == kGetImageData) set->sync_cpu(id);
            }
            if (op == kDrawImage || op == kPattern) {
                // Operands 0 and 1 are the source's kind (1 image, 2 canvas) and id. Passing the
                // target id makes a canvas drawn onto itself read from a copy taken here, before
                // any drawing.
                auto src = source(*set, images.get(), in.index(0), in.index(1), id);
                Slot* target = set->slot(id);
                if (!target) return {};
                // A pattern only changes the fill or stroke source, so it reports no write and
                // leaves main_dirty alone.
                if (op == kDrawImage) set->cpu_wrote(id);
                // An unavailable source answers false and draws nothing, while a drawImage that
                // goes ahead leaves the result undefined.
                if (!src) {
                    rval.setBoolean(false);
                    return {};
                }
                if (op == kPattern) {
                    // A repetition that is not a string is passed as none, which set_pattern
                    // treats as "repeat"; an unknown word makes it return false with the old
                    // source kept. Operand 3 picks stroke over fill.
                    rval.setBoolean(set_pattern(*target, *src,
                        in.is_string(2) ? std::optional(in.text(2)) : std::nullopt, in.flag(3)));
                    return {};
                }
                draw_image(*target, *src, in);
                if (main) set->main_dirty = true;
                return {};
            }
            Slot* slot = set->slot(id);
            if (!slot) return {};
            // Has to stand before op_2d, which would otherwise be handed the read; the script
            // still receives an ArrayBuffer, of length 0.
            if (op == kGetImageData && refused(id)) {
                JSObject* empty = js::binary::array_buffer(cx, {});
                if (!empty) return js::pending_exception();
                rval.setObject(*empty);
                return {};
            }
            if (op == kFillText || op == kStrokeText || op == kMeasureText || op == kFont) {
                ZRV_TRY(text_op(*slot, op, in, rval));
            } else {
                ZRV_TRY(op_2d(*slot, op, in, rval));
            }
            // Reached only when the op succeeded. The write is reported for any canvas, but
            // main_dirty is raised only when the target is the main one.
            if (writes_pixels(op)) {
                set->cpu_wrote(id);
                if (main) set->main_dirty = true;
            }
            return {};
        });
}

} // namespace zrv::game::canvas
