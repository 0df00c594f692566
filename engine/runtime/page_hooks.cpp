#include <cstdio>
#include <fmt/format.h>

#include "engine/json/json.h"
#include "engine/runtime/app.h"

namespace zrv::runtime {

namespace {

bool is_identifier(std::string_view name)
{
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

} // namespace

bool MiniApp::call_page_hook(std::string_view hook, std::string_view argument_json)
{
    // The argument often carries a route's query, which comes from outside: it reaches the
    // script as a string that the script parses, never as code, and the hook name must be a
    // plain identifier.
    if (!is_identifier(hook)) {
        std::fprintf(stderr, "⚠️ 页面钩子名不是标识符，未调用：%.*s\n",
            static_cast<int>(hook.size()), hook.data());
        return false;
    }
    // An empty argument calls the hook without one.
    if (!argument_json.empty() && json::parse(argument_json).is_error()) {
        std::fprintf(stderr, "⚠️ 页面钩子 %.*s 的参数不是 JSON，未调用\n",
            static_cast<int>(hook.size()), hook.data());
        return false;
    }
    const std::string argument
        = argument_json.empty() ? std::string() : "JSON.parse(" + json::quoted(argument_json) + ")";
    auto r = eval(
        fmt::format("if(__currentPage&&__currentPage.{0})__currentPage.{0}({1})", hook, argument));
    if (r.is_ok()) return true;
    std::string message = fmt::format("[Page.{}] {}", hook, r.error().message);
    std::fprintf(stderr, "❌ %s\n", message.c_str());
    std::string m = json::quoted(message);
    (void)eval(fmt::format("console.error({0}); if (typeof __dispatchApp === 'function') "
                           "__dispatchApp('onError', {0});",
        m));
    return false;
}

} // namespace zrv::runtime
