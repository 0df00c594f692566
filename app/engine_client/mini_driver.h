#pragma once

#include "app/engine_client/mini_program_controller.h"

#include <QPointer>

namespace zrv::client {

// The failure of a preview tool, with the message the agent sees.
struct PreviewToolError {
    QString message;
};

// The adapter the agent's preview tools drive a running mini program through. Holds no state of
// its own; UI thread.
class MiniDriver {
public:
    explicit MiniDriver(MiniProgramController&);

    void back(Reply<bool>);
    void send_key(const QString& name);
    void send_text(const QString& text);
    void pointer(int phase, double x, double y);
    // A channel failure becomes a PreviewToolError with the failure's message (its code
    // when it has none).
    void eval(const QString& code, std::function<void(Result<QString, PreviewToolError>)>);
    void capture(const QString& path, Reply<bool>);
    [[nodiscard]] bool runs_game() const { return false; }

private:
    QPointer<MiniProgramController> m_controller;
};

} // namespace zrv::client
