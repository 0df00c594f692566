#include "engine/parser/expr/wxs.h"

#include <fmt/format.h>

namespace zrv::expr::wxs {

namespace {

struct ThreadState {
    std::shared_ptr<WxsHost> host;
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> code;
    std::shared_ptr<const WxsScope> scope;
};

ThreadState& state()
{
    thread_local ThreadState s;
    return s;
}

std::string code_or_empty(std::string_view id)
{
    auto code = code_of(id);
    return code ? *code : std::string();
}

} // namespace

std::string module_id_of(std::string_view code)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : code) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return fmt::format("wxs:{:016x}", hash);
}

void register_module(const std::string& id, std::string code)
{
    auto& map = state().code;
    if (map.find(id) == map.end())
        map.emplace(id, std::make_shared<const std::string>(std::move(code)));
}

std::shared_ptr<const std::string> code_of(std::string_view id)
{
    const auto& map = state().code;
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

std::optional<std::string> module_id(std::string_view name)
{
    const auto& scope = state().scope;
    if (!scope) return std::nullopt;
    auto it = scope->find(name);
    if (it == scope->end()) return std::nullopt;
    return it->second;
}

std::optional<JsonValue> module_value(std::string_view name)
{
    auto id = module_id(name);
    if (!id) return std::nullopt;
    // Take our own reference: the host may render templates or replace itself.
    std::shared_ptr<WxsHost> host = state().host;
    if (!host) return JsonValue();
    return host->exports(*id, code_or_empty(*id));
}

std::optional<JsonValue> call(
    std::string_view name, const std::vector<std::string>& path, const std::vector<JsonValue>& args)
{
    auto id = module_id(name);
    if (!id) return std::nullopt;
    std::shared_ptr<WxsHost> host = state().host;
    if (!host) return JsonValue();
    return host->call(*id, code_or_empty(*id), path, args);
}

void set_host(std::shared_ptr<WxsHost> host)
{
    state().host = std::move(host);
}

ScopeGuard::~ScopeGuard()
{
    if (m_armed) state().scope = std::move(m_previous);
}

ScopeGuard enter(std::shared_ptr<const WxsScope> scope)
{
    std::shared_ptr<const WxsScope> previous = std::move(state().scope);
    state().scope = std::move(scope);
    return ScopeGuard(std::move(previous));
}

void reset_for_testing()
{
    state() = ThreadState {};
}

} // namespace zrv::expr::wxs
