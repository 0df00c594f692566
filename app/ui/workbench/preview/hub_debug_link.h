#pragma once

#include "app/ui/workbench/preview/console_hub.h"

#include <QPointer>

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui::preview {

// The preview hub as the console panel and the debug tabs read it: its console, readiness,
// driver and network log, translated to the panel's types. Owned by the pane that shows the
// panel; the hub must outlive it. UI thread only.
class HubDebugLink final : public PreviewDebugHub, private PreviewEvaluator {
    Q_OBJECT
public:
    explicit HubDebugLink(zrv::preview::PreviewHub& hub, QObject* parent = nullptr);

    PreviewKind kind() const override;
    const QList<ConsoleLine>& console_lines() const override;
    int preview_error_count() const override;
    void log(const ConsoleLine& line, bool of_preview) override;
    void clear() override;
    bool ready() const override;
    PreviewEvaluator* evaluator() override;
    const QList<nlohmann::ordered_json>& net_requests() const override;
    std::optional<QString> net_hook_state() const override;
    void clear_net() override;

private:
    void eval(const QString& code, std::function<void(EvalResult)> done) override;

    QPointer<zrv::preview::PreviewHub> m_hub;
    // What console_lines() answers once the hub is gone.
    QList<ConsoleLine> m_lines;
    QList<nlohmann::ordered_json> m_requests;
};

} // namespace zrv::ui::preview
