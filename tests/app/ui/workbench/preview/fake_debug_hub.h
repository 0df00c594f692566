/*
 * Stands in for the preview's debug hub and its code evaluator, so tests can drive console and
 * network panels without a running preview. Codes sent to the evaluator are recorded and answered
 * by a replaceable function, either at once or, with hold set, when the test releases them.
 * Console and network changes emit their signal after the state is updated, so a listener reads
 * the new values. The public fields can be set directly, but that emits nothing.
 */
#pragma once

#include "app/ui/workbench/preview/console_hub.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

namespace zrv::ui::preview::fakes {

// Answers every evaluation at once through a function of the code, and keeps the codes.
class ScriptedEvaluator final : public PreviewEvaluator {
public:
    std::function<EvalResult(const QString&)> answer
        = [](const QString&) { return EvalResult(QString()); };
    QStringList calls;
    // When set, answers wait in `held` until the test releases them.
    bool hold = false;
    QList<std::function<void()>> held;

    // The answer is computed here even when held, so changing the answer function later doesn't
    // affect waiting calls.
    void eval(const QString& code, std::function<void(EvalResult)> done) override
    {
        calls << code;
        EvalResult result = answer(code);
        if (!hold) {
            done(std::move(result));
            return;
        }
        // std::function needs a copyable closure, hence the shared pointer. Running moves the
        // result out, so an entry is good for one run.
        auto shared = std::make_shared<EvalResult>(std::move(result));
        held << [done, shared] { done(std::move(*shared)); };
    }
    // Needs a non-empty list. The entry is taken out before it runs, so its callback may queue
    // another evaluation.
    void release_one()
    {
        auto next = held.takeFirst();
        next();
    }
    void release_last()
    {
        auto next = held.takeLast();
        next();
    }
};

// A preview hub with a console that counts preview errors, a network log set by hand and
// an optional evaluator.
class FakeDebugHub final : public PreviewDebugHub {
public:
    explicit FakeDebugHub(PreviewKind kind = PreviewKind::Native)
        : m_kind(kind)
    {
    }

    ScriptedEvaluator evaluator_impl;
    bool has_evaluator = true;
    bool is_ready = true;
    QList<nlohmann::ordered_json> requests;
    std::optional<QString> hook_state = QStringLiteral("ok");

    PreviewKind kind() const override { return m_kind; }
    const QList<ConsoleLine>& console_lines() const override { return m_lines; }
    int preview_error_count() const override { return m_errors; }
    void log(const ConsoleLine& line, bool of_preview) override
    {
        m_lines << line;
        if (of_preview && line.level == QLatin1String("error")) ++m_errors;
        emit changed();
    }
    void clear() override
    {
        m_lines.clear();
        m_errors = 0;
        emit changed();
    }
    bool ready() const override { return is_ready; }
    PreviewEvaluator* evaluator() override { return has_evaluator ? &evaluator_impl : nullptr; }
    const QList<nlohmann::ordered_json>& net_requests() const override { return requests; }
    std::optional<QString> net_hook_state() const override { return hook_state; }
    void clear_net() override
    {
        requests.clear();
        emit net_changed();
    }
    void set_requests(QList<nlohmann::ordered_json> list)
    {
        requests = std::move(list);
        emit net_changed();
    }

private:
    PreviewKind m_kind;
    QList<ConsoleLine> m_lines;
    int m_errors = 0;
};

} // namespace zrv::ui::preview::fakes

// Being in QString's own namespace lets GoogleTest find the printer by argument-dependent lookup.
QT_BEGIN_NAMESPACE
// Failures print QStrings as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
