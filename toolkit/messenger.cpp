#include "toolkit/messenger.h"

namespace zrv::toolkit {

Messenger::Messenger(QObject* parent)
    : QObject(parent)
{
}

void Messenger::set_handler(ChannelSide side, const QString& channel, MethodCallHandler handler)
{
    auto& table = side == ChannelSide::Host ? m_host_handlers : m_ui_handlers;
    if (handler)
        table.insert(channel, std::move(handler));
    else
        table.remove(channel);
}

bool Messenger::has_handler(ChannelSide side, const QString& channel) const
{
    return (side == ChannelSide::Host ? m_host_handlers : m_ui_handlers).contains(channel);
}

void Messenger::send(
    ChannelSide to, const QString& channel, MethodCall call, AnswerCallback on_answer)
{
    // Always through the event loop, so a handler that answers at once never runs the
    // caller's callback inside the caller's own send().
    QMetaObject::invokeMethod(
        this,
        [this, to, channel, call = std::move(call), on_answer = std::move(on_answer)] {
            dispatch(to, channel, call, on_answer);
        },
        Qt::QueuedConnection);
}

void Messenger::dispatch(
    ChannelSide to, const QString& channel, const MethodCall& call, const AnswerCallback& on_answer)
{
    const auto& table = to == ChannelSide::Host ? m_host_handlers : m_ui_handlers;
    const auto it = table.constFind(channel);
    if (it == table.constEnd()) {
        if (on_answer) on_answer(MethodAnswer::no_handler(channel));
        return;
    }
    // Copy the handler: it may replace itself while it runs.
    const MethodCallHandler handler = it.value();
    handler(call, MethodResult(QPointer<QObject>(this), on_answer));
}

} // namespace zrv::toolkit
