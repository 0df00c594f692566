/*
 * Splits the URL at the end of its authority, copies that head verbatim and escapes the rest byte
 * by byte.
 */
#include "engine/base/wire_url.h"

namespace zrv {

std::string wire_url(std::string_view url)
{
    const size_t scheme = url.find("://");
    // Starting past "://" keeps its own slashes from matching; without a scheme, encoding starts
    // at byte 0.
    const size_t start
        = scheme == std::string_view::npos ? 0 : url.find_first_of("/?#", scheme + 3);
    if (start == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, start));
    for (size_t i = start; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            // High nibble first: a space, 0x20, becomes %20.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

} // namespace zrv
