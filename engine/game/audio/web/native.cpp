/*
 * Registers the native function through which script drives WebAudio. A call carries an operation
 * name, JSON arguments and optional binary data to GameAudio::web_call, and the answer returns as
 * an array of JSON text and a buffer or null. Failures of an audio operation travel inside the
 * JSON, whereas a script value that can't be converted or created is reported as the pending
 * exception.
 */
#include "engine/game/audio/web/native.h"

#include <chrono>

#include "engine/game/game_audio.h"
#include "engine/game/slow_frame.h"
#include "engine/js/binary.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"

namespace zrv::game::audio::web {

namespace {

// A text argument; anything else counts as empty.
Result<std::string> text_arg(JSContext* cx, const JS::CallArgs& args, unsigned i)
{
    if (args.length() <= i || !args[i].isString()) return std::string();
    JS::RootedString text(cx, args[i].toString());
    JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, text);
    if (!utf8) return js::pending_exception();
    return std::string(utf8.get());
}

} // namespace

Result<void> register_native(js::JsRuntime& runtime, std::shared_ptr<GameAudio> audio)
{
    return runtime.register_raw(
        "__game_webaudio", [audio](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            const std::string op = ZRV_TRY(text_arg(cx, args, 0));
            const std::string args_text = ZRV_TRY(text_arg(cx, args, 1));
            JsonValue parsed;
            // Text that doesn't parse leaves a value that is no object, so the argument readers
            // find no keys and fall back to their defaults.
            if (auto p = json::parse(args_text); p.is_ok()) parsed = p.release_value();
            std::optional<std::vector<std::uint8_t>> bytes;
            // Absent, null and undefined all mean "no data", which the operations can tell apart
            // from an empty vector.
            if (args.length() > 2 && !args[2].isNullOrUndefined())
                bytes = js::binary::bytes_of(cx, args[2]);

            const bool timing = slow_frame::threshold_ms().has_value();
            const auto t0 = std::chrono::steady_clock::now();
            // The measured span covers the operation alone, without the conversion of arguments
            // and result.
            Answer answer = audio->web_call(op, parsed, std::move(bytes));
            if (timing)
                slow_frame::note_native("webaudio", op,
                    std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - t0)
                                      .count()));

            // The pair is rooted because creating the buffer and the array may start a collection
            // while the text is held only here.
            JS::RootedValueArray<2> pair(cx);
            JSString* json_text = js::utf8_to_string(cx, answer.json);
            if (!json_text) return js::pending_exception();
            pair[0].setString(json_text);
            if (answer.bytes) {
                JSObject* buffer = js::binary::array_buffer(cx, std::move(*answer.bytes));
                if (!buffer) return js::pending_exception();
                pair[1].setObject(*buffer);
            } else {
                pair[1].setNull();
            }
            JSObject* array = JS::NewArrayObject(cx, pair);
            if (!array) return js::pending_exception();
            args.rval().setObject(*array);
            return {};
        });
}

} // namespace zrv::game::audio::web
