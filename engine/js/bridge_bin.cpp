#include "engine/js/bridge_bin.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <memory>

#include "engine/base/ascii.h"
#include "engine/js/binary.h"
#include "engine/js/js_runtime.h"
#include "engine/js/natives.h"
#include "engine/js/value_text.h"

namespace zrv::js::bridge_bin {

namespace {

#include "engine/js/bridge_bin_gbk_table.inc"

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint16_t kNoPointer = 0xFFFF;

bool is_high(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Calls f(code point) for each code point of UTF-16 text, lone surrogates as U+FFFD.
template <typename F> void for_each_code_point(std::u16string_view text, F&& f)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
            f(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high(u) || is_low(u)) {
            f(char32_t(kReplacement));
        } else {
            f(char32_t(u));
        }
    }
}

void append_code_point(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// ---- gbk ----------------------------------------------------------------------------------

// Code point → first pointer of the two-byte index that maps to it, kNoPointer for none.
const std::array<uint16_t, 0x10000>& gbk_pointers()
{
    static const auto table = [] {
        auto t = std::make_unique<std::array<uint16_t, 0x10000>>();
        t->fill(kNoPointer);
        for (uint16_t pointer = 0; pointer < std::size(kGbkIndex); ++pointer) {
            uint16_t cp = kGbkIndex[pointer];
            if (cp != 0 && (*t)[cp] == kNoPointer) (*t)[cp] = pointer;
        }
        return t;
    }();
    return *table;
}

std::optional<char32_t> gbk_range_code_point(uint32_t pointer)
{
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
    if (pointer == 7457) return 0xE7C7;
    // The last range that starts at or before the pointer.
    auto it = std::upper_bound(std::begin(kGbkRanges), std::end(kGbkRanges), pointer,
        [](uint32_t p, const uint32_t(&entry)[2]) { return p < entry[0]; });
    --it;
    return (*it)[1] + (pointer - (*it)[0]);
}

size_t decimal_digits(char32_t cp)
{
    size_t n = 1;
    while (cp >= 10) {
        cp /= 10;
        ++n;
    }
    return n;
}

// Bytes of one code point in gbk: 1 or 2, or 0 when gbk cannot represent it.
size_t gbk_code_point(char32_t cp, uint8_t out[2])
{
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp == 0xE5E5 || cp > 0xFFFF) return 0;
    if (cp == 0x20AC) {
        out[0] = 0x80;
        return 1;
    }
    uint16_t pointer = gbk_pointers()[cp];
    if (pointer == kNoPointer) return 0;
    unsigned trail = pointer % 190;
    out[0] = static_cast<uint8_t>(pointer / 190 + 0x81);
    out[1] = static_cast<uint8_t>(trail + (trail < 0x3F ? 0x40 : 0x41));
    return 2;
}

std::u16string gbk_decode(std::span<const uint8_t> bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    uint8_t first = 0, second = 0, third = 0;
    // Bytes put back in front of the input, next one last.
    std::vector<uint8_t> restored;
    size_t i = 0;
    auto next = [&](uint8_t& b) {
        if (!restored.empty()) {
            b = restored.back();
            restored.pop_back();
            return true;
        }
        if (i < bytes.size()) {
            b = bytes[i++];
            return true;
        }
        return false;
    };
    auto restore = [&](std::initializer_list<uint8_t> list) {
        for (auto it = std::rbegin(list); it != std::rend(list); ++it)
            restored.push_back(*it);
    };
    uint8_t b = 0;
    while (next(b)) {
        if (third != 0) {
            if (b < 0x30 || b > 0x39) {
                restore({ second, third, b });
                first = second = third = 0;
                out.push_back(kReplacement);
                continue;
            }
            uint32_t pointer = (uint32_t(first) - 0x81) * 12600 + (uint32_t(second) - 0x30) * 1260
                + (uint32_t(third) - 0x81) * 10 + b - 0x30;
            first = second = third = 0;
            if (auto cp = gbk_range_code_point(pointer))
                append_code_point(out, *cp);
            else
                out.push_back(kReplacement);
            continue;
        }
        if (second != 0) {
            if (b >= 0x81 && b <= 0xFE) {
                third = b;
                continue;
            }
            restore({ second, b });
            first = second = 0;
            out.push_back(kReplacement);
            continue;
        }
        if (first != 0) {
            if (b >= 0x30 && b <= 0x39) {
                second = b;
                continue;
            }
            uint8_t lead = first;
            first = 0;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
                uint32_t pointer = (uint32_t(lead) - 0x81) * 190 + (b - (b < 0x7F ? 0x40 : 0x41));
                if (char16_t cp = kGbkIndex[pointer]; cp != 0) {
                    out.push_back(cp);
                    continue;
                }
            }
            if (b < 0x80) restore({ b });
            out.push_back(kReplacement);
            continue;
        }
        if (b < 0x80)
            out.push_back(b);
        else if (b == 0x80)
            out.push_back(0x20AC);
        else if (b <= 0xFE)
            first = b;
        else
            out.push_back(kReplacement);
    }
    if (first != 0 || second != 0 || third != 0) out.push_back(kReplacement);
    return out;
}

// ---- utf8 ---------------------------------------------------------------------------------

// Invalid sequences become one U+FFFD per maximal invalid subpart, as browsers decode.
std::u16string utf8_decode(std::span<const uint8_t> bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t need = 0;
        char32_t cp = 0;
        uint8_t lower = 0x80, upper = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lower = 0xA0;
            if (b == 0xED) upper = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lower = 0x90;
            if (b == 0xF4) upper = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (size_t k = 0; k < need; ++k, ++j) {
            if (j >= n || bytes[j] < lower || bytes[j] > upper) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (bytes[j] & 0x3F);
            lower = 0x80;
            upper = 0xBF;
        }
        if (!ok) {
            out.push_back(kReplacement);
            i = j;
            continue;
        }
        append_code_point(out, cp);
        i = j;
    }
    return out;
}

size_t utf8_length(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void utf8_append(std::vector<uint8_t>& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<uint8_t>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<uint8_t>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<uint8_t>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<uint8_t>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    }
}

// ---- base64 -------------------------------------------------------------------------------

// The Unicode White_Space property (a closed, stable set). ICU's own query is out of reach
// here: SpiderMonkey's headers bring an ICU of another version onto the include path.
bool is_unicode_white_space(char16_t u)
{
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F
        || u == 0x3000;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char16_t c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string describe_unit(char16_t c)
{
    if (c >= 0x21 && c < 0x7F) return fmt::format("'{}'", static_cast<char>(c));
    return fmt::format("U+{:04X}", static_cast<unsigned>(c));
}

} // namespace

std::optional<Encoding> norm(std::string_view name)
{
    std::string lower = ascii::lower(name);
    if (lower.empty() || lower == "utf8" || lower == "utf-8") return Encoding::Utf8;
    if (lower == "ucs2" || lower == "ucs-2" || lower == "utf16le" || lower == "utf-16le")
        return Encoding::Utf16le;
    if (lower == "latin1") return Encoding::Latin1;
    if (lower == "gbk") return Encoding::Gbk;
    return std::nullopt;
}

size_t encoded_length(std::u16string_view text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16le:
        return text.size() * 2;
    case Encoding::Latin1:
        return text.size();
    case Encoding::Utf8: {
        size_t n = 0;
        for_each_code_point(text, [&](char32_t cp) { n += utf8_length(cp); });
        return n;
    }
    case Encoding::Gbk: {
        size_t n = 0;
        uint8_t scratch[2];
        for_each_code_point(text, [&](char32_t cp) {
            size_t k = gbk_code_point(cp, scratch);
            n += k != 0 ? k : 3 + decimal_digits(cp);
        });
        return n;
    }
    }
    return 0;
}

std::vector<uint8_t> encode(std::u16string_view text, Encoding encoding)
{
    std::vector<uint8_t> out;
    switch (encoding) {
    case Encoding::Utf16le:
        out.reserve(text.size() * 2);
        for (char16_t u : text) {
            out.push_back(static_cast<uint8_t>(u & 0xFF));
            out.push_back(static_cast<uint8_t>(u >> 8));
        }
        break;
    case Encoding::Latin1:
        out.reserve(text.size());
        for (char16_t u : text)
            out.push_back(static_cast<uint8_t>(u & 0xFF));
        break;
    case Encoding::Utf8:
        out.reserve(text.size());
        for_each_code_point(text, [&](char32_t cp) { utf8_append(out, cp); });
        break;
    case Encoding::Gbk:
        out.reserve(text.size() * 2);
        for_each_code_point(text, [&](char32_t cp) {
            uint8_t bytes[2];
            size_t k = gbk_code_point(cp, bytes);
            if (k != 0) {
                out.insert(out.end(), bytes, bytes + k);
                return;
            }
            std::string ref = fmt::format("&#{};", static_cast<uint32_t>(cp));
            out.insert(out.end(), ref.begin(), ref.end());
        });
        break;
    }
    return out;
}

std::u16string decode(std::span<const uint8_t> bytes, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return utf8_decode(bytes);
    case Encoding::Latin1:
        return std::u16string(bytes.begin(), bytes.end());
    case Encoding::Utf16le: {
        std::u16string out;
        size_t units = bytes.size() / 2;
        out.reserve(units);
        for (size_t i = 0; i < units; ++i) {
            char16_t u = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            if (is_high(u) && i + 1 < units) {
                char16_t next = static_cast<char16_t>(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8));
                if (is_low(next)) {
                    out.push_back(u);
                    out.push_back(next);
                    ++i;
                    continue;
                }
            }
            out.push_back(is_high(u) || is_low(u) ? kReplacement : u);
        }
        return out;
    }
    case Encoding::Gbk:
        return gbk_decode(bytes);
    }
    return {};
}

std::string base64_encode(std::span<const uint8_t> bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

Result<std::vector<uint8_t>> base64_decode(std::u16string_view text)
{
    std::u16string clean;
    clean.reserve(text.size());
    for (char16_t u : text)
        if (!is_unicode_white_space(u)) clean.push_back(u);
    while (!clean.empty() && clean.back() == u'=')
        clean.pop_back();
    auto fail
        = [](std::string what) { return Error::make(ErrorKind::InvalidArgument, std::move(what)); };
    for (size_t i = 0; i < clean.size(); ++i)
        if (base64_value(clean[i]) < 0)
            return fail(fmt::format("Invalid symbol {}, offset {}.", describe_unit(clean[i]), i));
    if (clean.size() % 4 == 1) return fail("Invalid input length.");
    std::vector<uint8_t> out;
    out.reserve(clean.size() / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        int v = base64_value(clean[i]);
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // The bits left over after the last whole byte must be zero, or two texts would decode to
    // the same bytes.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return fail(fmt::format(
            "Invalid last symbol {}, offset {}.", describe_unit(clean.back()), clean.size() - 1));
    return out;
}

// ---- The natives --------------------------------------------------------------------------

namespace {

Result<void> type_error(JSContext* cx, std::string_view message)
{
    fast_fn::throw_typed(cx, JSEXN_TYPEERR, message);
    return pending_exception();
}

Result<std::u16string> units_of(JSContext* cx, JSString* str)
{
    std::u16string out(JS_GetStringLength(str), u'\0');
    if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(out.data(), out.size()), str))
        return pending_exception();
    return out;
}

// The format argument as text: a string argument, else the empty name.
Result<std::string> format_arg(JSContext* cx, const JS::CallArgs& args)
{
    if (args.length() < 2 || !args[1].isString()) return std::string();
    auto text = string_to_utf8(cx, args[1].toString());
    if (JS_IsExceptionPending(cx)) return pending_exception();
    return text.value_or(std::string());
}

Result<void> set_string(JSContext* cx, JS::CallArgs& args, const std::u16string& text)
{
    JSString* s = JS_NewUCStringCopyN(cx, text.data(), text.size());
    if (!s) return pending_exception();
    args.rval().setString(s);
    return {};
}

Result<void> set_buffer(JSContext* cx, JS::CallArgs& args, std::vector<uint8_t>&& bytes)
{
    JSObject* buffer = binary::array_buffer(cx, std::move(bytes));
    if (!buffer) return pending_exception();
    args.rval().setObject(*buffer);
    return {};
}

Result<void> text_encode(JSContext* cx, JS::CallArgs& args)
{
    if (args.length() < 1 || !args[0].isString()) return type_error(cx, "data 应当是字符串");
    std::string format = ZRV_TRY(format_arg(cx, args));
    auto encoding = norm(format);
    if (!encoding) return type_error(cx, fmt::format("不支持的编码格式 {}", format));
    std::u16string units = ZRV_TRY(units_of(cx, args[0].toString()));
    // The cap is checked before encoding: utf8, utf16le and gbk expand, and a text just under
    // the cap could otherwise allocate several times the limit before being refused.
    constexpr size_t kMostPerUnit = 8; // gbk's "&#65533;" for one unit
    if (units.size() > binary::kMaxCrossing / kMostPerUnit) {
        size_t length = encoded_length(units, *encoding);
        if (length > binary::kMaxCrossing) {
            fast_fn::throw_typed(cx, JSEXN_RANGEERR,
                fmt::format(
                    "单次过桥的二进制不能超过 {} 字节，实际 {}", binary::kMaxCrossing, length));
            return pending_exception();
        }
    }
    return set_buffer(cx, args, encode(units, *encoding));
}

Result<void> text_decode(JSContext* cx, JS::CallArgs& args)
{
    std::string format = ZRV_TRY(format_arg(cx, args));
    auto encoding = norm(format);
    if (!encoding) return type_error(cx, fmt::format("不支持的编码格式 {}", format));
    std::u16string text = ZRV_TRY(binary::require_bytes(cx, args, 0, "data",
        [&](std::span<const uint8_t> bytes) { return decode(bytes, *encoding); }));
    return set_string(cx, args, text);
}

Result<void> b64_encode(JSContext* cx, JS::CallArgs& args)
{
    std::string text = ZRV_TRY(binary::require_bytes(cx, args, 0, "arrayBuffer",
        [](std::span<const uint8_t> bytes) { return base64_encode(bytes); }));
    JSString* s = JS_NewStringCopyN(cx, text.data(), text.size());
    if (!s) return pending_exception();
    args.rval().setString(s);
    return {};
}

Result<void> b64_decode(JSContext* cx, JS::CallArgs& args)
{
    std::u16string text;
    if (args.length() >= 1 && args[0].isString()) text = ZRV_TRY(units_of(cx, args[0].toString()));
    // Four characters give three bytes: refuse an oversized result before decoding it.
    if (text.size() / 4 * 3 > binary::kMaxCrossing + 3) {
        fast_fn::throw_typed(cx, JSEXN_RANGEERR,
            fmt::format("单次过桥的二进制不能超过 {} 字节，实际 {}", binary::kMaxCrossing,
                text.size() / 4 * 3));
        return pending_exception();
    }
    auto bytes = base64_decode(text);
    if (bytes.is_error()) return type_error(cx, "base64 不合法：" + bytes.error().message);
    return set_buffer(cx, args, bytes.release_value());
}

} // namespace

Result<void> register_natives(JsRuntime& runtime)
{
    ZRV_TRY(runtime.register_raw("__native_text_encode", text_encode));
    ZRV_TRY(runtime.register_raw("__native_text_decode", text_decode));
    ZRV_TRY(runtime.register_raw("__native_b64_encode", b64_encode));
    ZRV_TRY(runtime.register_raw("__native_b64_decode", b64_decode));
    return {};
}

} // namespace zrv::js::bridge_bin
