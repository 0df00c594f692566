#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace zrv::toolkit {

class Messenger;

// One call on a method channel: a method name and its arguments, a JSON-like value made of
// null (an invalid QVariant), bool, integers, doubles, QString, QByteArray, QVariantList and
// QVariantMap with text keys.
struct MethodCall {
    QString method;
    QVariant arguments;

    // The arguments as a text-keyed map; an empty map when they are anything else.
    [[nodiscard]] QVariantMap argument_map() const;
};

// The answer to one call.
struct MethodAnswer {
    enum class Kind {
        Success, // `value` is the result
        Error, // `code`, `message`, `details`
        NotImplemented, // the handler does not know the method
        NoHandler, // nothing listens on the channel
    };
    Kind kind = Kind::Success;
    QVariant value;
    QString code;
    QString message;
    QVariant details;

    static MethodAnswer success(QVariant value = {});
    static MethodAnswer error(QString code, QString message = {}, QVariant details = {});
    static MethodAnswer not_implemented();
    static MethodAnswer no_handler(const QString& channel);
};

using AnswerCallback = std::function<void(const MethodAnswer&)>;

// The handle a call handler answers through, exactly once. It may be copied, kept and
// answered later from any thread; the answer is delivered on the messenger's thread. A call
// whose last handle goes away unanswered gets the error "no_answer", so a caller never
// waits forever.
class MethodResult {
public:
    MethodResult(QPointer<QObject> context, AnswerCallback deliver);

    void success(QVariant value = {}) const { answer(MethodAnswer::success(std::move(value))); }
    void error(QString code, QString message = {}, QVariant details = {}) const;
    void not_implemented() const { answer(MethodAnswer::not_implemented()); }
    void answer(MethodAnswer) const;

    [[nodiscard]] bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

using MethodCallHandler = std::function<void(const MethodCall&, MethodResult)>;

// Which end of a channel an object speaks for: the host (runner and native plugins) or the
// IDE program's UI code. Calls go from one side to the handler installed by the other.
enum class ChannelSide { Host, Ui };

// A named channel on a messenger, seen from one side. Cheap to copy; the messenger must
// outlive it. UI thread, except invoke_method(), which may be called from any thread.
class MethodChannel {
public:
    MethodChannel(Messenger& messenger, QString name, ChannelSide side = ChannelSide::Host);

    [[nodiscard]] const QString& name() const { return m_name; }

    // Installs (or with an empty function removes) the handler of calls made from the other
    // side.
    void set_method_call_handler(MethodCallHandler handler) const;

    // Sends a call to the other side's handler. The call is dispatched from the event loop,
    // never inside this function; `on_answer` (optional) runs on the messenger's thread.
    void invoke_method(
        const QString& method, QVariant arguments = {}, AnswerCallback on_answer = {}) const;

private:
    Messenger* m_messenger;
    QString m_name;
    ChannelSide m_side;
};

} // namespace zrv::toolkit
