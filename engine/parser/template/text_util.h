#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zrv::tmpl::text {

// Small text helpers of the template engine. Stateless; any thread.

[[nodiscard]] std::string_view trim(std::string_view text);

// Words separated by Unicode white space.
[[nodiscard]] std::vector<std::string_view> split_white(std::string_view text);

// A value that, trimmed, is at least 4 bytes, opens with "{{", closes with "}}" and holds
// no further "{{" between them: its inner text, trimmed. Otherwise none (empty view, false).
struct SingleBinding {
    bool ok { false };
    std::string_view inner;
};
[[nodiscard]] SingleBinding single_binding(std::string_view value);

// Every "-" dropped and the character after a run of them upper-cased.
[[nodiscard]] std::string camel_case(std::string_view text);

} // namespace zrv::tmpl::text
