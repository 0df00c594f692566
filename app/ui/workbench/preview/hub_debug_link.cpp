#include "app/ui/workbench/preview/hub_debug_link.h"

#include "app/core/preview/preview_hub.h"

namespace zrv::ui::preview {

namespace core = zrv::preview;

HubDebugLink::HubDebugLink(core::PreviewHub& hub, QObject* parent)
    : PreviewDebugHub(parent)
    , m_hub(&hub)
{
    connect(&hub, &core::PreviewHub::console_changed, this, &PreviewDebugHub::changed);
    connect(&hub, &core::PreviewHub::ready_changed, this, &PreviewDebugHub::changed);
    connect(&hub.net(), &core::PreviewNet::changed, this, [this] {
        m_requests.clear();
        if (m_hub) {
            for (const core::NetReq& req : m_hub->net().requests())
                m_requests.append(nlohmann::ordered_json::parse(req.json().dump()));
        }
        Q_EMIT net_changed();
    });
}

PreviewKind HubDebugLink::kind() const
{
    if (!m_hub) return PreviewKind::Native;
    switch (m_hub->kind()) {
    case core::PreviewKind::Native: return PreviewKind::Native;
    case core::PreviewKind::Web: return PreviewKind::Web;
    case core::PreviewKind::Game: return PreviewKind::Game;
    }
    return PreviewKind::Native;
}

const QList<ConsoleLine>& HubDebugLink::console_lines() const
{
    if (!m_hub) return m_lines;
    // Translated again only when the console moved.
    if (m_lines_rev != m_hub->console_revision()) {
        m_lines_rev = m_hub->console_revision();
        m_lines.clear();
        m_lines.reserve(m_hub->console().size());
        for (const core::ConsoleLine& line : m_hub->console())
            m_lines.append(ConsoleLine { line.level, line.text, line.stack.value_or(QString()),
                line.time.toMSecsSinceEpoch() });
    }
    return m_lines;
}

int HubDebugLink::preview_error_count() const { return m_hub ? m_hub->error_count() : 0; }

void HubDebugLink::log(const ConsoleLine& line, bool of_preview)
{
    if (!m_hub) return;
    core::ConsoleLine out { line.level, line.text,
        line.stack.isEmpty() ? std::nullopt : std::optional<QString>(line.stack) };
    m_hub->log(std::move(out), of_preview);
}

void HubDebugLink::clear()
{
    if (m_hub) m_hub->clear();
}

bool HubDebugLink::ready() const { return m_hub && m_hub->ready(); }

PreviewEvaluator* HubDebugLink::evaluator()
{
    return m_hub && m_hub->driver() ? static_cast<PreviewEvaluator*>(this) : nullptr;
}

void HubDebugLink::eval(const QString& code, std::function<void(EvalResult)> done)
{
    core::PreviewDriver* driver = m_hub ? m_hub->driver() : nullptr;
    if (!driver) return done(EvalError { QStringLiteral("还没有在跑的页面") });
    driver->eval(code, [done](Result<QString> r) {
        if (r.is_ok()) return done(r.value());
        done(EvalError { QString::fromStdString(r.error().message) });
    });
}

const QList<nlohmann::ordered_json>& HubDebugLink::net_requests() const { return m_requests; }

std::optional<QString> HubDebugLink::net_hook_state() const
{
    return m_hub ? m_hub->net().hook_state() : std::nullopt;
}

void HubDebugLink::clear_net()
{
    if (m_hub) m_hub->net().clear();
}

} // namespace zrv::ui::preview
