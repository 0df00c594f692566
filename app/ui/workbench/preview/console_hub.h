#pragma once

#include "app/core/preview/console_line.h"
#include "app/core/preview/preview_hub.h"
#include "engine/base/result.h"

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace zrv::ui::preview {

using ConsoleLine = ::zrv::preview::ConsoleLine;
using PreviewKind = ::zrv::preview::PreviewKind;

struct EvalError {
    QString message;
};
using EvalResult = Result<QString, EvalError>;

// Evaluates one expression in a running preview: the mini program's driver or the mini
// game's view. UI thread only.
class PreviewEvaluator {
public:
    virtual ~PreviewEvaluator() = default;
    // `done` gets the value's text (empty when the engine answers nothing) or the failure;
    // it may run later, after the evaluator is gone, so callers guard what they capture.
    virtual void eval(const QString& code, std::function<void(EvalResult)> done) = 0;
};

// What the console panel and the debug tabs read and change of a project's preview state.
// The preview hub implements it; tests use a scripted one. UI thread only.
class PreviewDebugHub : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual PreviewKind kind() const = 0;
    // Oldest first.
    [[nodiscard]] virtual const QList<ConsoleLine>& console_lines() const = 0;
    [[nodiscard]] virtual int preview_error_count() const = 0;
    // `of_preview` false: the IDE's own line, which never counts as a preview error.
    virtual void log(const ConsoleLine& line, bool of_preview) = 0;
    // Empties the console, forgets the last error and resets the error count.
    virtual void clear() = 0;

    // The running preview has shown its first page.
    [[nodiscard]] virtual bool ready() const = 0;
    // The running mini program's driver, else the mini game's view, else null.
    [[nodiscard]] virtual PreviewEvaluator* evaluator() = 0;

    // The network log: recorded requests oldest first, as the hook's maps.
    [[nodiscard]] virtual const QList<nlohmann::ordered_json>& net_requests() const = 0;
    // None before the hook is attached; then "ok", "frozen", "no-wx" or a failure text.
    [[nodiscard]] virtual std::optional<QString> net_hook_state() const = 0;
    virtual void clear_net() = 0;

Q_SIGNALS:
    // The console changed (the hub's change counter moved).
    void changed();
    void net_changed();
};

} // namespace zrv::ui::preview
