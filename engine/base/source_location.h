#pragma once

// The caller's place in the source, for messages that name where something was asked for.
// `std::source_location` where the standard library has it; clang before 15 over libstdc++ (the
// fuzz build) lacks it, and gets the same two fields from the compiler's built-ins.

#if __has_include(<source_location>)
#include <source_location>
#endif

#include <cstdint>

namespace zrv {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
public:
    [[nodiscard]] static constexpr SourceLocation current(
        const char* file = __builtin_FILE(), std::uint_least32_t line = __builtin_LINE()) noexcept
    {
        SourceLocation at;
        at.m_file = file;
        at.m_line = line;
        return at;
    }

    [[nodiscard]] constexpr const char* file_name() const noexcept { return m_file; }
    [[nodiscard]] constexpr std::uint_least32_t line() const noexcept { return m_line; }

private:
    const char* m_file = "";
    std::uint_least32_t m_line = 0;
};
#endif

} // namespace zrv
