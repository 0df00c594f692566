#pragma once

#include "runner/recorder_backend.h"

#include "toolkit/method_channel.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace zrv::toolkit {
class Messenger;
}

namespace zrv::runner {

// The screen-recorder channel "dev.tobrin/recorder": "available", "start" {mic},
// "stop" {path} and "recording", recording the main window. Failures are answered as
// texts, never as channel errors. One shared instance for the whole run; UI thread only.
class ScreenRec {
public:
    static constexpr char kChannel[] = "dev.tobrin/recorder";

    [[nodiscard]] static ScreenRec& shared();

    // Creates the channel on `messenger` and records `window` from now on.
    void attach(toolkit::Messenger& messenger, QWidget& window);
    // Stops answering (the window is going away).
    void detach();

    void handle(const toolkit::MethodCall&, const toolkit::MethodResult&);

private:
    ScreenRec();

    std::unique_ptr<toolkit::MethodChannel> m_channel;
    QPointer<QWidget> m_window;
    // Loads the recorder module on first use; null when it cannot be loaded.
    RecorderBackend* recorder();

    std::unique_ptr<RecorderBackend> m_recorder;
    bool m_load_failed = false;
};

} // namespace zrv::runner
