/*
 * Gives doubles and floats the text that ECMAScript's number-to-string conversion gives them. Both
 * entry points send NaN, infinities and zeros to special(), then reduce the value to shortest
 * digits and a point position, which format() lays out. Doubles share shortest_digits with the
 * JSON writer, while floats are converted here at their own precision.
 */
#include "engine/json/number_text.h"

#include "engine/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zrv::json {

namespace {

// value = ±0.digits × 10^point
std::string format(const std::string& digits, int point, bool negative)
{
    std::string out;
    if (negative) out.push_back('-');
    const int k = static_cast<int>(digits.size());
    const int n = point;
    // 1e20 has point 21 and is written out in full; 1e21 has point 22 and becomes "1e+21".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<size_t>(n));
        out.push_back('.');
        out.append(digits, static_cast<size_t>(n), std::string::npos);
    } else if (-6 < n && n <= 0) {
        // 0.000001 has point -5, giving five zeros and then "1"; 1e-7 has point -6 and takes the
        // exponent form.
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += digits;
    } else {
        const int e = n - 1;
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out.push_back(e < 0 ? '-' : '+');
        out += std::to_string(std::abs(e));
    }
    return out;
}

std::string special(double value)
{
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    // Both zeros end here, so negative zero loses its sign.
    return "0";
}

} // namespace

std::string ecma_number_text(double value)
{
    if (!std::isfinite(value) || value == 0) return special(value);
    const ShortestDigits d = shortest_digits(value);
    return format(d.digits, d.point, d.negative);
}

std::string ecma_number_text_f32(float value)
{
    if (!std::isfinite(value) || value == 0) return special(value);
    // Shortest scientific form of the float: "d.ddde±x".
    char buf[64];
    // std::fabs keeps the float type, so the digits are the shortest for a float: 0.1f gives "1",
    // where a widened double would give 0.10000000149011612.
    const auto res
        = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // Copied into a string because std::atoi needs a terminating null, which the view lacks.
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return format(digits, exponent + 1, value < 0);
}

} // namespace zrv::json
