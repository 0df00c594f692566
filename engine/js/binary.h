#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/spidermonkey.h"

namespace zrv::js::binary {

// The most bytes one value may carry across the boundary in either direction.
constexpr size_t kMaxCrossing = 268435456;

// The byte range of an ArrayBuffer that a JavaScript value stands for. `buffer` is reachable
// from the viewed value, so it stays alive as long as the caller keeps that value rooted.
struct BinaryView {
    JSObject* buffer { nullptr };
    uint64_t offset { 0 };
    uint64_t length { 0 };
};

// An ArrayBuffer that takes the bytes over without copying, or null with a RangeError
// pending when there are more than kMaxCrossing of them.
JSObject* array_buffer(JSContext* cx, std::vector<uint8_t>&& bytes);

// ArrayBuffer, typed array, DataView, or any object with an ArrayBuffer `buffer` and numeric
// `byteOffset` and `byteLength`.
[[nodiscard]] std::optional<BinaryView> view(JSContext* cx, JS::HandleValue value);

// A copy of the viewed bytes; nothing when the view is unusable (detached, out of range).
[[nodiscard]] std::optional<std::vector<uint8_t>> bytes_of(JSContext* cx, JS::HandleValue value);

// The viewed bytes when the buffer is usable and the range lies within it.
[[nodiscard]] std::optional<std::span<uint8_t>> usable_range(
    const BinaryView& view, const JS::AutoRequireNoGC& nogc);

// Checks argument `index` of a native: present, a usable view, at most kMaxCrossing bytes.
// Otherwise throws the TypeError or RangeError and returns pending_exception(). The value is
// read once, so a getter cannot answer differently between the checks.
Result<BinaryView> require_view(
    JSContext* cx, const JS::CallArgs& args, unsigned index, std::string_view name);

// f(std::span<const uint8_t>) on the required argument's bytes. f must not run JavaScript or
// allocate GC things: the bytes are borrowed from the engine's heap.
template <typename F>
auto require_bytes(JSContext* cx, const JS::CallArgs& args, unsigned index, std::string_view name,
    F&& f) -> Result<std::invoke_result_t<F, std::span<const uint8_t>>>
{
    BinaryView v = ZRV_TRY(require_view(cx, args, index, name));
    JS::AutoCheckCannotGC nogc;
    auto range = usable_range(v, nogc);
    ZRV_VERIFY(range.has_value());
    return f(std::span<const uint8_t>(range->data(), range->size()));
}

template <typename F>
auto with_bytes(JSContext* cx, JS::HandleValue value, F&& f)
    -> std::optional<std::invoke_result_t<F, std::span<const uint8_t>>>
{
    auto v = view(cx, value);
    if (!v) return std::nullopt;
    JS::AutoCheckCannotGC nogc;
    auto range = usable_range(*v, nogc);
    if (!range) return std::nullopt;
    return f(std::span<const uint8_t>(range->data(), range->size()));
}

template <typename F>
auto with_bytes_mut(JSContext* cx, JS::HandleValue value, F&& f)
    -> std::optional<std::invoke_result_t<F, std::span<uint8_t>>>
{
    auto v = view(cx, value);
    if (!v) return std::nullopt;
    JS::AutoCheckCannotGC nogc;
    auto range = usable_range(*v, nogc);
    if (!range) return std::nullopt;
    return f(*range);
}

} // namespace zrv::js::binary
