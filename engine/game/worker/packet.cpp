/*
 * Carries messages between script values and Packet, the form that holds no JS objects.
 * packet_from_js takes the JSON text, an array of buffers and an array of indices to transfer, and
 * copies the bytes out; packet_to_js uses a packet up and builds the pair [text, buffers] from it.
 * Failed engine calls end either conversion with the pending exception as the error.
 */
#include "engine/game/worker/packet.h"

#include <algorithm>
#include <cmath>

#include "engine/base/numeric.h"
#include "engine/js/binary.h"
#include "engine/js/js_runtime.h"
#include "engine/js/spidermonkey.h"

namespace zrv::game::worker {

namespace {

Result<std::string> utf8_of(JSContext* cx, JS::HandleString text)
{
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, text);
    if (!chars) return js::pending_exception();
    return std::string(chars.get());
}

// The elements of an array argument, or nothing when it is no array.
bool array_at(JSContext* cx, const JS::CallArgs& args, unsigned index, JS::MutableHandleObject out)
{
    if (args.length() <= index || !args[index].isObject()) return false;
    bool is_array = false;
    JS::RootedObject obj(cx, &args[index].toObject());
    // A failed check, as with a revoked proxy, counts as no array; its exception is cleared so it
    // doesn't surface in later calls.
    if (!JS::IsArrayObject(cx, obj, &is_array) || !is_array) {
        JS_ClearPendingException(cx);
        return false;
    }
    out.set(obj);
    return true;
}

} // namespace

Result<Packet> packet_from_js(JSContext* cx, const JS::CallArgs& args)
{
    Packet packet;
    // Stays valid JSON when the first argument is missing or no string.
    packet.json = "null";
    if (args.length() > 0 && args[0].isString()) {
        JS::RootedString text(cx, args[0].toString());
        packet.json = ZRV_TRY(utf8_of(cx, text));
    }
    std::vector<uint64_t> transfer;
    JS::RootedObject list(cx);
    // Read before the buffers, although it is the later argument, because the loop below needs the
    // indices to decide what to detach.
    if (args.length() >= 3 && array_at(cx, args, 2, &list)) {
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx, list, &length)) return js::pending_exception();
        JS::RootedValue item(cx);
        for (uint32_t i = 0; i < length; ++i) {
            if (!JS_GetElement(cx, list, i, &item)) return js::pending_exception();
            if (!item.isNumber()) continue;
            transfer.push_back(saturate_cast<uint64_t>(item.toNumber()));
        }
    }
    if (args.length() >= 2 && array_at(cx, args, 1, &list)) {
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx, list, &length)) return js::pending_exception();
        JS::RootedValue item(cx);
        for (uint32_t i = 0; i < length; ++i) {
            if (!JS_GetElement(cx, list, i, &item)) return js::pending_exception();
            // An item without bytes still takes an empty slot, so positions match the script's
            // array: [buffer, 5, buffer] gives three entries, the middle one empty.
            std::vector<uint8_t> bytes;
            if (item.isObject()) {
                if (auto copy = js::binary::bytes_of(cx, item)) bytes = std::move(*copy);
            }
            packet.bufs.push_back(std::move(bytes));
            // Only a listed ArrayBuffer is detached, and only after its bytes were copied, since
            // detaching empties it. With buffers [a, b] and transfer [1], both are copied and b
            // alone is detached. A listed view is copied but stays usable, and a repeated index
            // changes nothing.
            if (item.isObject() && JS::IsArrayBufferObject(&item.toObject())
                && std::find(transfer.begin(), transfer.end(), i) != transfer.end()) {
                JS::RootedObject buffer(cx, &item.toObject());
                if (!JS::DetachArrayBuffer(cx, buffer)) return js::pending_exception();
            }
        }
    }
    return packet;
}

Result<void> packet_to_js(JSContext* cx, Packet&& packet, JS::MutableHandleValue out)
{
    JS::RootedObject buffers(cx, JS::NewArrayObject(cx, packet.bufs.size()));
    if (!buffers) return js::pending_exception();
    for (size_t i = 0; i < packet.bufs.size(); ++i) {
        // Hands the bytes over by move, so the packet's buffers are used up even if a later step
        // fails.
        JS::RootedObject buffer(cx, js::binary::array_buffer(cx, std::move(packet.bufs[i])));
        if (!buffer) return js::pending_exception();
        if (!JS_SetElement(cx, buffers, static_cast<uint32_t>(i), buffer))
            return js::pending_exception();
    }
    JS::RootedString text(
        cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(packet.json.data(), packet.json.size())));
    if (!text) return js::pending_exception();
    JS::RootedObject pair(cx, JS::NewArrayObject(cx, 2));
    if (!pair || !JS_SetElement(cx, pair, 0, text) || !JS_SetElement(cx, pair, 1, buffers))
        return js::pending_exception();
    // Set last, so on an error the caller's value is untouched.
    out.setObject(*pair);
    return {};
}

} // namespace zrv::game::worker
