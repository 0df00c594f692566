#pragma once

#include "engine/js/js_runtime.h"
#include "engine/js/mini_app_api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zrv::fuzz {

// Decoding any skeleton text either throws in JavaScript or gives a value; it never builds an
// object through a constructor the text names beyond views and errors, and never reaches
// Object.prototype. Runs on the calling thread's engine, one runtime kept for all inputs.
inline bool worker_codec_input_holds(const std::uint8_t* data, std::size_t size)
{
    static std::unique_ptr<js::JsRuntime> rt = [] {
        auto made = js::JsRuntime::create().release_value();
        (void)made->eval_resident(js::game_prelude_source("game-worker-codec"));
        (void)made->eval("globalThis.__probe = function () { globalThis.__made = true; };"
                         "globalThis.Evil = function () { globalThis.__made = true; }; 1");
        return made;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (rt->set_global("__fuzzInput", text).is_error()) return true;
    auto answer = rt->eval(
        "(function () {"
        "  try { __wclone.decode(__fuzzInput, [new ArrayBuffer(16), new ArrayBuffer(0)]); } catch "
        "(e) {}"
        "  var clean = Object.getOwnPropertyNames(Object.prototype).indexOf('polluted') < 0"
        "    && ({}).polluted === undefined && globalThis.__made !== true;"
        "  return clean ? 'clean' : 'dirty';"
        "})()");
    return answer.is_error() || answer.value() == "clean";
}

} // namespace zrv::fuzz
