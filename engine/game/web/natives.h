#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The page's message format: {"n": name, "a": [arguments]}, each argument handed on as text.
// Pure functions; any thread.
namespace zrv::game::web::natives {

struct Message {
    std::string name;
    std::vector<std::string> args;
};

// None when the text is not JSON or has no string "n". Null arguments become "", strings stay,
// other values become their compact JSON.
[[nodiscard]] std::optional<Message> parse_message(std::string_view text);

// Decimal with an optional "+"; anything else 0.
[[nodiscard]] uint32_t read_u32(std::string_view text);
[[nodiscard]] uint64_t read_u64(std::string_view text);

// The file extension a temporary file gets from its first bytes ("bin" when none matches).
[[nodiscard]] std::string_view temp_extension(std::span<const uint8_t> bytes);

} // namespace zrv::game::web::natives
