#include "app/ui/workbench/channel_recorder.h"

#include "app/core/app/prefs.h"
#include "app/l10n/l10n.h"
#include "toolkit/messenger.h"
#include "toolkit/method_channel.h"

#include <QStandardPaths>

namespace zrv::ui::workbench {

namespace {
constexpr char kRecorderChannel[] = "dev.tobrin/recorder";

// A reply's error text: the channel's failure, or the text the recorder answered. Without
// the native side at all, the build cannot record.
std::optional<QString> failure_of(const toolkit::MethodAnswer& answer)
{
    if (answer.kind == toolkit::MethodAnswer::Kind::NoHandler
        || answer.kind == toolkit::MethodAnswer::Kind::NotImplemented)
        return app::t("这个版本还不能录屏");
    if (answer.kind != toolkit::MethodAnswer::Kind::Success)
        return answer.message.isEmpty() ? answer.code : answer.message;
    if (answer.value.isNull() || !answer.value.isValid()) return std::nullopt;
    return answer.value.toString();
}
} // namespace

QString recording_path(const QString& movies, const QDateTime& at)
{
    return movies + QStringLiteral("/Tobrin IDE/录屏-")
        + at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".mp4");
}

ChannelRecorder::ChannelRecorder(
    toolkit::Messenger& messenger, QString movies, Track track, QObject* parent)
    : Recorder(parent)
    , m_channel(std::make_unique<toolkit::MethodChannel>(
          messenger, QString::fromLatin1(kRecorderChannel), toolkit::ChannelSide::Ui))
    , m_movies(movies.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                                : std::move(movies))
    , m_track(std::move(track))
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &Recorder::changed);
}

ChannelRecorder::~ChannelRecorder() = default;

void ChannelRecorder::start(std::function<void(std::optional<QString>)> done)
{
    if (m_recording || m_busy) return done(std::nullopt);
    m_busy = true;
    Q_EMIT changed();
    QPointer<ChannelRecorder> self(this);
    m_channel->invoke_method(QStringLiteral("start"),
        QVariantMap { { QStringLiteral("mic"), app::Prefs::instance().record_mic() } },
        [self, done](const toolkit::MethodAnswer& answer) {
            const std::optional<QString> error = failure_of(answer);
            if (self) {
                self->m_busy = false;
                if (!error) {
                    self->m_recording = true;
                    self->m_started.start();
                    self->m_tick.start();
                }
                Q_EMIT self->changed();
            }
            done(error);
        });
}

void ChannelRecorder::stop(std::function<void(std::optional<QString>, std::optional<QString>)> done)
{
    if (!m_recording) return done(std::nullopt, std::nullopt);
    m_busy = true;
    Q_EMIT changed();
    const qint64 seconds = m_started.elapsed() / 1000;
    const QString path = recording_path(m_movies, QDateTime::currentDateTime());
    QPointer<ChannelRecorder> self(this);
    m_channel->invoke_method(QStringLiteral("stop"),
        QVariantMap { { QStringLiteral("path"), path } },
        [self, done, path, seconds](const toolkit::MethodAnswer& answer) {
            const bool channel_failed = answer.kind != toolkit::MethodAnswer::Kind::Success;
            const std::optional<QString> error = failure_of(answer);
            // A call that failed on the channel is not a recording outcome: no metric.
            if (self && !channel_failed && self->m_track)
                self->m_track(
                    QStringLiteral("record"), cloud::Json { { "sec", seconds }, { "ok", !error } });
            if (self) self->finish();
            if (error)
                done(std::nullopt, error);
            else
                done(path, std::nullopt);
        });
}

void ChannelRecorder::finish()
{
    m_tick.stop();
    m_recording = false;
    m_started.invalidate();
    m_busy = false;
    Q_EMIT changed();
}

} // namespace zrv::ui::workbench
