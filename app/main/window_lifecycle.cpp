/*
 * Reports the main window's minimise, hide and show events to metrics, and holds back its close
 * until the quit hooks have run. Both jobs are event filters owned by the window, so callers have
 * nothing to free. A close that meets registered hooks is refused and the hooks start; their
 * completion sets a flag and closes the window again, and this time the filter lets it through.
 */
#include "app/main/window_lifecycle.h"

#include "app/core/app/quit_hooks.h"
#include "app/core/metrics/metrics.h"

#include <QEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

namespace zrv::app {

namespace {

class LifecycleWatch : public QObject {
public:
    LifecycleWatch(QWidget& window, metrics::Metrics& metrics)
        : QObject(&window)
        , m_window(window)
        , m_metrics(&metrics)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != &m_window || !m_metrics) return false;
        switch (e->type()) {
        case QEvent::WindowStateChange:
            set_away(m_window.isMinimized(), metrics::AppLifecycle::Paused);
            break;
        case QEvent::Hide:
            set_away(true, metrics::AppLifecycle::Hidden);
            break;
        case QEvent::Show:
            set_away(m_window.isMinimized(), metrics::AppLifecycle::Paused);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void set_away(bool away, metrics::AppLifecycle how)
    {
        // Reports changes only: minimising and then hiding sends Paused alone, and the first Show
        // of a window that is not minimised sends nothing, since m_away starts false.
        if (away == m_away) return;
        m_away = away;
        m_metrics->did_change_app_lifecycle_state(away ? how : metrics::AppLifecycle::Resumed);
    }

    QWidget& m_window;
    // Metrics is not owned and may be destroyed before the window; the filter then does nothing.
    QPointer<metrics::Metrics> m_metrics;
    bool m_away { false };
};

class QuitOnClose : public QObject {
public:
    explicit QuitOnClose(QWidget& window)
        : QObject(&window)
        , m_window(&window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != m_window || e->type() != QEvent::Close || m_done) return false;
        // With no hooks registered the close goes on as usual.
        if (QuitHooks::instance().count() == 0) return false;
        e->ignore();
        // The hooks are already running: a further close is swallowed, so they are not started
        // twice.
        if (m_running) return true;
        m_running = true;
        QPointer<QuitOnClose> self(this);
        QuitHooks::instance().run_all([self] {
            if (!self || !self->m_window) return;
            self->m_done = true;
            // From the event loop: hooks that finished at once end inside this close, which a
            // second close would not get past.
            QTimer::singleShot(0, self->m_window, [self] {
                if (self && self->m_window) self->m_window->close();
            });
        });
        return true;
    }

private:
    QPointer<QWidget> m_window;
    bool m_running { false };
    bool m_done { false };
};

} // namespace

void run_quit_hooks_on_close(QWidget& window)
{
    new QuitOnClose(window);
    // Ctrl+Q quits from the keyboard the way the window manager's close does, through the
    // same close: the hooks run first.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &window);
    // Works whichever window of the application is active, not just the main one.
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, &window, [target = QPointer<QWidget>(&window)] {
        if (target) target->close();
    });
}

void watch_window_lifecycle(QWidget& window, metrics::Metrics& metrics)
{
    new LifecycleWatch(window, metrics);
}

} // namespace zrv::app
