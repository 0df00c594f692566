#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

// Containment at the C boundary: no fault thrown inside the engine ever reaches the host. Each
// exported function runs its body through guard(), which answers the function's default after
// a fault. Any thread.
namespace zrv::ffi {

// Tests only, not exported from the shared library: a hook run at the start of every guarded
// body with the function's name; a hook that throws stands in for a fault deep in the engine.
using FaultHook = void (*)(std::string_view function);
__attribute__((visibility("hidden"))) void set_fault_hook(FaultHook hook);
__attribute__((visibility("hidden"))) void run_fault_hook(std::string_view function);

// The fault's description for the host: the exception's text, or a fixed text for throws of
// anything that is not a std::exception.
[[nodiscard]] std::string describe_current_fault();

// Runs `body`; its result, or `fallback` when anything was thrown.
template <typename T, typename Body>
T guard(std::string_view function, T fallback, Body&& body) noexcept
{
    try {
        run_fault_hook(function);
        return body();
    } catch (...) {
        return fallback;
    }
}

template <typename Body> void guard_void(std::string_view function, Body&& body) noexcept
{
    try {
        run_fault_hook(function);
        body();
    } catch (...) {
    }
}

// A C text as an owned string: none for NULL or text that is not valid UTF-8.
[[nodiscard]] std::optional<std::string> cstr(const char* text);

// The engine's text with every NUL character removed, ready to hand out as a C string.
[[nodiscard]] std::string strip_nul(std::string text);

} // namespace zrv::ffi
