#pragma once

#include "runner/recorder_backend.h"

#include "engine/base/result.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class QWidget;

namespace zrv::runner {

// Records one window into a movie: grabs it at a steady rate on the UI thread and encodes
// the frames with FFmpeg (H.264 when the build has it, else MPEG-4) on a worker thread,
// with the microphone through SDL2 capture when asked. The movie is written to a temporary
// file and moved to its final path at stop. Owned by ScreenRec; start/stop on the UI
// thread, completions arrive on the UI thread.
class WindowRecorder : public QObject, public RecorderBackend {
    Q_OBJECT
public:
    static constexpr int kFramesPerSecond = 15;

    explicit WindowRecorder(QObject* parent = nullptr);
    ~WindowRecorder() override;

    // An encoder exists in this build.
    [[nodiscard]] bool encoder_available() const override;

    [[nodiscard]] bool recording() const override { return m_session != nullptr; }

    // Starts recording `window`; the error text when it cannot.
    [[nodiscard]] Result<void> start(QWidget& window, bool microphone) override;

    // Stops, finishes the movie and moves it to `path`; `done` gets an empty text on
    // success, else the error text. Runs `done` on the UI thread.
    void stop(const QString& path, std::function<void(QString error)> done) override;
    void discard(std::function<void()> done) override;

    // Threads still finishing a stopped recording.
    [[nodiscard]] size_t finishing() const { return m_finishers.size(); }

private:
    struct Session;
    void grab_frame();
    // Ends the running recording and finishes its movie on a helper thread; `then` runs on
    // that thread with the session, and its result goes to `done` on the UI thread.
    void finish(std::function<QString(Session&)> then, std::function<void(QString)> done);

    std::unique_ptr<Session> m_session;
    QPointer<QWidget> m_window;
    QTimer m_ticker;
    // Joined as soon as each has answered, so stopped recordings leave no threads behind.
    std::map<int, std::thread> m_finishers;
    int m_next_finisher { 0 };
};

} // namespace zrv::runner
