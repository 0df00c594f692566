#pragma once

#include "tests/plugin/fake_engine.h"

#include "toolkit/method_channel.h"

#include "tests/support/qt_app.h"

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace zrv::plugin::testing {

using toolkit::MethodAnswer;

// A reply slot the test can wait on: filled on the UI thread when the handler answers.
struct ReplySlot {
    std::shared_ptr<std::optional<MethodAnswer>> answer
        = std::make_shared<std::optional<MethodAnswer>>();

    toolkit::MethodResult result(QObject& context) const
    {
        return toolkit::MethodResult(
            QPointer<QObject>(&context), [a = answer](const MethodAnswer& m) { *a = m; });
    }
    [[nodiscard]] bool answered() const { return answer->has_value(); }
    // Waits (running the event loop) for the answer.
    MethodAnswer wait() const
    {
        zrv::testing::spin_until([&] { return answered(); });
        return answer->value_or(MethodAnswer::error(QStringLiteral("test: no answer")));
    }
};

inline QVariant answer_value(const MethodAnswer& a)
{
    return a.kind == MethodAnswer::Kind::Success ? a.value : QVariant();
}

} // namespace zrv::plugin::testing
