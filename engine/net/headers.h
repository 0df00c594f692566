#pragma once

#include "engine/base/wire_url.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Header lists of the mini program's HTTP jobs: reading them from the JSON a program passes,
// checking them before anything is sent, filtering what a server answers, and the
// multipart/form-data body of an upload. Plain functions; any thread.
namespace zrv::net {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// The members of a JSON object as (name, value) pairs in ascending byte order of the names: a
// string's text, or the compact JSON of a number, boolean, array or object; null members are
// left out. Anything but a JSON object gives no pairs.
[[nodiscard]] HeaderPairs parse_headers(std::string_view json);

// An HTTP token: one or more of the visible characters a method or header name may hold.
[[nodiscard]] bool is_token(std::string_view text);

// The first name of the list that may not be sent as it stands (not a token, or a value
// holding CR, LF or NUL), or none. A value that could split the header block never reaches
// the wire.
[[nodiscard]] std::optional<std::string> invalid_header(const HeaderPairs& headers);

// A response header line as the program sees it: the name in lower case, and none when the
// line is no header or its value holds a byte other than tab or 0x20 to 0x7E.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> response_header(
    std::string_view line);

// A name or file name inside the quotes of a Content-Disposition: '"', CR and LF percent-
// escaped, so a field can never end its quotes or its line early.
[[nodiscard]] std::string quoted_form_name(std::string_view text);

// The parts of a multipart body around the file's bytes: the form fields and the file part's
// head before them, the closing line after them.
struct MultipartFrame {
    std::string boundary;
    std::string head;
    std::string tail;
};
[[nodiscard]] MultipartFrame multipart_frame(const HeaderPairs& fields, std::string_view field_name,
    std::string_view file_name, std::string_view boundary);

// The text of a body as the program sees it: invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string lossy_text(std::string_view bytes);

// The URL as it goes on the wire (engine/base/wire_url.h).
using zrv::wire_url;

// Standard base64 with padding, canonical; none for anything else.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

} // namespace zrv::net
