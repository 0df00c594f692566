#pragma once

#include "toolkit/method_channel.h"

#include <QHash>
#include <QObject>

namespace zrv::toolkit {

// Routes method calls between the host and the UI sides by channel name. Owns the
// installed handlers. One per window; lives on the UI thread, and every handler runs there.
class Messenger : public QObject {
    Q_OBJECT
public:
    explicit Messenger(QObject* parent = nullptr);

    void set_handler(ChannelSide side, const QString& channel, MethodCallHandler handler);
    [[nodiscard]] bool has_handler(ChannelSide side, const QString& channel) const;

    // Delivers `call` to the handler that `to` installed on `channel`, from the event loop.
    // Without a handler the answer is "no handler". Safe from any thread.
    void send(ChannelSide to, const QString& channel, MethodCall call, AnswerCallback on_answer);

private:
    void dispatch(ChannelSide to, const QString& channel, const MethodCall& call,
        const AnswerCallback& on_answer);

    QHash<QString, MethodCallHandler> m_host_handlers;
    QHash<QString, MethodCallHandler> m_ui_handlers;
};

} // namespace zrv::toolkit
