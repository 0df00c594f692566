/*
 * Parses JSON text into JsonValue trees and writes them back with its own number and string forms.
 * parse() checks bracket depth before the library parser runs and reports failure as a Result.
 * write() hands a fresh string to write_to, which walks containers and passes other values to
 * write_scalar; floats go on to write_float and strings to write_string, as object keys do
 * directly. These writers append to the caller's string, so what it already holds stays. No state
 * is kept between calls.
 */
#include "engine/json/json.h"

#include "engine/base/numeric.h"
#include "engine/base/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace zrv::json {

namespace {

// Deepest bracket nesting of a JSON text, counting only brackets outside strings.
// Run before nlohmann's parser so an absurdly deep document is refused up front.
bool nesting_within(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The escaped character is skipped unseen, so \" does not end the string and brackets
            // after it are still not counted. A backslash at the very end moves i past the size,
            // which ends the loop.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The limit itself is allowed: with 512, the 512th open bracket passes and the 513th
            // is refused.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored, since the unsigned depth would wrap;
            // the parser rejects such text later.
            --depth;
        }
    }
    return true;
}

void write_scalar(const JsonValue& v, std::string& out, Floats floats)
{
    switch (v.type()) {
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded:
    case JsonValue::value_t::binary:
        out += "null";
        break;
    case JsonValue::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case JsonValue::value_t::number_unsigned: {
        // Room for the longest 64-bit integer, 20 characters with or without a sign, so the
        // conversion cannot fail and r.ec is not read.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
        out.append(buf, r.ptr);
        break;
    }
    case JsonValue::value_t::number_integer: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
        out.append(buf, r.ptr);
        break;
    }
    case JsonValue::value_t::number_float: {
        const double d = v.get<double>();
        // Below this bound a whole double fits int64_t exactly, so 3.0 becomes 3 with nothing
        // lost. The integer form has no negative zero, which drops that sign.
        if (floats == Floats::WholeAsIntegers && std::isfinite(d) && std::trunc(d) == d
            && std::fabs(d) < 9007199254740992.0) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, saturate_cast<std::int64_t>(d));
            out.append(buf, r.ptr);
            break;
        }
        write_float(d, out);
        break;
    }
    case JsonValue::value_t::string:
        write_string(v.get_ref<const std::string&>(), out);
        break;
    case JsonValue::value_t::array:
    case JsonValue::value_t::object:
        // write_to opens arrays and objects itself and passes only other values here.
        ZRV_ASSERT(false);
        break;
    }
}

} // namespace

Result<JsonValue> parse(std::string_view text)
{
    if (!nesting_within(text, kMaxDepth))
        return Error::make(ErrorKind::Parse, fmt::format("JSON 嵌套过深（超过 {} 层）", kMaxDepth));
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // tested next.
    JsonValue value = JsonValue::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return Error::make(ErrorKind::Parse, "JSON 格式错误");
    return value;
}

ShortestDigits shortest_digits(double value)
{
    ShortestDigits result;
    result.negative = std::signbit(value);
    // Infinity and NaN get the same digits as zero, so callers must sort them out first.
    if (value == 0 || !std::isfinite(value)) {
        result.digits.assign(1, '0');
        result.point = 1;
        return result;
    }
    // std::to_chars without a precision gives the shortest round-trip form.
    char buf[64];
    // For 0.00123 the text is "1.23e-03": the digits become "123", the exponent -3 and the point
    // -2, that is 0.123 × 10^-2.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const auto e_pos = text.find('e');
    std::string_view mantissa = text.substr(0, e_pos);
    int exponent = 0;
    std::string_view exp_text = text.substr(e_pos + 1);
    // std::from_chars does not accept a leading plus; left in, it would keep the exponent at 0.
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    for (char c : mantissa) {
        if (c != '.') result.digits += c;
    }
    while (result.digits.size() > 1 && result.digits.back() == '0')
        result.digits.pop_back();
    result.point = exponent + 1;
    return result;
}

void write_float(double value, std::string& out)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    const ShortestDigits d = shortest_digits(value);
    // Written before the zero test so that negative zero keeps its sign.
    if (d.negative) out += '-';
    if (value == 0) {
        out += "0.0";
        return;
    }
    const int n = static_cast<int>(d.digits.size());
    const int k = d.point;
    if (k > 0 && k <= 16) {
        // 1200 has digits "12" and k = 4, giving "1200.0"; 123.5 has "1235" and k = 3, giving
        // "123.5". The added ".0" makes a whole number read back as a float.
        if (n <= k) {
            out += d.digits;
            out.append(static_cast<std::size_t>(k - n), '0');
            out += ".0";
        } else {
            out.append(d.digits, 0, static_cast<std::size_t>(k));
            out += '.';
            out.append(d.digits, static_cast<std::size_t>(k));
        }
    } else if (k > -5 && k <= 0) {
        // 0.00123 has k = -2, so two zeros stand between the point and "123".
        out += "0.";
        out.append(static_cast<std::size_t>(-k), '0');
        out += d.digits;
    } else {
        out += d.digits[0];
        if (n > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        out += 'e';
        // One digit now stands before the point, so the exponent is one less than k: "15" with k =
        // 301 gives "1.5e300".
        out += std::to_string(k - 1);
    }
}

std::string float_text(double value)
{
    std::string out;
    write_float(value, out);
    return out;
}

void write_string(std::string_view text, std::string& out)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t len = utf8::sequence_length(text, i);
            // Only one byte is skipped after a bad sequence, so a valid character right behind it
            // is kept.
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text, i, len);
                i += len;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

std::string quoted(std::string_view text)
{
    std::string out;
    write_string(text, out);
    return out;
}

JsonValue number(double value)
{
    // NaN and infinities fail this test and stay floats, so the cast sees only whole values within
    // int64_t range.
    if (std::fabs(value) < 9e15 && value == std::floor(value)) return JsonValue(int64_t(value));
    return JsonValue(value);
}

void write_to(const JsonValue& value, std::string& out, Floats floats)
{
    // An explicit stack instead of recursion: page data may nest deeper than the
    // thread's stack would allow.
    struct Frame {
        // Points into the caller's value, which must not change during the walk.
        const JsonValue* container;
        JsonValue::const_iterator it;
    };
    std::vector<Frame> stack;

    auto open = [&](const JsonValue& v) {
        if (!v.is_array() && !v.is_object()) {
            write_scalar(v, out, floats);
            return;
        }
        out += v.is_array() ? '[' : '{';
        // An empty container is pushed too; the next turn of the loop finds it at its end and
        // closes it.
        stack.push_back(Frame { &v, v.cbegin() });
    };

    open(value);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.it == top.container->cend()) {
            out += top.container->is_array() ? ']' : '}';
            stack.pop_back();
            continue;
        }
        if (top.it != top.container->cbegin()) out += ',';
        const JsonValue& child = *top.it;
        if (top.container->is_object()) {
            write_string(top.it.key(), out);
            out += ':';
        }
        // Advanced before open(), whose push_back may move the frames. The child reference stays
        // valid because it points into the document, not the stack.
        ++top.it;
        open(child); // may grow the stack; `top` is not used after this
    }
}

std::string write(const JsonValue& value, Floats floats)
{
    std::string out;
    write_to(value, out, floats);
    return out;
}

} // namespace zrv::json
