#include "app/ui/workbench/preview/console_hub.h"

namespace zrv::ui::preview {

// Evaluates through whichever driver the hub has at the time of each call.
class PreviewHubDebug::DriverEvaluator final : public PreviewEvaluator {
public:
    explicit DriverEvaluator(::zrv::preview::PreviewHub& hub)
        : m_hub(hub)
    {
    }
    void eval(const QString& code, std::function<void(EvalResult)> done) override
    {
        ::zrv::preview::PreviewDriver* driver = m_hub.driver();
        if (!driver) {
            done(EvalError { QString() });
            return;
        }
        driver->eval(code, [done = std::move(done)](Result<QString> r) {
            if (r.is_ok())
                done(r.release_value());
            else
                done(EvalError { QString::fromStdString(r.error().message) });
        });
    }

private:
    ::zrv::preview::PreviewHub& m_hub;
};

PreviewHubDebug::PreviewHubDebug(::zrv::preview::PreviewHub& hub, QObject* parent)
    : PreviewDebugHub(parent)
    , m_hub(hub)
    , m_evaluator(std::make_unique<DriverEvaluator>(hub))
{
    connect(&hub, &::zrv::preview::PreviewHub::console_changed, this, [this] { emit changed(); });
    connect(&hub, &::zrv::preview::PreviewHub::changed, this, [this] { emit changed(); });
    connect(&hub.net(), &::zrv::preview::PreviewNet::changed, this, [this] {
        take_requests();
        emit net_changed();
    });
    take_requests();
}

PreviewHubDebug::~PreviewHubDebug() = default;

PreviewKind PreviewHubDebug::kind() const { return m_hub.kind(); }
const QList<ConsoleLine>& PreviewHubDebug::console_lines() const { return m_hub.console(); }
int PreviewHubDebug::preview_error_count() const { return m_hub.error_count(); }
void PreviewHubDebug::log(const ConsoleLine& line, bool of_preview) { m_hub.log(line, of_preview); }
void PreviewHubDebug::clear() { m_hub.clear(); }
bool PreviewHubDebug::ready() const { return m_hub.ready(); }

PreviewEvaluator* PreviewHubDebug::evaluator()
{
    return m_hub.driver() ? m_evaluator.get() : nullptr;
}

std::optional<QString> PreviewHubDebug::net_hook_state() const { return m_hub.net().hook_state(); }
void PreviewHubDebug::clear_net() { m_hub.net().clear(); }

void PreviewHubDebug::take_requests()
{
    // The log keeps plain JSON maps; the tab reads ordered ones.
    m_requests.clear();
    for (const auto& request : m_hub.net().requests())
        m_requests << nlohmann::ordered_json::parse(request.json().dump(-1, ' ', false,
            nlohmann::json::error_handler_t::replace), nullptr, false);
}

} // namespace zrv::ui::preview
