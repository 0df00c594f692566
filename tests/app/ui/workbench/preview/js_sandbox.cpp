/*
 * Evaluates script in an engine runtime kept behind a private struct, and turns the runtime's
 * result into a flag with either the value's text or the error message.
 */
#include "tests/app/ui/workbench/preview/js_sandbox.h"

#include "engine/js/js_runtime.h"

namespace zrv::ui::preview::fakes {

struct JsSandbox::Impl {
    std::unique_ptr<js::JsRuntime> js = js::JsRuntime::create_or_die();
};

JsSandbox::JsSandbox()
    : m_impl(std::make_unique<Impl>())
{
}

JsSandbox::~JsSandbox() = default;

JsSandbox::Outcome JsSandbox::eval(const std::string& code)
{
    Result<std::string> r = m_impl->js->eval(code);
    if (r.is_ok()) return { true, r.value() };
    return { false, r.error().message };
}

} // namespace zrv::ui::preview::fakes
