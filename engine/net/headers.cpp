/*
 * Converts and checks the text around an HTTP exchange: request headers from JSON, response header
 * lines, multipart framing, and body bytes as UTF-8 or from base64. The functions share no state
 * and return new values. One token rule serves both directions, for names going out and names
 * coming in.
 */
#include "engine/net/headers.h"

#include "engine/base/utf8.h"
#include "engine/json/json.h"

namespace zrv::net {

// Text that is not a JSON object gives an empty list. Null members are skipped, strings are taken
// without quotes and other values as JSON text. Names and values are not checked here;
// invalid_header does that.
HeaderPairs parse_headers(std::string_view text)
{
    HeaderPairs out;
    auto parsed = json::parse(text);
    if (parsed.is_error() || !parsed.value().is_object()) return out;
    for (const auto& [name, value] : parsed.value().items()) {
        if (value.is_null()) continue;
        out.emplace_back(
            name, value.is_string() ? value.get_ref<const std::string&>() : json::write(value));
    }
    return out;
}

// Blanks, colons, control characters and bytes above 0x7F all fail, so a name or method that
// passes cannot split the line it is written into.
bool is_token(std::string_view text)
{
    if (text.empty()) return false;
    for (unsigned char c : text) {
        const bool alnum
            = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(char(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

// Answers the name of the first pair that fails, or nothing when all pass.
std::optional<std::string> invalid_header(const HeaderPairs& headers)
{
    for (const auto& [name, value] : headers) {
        if (!is_token(name)) return name;
        // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would
        // stop before it.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return name;
    }
    return std::nullopt;
}

// "Content-Type: text/html \r\n" gives {"content-type", "text/html"}. An empty value is kept,
// while a blank before the colon fails the token check.
std::optional<std::pair<std::string, std::string>> response_header(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string name(line.substr(0, colon));
    if (!is_token(name)) return std::nullopt;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    // One such byte drops the whole header, not just the byte.
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    return std::make_pair(std::move(name), std::string(value));
}

std::string quoted_form_name(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out.push_back(c);
    }
    return out;
}

// The whole body is head, the file's bytes, then tail, so the file is not copied here. The
// boundary must not occur in the field values or the file, which is not checked.
MultipartFrame multipart_frame(const HeaderPairs& fields, std::string_view field_name,
    std::string_view file_name, std::string_view boundary)
{
    MultipartFrame f;
    f.boundary = std::string(boundary);
    for (const auto& [name, value] : fields) {
        f.head += "--" + f.boundary + "\r\n";
        f.head += "Content-Disposition: form-data; name=\"" + quoted_form_name(name) + "\"\r\n\r\n";
        f.head += value + "\r\n";
    }
    f.head += "--" + f.boundary + "\r\n";
    f.head += "Content-Disposition: form-data; name=\"" + quoted_form_name(field_name)
        + "\"; filename=\"" + quoted_form_name(file_name) + "\"\r\n";
    f.head += "Content-Type: application/octet-stream\r\n\r\n";
    // The leading line break belongs to the delimiter, not to the file.
    f.tail = "\r\n--" + f.boundary + "--\r\n";
    return f;
}

std::string lossy_text(std::string_view bytes)
{
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    size_t i = 0;
    while (i < bytes.size()) {
        const auto d = utf8::decode(bytes, i);
        utf8::append(out, d.cp);
        // A decode of length 0 still advances one byte, so the loop ends.
        i += d.length == 0 ? 1 : d.length;
    }
    return out;
}

// Strict decoding: blanks, line breaks and missing padding are refused, and empty text gives an
// empty string.
std::optional<std::string> decode_base64(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only in the last group; elsewhere '=' maps to -1 and is refused.
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=') return std::nullopt;
        int v[4] = { value(text[i]), value(text[i + 1]), pad >= 2 ? 0 : value(text[i + 2]),
            pad >= 1 ? 0 : value(text[i + 3]) };
        for (int x : v)
            if (x < 0) return std::nullopt;
        // "TWE=" packs to 0x4D6100 and yields the two bytes "Ma"; "TWF=" packs to 0x4D6140, whose
        // low byte is not zero, and is refused.
        const uint32_t n
            = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        // Canonical: the bits a padded group leaves over are zero.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
        out.push_back(char(n >> 16));
        if (pad < 2) out.push_back(char((n >> 8) & 0xFF));
        if (pad < 1) out.push_back(char(n & 0xFF));
    }
    return out;
}

} // namespace zrv::net
