#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/base/result.h"

namespace zrv {

// The JSON document value of page data, template data and script results.
// nlohmann's container keeps the three number forms apart (non-negative integer,
// negative integer, 64-bit float) and sorts object keys in ascending byte order
// (std::map with std::less<std::string>), which is exactly what page data needs.
// Never call nlohmann's dump() or its throwing parse(): use json::write and
// json::parse below, which fix the number text and never throw.
using JsonValue = nlohmann::json;

namespace json {

// Deepest nesting of arrays and objects accepted by parse(). Deeper documents are
// refused so that code walking a value recursively cannot exhaust the stack.
inline constexpr std::size_t kMaxDepth = 512;

// Parses one JSON document (white space around it allowed). Numbers written without
// a fraction or exponent keep their integer form; others become floats. Fails with a
// Parse error on malformed text, invalid UTF-8 or nesting deeper than kMaxDepth.
[[nodiscard]] Result<JsonValue> parse(std::string_view text);

// Compact JSON text (no white space, keys in ascending byte order, strings escaped
// the JSON way, floats by write_float). Walks the value without recursion, so it
// never fails whatever the depth. NaN and infinities, which a JsonValue should not
// hold, are written as null; invalid UTF-8 in strings becomes U+FFFD.
// How write() prints floats.
enum class Floats {
    AsStored,
    // A float without fraction whose magnitude is below 2^53 is written as an integer
    // ("-0.0" as "0"); other floats as stored.
    WholeAsIntegers,
};
[[nodiscard]] std::string write(const JsonValue& value, Floats floats = Floats::AsStored);
void write_to(const JsonValue& value, std::string& out, Floats floats = Floats::AsStored);

// The text of a float in a JSON document, from its shortest round-trip digits d and
// the decimal point position k (value = 0.d × 10^k):
//   0 < k <= 16:  positional, ".0" added to whole numbers (1e15 → "1000000000000000.0")
//   -5 < k <= 0:  "0." then zeros then the digits (0.0001 → "0.0001")
//   otherwise:    exponent form without "+" (1e16 → "1e16", 1e-7 → "1e-7", "1.5e300")
//   zero:         "0.0", negative zero "-0.0"
void write_float(double value, std::string& out);
[[nodiscard]] std::string float_text(double value);

// A JSON string literal: quotes, the escapes \" \\ \b \f \n \r \t and \u00XX for the
// other control characters; everything else, "/" and non-ASCII included, verbatim.
void write_string(std::string_view text, std::string& out);
// The same literal as a new string (a text handed to a script inside generated code).
[[nodiscard]] std::string quoted(std::string_view text);

// A number as a script will see it: a whole number below 9e15 is stored as an integer (3, not
// 3.0), anything else as a float.
[[nodiscard]] JsonValue number(double value);

// Shortest decimal digits that read back as the same double. For a finite non-zero
// value: value = ±0.digits × 10^point. Zero gives digits "0" and point 1.
struct ShortestDigits {
    std::string digits;
    int point { 0 };
    bool negative { false };
};
[[nodiscard]] ShortestDigits shortest_digits(double value);

} // namespace json

} // namespace zrv
