#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zrv::env {

// ZORV_* environment variables, read once per process: the first read of a name fixes its
// value for the life of the process, whatever the environment does later. Thread-safe.
[[nodiscard]] std::optional<std::string> get(std::string_view name);

// Supplies the value `name` takes when the environment does not set it: how a host hands the
// engine its settings without calling setenv while other threads run. The environment still
// wins. False, changing nothing, once the name has been read (its value is fixed then).
bool set_default(std::string_view name, std::string value);

// True when the variable is set to anything other than "", "0", "false", "off" or "no".
[[nodiscard]] bool flag(std::string_view name);

// The variable as an integer within [min, max]; the fallback when unset or unparsable.
[[nodiscard]] long long integer(
    std::string_view name, long long fallback, long long min, long long max);

// Tests only: forget every value read so far, so the next read sees the environment anew.
void reset_for_testing();

} // namespace zrv::env
