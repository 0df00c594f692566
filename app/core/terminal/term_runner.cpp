// The agent's command runner on the hub's local terminals: picking a terminal, typing the
// command, waiting for its end through the shell's marks, and the report texts the agent
// reads (fixed Chinese texts, not translated).
#include "app/core/terminal/shell_integration.h"
#include "app/core/terminal/term_hub.h"
#include "app/core/terminal/term_places.h"
#include "engine/base/numeric.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

namespace zrv::terminal {

namespace {

// pick waits up to 15 s for a fresh shell's first prompt, looking again at each output or after
// 500 ms. Then it waits for 150 ms without output; the 2 s limit on that phase is checked as each
// output arrives.
constexpr qint64 kFirstPromptMs = 15000;
constexpr qint64 kPromptPollMs = 500;
constexpr qint64 kQuietStartMs = 150;
constexpr qint64 kQuietLimitMs = 2000;
// How long a command has to end after Ctrl-C, in run_command and in stop. The text stop replies
// with names the 3 seconds literally, so the two change together.
constexpr qint64 kGraceMs = 3000;
constexpr int kTitleChars = 60;
constexpr int kReportChars = 16000;
constexpr int kTailChars = 12000;
constexpr qint64 kTailSpan = 36000;
const QChar kCtrlC = QChar(3);

QString short_title(const QString& line)
{
    return line.size() > kTitleChars ? line.left(kTitleChars) + QStringLiteral("…") : line;
}

// NaN becomes the lower bound, since std::clamp would hand it through. With bounds 1 and 1800, a
// timeout of 0 gives 1000 ms and one of 5000 gives 1800000 ms.
qint64 limit_ms(double seconds, double lo, double hi)
{
    const double clamped = std::isnan(seconds) ? lo : std::clamp(seconds, lo, hi);
    return saturate_round<qint64>(clamped * 1000.0);
}

} // namespace

// Calls `next` at most once: with true on output or when the session is destroyed, with false
// after `ms`. Because true may also mean the session is gone, callers check their own QPointer
// first. The waiter is a child of the hub, so if the hub goes first, the wait ends without a call.
void TermHub::wait_output(TermSession* session, qint64 ms, std::function<void(bool got)> next)
{
    auto* waiter = new QObject(this);
    auto fired = std::make_shared<bool>(false);
    auto finish = [waiter, fired, next = std::move(next)](bool got) {
        // deleteLater leaves the waiter connected until the event loop runs again, so a second
        // output or the timer could still get here; the shared flag stops it.
        if (*fired) return;
        *fired = true;
        waiter->deleteLater();
        next(got);
    };
    connect(session, &TermSession::output_arrived, waiter, [finish] { finish(true); });
    connect(session, &QObject::destroyed, waiter, [finish] { finish(true); });
    QTimer::singleShot(std::max<qint64>(0, ms), waiter, [finish] { finish(false); });
}

// Looks at everything received since `start` again after each output, until the end mark shows up,
// the shell exits or the limit passes. The clock starts once, so `limit` covers the whole wait:
// with 3000 ms and output at 1200 ms, the next wait gets 1800 ms. `next` can run before this
// function returns.
void TermHub::wait_done(
    TermSession* session, qint64 start, qint64 limit, std::function<void(bool, int)> next)
{
    auto deadline = std::make_shared<QElapsedTimer>();
    deadline->start();
    // The step holds itself only weakly; each pending wait holds it strongly.
    auto step = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak = step;
    QPointer<TermSession> guard(session);
    *step = [this, guard, start, limit, deadline, weak, next] {
        if (!guard) {
            // Closed while waiting: the command ended with its terminal.
            next(true, 0);
        } else if (Done const d = done_in(guard->since(start)); d.done) {
            next(true, d.status);
        } else if (guard->exited()) {
            // Tested after the end mark, so a command that finished before its shell exited still
            // reports its own status.
            next(true, guard->last_exit());
        } else if (qint64 const left = limit - deadline->elapsed(); left <= 0) {
            next(false, 0);
        } else {
            // The strong copy keeps the step alive once wait_done has returned. Whether output or
            // the timeout ended the wait makes no difference, as the step checks everything anew.
            wait_output(guard, left, [again = weak.lock()](bool) { (*again)(); });
        }
    };
    (*step)();
}

// With n of 1 or more only that terminal will do; otherwise the idle one used last is taken, and a
// new one is opened when none is idle. A terminal is handed over with `reserved` set, which the
// caller must clear. For an existing terminal `next` runs at once; a fresh one first goes through
// the start-up waits.
void TermHub::pick(int n, std::function<void(Pick)> next)
{
    const QList<LocalTerm*> candidates = local_terms(true);
    if (n >= 1) {
        for (LocalTerm* t : candidates) {
            if (t->n() != n) continue;
            if (t->idle()) {
                t->reserved = true;
                next({ t, false, std::nullopt });
            } else {
                next({ nullptr, false,
                    QStringLiteral("终端 %1 正在跑别的（%2）：不指定终端，让它自动挑")
                        .arg(n)
                        .arg(t->title) });
            }
            return;
        }
        next({ nullptr, false, QStringLiteral("没有终端 %1").arg(n) });
        return;
    }
    LocalTerm* best = nullptr;
    for (LocalTerm* t : candidates) {
        if (t->idle() && (!best || t->used_at > best->used_at)) best = t;
    }
    if (best) {
        best->reserved = true;
        next({ best, false, std::nullopt });
        return;
    }
    if (candidates.size() >= kMaxLocalTerminals) {
        next({ nullptr, false,
            QStringLiteral("终端都在忙（已经开了 6 个）：先用 local_terminal_stop 停掉不用的") });
        return;
    }
    // m_cloud is off only around open(), so that a local terminal is opened, and is put back
    // before the result is looked at, so a failed open leaves it as it was.
    const bool was_cloud = m_cloud;
    m_cloud = false;
    TermSession* fresh = open();
    m_cloud = was_cloud;
    if (!fresh) {
        next({ nullptr, false, m_reason });
        return;
    }
    fresh->reserved = true;
    QPointer<TermSession> guard(fresh);

    // The first prompt, then the start-up output going quiet.
    auto since_start = std::make_shared<QElapsedTimer>();
    since_start->start();
    auto quiet_clock = std::make_shared<QElapsedTimer>();
    auto quiet = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak_quiet = quiet;
    *quiet = [this, guard, weak_quiet, quiet_clock, next] {
        // If the terminal closed meanwhile, the Pick has neither session nor reason, and the
        // callers use their fallback text.
        if (!guard || quiet_clock->elapsed() >= kQuietLimitMs) {
            next({ guard, true, std::nullopt });
            return;
        }
        wait_output(guard, kQuietStartMs, [guard, again = weak_quiet.lock(), next](bool got) {
            if (got)
                (*again)();
            else
                next({ guard, true, std::nullopt });
        });
    };
    auto prompt = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak_prompt = prompt;
    *prompt = [this, guard, weak_prompt, since_start, quiet, quiet_clock] {
        // A prompt, an exit, a closed terminal or the 15 s limit all lead on to the quiet phase,
        // so a shell that never reports a prompt is still handed over in the end.
        if (guard && guard->prompts() == 0 && !guard->exited()
            && since_start->elapsed() < kFirstPromptMs) {
            wait_output(guard, kPromptPollMs, [again = weak_prompt.lock()](bool) { (*again)(); });
            return;
        }
        quiet_clock->start();
        (*quiet)();
    };
    (*prompt)();
}

// Types the command and reports at once, without waiting for its end: `done` gets nothing on
// success, or the reason no terminal was found. As nobody waits, `reserved` is cleared right away.
void TermHub::run_visible(const QString& command, std::function<void(std::optional<QString>)> done)
{
    pick(0, [this, command, done](Pick p) {
        if (!p.session) {
            done(p.reason.value_or(QStringLiteral("挑不到终端")));
            return;
        }
        TermSession* t = p.session;
        t->reserved = false;
        set([&] {
            m_cloud = false;
            m_selected = key(t);
        });
        if (on_reveal) on_reveal();
        (void)m_mirror.push_down();
        t->title = short_title(command);
        t->used_at = QDateTime::currentDateTimeUtc();
        t->type(command + u'\r');
        if (!m_disposed) emit changed();
        done(std::nullopt);
    });
}

// Pushes the project's files down, types the command, waits for its end and lets finish_run pull
// changes back and build the report. The terminal stays reserved until that report is ready.
void TermHub::run_command(const RunRequest& request, std::function<void(Result<QString>)> done)
{
    pick(request.terminal, [this, request, done](Pick p) {
        if (!p.session) {
            done(p.reason.value_or(QStringLiteral("挑不到终端")));
            return;
        }
        QPointer<TermSession> t = p.session;
        auto release = [this, t] {
            if (t) t->reserved = false;
            if (!m_disposed) emit changed();
        };
        set([&] {
            m_cloud = false;
            m_selected = key(t);
        });
        if (on_reveal) on_reveal();
        if (auto pushed = m_mirror.push_down(); pushed.is_error()) {
            release();
            done(pushed.release_error());
            return;
        }

        QString line = request.command;
        // Without this, "ls" followed by a line break would count as several lines below and be
        // wrapped in braces.
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (!request.cwd.isEmpty()) {
            QString quoted = request.cwd;
            // A single quote cannot stand inside single quotes, so each one closes the string,
            // adds an escaped quote and reopens it: it's becomes 'it'\''s'. The cd runs in the
            // shell itself, so later commands in this terminal start in that folder too.
            quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
            line = QStringLiteral("cd '") + quoted + QStringLiteral("' && ") + line;
        }
        // The braces make several lines one command for the shell. Typed bare, each line would end
        // by itself and wait_done would stop after the first.
        if (line.contains(u'\n')) line = QStringLiteral("{\n") + line + QStringLiteral("\n}");

        // Taken before typing, so that an earlier command's end mark is not mistaken for this
        // one's.
        qint64 const start = t->total();
        t->title = short_title(request.command.section(u'\n', 0, 0).trimmed());
        t->used_at = QDateTime::currentDateTimeUtc();
        if (!m_disposed) emit changed();
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        t->type(line + u'\r');

        qint64 const limit = request.background ? limit_ms(request.wait, 1, 60)
                                                : limit_ms(request.timeout, 1, 1800);
        wait_done(t, start, limit,
            [this, request, t, p, start, clock, release, done](bool finished, int status) {
                auto report = [this, request, t, p, start, clock, release, done](
                                  bool interrupted, bool fin, int st) {
                    finish_run(request, t, p.fresh, start, clock->elapsed(), interrupted, fin, st,
                        [release, done](Result<QString> r) {
                            release();
                            done(std::move(r));
                        });
                };
                // A background command that outlasts its short wait is reported as still running
                // and gets no Ctrl-C.
                if (finished || request.background || !t) {
                    report(false, finished, status);
                    return;
                }
                t->type(QString(kCtrlC));
                // The same `start` is used again, so an end mark that arrives just after the limit
                // still counts.
                wait_done(t, start, kGraceMs, [t, report](bool fin, int st) {
                    if (!fin && t) {
                        // Ctrl-C was ignored: end the command, never the shell, so the terminal
                        // comes back for the next one.
                        if (auto* local = qobject_cast<LocalTerm*>(t.data()))
                            local->kill_foreground();
                    }
                    report(true, fin, st);
                });
            });
    });
}

void TermHub::finish_run(const RunRequest& request, QPointer<TermSession> t, bool fresh,
    qint64 start, qint64 elapsed, bool interrupted, bool done, int status,
    std::function<void(Result<QString>)> reply)
{
    const QString collected = t ? t->since(start) : QString();
    const QString output
        = clip(drop_echo(plain(cut_output(collected)), request.command), kReportChars);
    // Runs however the command ended, so files written before an interruption are brought back
    // too. A failed pull only changes the last line of the report; the reply stays a success.
    Result<MirrorPull> pulled = m_mirror.pull_up();
    const QString summary = pulled
        ? pulled.value().summary
        : QStringLiteral("同步失败：") + QString::fromStdString(pulled.error().message);
    QString first = QStringLiteral("终端 ") + QString::number(t ? t->n() : 0);
    if (fresh) first += QStringLiteral("（新开的）");
    // Comes before `done`, because a command ended by Ctrl-C is usually finished as well and would
    // otherwise read like a normal exit.
    if (interrupted)
        first += QStringLiteral("：没跑完，已经按了 Ctrl-C；长时间跑的用 background: true");
    else if (done)
        first += QStringLiteral("：退出码 %1，用时 %2 ms").arg(status).arg(elapsed);
    else
        first += QStringLiteral("：在后台跑着（这个终端先留给它），之后 local_terminal_output "
                                "看输出、local_terminal_stop 停掉");
    reply(first + u'\n' + (output.isEmpty() ? QStringLiteral("（没有输出）") : output) + u'\n'
        + summary);
}

QString TermHub::tail(int n) const
{
    for (LocalTerm* t : local_terms(false)) {
        if (t->n() != n) continue;
        QString state;
        if (t->exited())
            state = QStringLiteral("已经退出");
        else if (t->busy())
            state = QStringLiteral("正在跑：") + t->title;
        else
            state = QStringLiteral("空着（上一条命令的退出码 %1）").arg(t->last_exit());
        return QStringLiteral("终端 %1 %2\n").arg(n).arg(state)
            + clip(plain(t->since(t->total() - kTailSpan)), kTailChars);
    }
    return QStringLiteral("没有终端 %1").arg(n);
}

void TermHub::stop(int n, bool close, std::function<void(QString)> done)
{
    for (LocalTerm* t : local_terms(false)) {
        if (t->n() != n) continue;
        if (close) {
            close_session(t);
            done(QStringLiteral("终端 %1 关掉了").arg(n));
            return;
        }
        // Only an end mark that comes after the Ctrl-C counts as the command having stopped.
        const qint64 start = t->total();
        t->type(QString(kCtrlC));
        wait_done(t, start, kGraceMs, [n, done](bool fin, int) {
            done(fin ? QStringLiteral("终端 %1 里的命令停了，提示符回来了").arg(n)
                     : QStringLiteral(
                         "终端 %1 按了 Ctrl-C，3 秒内没回到提示符：要强关用 close: true")
                           .arg(n));
        });
        return;
    }
    done(QStringLiteral("没有终端 %1").arg(n));
}

} // namespace zrv::terminal
