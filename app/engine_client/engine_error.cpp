/*
 * Turns engine channel answers into EngineError values and failure texts, and strips such texts
 * down again for display.
 */
#include "app/engine_client/engine_error.h"

#include "toolkit/method_channel.h"

#include <QRegularExpression>

namespace zrv::client {

EngineError EngineError::from_answer(const toolkit::MethodAnswer& answer)
{
    using Kind = toolkit::MethodAnswer::Kind;
    switch (answer.kind) {
    case Kind::Error:
        // An empty code would make is_channel_error() false and pass for a local failure, so
        // "ERROR" fills in.
        return EngineError { answer.code.isEmpty() ? QStringLiteral("ERROR") : answer.code,
            answer.message, answer.details };
    case Kind::NotImplemented:
        return EngineError { QStringLiteral("NOT_IMPLEMENTED"), answer.message, {} };
    case Kind::NoHandler:
        return EngineError { QStringLiteral("NO_HANDLER"), answer.message, {} };
    case Kind::Success:
        break;
    }
    return local(QStringLiteral("unexpected success answer"));
}

QString EngineError::text() const
{
    if (!is_channel_error()) return message;
    return QStringLiteral("ChannelFailure(%1, %2)").arg(code, message);
}

QString clean_engine_error(const QString& text)
{
    static const QRegularExpression wrapper(QStringLiteral(R"(^ChannelFailure\(\w+,\s*(.*)\)$)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression preview_path(QStringLiteral(R"(/[^\n]*?/preview/[\w-]+/?\s*)"));
    static const QRegularExpression leading(QStringLiteral(R"(^小程序打不开[：:]\s*)"));

    QString out = text;
    if (const auto m = wrapper.match(out); m.hasMatch()) out = m.captured(1);
    // The path goes first because the next pattern matches only at the very start.
    // "ChannelFailure(ERROR, 小程序打不开：bad json)" ends as "bad json", while "ChannelFailure(ERROR, )"
    // leaves nothing and comes back whole.
    out.remove(preview_path);
    out.remove(leading);
    out = out.trimmed();
    return out.isEmpty() ? text : out;
}

} // namespace zrv::client
