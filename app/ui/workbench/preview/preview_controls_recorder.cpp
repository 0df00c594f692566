/*
 * Runs a screen recording as two asynchronous calls, "start" and "stop", sent through an injected
 * channel function. Busy is raised before each call and lowered in its answer, while the recording
 * flag, the start time and the one-second tick change only when the answer arrives, so a failed
 * start leaves the recorder idle. Each answer settles this state and emits changed() before it
 * runs the caller's callback.
 */
#include "app/ui/workbench/preview/preview_controls_recorder.h"

#include "app/core/metrics/metrics.h"
#include "app/l10n/l10n.h"
#include "toolkit/method_channel.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace zrv::ui::preview {

using app::t;
using toolkit::MethodAnswer;

namespace {

// The channel's failure as the user reads it: a missing native side says this build cannot
// record; other failures by their message, or their code without one.
QString failure_text(const MethodAnswer& answer)
{
    if (answer.kind == MethodAnswer::Kind::NoHandler || answer.kind == MethodAnswer::Kind::NotImplemented)
        return t("这个版本还不能录屏");
    return answer.message.isEmpty() ? answer.code : answer.message;
}

} // namespace

PreviewRecorder::PreviewRecorder(Invoke invoke, std::function<bool()> with_microphone, QObject* parent)
    : QObject(parent)
    , m_invoke(std::move(invoke))
    , m_with_microphone(std::move(with_microphone))
{
    m_tick.setInterval(1000);
    // The tick carries no count; it only prompts listeners to read elapsed_ms() again.
    connect(&m_tick, &QTimer::timeout, this, [this] { emit changed(); });
}

qint64 PreviewRecorder::elapsed_ms() const
{
    // Measured from the stored start time, so late ticks cause no drift; 0 before a start succeeds
    // and again after a stop.
    return m_started ? m_started->msecsTo(QDateTime::currentDateTime()) : 0;
}

QString PreviewRecorder::movie_path(const QDateTime& at)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/Movies");
    return folder + QStringLiteral("/Tobrin IDE/录屏-") + at.toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + QStringLiteral(".mp4");
}

void PreviewRecorder::start(std::function<void(std::optional<QString>)> done)
{
    if (m_recording || m_busy) {
        done(std::nullopt);
        return;
    }
    m_busy = true;
    emit changed();
    // The microphone choice is asked anew at each start, and an empty function counts as no
    // microphone.
    QVariantMap arguments { { QStringLiteral("mic"), m_with_microphone && m_with_microphone() } };
    // The answer may come after the recorder is destroyed; the guarded pointer then drops it, and
    // done is not called.
    QPointer<PreviewRecorder> self(this);
    m_invoke(QStringLiteral("start"), arguments, [self, done](const MethodAnswer& answer) {
        if (!self)
            return;
        self->m_busy = false;
        std::optional<QString> error;
        if (answer.kind != MethodAnswer::Kind::Success) {
            error = failure_text(answer);
        } else if (answer.value.isValid() && !answer.value.isNull()) {
            // A text answer is the native side's reason for not starting.
            error = answer.value.toString();
        } else {
            self->m_recording = true;
            self->m_started = QDateTime::currentDateTime();
            self->m_tick.start();
        }
        emit self->changed();
        done(error);
    });
}

void PreviewRecorder::stop(std::function<void(std::optional<QString>, std::optional<QString>)> done)
{
    if (!m_recording) {
        done(std::nullopt, std::nullopt);
        return;
    }
    m_busy = true;
    emit changed();
    // Read before the call goes out, so the wait for the answer is not counted; whole seconds
    // only, 2900 ms giving 2.
    const qint64 seconds = elapsed_ms() / 1000;
    const QString path = movie_path(QDateTime::currentDateTime());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPointer<PreviewRecorder> self(this);
    m_invoke(QStringLiteral("stop"), QVariantMap { { QStringLiteral("path"), path } },
        [self, done, path, seconds](const MethodAnswer& answer) {
            if (!self)
                return;
            std::optional<QString> written;
            std::optional<QString> error;
            if (answer.kind != MethodAnswer::Kind::Success) {
                error = failure_text(answer);
            } else {
                // An empty answer means the movie was written; a value is the reason it was not.
                // Only answered calls reach the metrics, not channel failures.
                const bool ok = !answer.value.isValid() || answer.value.isNull();
                if (auto* metrics = metrics::Metrics::instance())
                    metrics->track(QStringLiteral("record"), metrics::Metrics::Json { { "sec", seconds }, { "ok", ok } });
                if (ok)
                    written = path;
                else
                    error = answer.value.toString();
            }
            // Runs on failure too: a stop that was refused still ends the recording here, so
            // start() can be used again.
            self->m_tick.stop();
            self->m_recording = false;
            self->m_started.reset();
            self->m_busy = false;
            emit self->changed();
            done(written, error);
        });
}

} // namespace zrv::ui::preview
