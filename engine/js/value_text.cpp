#include "engine/js/value_text.h"

#include "engine/base/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/js/spidermonkey.h"

namespace zrv::js {

namespace {

void append_utf8(std::string& out, uint32_t cp)
{
    utf8::append(out, static_cast<char32_t>(cp));
}

// Copies the ASCII units at the start of [in, in + n) to `out`, one byte each, and returns how
// many there were. `out` has room for n bytes.
uint32_t narrow_ascii(const char16_t* in, uint32_t n, char* out)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    // Fast path: sixteen units at a time while all sixteen are ASCII; a last partial block is
    // done as the sixteen units ending at n, overlapping units already written with the same
    // bytes.
    const __m128i non_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    auto block = [&](uint32_t at) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 8));
        const __m128i any = _mm_and_si128(_mm_or_si128(lo, hi), non_ascii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) != 0xFFFF) return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(lo, hi));
        return true;
    };
    for (; i + 16 <= n; i += 16)
        if (!block(i)) break;
    if (i < n && n >= 16 && i + 16 > n && block(n - 16)) return n;
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, non_ascii), zero);
        if (_mm_movemask_epi8(ascii) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
    }
#endif
    // Core path.
    for (; i < n && in[i] < 0x80; ++i)
        out[i] = static_cast<char>(in[i]);
    return i;
}

// The number of ASCII bytes at the start of [p, p + n).
size_t ascii_bytes(const unsigned char* p, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Fast path: sixteen bytes at a time while none has its high bit set.
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(bytes) != 0) break;
    }
#endif
    // Core path.
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

std::optional<std::string> property_text(JSContext* cx, JS::HandleObject obj, const char* name)
{
    JS::RootedValue v(cx);
    if (!JS_GetProperty(cx, obj, name, &v)) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    if (v.isNullOrUndefined()) return std::nullopt;
    return js_value_to_string(cx, v);
}

// JSON.stringify looked up and called as a script would: tells a value without JSON form
// (undefined) from one whose form is the text null.
std::optional<std::string> json_stringify_called(JSContext* cx, JS::HandleValue value)
{
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    if (!global) return std::nullopt;
    JS::RootedValue json(cx);
    if (!JS_GetProperty(cx, global, "JSON", &json) || !json.isObject()) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    JS::RootedObject json_obj(cx, &json.toObject());
    JS::RootedValue stringify(cx);
    if (!JS_GetProperty(cx, json_obj, "stringify", &stringify) || !stringify.isObject()
        || !JS::IsCallable(&stringify.toObject())) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    JS::RootedValue result(cx);
    if (!JS::Call(cx, JS::UndefinedHandleValue, stringify, JS::HandleValueArray(value), &result)) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    if (!result.isString()) return std::nullopt;
    return string_to_utf8(cx, result.toString());
}

} // namespace

std::optional<std::string> string_to_utf8(JSContext* cx, JSString* str)
{
    // Read in place from the engine's own buffer: no copy of the characters first, and whole
    // ASCII runs appended at once. Flattening a rope may allocate, so it comes before the
    // no-GC span in which the buffer's address stays valid.
    JSLinearString* linear = JS_EnsureLinearString(cx, str);
    if (!linear) {
        JS_ClearPendingException(cx);
        return std::nullopt;
    }
    const size_t length = JS::GetLinearStringLength(linear);
    std::string out;
    JS::AutoCheckCannotGC nogc;
    if (JS::LinearStringHasLatin1Chars(linear)) {
        const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
        out.reserve(length + length / 8);
        size_t i = 0;
        while (i < length) {
            const size_t run = i + ascii_bytes(chars + i, length - i);
            out.append(reinterpret_cast<const char*>(chars + i), run - i);
            if (run == length) break;
            append_utf8(out, chars[run]);
            i = run + 1;
        }
        return out;
    }
    const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear);
    // Written in place into room for the longest form (three bytes a unit; a surrogate pair
    // takes four for its two), ASCII runs narrowed in one go, then cut to what was written.
    out.resize(length * 3);
    auto* const bytes = reinterpret_cast<unsigned char*>(out.data());
    size_t at = 0;
    for (size_t i = 0; i < length;) {
        const uint32_t unit = chars[i];
        if (unit < 0x80) {
            const uint32_t run = narrow_ascii(chars + i, uint32_t(length - i), out.data() + at);
            at += run;
            i += run;
            continue;
        }
        if (unit < 0x800) {
            bytes[at++] = static_cast<unsigned char>(0xC0 | (unit >> 6));
            bytes[at++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
            ++i;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Only a high surrogate followed by a low one makes a code point.
            if (unit > 0xDBFF || i + 1 == length || chars[i + 1] < 0xDC00 || chars[i + 1] > 0xDFFF)
                return std::nullopt;
            const uint32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            bytes[at++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[at++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[at++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[at++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            i += 2;
            continue;
        }
        bytes[at++] = static_cast<unsigned char>(0xE0 | (unit >> 12));
        bytes[at++] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
        bytes[at++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        ++i;
    }
    out.resize(at);
    // A long text of mostly ASCII would otherwise keep three times its room.
    if (length >= 4096 && at < out.capacity() / 2) out.shrink_to_fit();
    return out;
}

JSString* utf8_to_string(JSContext* cx, std::string_view text)
{
    return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
}

std::string number_to_text(double value)
{
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        long long whole = static_cast<long long>(value);
        return std::to_string(whole);
    }
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return "NaN";
    return std::string(buf, end);
}

bool json_stringify_to(JSContext* cx, JS::HandleValue value, std::string& out)
{
    // The engine's own JSON.stringify (toJSON and all; a program's replacement of the global is
    // not used), written straight into UTF-8. Its output escapes lone surrogates, so one found
    // here means a broken text, refused as string_to_utf8 refuses it.
    out.clear();
    struct Sink {
        std::string& out;
        char16_t high { 0 };
        bool lone { false };
    } sink { out };
    auto append = [](const char16_t* buf, uint32_t len, void* data) {
        auto& s = *static_cast<Sink*>(data);
        s.out.reserve(s.out.size() + len);
        for (uint32_t i = 0; i < len; ++i) {
            if (!s.high && buf[i] < 0x80) {
                // A run of ASCII, the bulk of most JSON, narrowed in one go into room made for
                // the rest of the buffer, then cut to the run.
                const size_t at = s.out.size();
                s.out.resize(at + (len - i));
                const uint32_t run = narrow_ascii(buf + i, len - i, s.out.data() + at);
                s.out.resize(at + run);
                i += run - 1;
                continue;
            }
            char16_t unit = buf[i];
            bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (s.high) {
                if (!low)
                    s.lone = true;
                else
                    append_utf8(
                        s.out, 0x10000 + ((uint32_t(s.high) - 0xD800) << 10) + (unit - 0xDC00));
                s.high = 0;
                if (low) continue;
            }
            if (unit < 0x80)
                s.out.push_back(static_cast<char>(unit));
            else if (unit >= 0xD800 && unit <= 0xDBFF)
                s.high = unit;
            else if (low)
                s.lone = true;
            else
                append_utf8(s.out, unit);
        }
        return true;
    };
    JS::RootedValue v(cx, value);
    if (!JS_Stringify(cx, &v, nullptr, JS::NullHandleValue, append, &sink)) {
        JS_ClearPendingException(cx);
        return false;
    }
    if (out.empty() || sink.high || sink.lone) return false;
    // The engine writes null both for a value without JSON form (a function, an object whose
    // toJSON answers undefined) and for one whose form is null: ask the slow way which it was.
    if (out.size() == 4 && std::memcmp(out.data(), "null", 4) == 0 && value.isObject()) {
        auto called = json_stringify_called(cx, value);
        if (!called) return false;
        out = std::move(*called);
    }
    return true;
}

std::optional<std::string> json_stringify(JSContext* cx, JS::HandleValue value)
{
    std::string out;
    if (!json_stringify_to(cx, value, out)) return std::nullopt;
    return out;
}

std::string js_value_to_string(JSContext* cx, JS::HandleValue value)
{
    if (value.isNull()) return "null";
    if (value.isUndefined()) return "undefined";
    if (value.isString()) return string_to_utf8(cx, value.toString()).value_or(std::string());
    if (value.isInt32()) return std::to_string(value.toInt32());
    if (value.isDouble()) return number_to_text(value.toDouble());
    if (value.isBoolean()) return value.toBoolean() ? "true" : "false";
    if (value.isObject()) return json_stringify(cx, value).value_or("[object Object]");
    return "[unknown]";
}

void js_value_to_text(JSContext* cx, JS::HandleValue value, std::string& out)
{
    if (!value.isObject()) {
        out = js_value_to_string(cx, value);
        return;
    }
    if (!json_stringify_to(cx, value, out)) out = "[object Object]";
}

std::string describe_exception_value(JSContext* cx, JS::HandleValue exception)
{
    if (exception.isObject()) {
        JS::RootedObject obj(cx, &exception.toObject());
        std::string name = property_text(cx, obj, "name").value_or("Error");
        if (auto message = property_text(cx, obj, "message")) {
            std::string text = name + ": " + *message;
            if (auto stack = property_text(cx, obj, "stack")) {
                std::vector<std::string> taken;
                size_t pos = 0;
                while (pos <= stack->size() && taken.size() < 2) {
                    size_t nl = stack->find('\n', pos);
                    std::string line = stack->substr(
                        pos, nl == std::string::npos ? std::string::npos : nl - pos);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (line.find_first_not_of(" \t\r\f\v") != std::string::npos)
                        taken.push_back(line);
                    if (nl == std::string::npos) break;
                    pos = nl + 1;
                }
                for (size_t i = 0; i < taken.size(); ++i)
                    text += "\n    " + taken[i];
            }
            return text;
        }
    }
    std::string s = js_value_to_string(cx, exception);
    if (s.empty() || s == "{}") return "（异常对象没有可读信息）";
    return s;
}

std::string describe_exception(JSContext* cx)
{
    JS::RootedValue exception(cx);
    if (!JS_GetPendingException(cx, &exception)) {
        JS_ClearPendingException(cx);
        return "（异常对象没有可读信息）";
    }
    JS_ClearPendingException(cx);
    return describe_exception_value(cx, exception);
}

} // namespace zrv::js
