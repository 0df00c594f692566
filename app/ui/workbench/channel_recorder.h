#pragma once

#include "app/ui/workbench/workbench_actions.h"

#include "app/core/net/api_error.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace zrv::toolkit {
class Messenger;
class MethodChannel;
}

namespace zrv::ui::workbench {

// The file a recording stopped at `at` (local time) goes to:
// "<movies>/Tobrin IDE/录屏-YYYYMMDD-HHMMSS.mp4".
[[nodiscard]] QString recording_path(const QString& movies, const QDateTime& at);

// The screen recorder over the runner's "dev.tobrin/recorder" channel. Notifies every second
// while recording. UI thread only.
class ChannelRecorder final : public Recorder {
    Q_OBJECT
public:
    using Track = std::function<void(const QString& name, const cloud::Json& params)>;

    // Movies go under `movies` (the user's Movies folder when empty); `track` records usage.
    ChannelRecorder(toolkit::Messenger& messenger, QString movies = {}, Track track = {},
        QObject* parent = nullptr);
    ~ChannelRecorder() override;

    bool recording() const override { return m_recording; }
    bool busy() const override { return m_busy; }
    qint64 elapsed_ms() const override { return m_recording ? m_started.elapsed() : 0; }
    void start(std::function<void(std::optional<QString> error)> done) override;
    void stop(std::function<void(std::optional<QString> path, std::optional<QString> error)> done)
        override;

private:
    void finish();

    std::unique_ptr<toolkit::MethodChannel> m_channel;
    QString m_movies;
    Track m_track;
    bool m_recording { false };
    bool m_busy { false };
    QElapsedTimer m_started;
    QTimer m_tick;
};

} // namespace zrv::ui::workbench
