#include "app/main/crash_hooks.h"

#include "app/core/metrics/metrics.h"

#include <QPointer>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include <execinfo.h>

namespace zrv::app {

namespace {

// How long a dying worker thread waits for the UI thread to store its report. A UI thread
// that is itself stuck must not keep the process from ending.
constexpr auto kDyingReportWait = std::chrono::seconds(2);

QString stack_text()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(symbols ? QString::fromLocal8Bit(symbols[i]) : QStringLiteral("?"));
    free(symbols);
    return lines.join(u'\n');
}

QPointer<metrics::Metrics> s_metrics;
QtMessageHandler s_previous_handler = nullptr;
std::terminate_handler s_previous_terminate = nullptr;
bool s_installed = false;
thread_local bool t_in_hook = false;

// Set by the UI thread once a handed-over report is stored.
struct Handover {
    std::mutex mutex;
    std::condition_variable stored;
    bool done = false;
};

// Records one crash on the UI thread; a crash elsewhere is handed over to it. When the
// process is about to end (dying), the report goes to disk before this returns, or after
// the short wait above at the latest.
void record_crash(const QString& message, const QString& stack, bool dying)
{
    metrics::Metrics* m = s_metrics;
    if (!m) return;
    if (QThread::currentThread() == m->thread()) {
        m->crash(message, stack);
        // The process may end right after this hook: keep the report on disk.
        if (dying) m->persist();
        return;
    }
    auto handover = std::make_shared<Handover>();
    QPointer<metrics::Metrics> target(m);
    QMetaObject::invokeMethod(
        m,
        [target, message, stack, dying, handover] {
            if (target) {
                target->crash(message, stack);
                if (dying) target->persist();
            }
            std::lock_guard lock(handover->mutex);
            handover->done = true;
            handover->stored.notify_all();
        },
        Qt::QueuedConnection);
    if (!dying) return;
    std::unique_lock lock(handover->mutex);
    handover->stored.wait_for(lock, kDyingReportWait, [&] { return handover->done; });
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (s_previous_handler)
        s_previous_handler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if ((type != QtCriticalMsg && type != QtFatalMsg) || t_in_hook) return;
    t_in_hook = true;
    record_crash(message, stack_text(), type == QtFatalMsg);
    t_in_hook = false;
}

void on_terminate()
{
    if (!t_in_hook) {
        t_in_hook = true;
        QString message = QStringLiteral("未捕获的异常");
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                message = QString::fromLocal8Bit(e.what());
            } catch (...) {
            }
        }
        record_crash(message, stack_text(), true);
        t_in_hook = false;
    }
    if (s_previous_terminate) s_previous_terminate();
    std::abort();
}

} // namespace

void install_crash_hooks(metrics::Metrics& metrics)
{
    s_metrics = &metrics;
    if (s_installed) return;
    s_installed = true;
    s_previous_handler = qInstallMessageHandler(on_qt_message);
    s_previous_terminate = std::set_terminate(on_terminate);
}

} // namespace zrv::app
