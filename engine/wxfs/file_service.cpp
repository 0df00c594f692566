/*
 * Connects the script bridge to the file operations, the image functions and the video reader. The
 * registered natives turn their string arguments into typed values, call the matching function
 * with the roots captured at registration and hand its JSON text back. The raw variant also moves
 * binary data through two slots that belong to the calling thread, so filling the input, running
 * the operation and taking the output have to stay on one thread and in that order.
 */
#include "engine/wxfs/file_service.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "engine/base/numeric.h"
#include "engine/js/binary.h"
#include "engine/js/bridge_services.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"
#include "engine/wxfs/extra.h"
#include "engine/wxfs/image.h"
#include "engine/wxfs/ops.h"
#include "engine/wxfs/video_info.h"

namespace zrv::wxfs {

namespace {

// A script may pass fewer arguments than a native expects; a missing one reads as empty text
// instead of an access past the end.
std::string arg(const std::vector<std::string>& args, size_t index)
{
    return index < args.size() ? args[index] : std::string();
}

// The whole text has to be consumed, so "80px" gives nothing. NaN is refused because clamping
// would let it through to an integer cast; infinity is accepted and left to the caller's clamp.
std::optional<double> decimal(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || std::isnan(v)) return std::nullopt;
    return v;
}

// Gives 0 for whatever does not fit: "+640" is 640, while "-1", "6.5" and "4294967296" are 0,
// which image::compress reads as "not given". The limit of ten characters keeps the 64-bit sum
// from overflowing before the range test.
uint32_t u32_arg(const std::string& text)
{
    std::string_view t = text;
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty() || t.size() > 10) return 0;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + uint64_t(c - '0');
    }
    return v > UINT32_MAX ? 0 : uint32_t(v);
}

std::string string_arg(JSContext* cx, const JS::CallArgs& args, unsigned index)
{
    if (index >= args.length() || !args[index].isString()) return {};
    return js::string_to_utf8(cx, args[index].toString()).value_or(std::string());
}

// (op, arguments JSON, bytes) -> [answer JSON, ArrayBuffer or null]. The bytes wait in this
// thread's input slot while the operation runs; what it leaves in the output slot comes back.
Result<void> fs_raw(const ops::Context& context, JSContext* cx, JS::CallArgs& args)
{
    const std::string op = string_arg(cx, args, 0);
    const std::string json = string_arg(cx, args, 1);
    if (args.length() > 2 && !args[2].isNullOrUndefined()) {
        auto bytes = ZRV_TRY(js::binary::require_bytes(cx, args, 2, "data",
            [](std::span<const uint8_t> b) { return std::vector<uint8_t>(b.begin(), b.end()); }));
        extra::set_raw_in(std::move(bytes));
    }
    (void)extra::take_raw_out();
    // The output slot was emptied just before, so bytes left by an earlier call on this thread
    // cannot come back as this answer. The input slot is emptied afterwards because an operation
    // that fails early may not have taken its bytes.
    const std::string answer = ops::call(context, op, json);
    (void)extra::take_raw_in();
    auto out = extra::take_raw_out();

    JS::RootedObject pair(cx, JS::NewArrayObject(cx, 2));
    if (!pair) return js::pending_exception();
    JS::RootedValue text(cx);
    JSString* s = js::utf8_to_string(cx, answer);
    if (!s) return js::pending_exception();
    text.setString(s);
    JS::RootedValue bin(cx, JS::NullValue());
    if (out) {
        JSObject* buffer = js::binary::array_buffer(cx, std::move(*out));
        if (!buffer) return js::pending_exception();
        bin.setObject(*buffer);
    }
    if (!JS_SetElement(cx, pair, 0, text) || !JS_SetElement(cx, pair, 1, bin))
        return js::pending_exception();
    args.rval().setObject(*pair);
    return {};
}

class WxFileService final : public js::FileService {
public:
    void close_owner_fds(uint64_t owner) override { ops::close_owner_fds(owner); }

    Result<void> register_natives(js::JsRuntime& rt, uint64_t owner) override
    {
        // The roots are fixed now, like the engine's own: another engine of the process moving
        // the data folder or the package later does not move this app's files.
        const ops::Context context { owner, Roots::current() };
        ZRV_TRY(rt.register_function("__native_fs", [context](std::vector<std::string>& a) {
            return ops::call(context, arg(a, 0), arg(a, 1));
        }));
        ZRV_TRY(rt.register_raw("__native_fs_raw",
            [context](JSContext* cx, JS::CallArgs& args) { return fs_raw(context, cx, args); }));
        const Roots roots = context.roots;
        ZRV_TRY(rt.register_function("__native_image_info",
            [roots](std::vector<std::string>& a) { return image::info(arg(a, 0), roots); }));
        ZRV_TRY(
            rt.register_function("__native_compress_image", [roots](std::vector<std::string>& a) {
                const auto q = decimal(arg(a, 1));
                // Clamped before narrowing: "79.9" gives 79, "-5" gives 0, "300" gives 255 and
                // unreadable text gives 80. image::compress then brings the value into 1 to 100.
                const uint8_t quality = q ? uint8_t(std::clamp(std::trunc(*q), 0.0, 255.0)) : 80;
                return image::compress(
                    arg(a, 0), quality, u32_arg(arg(a, 2)), u32_arg(arg(a, 3)), roots);
            }));
        return rt.register_function("__native_video_info", [roots](std::vector<std::string>& a) {
            return video_info::info_json(arg(a, 0), roots);
        });
    }
};

} // namespace

void install_file_service()
{
    // A service a host or a test installed stays; only the bridge's default is replaced.
    auto current = js::file_service();
    const auto& held = *current;
    // The exact dynamic type is compared, so any subclass counts as installed. That includes
    // WxFileService, which makes a second call do nothing.
    if (typeid(held) == typeid(js::FileService))
        js::set_file_service(std::make_shared<WxFileService>());
}

} // namespace zrv::wxfs
