#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/js/spidermonkey.h"

namespace zrv::js {

// The one rule by which JavaScript values become texts at the runtime's boundary: strings as
// themselves, numbers in plain decimal, objects as JSON. Never fails.
[[nodiscard]] std::string js_value_to_string(JSContext* cx, JS::HandleValue value);

// JSON.stringify of the value, or nothing (no JSON, a cycle, a throwing toJSON, a function).
[[nodiscard]] std::optional<std::string> json_stringify(JSContext* cx, JS::HandleValue value);
// The same written over `out`, whose storage a caller stringifying again and again keeps;
// false (and `out` unspecified) for nothing.
[[nodiscard]] bool json_stringify_to(JSContext* cx, JS::HandleValue value, std::string& out);
// js_value_to_string written over `out`.
void js_value_to_text(JSContext* cx, JS::HandleValue value, std::string& out);

// Describes the context's pending exception and takes it out of the context:
// "Name: message" plus at most two stack lines, or the value's text.
[[nodiscard]] std::string describe_exception(JSContext* cx);
[[nodiscard]] std::string describe_exception_value(JSContext* cx, JS::HandleValue exception);

// A JavaScript string as UTF-8; nothing when it holds a lone surrogate.
[[nodiscard]] std::optional<std::string> string_to_utf8(JSContext* cx, JSString* str);
// A UTF-8 text as a JavaScript string (invalid bytes become U+FFFD), or null on failure.
[[nodiscard]] JSString* utf8_to_string(JSContext* cx, std::string_view text);

// Numbers as the runtime writes them: whole numbers below 1e15 as integers, everything else
// as the shortest decimal that reads back the same, never with an exponent.
[[nodiscard]] std::string number_to_text(double value);

} // namespace zrv::js
