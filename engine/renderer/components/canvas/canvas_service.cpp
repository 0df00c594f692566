/*
 * Gives scripts native functions that take strings and answer with a string: text width, pixels,
 * encoded images, hit tests, saved files and backing sizes. The calls that look at a canvas's
 * content share one event queue with the rest of the app. Each of them first runs the draw batches
 * still queued for its canvas, then takes the manager lock and looks the context up, so the answer
 * includes drawing that was queued before the call. An unknown canvas gets a fixed answer or an
 * error text instead of a failed call. The service is installed in place of the plain base
 * service.
 */
#include "engine/renderer/components/canvas/lifecycle.h"

#include "engine/base/file.h"
#include "engine/js/bridge.h"
#include "engine/js/bridge_bin.h"
#include "engine/js/bridge_services.h"
#include "engine/js/js_runtime.h"
#include "engine/json/json.h"
#include "engine/renderer/components/canvas/commands.h"
#include "engine/renderer/components/canvas/image_src.h"
#include "engine/renderer/components/canvas/manager.h"
#include "engine/renderer/components/canvas/text_font.h"
#include "engine/text/text_renderer.h"
#include "engine/wxfs/wxfile.h"

#include <charconv>
#include <cmath>
#include <typeinfo>

namespace zrv::components::canvas {

namespace {

// The most pixels one read-back answers.
constexpr uint64_t kMaxReadPixels = 67'108'864;

// A missing argument reads as the empty string, which the parsers below turn into the same
// fallback as malformed text. The empty string is static because a reference to it is returned.
const std::string& arg(const std::vector<std::string>& args, size_t i)
{
    static const std::string kEmpty;
    return i < args.size() ? args[i] : kEmpty;
}

// Reads the text as a number only when all of it is one: "12px" stops at the p and gives nothing.
// The leading plus is skipped because from_chars does not accept one. "inf" and "nan" do parse, so
// callers have to cope with values that are not finite.
std::optional<double> decimal(std::string_view text)
{
    double value = 0;
    const char* first = text.data();
    if (!text.empty() && text[0] == '+') ++first;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || first == end) return std::nullopt;
    return value;
}

// Truncates to a whole size: "300.9" gives 300 and "0.5" gives 0. The negated comparison also
// sends NaN to 0, and large values stop at the 32-bit limit, since casting a double outside the
// range is undefined.
uint32_t size_arg(std::string_view text)
{
    const double v = decimal(text).value_or(0);
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 4294967295u : uint32_t(v);
}

// Text that does not parse becomes a null value, which commands::pre reads as a ratio of 1 on both
// axes.
JsonValue parse_or_null(std::string_view text)
{
    auto v = json::parse(text);
    return v.is_ok() ? v.release_value() : JsonValue();
}

// Runs the queued batches of one canvas, in queue order, leaving every other event queued.
void flush_canvas(js::EventQueue& events, const std::string& key)
{
    std::vector<js::BridgeEvent> mine;
    {
        // Only the split happens under the queue's lock. The batches run after it is released, so
        // a thread waiting to use the queue does not wait for the drawing as well.
        std::lock_guard lock(events.lock);
        std::vector<js::BridgeEvent> all;
        all.swap(events.events);
        for (auto& e : all) {
            auto* draw = std::get_if<js::bridge_event::CanvasDraw>(&e);
            if (draw && draw->canvas_key == key)
                mine.push_back(std::move(e));
            else
                events.events.push_back(std::move(e));
        }
    }
    for (auto& e : mine) {
        auto& draw = std::get<js::bridge_event::CanvasDraw>(e);
        manager::execute_canvas_draw(draw.canvas_key, draw.commands);
    }
}

// Fixed notation keeps exponents out of the answer. The shortest exact digits of a float fit the
// buffer even at the ends of its range, with 39 digits before the point or about 45 after it.
std::string float_text(float v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

// Arguments are the font size, 10 when unreadable, and the text. Without shared fonts the width is
// "0".
std::string measure_text(const std::vector<std::string>& args)
{
    const double size = decimal(arg(args, 0)).value_or(10);
    auto fonts = text::shared_fonts();
    if (!fonts) return "0";
    const std::optional<std::string> one_line = one_line_text(arg(args, 1));
    const std::string& t = one_line ? *one_line : arg(args, 1);
    // size() counts bytes, not characters: in UTF-8 two Chinese characters take 6 bytes and
    // already go through the first call.
    const float width = t.size() >= 5
        ? fonts->measure_text_weighted(t, float(size), false, 0)
        : fonts->measure_text_weighted_uncached(t, float(size), false, 0);
    return float_text(width);
}

// Arguments are key, x, y, width, height and ratio. The answer is Base64 of four bytes a pixel. An
// unknown canvas reads as all zeros of the requested size, while a refused size gives an empty
// string.
std::string read(js::EventQueue& events, const std::vector<std::string>& args)
{
    const std::string& key = arg(args, 0);
    flush_canvas(events, key);
    const auto [sx, sy] = commands::pre(parse_or_null(arg(args, 5)));
    const uint32_t w = size_arg(arg(args, 3)), h = size_arg(arg(args, 4));
    // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 and pass. 8192 x
    // 8192 is exactly the limit and is still answered.
    if (w == 0 || h == 0 || uint64_t(w) * h > kMaxReadPixels) return "";
    std::vector<uint8_t> bytes;
    {
        // The context pointer is used only while the manager lock is held; the Base64 step needs
        // just the copied bytes and runs after the release.
        auto held = manager::lock();
        if (auto* ctx = manager::instance(held).context(key))
            bytes = ctx->read_rgba(float(decimal(arg(args, 1)).value_or(0)),
                float(decimal(arg(args, 2)).value_or(0)), w, h, sx, sy);
        else
            bytes.assign(size_t(w) * h * 4, 0);
    }
    return js::bridge_bin::base64_encode(bytes);
}

std::string encode(js::EventQueue& events, const std::vector<std::string>& args)
{
    const std::string& key = arg(args, 0);
    flush_canvas(events, key);
    const bool jpeg = arg(args, 1) == "jpeg";
    const auto [sx, sy] = commands::pre(parse_or_null(arg(args, 3)));
    const float quality = float(decimal(arg(args, 2)).value_or(0.92));
    // Starting from an error lets an unknown canvas take the same exit as a failed encode: the
    // bare "data:,".
    Result<std::vector<uint8_t>> bytes = Error::make(ErrorKind::NotFound, "canvas not found");
    {
        auto held = manager::lock();
        if (auto* ctx = manager::instance(held).context(key))
            bytes = ctx->encode(jpeg, std::nullopt, 0, 0, quality, sx, sy);
    }
    if (bytes.is_error()) return "data:,";
    return std::string("data:image/") + (jpeg ? "jpeg" : "png") + ";base64,"
        + js::bridge_bin::base64_encode(bytes.value());
}

std::string hit(js::EventQueue& events, const std::vector<std::string>& args)
{
    const std::string& key = arg(args, 0);
    flush_canvas(events, key);
    // Held until the return, because the hit test may replace the context's current path for a
    // while and must put it back before another holder of the lock sees it.
    auto held = manager::lock();
    auto* ctx = manager::instance(held).context(key);
    if (!ctx) return "false";
    return commands::hit_test_json(*ctx, arg(args, 1)) ? "true" : "false";
}

// `files`: the file root the app's engine fixed when it was made.
std::string save(js::EventQueue& events, const std::vector<std::string>& args,
    const std::filesystem::path& files)
{
    const std::string& key = arg(args, 0);
    flush_canvas(events, key);
    // Options that are not an object are no error: every option then takes its fallback and the
    // canvas is saved as PNG.
    const JsonValue o = parse_or_null(arg(args, 1));
    auto number = [&](const char* name, double fallback) {
        if (!o.is_object()) return fallback;
        auto it = o.find(name);
        return it != o.end() && it->is_number() ? it->get<double>() : fallback;
    };
    std::string file_type = "png";
    if (o.is_object())
        if (auto it = o.find("fileType"); it != o.end() && it->is_string())
            file_type = it->get<std::string>();
    // The comparison is exact, so "JPG" in capitals is saved as PNG.
    const bool jpeg = file_type == "jpg" || file_type == "jpeg";
    const auto [sx, sy] = commands::pre(o);
    // A region needs both a width and a height above zero; without them x and y have no effect.
    std::optional<Rect> region;
    const double rw = number("width", 0), rh = number("height", 0);
    if (rw > 0 && rh > 0)
        region = Rect { float(number("x", 0)), float(number("y", 0)), float(rw), float(rh) };
    // Going through text reuses the clamping of size_arg: 750.5 becomes "750.500000" and then 750,
    // and a negative size becomes 0.
    const uint32_t tw = size_arg(std::to_string(number("destWidth", 0)));
    const uint32_t th = size_arg(std::to_string(number("destHeight", 0)));
    Result<std::vector<uint8_t>> bytes = Error::make(ErrorKind::NotFound, "canvas not found");
    {
        auto held = manager::lock();
        if (auto* ctx = manager::instance(held).context(key))
            bytes = ctx->encode(jpeg, region, tw, th, float(number("quality", 1)), sx, sy);
    }
    // The answer holds either "err" or "tempFilePath", never both.
    JsonValue out = JsonValue::object();
    if (bytes.is_error()) {
        out["err"] = bytes.error().message;
        return json::write(out);
    }
    // The bytes are written to the host path, while the script is told only the virtual one.
    const wxfs::TempFile file = wxfs::wxfile::new_temp(jpeg ? "jpg" : "png", files);
    const auto& data = bytes.value();
    if (auto w = write_file_private(file.host_path.string(),
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        w.is_error()) {
        out["err"] = w.error().message;
        return json::write(out);
    }
    out["tempFilePath"] = file.virtual_path;
    return json::write(out);
}

// Sizes a canvas's backing ahead of any paint: an off-screen canvas at ratio 1, or (with a
// ratio) a page canvas the page has not painted, such as a poster canvas parked outside the
// visible band, which would otherwise be drawn and exported at the default size.
std::string offscreen(const std::vector<std::string>& args)
{
    const double w = decimal(arg(args, 1)).value_or(300), h = decimal(arg(args, 2)).value_or(150);
    const double ratio = decimal(arg(args, 3)).value_or(1);
    auto held = manager::lock();
    // Both limits keep the casts in range: a width of "inf" becomes 1e9, while zero, negative and
    // NaN become 0. A ratio that is not finite and positive counts as 1, and 32 is cut to 16.
    manager::instance(held).sync_backing(arg(args, 0), w > 0 ? uint32_t(std::min(w, 1e9)) : 0,
        h > 0 ? uint32_t(std::min(h, 1e9)) : 0,
        std::isfinite(ratio) && ratio > 0 ? float(std::min(ratio, 16.0)) : 1.0f);
    return "undefined";
}

class CanvasNatives final : public js::CanvasService {
public:
    void execute_draw(const std::string& key, const std::string& commands) override
    {
        manager::execute_canvas_draw(key, commands);
    }

    // The functions that need the queue capture the shared pointer by value, so the queue lives as
    // long as they do.
    Result<void> register_natives(
        js::JsRuntime& rt, std::shared_ptr<js::EventQueue> events) override
    {
        ZRV_TRY(rt.register_function(
            "__native_measure_text", [](std::vector<std::string>& a) { return measure_text(a); }));
        ZRV_TRY(rt.register_function("__native_canvas_read",
            [events](std::vector<std::string>& a) { return read(*events, a); }));
        ZRV_TRY(rt.register_function("__native_canvas_encode",
            [events](std::vector<std::string>& a) { return encode(*events, a); }));
        ZRV_TRY(rt.register_function("__native_canvas_hit",
            [events](std::vector<std::string>& a) { return hit(*events, a); }));
        ZRV_TRY(rt.register_function("__native_canvas_image",
            [](std::vector<std::string>& a) { return image_src::info_json(arg(a, 0)); }));
        ZRV_TRY(rt.register_function("__native_canvas_save",
            [events, files = wxfs::wxfile::root()](
                std::vector<std::string>& a) { return save(*events, a, files); }));
        return rt.register_function(
            "__native_canvas_offscreen", [](std::vector<std::string>& a) { return offscreen(a); });
    }
};

} // namespace

// Replaces the current service only when its dynamic type is exactly the base class. A second
// call, or a call after another subclass was set, changes nothing.
void install_canvas_service()
{
    auto current = js::canvas_service();
    const auto& held = *current;
    if (typeid(held) == typeid(js::CanvasService))
        js::set_canvas_service(std::make_shared<CanvasNatives>());
}

} // namespace zrv::components::canvas
