#pragma once

#include "engine/base/result.h"

#include <QString>
#include <QVariant>

namespace zrv::toolkit {
struct MethodAnswer;
}

namespace zrv::client {

// A failure of the engine client: either the engine channel answered with an error (code,
// message, details), or something on our side failed (`code` empty, `message` says what).
struct EngineError {
    QString code;
    QString message;
    QVariant details;

    static EngineError local(QString message) { return EngineError { {}, std::move(message), {} }; }
    // The error a channel answer stands for; a success is not an error and gives a local
    // "unexpected answer" text.
    static EngineError from_answer(const toolkit::MethodAnswer&);

    [[nodiscard]] bool is_channel_error() const { return !code.isEmpty(); }
    // The text shown for the failure. Channel errors read "ChannelFailure(CODE, message)";
    // clean_engine_error() takes the wrapper off again for display.
    [[nodiscard]] QString text() const;
};

template <typename T> using EngineResult = Result<T, EngineError>;

// Takes a failure text apart for the user: only the message of a channel failure, without
// paths into preview folders and without a leading "小程序打不开：". Falls back to the text as
// given when nothing would be left.
[[nodiscard]] QString clean_engine_error(const QString& text);

} // namespace zrv::client
