#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::js::platform {

struct Renamed {
    std::string text;
    size_t replacements { 0 };
};

// Replaces every use of the global identifier `old_name` by `new_name`, leaving properties
// after a dot, object-literal keys, strings, templates, comments and regular expressions
// alone. A `wx` in an object literal's shorthand (`{ wx }`) becomes `wx: <new>`, keeping the
// key; in calls, parameter lists, arrays and blocks it is renamed like any other use.
[[nodiscard]] Renamed rename_global(
    std::string_view source, std::string_view old_name, std::string_view new_name);

// rename_global of a module's text from "wx" to `ns`, computed once per process and kept.
[[nodiscard]] std::string_view renamed(
    std::string_view module_name, std::string_view source, std::string_view ns);

// The adapter texts a namespace needs ("platform-adapter" and "tt-surface" for "tt").
[[nodiscard]] std::vector<std::pair<std::string_view, std::string_view>> adapter_segments(
    std::string_view ns);

} // namespace zrv::js::platform
