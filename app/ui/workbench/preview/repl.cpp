/*
 * Runs typed code in the previewed page and remembers what was submitted. Code runs first inside a
 * wrapper that turns its value into text; after a SyntaxError a second evaluation asks whether the
 * wrapper had started, and only if not does the plain code run. The steps are chained callbacks,
 * so each fetches the evaluator anew through a guarded hub pointer.
 */
#include "app/ui/workbench/preview/repl.h"

#include "app/l10n/l10n.h"

#include <QPointer>

#include <atomic>
#include <memory>

namespace zrv::ui::preview {

namespace {

// Shared by all evaluations, so a marker left in the page by an earlier run does not match this
// one.
std::atomic<int> s_next_run { 1 };

} // namespace

std::optional<QString> ReplHistory::submit(const QString& input)
{
    const QString code = input.trimmed();
    if (code.isEmpty()) return std::nullopt;
    m_entries << code;
    m_cursor = static_cast<int>(m_entries.size());
    return code;
}

// The cursor runs from 0 to the number of entries, where the last position is the empty line after
// the newest. After submitting a and b, Up gives b, a, then none; Down then gives b, empty text,
// then none.
std::optional<QString> ReplHistory::up()
{
    if (m_cursor <= 0) return std::nullopt;
    --m_cursor;
    return m_entries[m_cursor];
}

std::optional<QString> ReplHistory::down()
{
    if (m_cursor >= m_entries.size()) return std::nullopt;
    ++m_cursor;
    return m_cursor == m_entries.size() ? QString() : m_entries[m_cursor];
}

QString repl_wrap(const QString& code, int run)
{
    // The line break before the closing parenthesis ends a trailing // comment in the code. The
    // code is appended after arg(), so a %1 inside it stays as typed.
    return QStringLiteral("(() => { globalThis.__tobrinReplRun = %1; const __v = (").arg(run) + code
        + QStringLiteral("\n); try { return typeof __v === \"string\" ? __v : "
                         "JSON.stringify(__v, null, 2); } catch (e) { return String(__v); } })()");
}

void eval_in_preview(
    PreviewDebugHub& hub, const QString& code, std::function<void(EvalResult)> done)
{
    PreviewEvaluator* target = hub.evaluator();
    if (!target) {
        done(EvalError { app::t("还没有在跑的页面") });
        return;
    }
    const int run = s_next_run.fetch_add(1);
    QPointer<PreviewDebugHub> guard(&hub);
    target->eval(repl_wrap(code, run), [guard, code, run, done](EvalResult result) {
        if (result.is_ok() || !result.error().message.contains(QLatin1String("SyntaxError"))) {
            done(std::move(result));
            return;
        }
        // A SyntaxError either kept the wrapper from compiling (the code is a statement,
        // which runs fine unwrapped) or was thrown by the code itself while it ran. Only in
        // the first case may the code run again: its side effects have not happened yet.
        PreviewEvaluator* again = guard ? guard->evaluator() : nullptr;
        if (!again) {
            done(std::move(result));
            return;
        }
        auto failure = std::make_shared<EvalResult>(std::move(result));
        again->eval(QStringLiteral("globalThis.__tobrinReplRun === %1").arg(run),
            [guard, code, failure, done](EvalResult probe) {
                // A failed probe counts as started: in doubt, the code is not run twice.
                const bool started
                    = probe.is_error() || probe.value().trimmed() == QLatin1String("true");
                PreviewEvaluator* rerun = guard ? guard->evaluator() : nullptr;
                if (started || !rerun) {
                    done(std::move(*failure));
                    return;
                }
                rerun->eval(code, done);
            });
    });
}

} // namespace zrv::ui::preview
