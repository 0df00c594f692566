/*
 * Decodes inline "data:" URIs into bytes. The entry point splits the text at the first comma and
 * picks one of two decoders by the end of the header; the rest of the header is not examined. Both
 * decoders test the size limit before reserving memory and again on the real output, and failures
 * share one message prefix.
 */
#include "engine/base/data_uri.h"

#include "engine/base/ascii.h"

namespace zrv::data_uri {

namespace {

Error fail(ErrorKind kind, std::string_view reason)
{
    return Error::make(kind, std::string("data URI: ").append(reason));
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Result<std::vector<uint8_t>> decode_base64(std::string_view payload)
{
    // Each four characters make three bytes, so the size is known before decoding.
    if (payload.size() / 4 * 3 > kMaxBytes + 3) return fail(ErrorKind::Limit, "内容超过 20 MiB");
    std::vector<uint8_t> out;
    out.reserve(payload.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (char c : payload) {
        if (ascii::is_space(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = base64_value(c);
        // Once a "=" has been seen, only more "=" or white space may follow.
        if (v < 0 || padding > 0) return fail(ErrorKind::Parse, "base64 字符无效");
        bits = bits << 6 | uint32_t(v);
        // Four 6-bit values fill 24 bits: "TWFu" gives 19, 22, 5, 46, which is 0x4D616E, the bytes
        // of "Man". Clearing bits and count starts the next group afresh.
        if (++count == 4) {
            out.push_back(uint8_t(bits >> 16));
            out.push_back(uint8_t(bits >> 8));
            out.push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // A single leftover character carries 6 bits, too few for a byte. Missing padding is accepted.
    if (count == 1 || padding > 2) return fail(ErrorKind::Parse, "base64 长度无效");
    // Two characters hold 12 bits, of which the low 4 are dropped: "TQ" gives 1232, and 1232 >> 4
    // is 77, "M".
    if (count == 2) out.push_back(uint8_t(bits >> 4));
    if (count == 3) {
        // Three characters hold 18 bits: two bytes and 2 spare low bits, hence the shifts by 10
        // and 2.
        out.push_back(uint8_t(bits >> 10));
        out.push_back(uint8_t(bits >> 2));
    }
    if (out.size() > kMaxBytes) return fail(ErrorKind::Limit, "内容超过 20 MiB");
    return out;
}

Result<std::vector<uint8_t>> decode_percent(std::string_view payload)
{
    // Escapes only shrink the text, so its length bounds the result.
    if (payload.size() > kMaxBytes * 3) return fail(ErrorKind::Limit, "内容超过 20 MiB");
    std::vector<uint8_t> out;
    out.reserve(payload.size());
    for (size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '%') {
            // Both digits must exist: "%4" at the end fails here, before payload[i + 2] is read.
            if (i + 2 >= payload.size()) return fail(ErrorKind::Parse, "百分号转义不完整");
            const int hi = hex_value(payload[i + 1]), lo = hex_value(payload[i + 2]);
            if (hi < 0 || lo < 0) return fail(ErrorKind::Parse, "百分号转义无效");
            // For "%4A" this is 4 << 4 | 10 = 74, "J". The loop's own ++i then steps over the last
            // digit.
            out.push_back(uint8_t(hi << 4 | lo));
            i += 2;
        } else {
            out.push_back(uint8_t(payload[i]));
        }
        if (out.size() > kMaxBytes) return fail(ErrorKind::Limit, "内容超过 20 MiB");
    }
    return out;
}

} // namespace

Result<std::vector<uint8_t>> decode(std::string_view uri)
{
    if (uri.size() < 5 || !ascii::equals_ignore_case(uri.substr(0, 5), "data:"))
        return fail(ErrorKind::Parse, "不是 data: 地址");
    // Later commas belong to the payload.
    const size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return fail(ErrorKind::Parse, "缺少逗号");
    const std::string_view header = uri.substr(5, comma - 5);
    const std::string_view payload = uri.substr(comma + 1);
    if (ascii::ends_with_ignore_case(header, ";base64")) return decode_base64(payload);
    return decode_percent(payload);
}

} // namespace zrv::data_uri
