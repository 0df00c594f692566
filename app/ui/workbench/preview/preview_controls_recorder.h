#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <optional>

namespace zrv::toolkit {
struct MethodAnswer;
}

namespace zrv::ui::preview {

// The IDE's screen recorder: starts and stops the recording the desktop runner makes of the
// main window over the channel "dev.tobrin/recorder", and counts the seconds while it runs.
// One shared instance for the workbench; UI thread only.
class PreviewRecorder final : public QObject {
    Q_OBJECT
public:
    // Sends one call on the recorder channel; the answer arrives later on the UI thread.
    using Invoke = std::function<void(const QString& method, const QVariant& arguments,
        std::function<void(const toolkit::MethodAnswer&)> answer)>;

    PreviewRecorder(Invoke invoke, std::function<bool()> with_microphone, QObject* parent = nullptr);

    [[nodiscard]] bool recording() const { return m_recording; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] qint64 elapsed_ms() const;
    // Completes with none once recording, else the reason. While recording or busy it
    // completes with none at once and sends nothing.
    void start(std::function<void(std::optional<QString> error)> done);
    // Completes with the movie written, or the reason it was not; (none, none) when nothing
    // was recording.
    void stop(std::function<void(std::optional<QString> path, std::optional<QString> error)> done);

    // Where a recording stopped at `at` goes: the user's movies folder, "Tobrin IDE",
    // "录屏-yyyyMMdd-hhmmss.mp4".
    [[nodiscard]] static QString movie_path(const QDateTime& at);

Q_SIGNALS:
    // Recording began or ended, busy changed, or another second went by.
    void changed();

private:
    Invoke m_invoke;
    std::function<bool()> m_with_microphone;
    bool m_recording = false;
    bool m_busy = false;
    std::optional<QDateTime> m_started;
    QTimer m_tick;
};

} // namespace zrv::ui::preview
