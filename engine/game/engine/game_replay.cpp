/*
 * Feeds a byte stream to a support script that replays it and reports what happened. remote_init
 * installs two natives and the script; after that each replay() fills the shared buffer
 * m_replay_pending and calls __wgrReplay(), and __game_replay_take hands those bytes to the
 * script. The JSON that comes back gives a result, a call count and whether a frame ended, from
 * which replay() updates the counters and frame flags. Without a prior remote_init there is no
 * buffer, and replay() returns an empty answer.
 */
#include <bit>
#include <cstring>
#include <fmt/format.h>

#include "engine/base/numeric.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/engine/game_engine.h"
#include "engine/game/remote.h"
#include "engine/js/binary.h"
#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"
#include "engine/js/spidermonkey.h"
#include "engine/runtime/app.h"

#include <js/ArrayBuffer.h>
#include <js/experimental/TypedData.h>

// The replay support script, compiled in beside the framework's modules.
extern "C" const char zrv_framework_js_game_replay[];

namespace zrv::game {

namespace {

// A typed-array value of the replay stream: (wire kind, bytes) → the script typed array of
// that kind over a copy of the whole elements, or an ArrayBuffer of all the bytes for kinds
// outside the table. The wire is little-endian like this machine, so the element bytes are
// taken over as they stand.
Result<void> replay_typed(
    JSContext* cx, std::span<const JS::Value> args, JS::MutableHandleValue rval)
{
    static_assert(std::endian::native == std::endian::little);
    // Set first, so a source that yields no bytes gives the script null instead of an exception.
    rval.setNull();
    const uint8_t kind = args.empty() || !args[0].isNumber()
        ? uint8_t { 0 }
        : saturate_cast<uint8_t>(args[0].toNumber());
    JS::RootedValue source(cx, args.size() > 1 ? args[1] : JS::UndefinedValue());
    std::optional<std::vector<uint8_t>> bytes = js::binary::bytes_of(cx, source);
    if (!bytes) return {};
    const remote::Element element = remote::element_of(kind);
    const size_t size = remote::element_size(element);
    // Ten bytes of Float32 make two elements, and the trim below keeps eight bytes. The division
    // also runs for Bytes, so element_size must be non-zero for that kind too.
    const size_t count = bytes->size() / size;
    if (element != remote::Element::Bytes) bytes->resize(count * size);
    // The vector is moved away here, which is why the count was taken earlier. The buffer is
    // rooted because creating the view over it can trigger a collection.
    JS::RootedObject buffer(cx, js::binary::array_buffer(cx, std::move(*bytes)));
    if (!buffer) return js::pending_exception();
    const auto n = static_cast<int64_t>(count);
    // A bare pointer is enough: nothing between the creation of the array and rval.setObject
    // allocates, so no collection can move it.
    JSObject* array = nullptr;
    switch (element) {
    case remote::Element::Int8:
        array = JS_NewInt8ArrayWithBuffer(cx, buffer, 0, n);
        break;
    case remote::Element::Uint8:
        array = JS_NewUint8ArrayWithBuffer(cx, buffer, 0, n);
        break;
    case remote::Element::Int16:
        array = JS_NewInt16ArrayWithBuffer(cx, buffer, 0, n);
        break;
    case remote::Element::Uint16:
        array = JS_NewUint16ArrayWithBuffer(cx, buffer, 0, n);
        break;
    case remote::Element::Int32:
        array = JS_NewInt32ArrayWithBuffer(cx, buffer, 0, n);
        break;
    case remote::Element::Uint32:
        array = JS_NewUint32ArrayWithBuffer(cx, buffer, 0, n);
        break;
    case remote::Element::Float32:
        array = JS_NewFloat32ArrayWithBuffer(cx, buffer, 0, n);
        break;
    case remote::Element::Float64:
        array = JS_NewFloat64ArrayWithBuffer(cx, buffer, 0, n);
        break;
    // Returns from inside the switch, so a null array after it can only mean that a constructor
    // failed.
    case remote::Element::Bytes:
        rval.setObject(*buffer);
        return {};
    }
    if (!array) return js::pending_exception();
    rval.setObject(*array);
    return {};
}

} // namespace

void GameEngine::remote_init()
{
    m_replay_pending = std::make_shared<std::vector<uint8_t>>();
    // The native captures its own reference to this vector, so replay() must refill the same one
    // in place; putting a new vector in m_replay_pending would leave the native reading the old
    // one.
    std::shared_ptr<std::vector<uint8_t>> pending = m_replay_pending;
    Result<void> installed;
    {
        // Held for this block only, so the logging and after_js() below run after it is released.
        js::RuntimeLock lock(*m_app->shared_runtime());
        // The stream of the step being replayed, handed over once as an ArrayBuffer.
        installed = lock.runtime().register_fast("__game_replay_take",
            [pending](JSContext* cx, std::span<const JS::Value>,
                JS::MutableHandleValue rval) -> Result<void> {
                JS::RootedObject buffer(cx, JS::NewArrayBuffer(cx, pending->size()));
                if (!buffer) return js::pending_exception();
                if (!pending->empty()) {
                    bool shared = false;
                    // The data pointer is valid only while no collection can run, so the buffer is
                    // allocated first and nothing but the copy happens under this guard.
                    JS::AutoCheckCannotGC nogc;
                    uint8_t* data = JS::GetArrayBufferData(buffer, &shared, nogc);
                    std::memcpy(data, pending->data(), pending->size());
                }
                // A second take within the same step therefore gets an ArrayBuffer of length 0.
                pending->clear();
                rval.setObject(*buffer);
                return {};
            });
        // Each step runs only if the one before succeeded, so `installed` keeps the first error
        // for the log.
        if (installed.is_ok())
            installed = lock.runtime().register_fast("__game_replay_typed", replay_typed);
        if (installed.is_ok()) {
            auto r = lock.runtime().eval_resident(zrv_framework_js_game_replay);
            if (r.is_error()) installed = r.release_error();
        }
    }
    if (installed.is_error())
        host_log(fmt::format("❌ 高性能+ 回放端初始化失败：{}", installed.error().message));
    after_js();
}

remote::ReplayOut GameEngine::ReplayOut::wire() const
{
    remote::ReplayOut out;
    // Copied character by character into bytes, and only when there is a result, so an empty
    // string still counts as one.
    if (result) out.reply = std::vector<uint8_t>(result->begin(), result->end());
    out.calls = calls;
    out.new_frame = presented;
    out.frame_ended = frame_end;
    return out;
}

GameEngine::ReplayOut GameEngine::replay(std::span<const uint8_t> stream)
{
    ReplayOut out;
    if (!m_remote || !m_replay_pending) return out;
    m_replay_pending->assign(stream.begin(), stream.end());
    auto answer = m_app->eval("__wgrReplay()");
    // Also drops bytes the script never took, for instance after an error, so they cannot leak
    // into the next step.
    m_replay_pending->clear();
    after_js();
    if (answer.is_error()) {
        host_log(fmt::format("❌ 回放失败：{}", answer.error().message));
        return out;
    }
    auto parsed = json::parse(answer.value());
    if (parsed.is_error() || !parsed.value().is_object()) return out;
    const JsonValue& v = parsed.value();
    // A missing field or one of another type is skipped, leaving the default in `out`.
    if (auto it = v.find("result"); it != v.end() && it->is_string())
        out.result = it->get<std::string>();
    if (auto it = v.find("calls"); it != v.end() && it->is_number_unsigned())
        out.calls = it->get<uint32_t>();
    m_replay_calls += out.calls;
    if (v.value("frameEnd", false)) {
        out.frame_end = true;
        ++m_replay_frames;
        // Presents only at the end of a frame, and before the dirty check that depends on it. A
        // frame that left the main canvas unchanged sets frame_end but not presented.
        webgl_frame_end();
        if (m_canvases->take_main_dirty()) {
            m_needs_frame = true;
            ++m_frame_count;
            out.presented = true;
        }
    }
    return out;
}

} // namespace zrv::game
