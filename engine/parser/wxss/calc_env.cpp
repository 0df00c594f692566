/*
 * Keeps one environment context per thread and answers env() and constant() safe-area lookups from
 * it. A context set on one thread is not seen by others.
 */
#include "engine/parser/wxss/calc_env.h"

#include "engine/parser/wxss/text_util.h"

#include "engine/base/env.h"

namespace zrv::wxss {

EnvContext EnvContext::make_default()
{
    EnvContext context;
    // Without the variable, `dark` keeps its default; " Dark " also counts as dark.
    if (auto theme = env::get("ZORV_THEME"))
        context.dark = text::equals_ignore_ascii_case(text::trim(*theme), "dark");
    return context;
}

namespace calc_env {

namespace {

EnvContext& current()
{
    // Built on the thread's first use, so later changes to the variable do not reach it.
    thread_local EnvContext context = EnvContext::make_default();
    return context;
}

}

EnvContext env_context()
{
    return current();
}

void set_env_context(const EnvContext& context)
{
    current() = context;
}

// No value means the text is not such a call; a well-formed call with an unknown name gives 0.
std::optional<float> env_inset_px(std::string_view raw)
{
    std::string_view s = text::trim(raw);
    if (s.size() < 4)
        return std::nullopt;
    std::string_view rest;
    if (s.starts_with("env("))
        rest = s.substr(4);
    else if (s.size() >= 9 && s.starts_with("constant("))
        rest = s.substr(9);
    else
        return std::nullopt;
    // The emptiness test guards `back()`: "env(" alone leaves nothing.
    if (rest.empty() || rest.back() != ')')
        return std::nullopt;
    std::string_view argument = rest.substr(0, rest.size() - 1);
    std::string_view name = text::trim(argument.substr(0, argument.find(',')));
    const EnvContext& context = current();
    if (name == "safe-area-inset-top")
        return context.safe_top;
    if (name == "safe-area-inset-right")
        return context.safe_right;
    if (name == "safe-area-inset-bottom")
        return context.safe_bottom;
    if (name == "safe-area-inset-left")
        return context.safe_left;
    return 0.0f;
}

}

} // namespace zrv::wxss
