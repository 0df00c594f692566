/*
 * Exposes the game's sound objects to script through two native functions and loads the bytes of a
 * single sound source. Each native turns its script arguments into UTF-8 text, hands them to the
 * shared GameAudio and returns the answer as a script string; a failed string conversion goes back
 * as the pending exception. Loading is separate from that object: the prefix of the source decides
 * between the decoder's own loader and a read beneath the package root.
 */
#include "engine/game/audio/sounds.h"

#include <cctype>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "engine/game/game_audio.h"
#include "engine/game/image/image_store.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"

namespace zrv::game::audio::sounds {

namespace {

// A text argument; anything else counts as empty.
Result<std::string> text_arg(JSContext* cx, const JS::CallArgs& args, unsigned i)
{
    if (args.length() <= i || !args[i].isString()) return std::string();
    // Rooted because encoding may allocate and so start a collection while the string is still
    // needed.
    JS::RootedString text(cx, args[i].toString());
    JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, text);
    if (!utf8) return js::pending_exception();
    return std::string(utf8.get());
}

Result<void> answer(JSContext* cx, JS::CallArgs& args, const std::string& text)
{
    JSString* s = js::utf8_to_string(cx, text);
    if (!s) return js::pending_exception();
    args.rval().setString(s);
    return {};
}

} // namespace

std::uint32_t parse_id(std::string_view text)
{
    // from_chars accepts no plus sign, so one is stripped first; "++5" still fails on the second
    // and gives 0.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be consumed: "12a" stops at the letter and gives 0, and "4294967296" is
    // out of range and gives 0 too.
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return id;
}

inner_audio::decode::Decoded load_src(std::string_view source, const std::filesystem::path& root)
{
    using inner_audio::decode::Failure;
    if (source.starts_with("http://") || source.starts_with("https://")
        || source.starts_with("wxfile://") || source.starts_with("ttfile://"))
        return inner_audio::decode::load(source);
    const auto relative = image::package_path(source, {});
    if (!relative)
        return Failure { inner_audio::decode::kFileError,
            fmt::format("路径不能跑出包根：{}", source) };
    // Opened beneath the root, so a link inside the package cannot lead out of it either.
    auto bytes = image::read_inside(root, *relative, inner_audio::decode::kMaxBodyBytes);
    if (bytes.is_error())
        return Failure { inner_audio::decode::kFileError,
            fmt::format("{}: {}", bytes.error().message, source) };
    return inner_audio::decode::decode_bytes(
        bytes.release_value(), inner_audio::decode::extension_hint(*relative));
}

Result<void> register_natives(js::JsRuntime& runtime, std::shared_ptr<GameAudio> audio)
{
    ZRV_TRY(runtime.register_raw(
        "__game_audio_session", [audio](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            const std::string text = ZRV_TRY(text_arg(cx, args, 0));
            // Text that doesn't parse, or parses to something other than an object, leaves this
            // empty object in place, so the call goes ahead without options.
            JsonValue options = JsonValue::object();
            if (auto p = json::parse(text); p.is_ok() && p.value().is_object())
                options = p.release_value();
            return answer(cx, args, json::write(audio->set_session_options(options)));
        }));
    return runtime.register_raw(
        "__game_audio", [audio](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            const std::string op = ZRV_TRY(text_arg(cx, args, 0));
            const std::string id = ZRV_TRY(text_arg(cx, args, 1));
            const std::string json = ZRV_TRY(text_arg(cx, args, 2));
            // An unusable id reaches call as 0 and raises no error here.
            return answer(cx, args, audio->call(op, parse_id(id), json));
        });
}

} // namespace zrv::game::audio::sounds
