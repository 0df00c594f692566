/*
 * Carries a call from one side of a named channel to the other and lets a single answer through.
 * invoke_method() gives the call to the messenger, addressed to the opposite side, and the handler
 * there receives a MethodResult whose copies share one State. The first answer sets State's flag
 * and is delivered on the thread of the context object. If the last copy goes away first, State's
 * destructor answers with an error.
 */
#include "toolkit/method_channel.h"

#include "toolkit/messenger.h"

#include "engine/base/log.h"

#include <QThread>

#include <atomic>
#include <mutex>

namespace zrv::toolkit {

QVariantMap MethodCall::argument_map() const
{
    if (arguments.typeId() == QMetaType::QVariantMap) return arguments.toMap();
    return {};
}

MethodAnswer MethodAnswer::success(QVariant value)
{
    MethodAnswer a;
    a.kind = Kind::Success;
    a.value = std::move(value);
    return a;
}

MethodAnswer MethodAnswer::error(QString code, QString message, QVariant details)
{
    MethodAnswer a;
    a.kind = Kind::Error;
    a.code = std::move(code);
    a.message = std::move(message);
    a.details = std::move(details);
    return a;
}

MethodAnswer MethodAnswer::not_implemented()
{
    MethodAnswer a;
    a.kind = Kind::NotImplemented;
    return a;
}

MethodAnswer MethodAnswer::no_handler(const QString& channel)
{
    MethodAnswer a;
    a.kind = Kind::NoHandler;
    a.message = QStringLiteral("No handler on channel ") + channel;
    return a;
}

struct MethodResult::State {
    QPointer<QObject> context;
    AnswerCallback deliver;
    // Changed through exchange(), so when two threads answer at the same moment exactly one sees
    // false and delivers.
    std::atomic<bool> answered = false;

    void deliver_on_context_thread(MethodAnswer answer)
    {
        if (!deliver) return;
        if (!context) {
            // The messenger is gone: the window closed while the call was in flight.
            return;
        }
        // On the context's own thread the callback runs right away, inside the handler's call to
        // success() or error(). From another thread a copy of callback and answer is posted to the
        // event loop, so neither depends on this State living on.
        if (QThread::currentThread() == context->thread()) {
            deliver(answer);
            return;
        }
        QMetaObject::invokeMethod(
            context.data(), [deliver = deliver, answer = std::move(answer)] { deliver(answer); },
            Qt::QueuedConnection);
    }

    ~State()
    {
        // The old value false means that no copy has answered. No handle is left at this point, so
        // no other answer can compete.
        if (!answered.exchange(true))
            deliver_on_context_thread(MethodAnswer::error(QStringLiteral("no_answer"),
                QStringLiteral("The handler dropped the call without answering")));
    }
};

MethodResult::MethodResult(QPointer<QObject> context, AnswerCallback deliver)
    : m_state(std::make_shared<State>())
{
    m_state->context = std::move(context);
    m_state->deliver = std::move(deliver);
}

void MethodResult::error(QString code, QString message, QVariant details) const
{
    answer(MethodAnswer::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::answer(MethodAnswer a) const
{
    if (m_state->answered.exchange(true)) {
        ZRV_LOG("toolkit", "同一个调用回答了两次，第二次忽略");
        return;
    }
    m_state->deliver_on_context_thread(std::move(a));
}

bool MethodResult::answered() const
{
    return m_state->answered.load();
}

MethodChannel::MethodChannel(Messenger& messenger, QString name, ChannelSide side)
    : m_messenger(&messenger)
    , m_name(std::move(name))
    , m_side(side)
{
}

void MethodChannel::set_method_call_handler(MethodCallHandler handler) const
{
    m_messenger->set_handler(m_side, m_name, std::move(handler));
}

void MethodChannel::invoke_method(
    const QString& method, QVariant arguments, AnswerCallback on_answer) const
{
    // Addressing the opposite side is why a handler set through a channel does not receive that
    // channel's own calls.
    const ChannelSide to = m_side == ChannelSide::Host ? ChannelSide::Ui : ChannelSide::Host;
    m_messenger->send(
        to, m_name, MethodCall { method, std::move(arguments) }, std::move(on_answer));
}

} // namespace zrv::toolkit
