/*
 * Answers the recorder channel's calls by passing them to a recorder backend that is loaded on
 * demand. attach() and detach() bracket the time a window can be recorded. In between, handle()
 * checks the arguments, calls the backend and turns its outcome into a reply: null for success, a
 * text for a failure. Replies to a stop come later, from the backend's completion callback.
 */
#include "runner/screen_rec.h"

#include "toolkit/messenger.h"

#include "engine/base/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace zrv::runner {

namespace {
// Shown whatever the IDE's language: the runner has no translation table.
const QString kUnavailable = QStringLiteral("这台电脑上现在录不了屏");
}

ScreenRec::ScreenRec() = default;

// Never deleted, so no destructor runs during static teardown at exit.
ScreenRec& ScreenRec::shared()
{
    static ScreenRec* instance = new ScreenRec;
    return *instance;
}

void ScreenRec::attach(toolkit::Messenger& messenger, QWidget& window)
{
    m_window = &window;
    m_channel = std::make_unique<toolkit::MethodChannel>(messenger, QString::fromLatin1(kChannel));
    m_channel->set_method_call_handler([this](const toolkit::MethodCall& call,
                                           toolkit::MethodResult result) { handle(call, result); });
}

// The handler is cleared before the channel goes, since it captures this object. Dropping the
// recorder also ends its module use here; the next attach() makes a new one on demand.
void ScreenRec::detach()
{
    if (m_channel) m_channel->set_method_call_handler({});
    m_channel.reset();
    m_recorder.reset();
    m_window = nullptr;
}

RecorderBackend* ScreenRec::recorder()
{
    // A failed load is remembered, so later calls return null at once and the reason is logged a
    // single time.
    if (!m_recorder && !m_load_failed) {
        auto loaded = load_recorder_backend();
        if (loaded.is_ok()) {
            m_recorder = loaded.release_value();
        } else {
            m_load_failed = true;
            ZRV_LOG("runner", "{}", loaded.error().message);
        }
    }
    return m_recorder.get();
}

void ScreenRec::handle(const toolkit::MethodCall& call, const toolkit::MethodResult& result)
{
    const QVariantMap args = call.argument_map();
    // Without a window the backend is not even loaded, and every method sees a null recorder.
    RecorderBackend* rec = m_window ? recorder() : nullptr;
    const bool available = rec && rec->encoder_available();

    if (call.method == QLatin1String("available")) {
        result.success(available);
    } else if (call.method == QLatin1String("start")) {
        if (!available) {
            result.success(kUnavailable);
            return;
        }
        const QVariant mic = args.value(QStringLiteral("mic"));
        // Only a real bool counts: a missing value, the number 1 or the text "true" all record
        // without sound.
        const bool with_mic = mic.typeId() == QMetaType::Bool && mic.toBool();
        const auto started = rec->start(*m_window, with_mic);
        result.success(started.is_ok() ? QVariant()
                                       : QVariant(QString::fromStdString(started.error().message)));
    } else if (call.method == QLatin1String("stop")) {
        const QVariant path_arg = args.value(QStringLiteral("path"));
        const QString path
            = path_arg.typeId() == QMetaType::QString ? path_arg.toString() : QString();
        // Tests the recorder and not `available`: stopping does not ask whether an encoder exists.
        if (!rec) {
            result.success(kUnavailable);
            return;
        }
        // A relative path such as "movie.mp4" is refused, as it would depend on the process's
        // working directory.
        if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
            // Still stop, so a recording never keeps running behind a bad path; the movie
            // never leaves the recording's private temporary file.
            if (!rec->recording()) {
                result.success(QStringLiteral("影片路径要是绝对路径"));
                return;
            }
            rec->discard([result] { result.success(QStringLiteral("影片路径要是绝对路径")); });
            return;
        }
        // A folder that cannot be made is ignored here; writing the movie reports it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The result is captured by value because the answer comes after this call has returned.
        rec->stop(path, [result](const QString& error) {
            result.success(error.isEmpty() ? QVariant() : QVariant(error));
        });
    } else if (call.method == QLatin1String("recording")) {
        result.success(rec && rec->recording());
    } else {
        result.not_implemented();
    }
}

} // namespace zrv::runner
