#include "engine/parser/expr/js_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/base/numeric.h"
#include "engine/base/unicode.h"
#include "engine/parser/expr/ast.h"
#include "engine/parser/expr/eval.h"

namespace zrv::expr::js_value {

namespace {

bool ascii_iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

// A decimal float: optional sign, digits with an optional point and fraction (either
// side may be empty but not both), optional exponent; or inf, infinity, nan in any case.
double parse_float_text(std::string_view s)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (ascii_iequals(body, "nan")) return kNaN;
    std::size_t i = 0;
    std::size_t int_digits = 0;
    std::size_t frac_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
        ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return kNaN;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i, ++exp_digits;
        if (exp_digits == 0) return kNaN;
    }
    if (i != body.size()) return kNaN;
    double value = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, as a correctly rounded read would.
        const auto e = body.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && body.substr(e + 1, 1) == "-";
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return kNaN;
    }
    return negative ? -value : value;
}

} // namespace

double to_number(const JsonValue& v)
{
    switch (v.type()) {
    case JsonValue::value_t::boolean:
        return v.get<bool>() ? 1.0 : 0.0;
    case JsonValue::value_t::number_unsigned:
        return static_cast<double>(v.get<std::uint64_t>());
    case JsonValue::value_t::number_integer:
        return static_cast<double>(v.get<std::int64_t>());
    case JsonValue::value_t::number_float:
        return v.get<double>();
    case JsonValue::value_t::null:
        return 0.0;
    case JsonValue::value_t::string: {
        const std::string_view t = unicode::trim(v.get_ref<const std::string&>());
        return t.empty() ? 0.0 : parse_float_text(t);
    }
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

JsonValue num(double d)
{
    if (!std::isfinite(d)) return JsonValue();
    return JsonValue(d);
}

std::string number_to_string(const JsonValue& n)
{
    if (n.is_number_unsigned()) return std::to_string(n.get<std::uint64_t>());
    if (n.is_number_integer()) return std::to_string(n.get<std::int64_t>());
    const double d = n.is_number_float() ? n.get<double>() : to_number(n);
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (std::trunc(d) == d && std::fabs(d) < 1e15)
        return std::to_string(saturate_cast<std::int64_t>(d));
    const json::ShortestDigits sd = json::shortest_digits(d);
    const int len = static_cast<int>(sd.digits.size());
    std::string out = sd.negative ? "-" : "";
    if (sd.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-sd.point), '0');
        out += sd.digits;
    } else if (sd.point >= len) {
        out += sd.digits;
        out.append(static_cast<std::size_t>(sd.point - len), '0');
    } else {
        out.append(sd.digits, 0, static_cast<std::size_t>(sd.point));
        out += '.';
        out.append(sd.digits, static_cast<std::size_t>(sd.point));
    }
    return out;
}

std::string to_js_string(const JsonValue& v)
{
    switch (v.type()) {
    case JsonValue::value_t::string:
        return v.get<std::string>();
    case JsonValue::value_t::null:
        return {};
    case JsonValue::value_t::boolean:
        return v.get<bool>() ? "true" : "false";
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_float:
        return number_to_string(v);
    default:
        return json::write(v);
    }
}

std::string to_json_text(const JsonValue& v)
{
    return json::write(v, json::Floats::WholeAsIntegers);
}

std::string render_value(const JsonValue& v)
{
    switch (v.type()) {
    case JsonValue::value_t::array:
    case JsonValue::value_t::object: {
        std::string text = to_json_text(v);
        for (char& c : text) {
            if (c == '"') c = '\'';
        }
        return text;
    }
    default:
        return to_js_string(v);
    }
}

void append_rendered(const JsonValue& v, std::string& out)
{
    if (v.is_string())
        out += v.get_ref<const std::string&>();
    else if (!v.is_null())
        out += render_value(v);
}

JsonValue eval_str(std::string_view text, const JsonValue& scope)
{
    const std::string_view trimmed = unicode::trim(text);
    if (trimmed.empty()) return JsonValue();
    auto expr = parse(trimmed);
    if (expr.is_error()) return JsonValue();
    return eval::eval(*expr, scope);
}

std::string eval_to_display(std::string_view text, const JsonValue& scope)
{
    return render_value(eval_str(text, scope));
}

JsonValue eval_object_body(std::string_view text, const JsonValue& scope)
{
    const std::string_view trimmed = unicode::trim(text);
    if (trimmed.empty()) return JsonValue::object();
    std::string braced = "{";
    braced += trimmed;
    braced += '}';
    if (auto expr = parse(braced); expr.is_ok()) {
        JsonValue v = eval::eval(*expr, scope);
        if (v.is_object()) return v;
    }
    JsonValue v = eval_str(trimmed, scope);
    if (v.is_object()) return v;
    return JsonValue::object();
}

} // namespace zrv::expr::js_value
