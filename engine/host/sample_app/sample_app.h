#pragma once

#include <span>
#include <string_view>

// The built-in sample program shown when a package has no page to load: a small shopping demo
// of seven pages, compiled into the library. Constant data; any thread.
namespace zrv::host::sample_app {

struct SamplePage {
    std::string_view route;
    std::string_view wxml;
    std::string_view wxss;
    std::string_view js;
};

[[nodiscard]] std::span<const SamplePage> pages();

} // namespace zrv::host::sample_app
