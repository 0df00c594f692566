#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::js::api_alias {

// Receiver name → member names seen with it, both in byte order.
using Candidates = std::map<std::string, std::set<std::string>>;

// A script proposing aliases for global names used like the API object, or nothing.
[[nodiscard]] std::optional<std::string> guess_script(std::span<const std::string_view> sources);
[[nodiscard]] Candidates candidates(std::string_view source);
void collect_assigned(std::string_view source, std::set<std::string>& names);
// Members the framework assigns on `wx`; built once per process.
[[nodiscard]] const std::set<std::string>& api_names();
[[nodiscard]] bool guess_enabled();
[[nodiscard]] std::vector<std::string> extra_aliases();
[[nodiscard]] std::optional<std::string> extra_alias_script();

// A text as a compact JSON string literal.
[[nodiscard]] std::string json_str(std::string_view text);

} // namespace zrv::js::api_alias
