#include "engine/js/binary.h"

#include <cmath>
#include <fmt/format.h>

#include "engine/js/js_runtime.h"
#include "engine/js/natives.h"

namespace zrv::js::binary {

namespace {

void free_vector(void*, void* user_data)
{
    delete static_cast<std::vector<uint8_t>*>(user_data);
}

// byteOffset/byteLength come from arbitrary objects: clamp before converting, since a huge
// double converted to an integer is undefined behaviour.
uint64_t clamp_length(double d)
{
    constexpr double kMax = 9007199254740992.0; // 2^53
    if (!(d > 0)) return 0;
    if (d > kMax) d = kMax;
    return static_cast<uint64_t>(d);
}

bool range_error(JSContext* cx, uint64_t length)
{
    return fast_fn::throw_typed(cx, JSEXN_RANGEERR,
        fmt::format("单次过桥的二进制不能超过 {} 字节，实际 {}", kMaxCrossing, length));
}

} // namespace

JSObject* array_buffer(JSContext* cx, std::vector<uint8_t>&& bytes)
{
    if (bytes.size() > kMaxCrossing) {
        size_t n = bytes.size();
        std::vector<uint8_t>().swap(bytes);
        range_error(cx, n);
        return nullptr;
    }
    if (bytes.empty()) return JS::NewArrayBuffer(cx, 0);
    auto* owned = new std::vector<uint8_t>(std::move(bytes));
    JSObject* buffer
        = JS::NewExternalArrayBuffer(cx, owned->size(), owned->data(), free_vector, owned);
    if (!buffer) delete owned;
    return buffer;
}

std::optional<BinaryView> view(JSContext* cx, JS::HandleValue value)
{
    if (!value.isObject()) return std::nullopt;
    JSObject* obj = &value.toObject();
    if (JSObject* ab = JS::UnwrapArrayBuffer(obj))
        return BinaryView { ab, 0, JS::GetArrayBufferByteLength(ab) };
    if (JSObject* typed = ::js::UnwrapArrayBufferView(obj); typed && JS_IsTypedArrayObject(typed)) {
        JS::RootedObject t(cx, typed);
        bool shared = false;
        JSObject* buffer = JS_GetArrayBufferViewBuffer(cx, t, &shared);
        if (!buffer || shared) {
            JS_ClearPendingException(cx);
            return std::nullopt;
        }
        JSObject* ab = JS::UnwrapArrayBuffer(buffer);
        if (!ab) return std::nullopt;
        return BinaryView { ab, JS_GetArrayBufferViewByteOffset(t),
            JS_GetArrayBufferViewByteLength(t) };
    }
    JS::RootedObject o(cx, obj);
    JS::RootedValue buffer(cx), offset(cx), length(cx);
    if (!JS_GetProperty(cx, o, "buffer", &buffer) || !buffer.isObject()) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    // Rooted: the getters below may run JavaScript and move objects.
    JS::RootedObject ab(cx, JS::UnwrapArrayBuffer(&buffer.toObject()));
    if (!ab) return std::nullopt;
    if (!JS_GetProperty(cx, o, "byteOffset", &offset) || !offset.isNumber()
        || !JS_GetProperty(cx, o, "byteLength", &length) || !length.isNumber()) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    return BinaryView { ab.get(), clamp_length(offset.toNumber()),
        clamp_length(length.toNumber()) };
}

std::optional<std::span<uint8_t>> usable_range(const BinaryView& v, const JS::AutoRequireNoGC& nogc)
{
    if (!v.buffer || JS::IsDetachedArrayBufferObject(v.buffer)) return std::nullopt;
    uint64_t size = JS::GetArrayBufferByteLength(v.buffer);
    if (v.offset > size || v.length > size - v.offset) return std::nullopt;
    bool shared = false;
    uint8_t* data = JS::GetArrayBufferData(v.buffer, &shared, nogc);
    if (!data && v.length > 0) return std::nullopt;
    return std::span<uint8_t>(data ? data + v.offset : nullptr, static_cast<size_t>(v.length));
}

std::optional<std::vector<uint8_t>> bytes_of(JSContext* cx, JS::HandleValue value)
{
    auto v = view(cx, value);
    if (!v) return std::nullopt;
    JS::AutoCheckCannotGC nogc;
    auto range = usable_range(*v, nogc);
    if (!range) return std::nullopt;
    return std::vector<uint8_t>(range->begin(), range->end());
}

Result<BinaryView> require_view(
    JSContext* cx, const JS::CallArgs& args, unsigned index, std::string_view name)
{
    if (index >= args.length()) {
        fast_fn::throw_typed(
            cx, JSEXN_TYPEERR, fmt::format("{} 必填（ArrayBuffer / TypedArray）", name));
        return pending_exception();
    }
    auto v = view(cx, args[index]);
    bool usable = false;
    if (v) {
        JS::AutoCheckCannotGC nogc;
        usable = usable_range(*v, nogc).has_value();
    }
    if (!usable) {
        fast_fn::throw_typed(cx, JSEXN_TYPEERR,
            fmt::format("{} 应当是 ArrayBuffer / TypedArray / DataView（且未 detached）", name));
        return pending_exception();
    }
    if (v->length > kMaxCrossing) {
        range_error(cx, v->length);
        return pending_exception();
    }
    return *v;
}

} // namespace zrv::js::binary
