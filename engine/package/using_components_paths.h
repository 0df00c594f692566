#pragma once

#include <filesystem>
#include <string_view>

namespace zrv::package::using_components {

// Purely textual path helpers shared by the component loader and the WXML file loader.
// They never touch the disk and never fail; containment in the package root is the
// caller's check.

// "." components are dropped; ".." removes the last name kept so far and is dropped
// when there is none (a root is never removed, so "/.." stays "/"); a trailing
// separator is dropped.
[[nodiscard]] std::filesystem::path normalize(const std::filesystem::path& path);

// spec is trimmed; "/x" is taken relative to root (one slash removed), anything else
// relative to base (a path still absolute after that replaces the base); the joined
// path comes back normalised.
[[nodiscard]] std::filesystem::path resolve_component_path(
    const std::filesystem::path& root, const std::filesystem::path& base, std::string_view spec);

// True when `path` equals `root` or lies below it, compared component by component.
[[nodiscard]] bool is_within(const std::filesystem::path& root, const std::filesystem::path& path);

} // namespace zrv::package::using_components
