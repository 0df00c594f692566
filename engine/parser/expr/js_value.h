#pragma once

#include <string>
#include <string_view>

#include "engine/json/json.h"

namespace zrv::expr::js_value {

// Conversions between values and texts for templates. Stateless; any thread.

// JavaScript-like ToNumber: booleans 1/0, null 0, strings trimmed and read as decimal
// floats (empty → 0, unreadable → NaN), arrays and objects NaN.
[[nodiscard]] double to_number(const JsonValue& v);

// A float number value, or null when not finite.
[[nodiscard]] JsonValue num(double d);

// Number text without exponents: whole floats below 1e15 as integers, other floats by
// their shortest round-trip digits written positionally ("0.00000015", 1e21 as 22 digits).
[[nodiscard]] std::string number_to_string(const JsonValue& n);

// String conversion of `+` and object indexing: null → "", arrays and objects as their
// compact JSON text as stored ([1.0,2.0] for evaluated numbers).
[[nodiscard]] std::string to_js_string(const JsonValue& v);

// Compact JSON with whole floats below 2^53 written as integers.
[[nodiscard]] std::string to_json_text(const JsonValue& v);

// The text a value shows as inside a template: null → "", arrays and objects as JSON
// with every double quote turned into a single quote.
[[nodiscard]] std::string render_value(const JsonValue& v);
// render_value appended to `out`.
void append_rendered(const JsonValue& v, std::string& out);

// Parses and evaluates; empty or unparsable text gives null.
[[nodiscard]] JsonValue eval_str(std::string_view text, const JsonValue& scope);
[[nodiscard]] std::string eval_to_display(std::string_view text, const JsonValue& scope);

// The `data` of <template is>: "a: 1, ...b" without braces, or one expression that
// gives an object; anything else gives {}.
[[nodiscard]] JsonValue eval_object_body(std::string_view text, const JsonValue& scope);

} // namespace zrv::expr::js_value
