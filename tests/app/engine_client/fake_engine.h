#pragma once

#include "app/engine_client/mini_program_controller.h"
#include "toolkit/messenger.h"
#include "toolkit/method_channel.h"

#include "tests/support/qt_app.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace zrv::testing {

// The native side of "dev.zorvane/engine" as a recording fake: every call is kept, "create"
// and "resize" answer texture information unless told otherwise, "create" can be held back to
// play with the order of events, and everything else answers null.
struct FakeEngine {
    explicit FakeEngine(toolkit::Messenger& messenger)
        : host(messenger, QString::fromLatin1(client::kEngineChannel), toolkit::ChannelSide::Host)
    {
        host.set_method_call_handler([this](const toolkit::MethodCall& c, toolkit::MethodResult r) {
            calls.push_back(c);
            if (answer && answer(c, r)) return;
            if (c.method == QLatin1String("create")) {
                if (hold_create) {
                    held.push_back(r);
                    return;
                }
                r.success(texture_info(c.argument_map()));
                return;
            }
            if (c.method == QLatin1String("resize")) {
                r.success(texture_info(c.argument_map()));
                return;
            }
            r.success();
        });
    }

    QVariantMap texture_info(const QVariantMap& args) const
    {
        const double dpr = args.value("dpr").toDouble();
        return { { "textureId", texture_id },
            { "pixelWidth", int(args.value("width").toInt() * dpr) },
            { "pixelHeight", int(args.value("height").toInt() * dpr) }, { "backend", 1 },
            { "backendReason", QStringLiteral("桌面纹理（共享像素缓冲）只走 CPU") } };
    }

    // Answers the held "create" calls in order.
    void release_creates()
    {
        auto pending = std::move(held);
        held.clear();
        for (auto& r : pending)
            r.success(texture_info({ { "width", 375 }, { "height", 812 }, { "dpr", 1.0 } }));
    }

    QStringList methods() const
    {
        QStringList out;
        for (const auto& c : calls)
            out << c.method;
        return out;
    }

    std::vector<toolkit::MethodCall> calls_of(const QString& method) const
    {
        std::vector<toolkit::MethodCall> out;
        for (const auto& c : calls)
            if (c.method == method) out.push_back(c);
        return out;
    }

    // Sends one "events" batch to the client and lets it run.
    void send_events(const QStringList& texts)
    {
        bool answered = false;
        host.invoke_method(QStringLiteral("events"), QVariant(texts),
            [&](const toolkit::MethodAnswer&) { answered = true; });
        spin_until([&] { return answered; });
    }

    void settle()
    {
        spin_until([] { return false; }, 30);
    }

    toolkit::MethodChannel host;
    std::vector<toolkit::MethodCall> calls;
    std::function<bool(const toolkit::MethodCall&, toolkit::MethodResult&)> answer;
    bool hold_create = false;
    std::vector<toolkit::MethodResult> held;
    qint64 texture_id = 1;
};

} // namespace zrv::testing
