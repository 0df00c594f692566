#include "engine/runtime/wxs_host.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/ascii.h"
#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"

namespace zrv::runtime {

namespace {

// The hosts installed on this thread, oldest first; the last one is the current host.
std::vector<std::shared_ptr<expr::WxsHost>>& installed()
{
    thread_local std::vector<std::shared_ptr<expr::WxsHost>> s_hosts;
    return s_hosts;
}

std::string json_array_of_texts(const std::vector<std::string>& texts)
{
    JsonValue array = JsonValue::array();
    for (const auto& t : texts)
        array.push_back(t);
    return json::write(array);
}

} // namespace

void install_wxs_host(std::shared_ptr<expr::WxsHost> host)
{
    installed().push_back(host);
    expr::wxs::set_host(std::move(host));
}

void uninstall_wxs_host(const expr::WxsHost* host)
{
    auto& hosts = installed();
    auto it
        = std::find_if(hosts.begin(), hosts.end(), [&](const auto& h) { return h.get() == host; });
    if (it == hosts.end()) return;
    bool was_current = it + 1 == hosts.end();
    hosts.erase(it);
    if (was_current) expr::wxs::set_host(hosts.empty() ? nullptr : hosts.back());
}

AppWxsHost::AppWxsHost(const std::shared_ptr<js::SharedRuntime>& runtime)
    : m_runtime(runtime)
{
}

std::optional<std::string> AppWxsHost::eval(std::string_view id, std::string_view code,
    std::string_view fn, std::span<const std::string> args)
{
    auto shared = m_runtime.lock();
    if (!shared || !shared->runtime) return std::nullopt;
    auto lock = js::RuntimeLock::try_lock(*shared);
    if (!lock) {
        std::fprintf(stderr,
            "⚠️ wxs：逻辑层正忙（在 JS 回调里触发了渲染？），%.*s 这次求值为 "
            "null\n",
            static_cast<int>(id.size()), id.data());
        return std::nullopt;
    }
    js::JsRuntime& rt = lock->runtime();
    std::string key(id);
    if (!m_defined.contains(key)) {
        // The bundle travels as a string the framework parses: text that is not a JSON object
        // defines an empty module and can never run as code.
        std::string_view trimmed = ascii::trim(code);
        const std::string define_args[]
            = { key, trimmed.starts_with('{') ? std::string(trimmed) : std::string("{}") };
        if (rt.call_function("__wxsDefine", define_args).is_error()) return std::nullopt;
        m_defined.insert(key);
    }
    auto result = rt.call_function(fn, args);
    if (result.is_error()) return std::nullopt;
    return result.release_value();
}

std::optional<JsonValue> AppWxsHost::call(std::string_view id, std::string_view code,
    const std::vector<std::string>& path, const std::vector<JsonValue>& args)
{
    JsonValue arg_array = JsonValue::array();
    for (const auto& a : args)
        arg_array.push_back(a);
    const std::string call_args[]
        = { std::string(id), json_array_of_texts(path), json::write(arg_array) };
    auto text = eval(id, code, "__wxsCall", call_args);
    if (!text) return JsonValue();
    auto parsed = json::parse(*text);
    return parsed.is_ok() ? parsed.release_value() : JsonValue();
}

std::optional<JsonValue> AppWxsHost::exports(std::string_view id, std::string_view code)
{
    std::string key(id);
    if (auto it = m_exports_cache.find(key); it != m_exports_cache.end()) return it->second;
    const std::string args[] = { key };
    auto text = eval(id, code, "__wxsExports", args);
    // Only what an evaluation answered is kept: a null caused by a busy or dropped runtime
    // would otherwise stick for the rest of the run.
    if (!text) return JsonValue();
    auto parsed = json::parse(*text);
    JsonValue value = parsed.is_ok() ? parsed.release_value() : JsonValue();
    m_exports_cache.emplace(std::move(key), value);
    return value;
}

} // namespace zrv::runtime
