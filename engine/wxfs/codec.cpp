#include "engine/wxfs/codec.h"

#include <openssl/evp.h>

#include "engine/base/unicode.h"
#include "engine/base/utf8.h"

namespace zrv::wxfs::codec {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string_view trim_white(std::string_view text)
{
    // Leading: walk code points; trailing: step back over whole sequences.
    size_t start = 0;
    while (start < text.size()) {
        auto d = utf8::decode(text, start);
        if (!unicode::is_white_space(d.cp)) break;
        start += d.length;
    }
    size_t end = text.size();
    while (end > start) {
        size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        auto d = utf8::decode(text, begin);
        if (begin + d.length != end || !unicode::is_white_space(d.cp)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

int b64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard alphabet; `padded` asks for canonical "=" padding, otherwise none may appear.
std::optional<Bytes> b64_decode(std::string_view text, bool padded)
{
    size_t pad = 0;
    if (padded) {
        if (text.size() % 4 != 0) return std::nullopt;
        while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
            ++pad;
        text.remove_suffix(pad);
    }
    if (text.size() % 4 == 1) return std::nullopt;
    if (padded && pad != (4 - text.size() % 4) % 4) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = b64_value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    // Bits left over after the last whole byte must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf16_unit_pairs(std::string& out, std::span<const uint8_t> bytes)
{
    size_t n = bytes.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        char32_t u = char32_t(bytes[2 * i]) | (char32_t(bytes[2 * i + 1]) << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            char32_t low = char32_t(bytes[2 * i + 2]) | (char32_t(bytes[2 * i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        utf8::append(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
}

} // namespace

std::string norm(std::string_view name)
{
    std::string out;
    for (char c : trim_white(name)) {
        if (c == '-') continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

std::optional<std::string> decode(std::span<const uint8_t> bytes, std::string_view name)
{
    const std::string n = norm(name);
    std::string out;
    if (n == "utf8") {
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        out.reserve(bytes.size());
        for (size_t i = 0; i < text.size();) {
            auto d = utf8::decode(text, i);
            if (d.cp == 0xFFFD && d.length == 1)
                out += "\xEF\xBF\xBD";
            else
                out.append(text.substr(i, d.length));
            i += d.length;
        }
        return out;
    }
    if (n == "ucs2" || n == "utf16le") {
        append_utf16_unit_pairs(out, bytes);
        return out;
    }
    if (n == "ascii" || n == "latin1" || n == "binary") {
        const uint8_t mask = n == "ascii" ? 0x7F : 0xFF;
        out.reserve(bytes.size() * 2);
        for (uint8_t b : bytes)
            utf8::append(out, char32_t(b & mask));
        return out;
    }
    if (n == "base64") return b64(bytes);
    if (n == "hex") {
        static constexpr char kHex[] = "0123456789abcdef";
        out.reserve(bytes.size() * 2);
        for (uint8_t b : bytes) {
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
        return out;
    }
    return std::nullopt;
}

std::optional<Bytes> encode(std::string_view text, std::string_view name)
{
    const std::string n = norm(name);
    if (n.empty() || n == "utf8") return Bytes(text.begin(), text.end());
    if (n == "ucs2" || n == "utf16le" || n == "ascii" || n == "latin1" || n == "binary") {
        const bool wide = n == "ucs2" || n == "utf16le";
        Bytes out;
        out.reserve(wide ? text.size() * 2 : text.size());
        for (size_t i = 0; i < text.size();) {
            auto d = utf8::decode(text, i);
            i += d.length;
            if (!wide) {
                out.push_back(uint8_t(d.cp & 0xFF));
                continue;
            }
            auto put = [&](char32_t unit) {
                out.push_back(uint8_t(unit & 0xFF));
                out.push_back(uint8_t(unit >> 8));
            };
            if (d.cp >= 0x10000) {
                put(0xD800 + ((d.cp - 0x10000) >> 10));
                put(0xDC00 + ((d.cp - 0x10000) & 0x3FF));
            } else {
                put(d.cp);
            }
        }
        return out;
    }
    if (n == "hex") {
        std::string_view t = trim_white(text);
        if (t.size() % 2 != 0) return std::nullopt;
        Bytes out;
        out.reserve(t.size() / 2);
        for (size_t i = 0; i < t.size(); i += 2) {
            int hi = hex_value(t[i]);
            int lo = hex_value(t[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(uint8_t(hi << 4 | lo));
        }
        return out;
    }
    if (n == "base64") {
        std::string_view t = trim_white(text);
        if (auto strict = b64_decode(t, true)) return strict;
        while (t.ends_with('='))
            t.remove_suffix(1);
        return b64_decode(t, false);
    }
    return std::nullopt;
}

std::string b64(std::span<const uint8_t> bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (size_t rest = bytes.size() - i) {
        uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Bytes> unb64(std::string_view text)
{
    return b64_decode(text, true);
}

struct Digest::State {
    EVP_MD_CTX* ctx { nullptr };
};

Digest::Digest(Kind kind)
    : m_state(std::make_unique<State>())
{
    m_state->ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(m_state->ctx, kind == Kind::Md5 ? EVP_md5() : EVP_sha1(), nullptr);
}

Digest::~Digest()
{
    EVP_MD_CTX_free(m_state->ctx);
}

void Digest::update(std::span<const uint8_t> bytes)
{
    EVP_DigestUpdate(m_state->ctx, bytes.data(), bytes.size());
}

std::string Digest::hex()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(m_state->ctx, md, &len);
    return *decode(std::span<const uint8_t>(md, len), "hex");
}

std::string md5_hex(std::span<const uint8_t> bytes)
{
    Digest d(Digest::Kind::Md5);
    d.update(bytes);
    return d.hex();
}

std::string sha1_hex(std::span<const uint8_t> bytes)
{
    Digest d(Digest::Kind::Sha1);
    d.update(bytes);
    return d.hex();
}

} // namespace zrv::wxfs::codec
