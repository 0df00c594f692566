/*
 * Forwards the preview tools' calls to the controller through a pointer that turns null when the
 * controller is destroyed; from then on input is dropped and each reply runs at once with false or
 * an empty text.
 */
#include "app/engine_client/mini_driver.h"

namespace zrv::client {

MiniDriver::MiniDriver(MiniProgramController& controller)
    : m_controller(&controller)
{
}

void MiniDriver::back(Reply<bool> reply)
{
    if (!m_controller) return reply(false);
    m_controller->back(std::move(reply));
}

void MiniDriver::send_key(const QString& name)
{
    if (m_controller) m_controller->send_key(name);
}

void MiniDriver::send_text(const QString& text)
{
    if (m_controller) m_controller->send_text(text);
}

void MiniDriver::pointer(int phase, double x, double y)
{
    if (m_controller) m_controller->pointer(phase, x, y);
}

void MiniDriver::eval(
    const QString& code, std::function<void(Result<QString, PreviewToolError>)> reply)
{
    // An empty text counts as success here, so a missing controller looks the same as code that
    // returned nothing.
    if (!m_controller) return reply(QString());
    m_controller->debug_eval(code, [reply](EngineResult<QString> r) {
        if (r) return reply(r.value());
        const EngineError& e = r.error();
        reply(PreviewToolError { e.message.isEmpty() ? e.code : e.message });
    });
}

void MiniDriver::capture(const QString& path, Reply<bool> reply)
{
    if (!m_controller) return reply(false);
    m_controller->capture_frame(path, std::move(reply));
}

} // namespace zrv::client
