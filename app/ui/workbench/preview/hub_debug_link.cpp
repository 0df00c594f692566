/*
 * Forwards the console panel's calls to the preview hub and relays the hub's change signals as the
 * panel's own. The hub is held weakly, so once it is destroyed the calls do nothing or return
 * fixed defaults. The network log works differently: it is kept here as a converted copy, refilled
 * when the hub's log changes, so it can still be read without the hub.
 */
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
    // The list is rebuilt before net_changed() goes out, so a slot that calls net_requests() sees
    // the new entries. Going through text yields the panel's JSON type whatever type json()
    // returns.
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
    return m_hub ? m_hub->kind() : PreviewKind::Native;
}

const QList<ConsoleLine>& HubDebugLink::console_lines() const
{
    return m_hub ? m_hub->console() : m_lines;
}

int HubDebugLink::preview_error_count() const
{
    return m_hub ? m_hub->error_count() : 0;
}

void HubDebugLink::log(const ConsoleLine& line, bool of_preview)
{
    if (m_hub) m_hub->log(line, of_preview);
}

void HubDebugLink::clear()
{
    if (m_hub) m_hub->clear();
}

bool HubDebugLink::ready() const
{
    return m_hub && m_hub->ready();
}

PreviewEvaluator* HubDebugLink::evaluator()
{
    return m_hub && m_hub->driver() ? static_cast<PreviewEvaluator*>(this) : nullptr;
}

void HubDebugLink::eval(const QString& code, std::function<void(EvalResult)> done)
{
    // The driver is looked up again because it may have gone since evaluator() handed out the
    // pointer; done then gets its error before eval() returns.
    core::PreviewDriver* driver = m_hub ? m_hub->driver() : nullptr;
    if (!driver) return done(EvalError { QStringLiteral("还没有在跑的页面") });
    driver->eval(code, [done](Result<QString> r) {
        if (r.is_ok()) return done(r.value());
        done(EvalError { QString::fromStdString(r.error().message) });
    });
}

const QList<nlohmann::ordered_json>& HubDebugLink::net_requests() const
{
    return m_requests;
}

std::optional<QString> HubDebugLink::net_hook_state() const
{
    return m_hub ? m_hub->net().hook_state() : std::nullopt;
}

void HubDebugLink::clear_net()
{
    if (m_hub) m_hub->net().clear();
}

} // namespace zrv::ui::preview
