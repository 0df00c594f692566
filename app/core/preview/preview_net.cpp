/*
 * Puts a recording hook into the previewed program through the driver, then collects what it
 * recorded and keeps it as a bounded list. attach evaluates the hook script, and an answer of "ok"
 * starts a timer whose ticks evaluate the drain script; each answer goes to take, which merges the
 * entries by id and signals the change. attach and reset raise a generation number that every
 * pending callback compares with its own copy, so answers meant for an earlier attachment are
 * dropped.
 */
#include "app/core/preview/preview_net.h"

#include <QFile>
#include <QPointer>

// A static library's resources are registered only when asked for by name.
static void init_preview_scripts()
{
    // The macro declares the resource's init function where it is used, so it has to stand outside
    // the namespaces; inside one it would name a function that does not exist and fail to link.
    Q_INIT_RESOURCE(preview_scripts);
}

namespace zrv::preview {

namespace {

QString script(const char* name)
{
    static const bool registered = (init_preview_scripts(), true);
    Q_UNUSED(registered);
    QFile file(QStringLiteral(":/preview/") + QLatin1String(name));
    const bool opened = file.open(QIODevice::ReadOnly);
    ZRV_VERIFY(opened);
    return QString::fromUtf8(file.readAll());
}

QString json_text(const nlohmann::json& value)
{
    // Strings come back without quotes and null as an empty text; anything else is dumped
    // compactly, so 404 gives "404". The replace handler keeps invalid UTF-8 from throwing.
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

QString network_hook_script()
{
    return script("network_hook.js");
}
QString network_drain_script()
{
    return script("network_drain.js");
}
QString console_hook_script()
{
    return script("console_hook.js");
}
QString console_drain_call()
{
    // The typeof test answers '' in a program without the hook, where a bare call would throw.
    return QStringLiteral("typeof __tbDrain==='function'?__tbDrain():''");
}

NetReq::NetReq(nlohmann::json entry)
    : m_json(entry.is_object() ? std::move(entry) : nlohmann::json::object())
{
}

QString NetReq::text(const char* key) const
{
    auto it = m_json.find(key);
    return it == m_json.end() ? QString() : json_text(*it);
}

qint64 NetReq::id() const
{
    auto it = m_json.find("id");
    if (it == m_json.end() || !it->is_number()) return 0;
    const double value = it->get<double>();
    // The range check comes before the cast because converting an out-of-range double is
    // undefined. NaN fails both comparisons and gives 0.
    return value >= -9.0e15 && value <= 9.0e15 ? qint64(value) : 0;
}

QString NetReq::error() const
{
    return text("err");
}

std::optional<qint64> NetReq::ms() const
{
    auto it = m_json.find("ms");
    if (it == m_json.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    return value >= 0 && value <= 9.0e15 ? std::optional<qint64>(qint64(value)) : std::nullopt;
}

QString NetReq::status() const
{
    return text("status");
}
bool NetReq::done() const
{
    return m_json.value("done", false) == true;
}
bool NetReq::failed() const
{
    return status() == QLatin1String("fail");
}
QString NetReq::method() const
{
    return text("method");
}
QString NetReq::api() const
{
    return text("api");
}
QString NetReq::url() const
{
    return text("url");
}
QString NetReq::req_body() const
{
    return text("data");
}
QString NetReq::res_body() const
{
    return text("body");
}

nlohmann::json NetReq::req_header() const
{
    auto it = m_json.find("header");
    return it == m_json.end() ? nlohmann::json::object() : *it;
}

nlohmann::json NetReq::res_header() const
{
    auto it = m_json.find("resHeader");
    return it == m_json.end() ? nlohmann::json::object() : *it;
}

PreviewNet::PreviewNet(QObject* parent, int poll_ms)
    : QObject(parent)
{
    m_timer.setInterval(poll_ms);
}

void PreviewNet::attach(PreviewDriver& driver, std::function<bool()> still_current)
{
    const int generation = ++m_generation;
    m_timer.stop();
    QPointer<PreviewNet> self(this);
    PreviewDriver* d = &driver;
    driver.eval(network_hook_script(), [self, d, generation, still_current](Result<QString> r) {
        if (!self || self->m_generation != generation || !still_current()) return;
        self->m_state = r.is_ok() ? r.value() : QString::fromStdString(r.error().message);
        Q_EMIT self->changed();
        if (self->m_state != QLatin1String("ok")) return;
        // Connections of an earlier attach must go: their poll would see an old generation and
        // stop the timer this attachment relies on.
        self->m_timer.disconnect();
        connect(&self->m_timer, &QTimer::timeout, self,
            [self, d, generation, still_current] { self->poll(d, generation, still_current); });
        self->m_timer.start();
    });
}

void PreviewNet::poll(PreviewDriver* driver, int generation, std::function<bool()> still_current)
{
    if (m_generation != generation || !still_current()) {
        m_timer.stop();
        return;
    }
    QPointer<PreviewNet> self(this);
    driver->eval(network_drain_script(), [self, generation, still_current](Result<QString> r) {
        // A failed drain is skipped without stopping the timer, so the next tick tries again.
        if (!self || self->m_generation != generation || !still_current() || r.is_error()) return;
        self->take(r.value());
    });
}

void PreviewNet::take(const QString& drained)
{
    const auto list = nlohmann::json::parse(drained.toStdString(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) return;
    bool any = false;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        NetReq req(entry);
        any = true;
        // An entry with a known id replaces the old one in place, so a request keeps its position
        // when its result arrives.
        if (auto known = m_by_id.find(req.id()); known != m_by_id.end()) {
            m_requests[known->second] = std::move(req);
            continue;
        }
        m_requests.push_back(std::move(req));
        if (m_requests.size() > size_t(kMaxRequests)) {
            // Erasing from the front shifts the places of all that remain, so the index is
            // rebuilt: with 301 requests one goes, and the request at 1 moves to 0.
            m_requests.erase(m_requests.begin(), m_requests.end() - kMaxRequests);
            m_by_id.clear();
            for (size_t i = 0; i < m_requests.size(); ++i)
                m_by_id[m_requests[i].id()] = i;
        } else {
            m_by_id[m_requests.back().id()] = m_requests.size() - 1;
        }
    }
    if (any) Q_EMIT changed();
}

void PreviewNet::reset()
{
    ++m_generation;
    m_timer.stop();
    m_state.reset();
    clear();
}

void PreviewNet::clear()
{
    m_requests.clear();
    m_by_id.clear();
    Q_EMIT changed();
}

} // namespace zrv::preview
