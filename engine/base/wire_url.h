#pragma once

#include <string>
#include <string_view>

namespace zrv {

// The URL as it goes on the wire: after the authority, the bytes a URL may not carry (blanks
// and control characters, non-ASCII text, '"', '<' and '>') are percent-encoded, as a browser
// sends the text a program wrote. The authority, where a non-ASCII host would need an encoding
// of its own, and the escapes already written stay as they are. Every transfer of an address a
// program or a package wrote goes out through it.
[[nodiscard]] std::string wire_url(std::string_view url);

} // namespace zrv
