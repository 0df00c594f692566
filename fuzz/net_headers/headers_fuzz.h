#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/utf8.h"
#include "engine/net/headers.h"

namespace zrv::fuzz {

// One fuzz input for the header lists and upload bodies of the mini program's HTTP jobs. The
// first byte picks:
//   0  the rest as a program's header object: names come in strictly ascending byte order,
//      invalid_header() names the first pair that is no token or holds CR, LF or NUL (and
//      none when all may be sent); the rest as a server's header line: a name in lower case
//      that is a token and a value of tab and 0x20 to 0x7E only
//   1  an upload's frame: boundary, field name and file name split at NULs, the form fields
//      as a JSON object after them. Every Content-Disposition stays on its line with its
//      quotes unbroken, and when no field holds the boundary the body splits back into
//      exactly the fields and the file, in order.
// Shared by the libFuzzer target and the corpus replay test.
inline std::vector<std::string_view> split_nul(std::string_view text, size_t parts)
{
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const size_t cut = text.find('\0');
        if (cut == std::string_view::npos) break;
        out.push_back(text.substr(0, cut));
        text.remove_prefix(cut + 1);
    }
    out.push_back(text);
    while (out.size() < parts)
        out.emplace_back();
    return out;
}

inline bool sendable(const std::pair<std::string, std::string>& p)
{
    return net::is_token(p.first)
        && p.second.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

inline bool header_list_holds(std::string_view rest)
{
    const net::HeaderPairs pairs = net::parse_headers(rest);
    for (size_t i = 1; i < pairs.size(); ++i)
        if (!(pairs[i - 1].first < pairs[i].first)) return false;
    std::optional<std::string> first_bad;
    for (const auto& p : pairs)
        if (!sendable(p)) {
            first_bad = p.first;
            break;
        }
    if (net::invalid_header(pairs) != first_bad) return false;

    if (const auto line = net::response_header(rest)) {
        const auto& [name, value] = *line;
        if (!net::is_token(name)) return false;
        for (char c : name)
            if (c >= 'A' && c <= 'Z') return false;
        for (unsigned char c : value)
            if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

// The parts of a multipart body between its boundary lines: each part's head and content.
inline std::vector<std::pair<std::string, std::string>> split_parts(
    const std::string& body, const std::string& boundary)
{
    std::vector<std::pair<std::string, std::string>> parts;
    const std::string first = "--" + boundary + "\r\n";
    const std::string between = "\r\n--" + boundary;
    if (!body.starts_with(first)) return parts;
    size_t at = first.size();
    while (true) {
        const size_t end = body.find(between, at);
        if (end == std::string::npos) return {};
        const std::string part = body.substr(at, end - at);
        const size_t head_end = part.find("\r\n\r\n");
        if (head_end == std::string::npos) return {};
        parts.emplace_back(part.substr(0, head_end), part.substr(head_end + 4));
        at = end + between.size();
        if (body.compare(at, 4, "--\r\n") == 0)
            return at + 4 == body.size() ? parts : decltype(parts) {};
        if (body.compare(at, 2, "\r\n") != 0) return {};
        at += 2;
    }
}

inline bool disposition_holds(std::string_view head)
{
    // The first line is the disposition; its quoted strings hold no quote, CR or LF, so the
    // line ends where it should and every quote it opens it closes.
    const size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    if (!line.starts_with("Content-Disposition: form-data; name=\"")) return false;
    size_t quotes = 0;
    for (char c : line)
        quotes += c == '"';
    return quotes % 2 == 0 && line.back() == '"';
}

inline bool multipart_holds(std::string_view rest)
{
    const auto fields = split_nul(rest, 4);
    const std::string boundary(fields[0]);
    const std::string field_name(fields[1]);
    const std::string file_name(fields[2]);
    const net::HeaderPairs form = net::parse_headers(fields[3]);
    const net::MultipartFrame frame = net::multipart_frame(form, field_name, file_name, boundary);
    if (frame.boundary != boundary) return false;
    const std::string file = "FILE";
    const std::string body = frame.head + file + frame.tail;

    auto holds_boundary
        = [&](const std::string& text) { return text.find(boundary) != std::string::npos; };
    if (boundary.empty() || boundary.find_first_of("\r\n") != std::string::npos) return true;
    for (const auto& [name, value] : form)
        if (holds_boundary(name) || holds_boundary(value)) return true;
    if (holds_boundary(field_name) || holds_boundary(file_name) || holds_boundary(file)
        || holds_boundary("Content-Disposition: form-data; name=\"\"; filename=\"\"")
        || holds_boundary("Content-Type: application/octet-stream"))
        return true;

    const auto parts = split_parts(body, boundary);
    if (parts.size() != form.size() + 1) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& [head, content] = parts[i];
        if (!disposition_holds(head)) return false;
        const bool is_file = i == form.size();
        const std::string expected = "Content-Disposition: form-data; name=\""
            + net::quoted_form_name(is_file ? field_name : form[i].first) + "\""
            + (is_file ? "; filename=\"" + net::quoted_form_name(file_name) + "\"" : "");
        if (head.substr(0, head.find("\r\n")) != expected) return false;
        if (content != (is_file ? file : form[i].second)) return false;
    }
    return true;
}

inline bool headers_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    return data[0] % 2 == 0 ? header_list_holds(rest) : multipart_holds(rest);
}

} // namespace zrv::fuzz
