#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"

namespace zrv::expr {

// Runs WXS module code for templates. The logic runtime implements it with its
// JavaScript engine and installs it on the engine thread with wxs::set_host; tests
// install fakes. Called only on the thread it is installed on.
class WxsHost {
public:
    virtual ~WxsHost() = default;

    // Calls the function found by walking `path` from the module's exports with `args`.
    // None or null when anything is missing or fails.
    virtual std::optional<JsonValue> call(std::string_view id, std::string_view code,
        const std::vector<std::string>& path, const std::vector<JsonValue>& args)
        = 0;

    // The module's exports as data (functions dropped).
    virtual std::optional<JsonValue> exports(std::string_view id, std::string_view code) = 0;
};

// Module name → module id, for the WXS modules one WXML file defines. Immutable once
// built; shared between renders.
using WxsScope = std::map<std::string, std::string, std::less<>>;

namespace wxs {

// Per-thread WXS state: the installed host, module code by id and the current scope.
// Nothing here is shared between threads.

// "wxs:" + 64-bit FNV-1a of the code as 16 lower-case hex digits.
[[nodiscard]] std::string module_id_of(std::string_view code);

// Stores code under id unless the id is known (the first registration wins).
void register_module(const std::string& id, std::string code);
[[nodiscard]] std::shared_ptr<const std::string> code_of(std::string_view id);

// The id the current scope gives the name, or none.
[[nodiscard]] std::optional<std::string> module_id(std::string_view name);

// A module's exports for a name in expressions: none when the name is not a module
// of the current scope, null when no host is installed, else the host's answer.
[[nodiscard]] std::optional<JsonValue> module_value(std::string_view name);

// A call of a module function `name.path...(args)`; none when the name is not a module.
[[nodiscard]] std::optional<JsonValue> call(std::string_view name,
    const std::vector<std::string>& path, const std::vector<JsonValue>& args);

void set_host(std::shared_ptr<WxsHost> host);

// Restores the scope that was current before wxs::enter when it goes away.
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(std::shared_ptr<const WxsScope> previous)
        : m_previous(std::move(previous))
        , m_armed(true)
    {
    }
    ScopeGuard(ScopeGuard&& other) noexcept
        : m_previous(std::move(other.m_previous))
        , m_armed(std::exchange(other.m_armed, false))
    {
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ScopeGuard& operator=(ScopeGuard&&) = delete;
    ~ScopeGuard();

private:
    std::shared_ptr<const WxsScope> m_previous;
    bool m_armed { false };
};

// Makes `scope` (possibly none) the current scope until the guard goes away.
[[nodiscard]] ScopeGuard enter(std::shared_ptr<const WxsScope> scope);

// Forgets this thread's host, code and scope (tests).
void reset_for_testing();

} // namespace wxs

} // namespace zrv::expr
