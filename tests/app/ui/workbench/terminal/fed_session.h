#pragma once

#include "app/core/terminal/term_screen.h"
#include "app/core/terminal/term_session.h"

#include <QByteArray>
#include <QString>

namespace zrv::terminal {

// A session fed by hand, with no program behind it; what it sends is recorded.
class FedSession final : public TermSession {
public:
    FedSession()
        : TermSession(1, true, nullptr)
    {
        connect(&screen(), &TermScreen::typed, this, [this](const QByteArray& b) { sent += b; });
    }
    void feed(const QByteArray& bytes) { on_output(QString::fromUtf8(bytes), bytes); }
    bool busy() const override { return false; }
    bool is_cloud() const override { return false; }
    QByteArray sent;

protected:
    void send(const QString&) override { }
};

} // namespace zrv::terminal
