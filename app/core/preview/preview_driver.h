#pragma once

#include "engine/base/result.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zrv::preview {

// What the IDE's tools drive of a running program: the mini program through its engine
// controller, or the mini-game view. Answers arrive on the UI thread; UI thread only.
class PreviewDriver {
public:
    virtual ~PreviewDriver() = default;

    // Evaluates a script in the program's logic layer; answers its text ("" for none) or the
    // channel's failure.
    virtual void eval(const QString& code, std::function<void(Result<QString>)> done) = 0;
    // Writes the current frame to a PNG file; answers whether it was written.
    virtual void capture(const QString& path, std::function<void(bool)> done) = 0;
    [[nodiscard]] virtual bool runs_game() const = 0;
    // The finger at a point of the phone in logical pixels: 0 down, 1 move, 2 up.
    virtual void pointer(int phase, double x, double y) = 0;
    // Text and named keys ("enter", ...) for the focused input. A program without one (a
    // mini game) ignores them.
    virtual void send_text(const QString&) { }
    virtual void send_key(const QString&) { }
    // Pops a page; answers whether one was popped. A program without a page stack never does.
    virtual void back(std::function<void(bool)> done) { done(false); }
};

// The hub's side of the running mini program's engine controller: its current page, going
// back, the lifecycle and the driver over it. The engine client's controller adapts to it.
// UI thread only.
class PreviewProgram : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The current page's route; none before the first page.
    [[nodiscard]] virtual std::optional<QString> route() const = 0;
    // Pages on the stack (0 before the first page).
    [[nodiscard]] virtual int page_depth() const = 0;
    // Answers whether a page was popped.
    virtual void back(std::function<void(bool)> done) = 0;
    // 0 foreground, 1 background, 2 memory pressure; failures are ignored.
    virtual void lifecycle(int what) = 0;
    [[nodiscard]] virtual PreviewDriver& driver() = 0;

Q_SIGNALS:
    // The current page (or its route) changed.
    void page_changed();
};

} // namespace zrv::preview
